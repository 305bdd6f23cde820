// Hashed IPC names, shm blocks and the flock-based named lock.
#include "platform/ipc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lock_file.h"

namespace Platform {

uint64_t Fnv1a64(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string IpcName(std::string_view windowsName)
{
    static const char kDigits[] = "0123456789abcdef";
    uint64_t hash = Fnv1a64(windowsName);
    std::string name = "kadipc-" + std::to_string(geteuid()) + "-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kDigits[(hash >> shift) & 0xF];
    return name;
}

std::string IpcLockPath(std::string_view windowsName, std::string_view folder)
{
    return IpcBlockPath(windowsName, folder) + ".lock";
}

std::string IpcBlockPath(std::string_view windowsName, std::string_view folder)
{
    std::string path(folder);
    path += '/';
    path += IpcName(windowsName);
    return path;
}

namespace {

// Whether an object found under one of our names is ours alone: a plain
// file of the effective user that nobody else may read or write, and that
// has no other name (through which another could reach it, whatever the
// kernel lets users link). A link is never followed to it (the opens use
// O_NOFOLLOW).
bool IsOwnObject(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 07777) == 0600 && info.st_nlink == 1;
}

// Whether a failed open found something under the name that is not ours to
// use (a link, a folder, a socket, another user's object), rather than
// failing for want of a resource: no waiting makes such a name usable.
bool IsRefusal(int error)
{
    switch (error) {
    case ELOOP:
    case EACCES:
    case EPERM:
    case EISDIR:
    // shm_open's word for a folder under the name (ours are always valid).
    case EINVAL:
    case ENXIO:
    case ENODEV:
    case EOPNOTSUPP:
    case ETXTBSY:
        return true;
    default:
        return false;
    }
}

// Opens the object through `open` (given the flags), as it is there, as
// every user of it finds it; makes it, exclusively and with mode 0600
// whatever the umask, only when it is missing and `create` is set. -1 when
// it cannot be opened, or when it is not ours alone (`refused` then).
template <class Opener>
int OpenOwnObject(Opener open, bool create, bool& made, bool& refused)
{
    made = false;
    refused = false;
    int fd = open(O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        made = fd >= 0;
        if (made && fchmod(fd, 0600) != 0) {
            close(fd);
            return -1;
        }
        // Another process made it between the two calls: open theirs.
        if (fd < 0 && errno == EEXIST)
            fd = open(O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        refused = IsRefusal(errno);
        return -1;
    }
    if (!IsOwnObject(fd)) {
        close(fd);
        refused = true;
        made = false;
        return -1;
    }
    return fd;
}

struct flock PresenceRange(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

// Takes the presence lock on fd. When nobody else holds it, *first is set
// and the lock is left exclusive until SharePresence, so whatever the first
// user prepares is done before others attach; they wait for it.
bool TakePresence(int fd, bool* first)
{
    struct flock exclusive = PresenceRange(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &exclusive) == 0) {
        *first = true;
        return true;
    }
    *first = false;
    if (errno != EAGAIN && errno != EACCES)
        return false;
    struct flock shared = PresenceRange(F_RDLCK);
    int rc;
    while ((rc = fcntl(fd, F_OFD_SETLKW, &shared)) != 0 && errno == EINTR) {}
    return rc == 0;
}

void SharePresence(int fd)
{
    struct flock shared = PresenceRange(F_RDLCK);
    fcntl(fd, F_OFD_SETLK, &shared);  // a downgrade never waits
}

}  // namespace

SharedBlock::~SharedBlock()
{
    Close();
}

bool SharedBlock::Open(std::string_view windowsName, size_t size, bool create, bool* created, bool resetIfFirstUser,
                       bool* firstUser)
{
    Close();
    const std::string path = IpcBlockPath(windowsName);
    if (created)
        *created = false;
    if (firstUser)
        *firstUser = false;
    if (size == 0)
        return false;
    bool made = false;
    // The same object shm_open makes of the name: glibc opens it in its folder.
    int fd = OpenOwnObject([&path](int flags) { return open(path.c_str(), flags, 0600); }, create, made, refused_);
    if (fd < 0)
        return false;
    bool first = false;
    struct stat info;
    bool ready = TakePresence(fd, &first) && fstat(fd, &info) == 0 &&
                 (static_cast<size_t>(info.st_size) >= size || ftruncate(fd, static_cast<off_t>(size)) == 0);
    void* data = ready ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        close(fd);
        return false;
    }
    if (first && resetIfFirstUser) {
        memset(data, 0, size);
        made = true;
    }
    if (first)
        SharePresence(fd);
    data_ = data;
    size_ = size;
    fd_ = fd;
    if (created)
        *created = made;
    if (firstUser)
        *firstUser = first;
    return true;
}

void SharedBlock::Close()
{
    if (data_)
        munmap(data_, size_);
    if (fd_ >= 0)
        close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

bool SharedBlock::Remove(std::string_view windowsName)
{
    return unlink(IpcBlockPath(windowsName).c_str()) == 0;
}

bool NamedLock::Open(std::string_view windowsName, bool* created, bool* firstUser)
{
    Close();
    const std::string path = IpcLockPath(windowsName);
    if (created)
        *created = false;
    if (firstUser)
        *firstUser = false;
    bool made = false;
    int fd = OpenOwnObject([&path](int flags) { return open(path.c_str(), flags, 0600); }, true, made, refused_);
    if (fd < 0)
        return false;
    bool first = false;
    if (!TakePresence(fd, &first)) {
        close(fd);
        return false;
    }
    if (first)
        SharePresence(fd);
    lock_.fd = fd;
    if (created)
        *created = made;
    if (firstUser)
        *firstUser = first;
    return true;
}

}  // namespace Platform
