// Lets a test program without root mount file systems: before main it enters a user and mount namespace of its own.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace KorvelTest {

// Why the program could not be given mounts of its own; empty when it needed
// none or has them.
inline char mountNamespaceFailure[256] = {};

inline bool HasCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

inline bool NoteMountNamespaceFailure(const char* what)
{
    std::snprintf(mountNamespaceFailure, sizeof mountNamespaceFailure, "%s: %s", what, std::strerror(errno));
    return false;
}

inline bool WriteProcessFile(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(size)) == size;
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// The program's user is mapped to itself, so the owners of the files it
// makes, and a daemon's checks that a file is its own user's, stay as they
// are. Of the capabilities a new namespace gives, only the one to mount is
// kept: with the others a test could write into its own read-only folders.
// It is kept as ambient, so every program a test starts (a daemon, the crash
// report's helper) keeps it too: it sees the test's mounts anyway, and
// one process may read another's memory map only if it holds at least the
// other's capabilities. A program started with it enters no second namespace.
inline bool EnterMountNamespace()
{
    if (HasCapability(CAP_SYS_ADMIN))
        return true;
    const unsigned uid = getuid();
    const unsigned gid = getgid();
    // Fails in a process with more than one thread, which is why this runs
    // before main.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return NoteMountNamespaceFailure("cannot enter a user and mount namespace");
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1", uid, uid);
    if (!WriteProcessFile("/proc/self/uid_map", map))
        return NoteMountNamespaceFailure("cannot map the user into its namespace");
    std::snprintf(map, sizeof map, "%u %u 1", gid, gid);
    if (!WriteProcessFile("/proc/self/setgroups", "deny") || !WriteProcessFile("/proc/self/gid_map", map))
        return NoteMountNamespaceFailure("cannot map the group into its namespace");
    // The test's mounts stay in its namespace, whatever the machine shares.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return NoteMountNamespaceFailure("cannot make the namespace's mounts private");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    const auto index = CAP_TO_INDEX(CAP_SYS_ADMIN);
    data[index].effective = data[index].permitted = data[index].inheritable = CAP_TO_MASK(CAP_SYS_ADMIN);
    if (syscall(SYS_capset, &header, data) != 0)
        return NoteMountNamespaceFailure("cannot keep only the capability to mount");
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0) != 0)
        return NoteMountNamespaceFailure("cannot pass the capability to mount on to started programs");
    return true;
}

// Before every constructor of the program's own (they may start threads);
// each file that includes this registers it, so only the first call acts.
[[gnu::constructor(101)]] inline void EnterMountNamespaceAtStart()
{
    static bool entered = false;
    if (!entered) {
        entered = true;
        EnterMountNamespace();
    }
}

}  // namespace KorvelTest
