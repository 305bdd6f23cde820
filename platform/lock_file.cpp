// LockFile: flock and whole reads and writes of a small regular file.
#include "platform/lock_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/process.h"

namespace Platform {

namespace {

// Milliseconds on CLOCK_MONOTONIC, which setting the wall clock does not move, so a deadline built
// on it is neither stretched nor cut; tv_sec 5 and tv_nsec 250000000 give 5250.
int64_t MonotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Falls back to "uid 1001"-style text when getpwuid_r fails, finds no entry, or the entry does not
// fit the 1024-byte buffer.
std::string OwnerName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

}  // namespace

bool FlockHolder::Lock(int timeoutMs)
{
    // Cleared first, so WasBusy speaks only of this call.
    busy_ = false;
    if (fd < 0)
        return false;
    // A lock already held is reported without another flock.
    if (held_)
        return true;
    if (timeoutMs < 0) {
        int rc;
        // Retried after signals until it is granted or fails for another reason.
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
        held_ = rc == 0;
        return held_;
    }
    // flock has no time-out: poll, with short sleeps growing to 10 ms.
    const int64_t deadline = MonotonicMs() + timeoutMs;
    // Sleeps run 1, 2, 4, 8, then 16 ms each round, each cut to the time left.
    int pause = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return true;
        }
        // Any other error, such as a file system that keeps no locks, fails at once with busy_
        // false; that is how WasBusy tells the cases apart.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const int64_t left = deadline - MonotonicMs();
        // With timeoutMs 0 the deadline is already due, so only the one try is made.
        if (left <= 0) {
            busy_ = true;
            return false;
        }
        SleepMilliseconds(static_cast<int>(left < pause ? left : pause));
        if (pause < 10)
            pause *= 2;
    }
}

void FlockHolder::Unlock()
{
    if (fd < 0 || !held_)
        return;
    flock(fd, LOCK_UN);
    held_ = false;
}

void FlockHolder::Close()
{
    if (fd < 0)
        return;
    // The lock is given back before the descriptor goes; fd -1 makes a second Close do nothing.
    Unlock();
    close(fd);
    fd = -1;
}

bool LockFile::Open(const std::string& path, bool create)
{
    Close();
    path_ = path;
    error_ = 0;
    readOnly_ = false;
    // O_NONBLOCK keeps the open from hanging on a FIFO under the name, which the fstat check then
    // rejects.
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // An flock needs no write access: a lock file another user left that
    // this one may read still serves as a lock.
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        readOnly_ = fd >= 0;
        // The read-write attempt's EACCES is the error reported, not the read-only retry's.
        if (fd < 0)
            errno = EACCES;
    }
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        // Whatever the umask: the mode asked for is the file's. A file
        // system that keeps no modes refuses or ignores this, and is used.
        if (fd >= 0)
            (void)fchmod(fd, 0600);
        else if (errno == EEXIST)
            fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // EINVAL is what DescribeLockFileFailure reads as "not a regular file".
        error_ = EINVAL;
        return false;
    }
    lock_.fd = fd;
    return true;
}

LockFile::Holder LockFile::HeldByAnother() const
{
    const int fd = lock_.fd;
    if (fd < 0)
        return Holder::Unknown;
    // Our own lock would be turned into a shared one by the question.
    if (lock_.IsHeld())
        return Holder::None;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return Holder::None;
    }
    // Any error other than EWOULDBLOCK, and the no-descriptor case, leaves the answer Unknown.
    return errno == EWOULDBLOCK ? Holder::Exclusive : Holder::Unknown;
}

bool LockFile::Read(void* bytes, std::size_t size) const
{
    const int fd = lock_.fd;
    if (fd < 0)
        return false;
    // Zero-filled first, so a file of 10 bytes read for 16 gives 10 bytes, then 6 zeros, and true.
    std::memset(bytes, 0, size);
    std::size_t done = 0;
    while (done < size) {
        // pread from offset 0 onward, so the descriptor's file position neither matters nor moves.
        const ssize_t got = pread(fd, static_cast<char*>(bytes) + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool LockFile::Write(const void* bytes, std::size_t size)
{
    const int fd = lock_.fd;
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        // Writes from offset 0 without truncating: bytes past size stay. On a read-only descriptor
        // pwrite fails and Write returns false.
        const ssize_t put = pwrite(fd, static_cast<const char*>(bytes) + done, size - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string DescribeLockFileFailure(const std::string& path, int error)
{
    std::string line = path + " cannot be opened";
    struct stat info;
    const bool found = lstat(path.c_str(), &info) == 0;
    // ELOOP is what O_NOFOLLOW gives for a symbolic link; lstat also catches a non-regular object.
    if (error == EINVAL || error == ELOOP || (found && !S_ISREG(info.st_mode))) {
        line += ": it is not a regular file. Remove it";
    } else {
        line += std::string(": ") + std::strerror(error);
        // When lstat fails, no owner is known and the advice falls to the error alone.
        if (found && info.st_uid != geteuid())
            line += "; it belongs to " + OwnerName(info.st_uid) + ". Remove it, or give it to " + OwnerName(geteuid()) +
                    " (e.g. with sudo chown)";
        else if (error == EACCES || error == EPERM)
            line += ". Make it readable and writable by " + OwnerName(geteuid());
        else
            line += ". Check the disk and the folder";
    }
    return line + ", then run the command again.";
}

}  // namespace Platform
