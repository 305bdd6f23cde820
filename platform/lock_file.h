// A regular file that processes take an flock on, and whose few bytes they read and write whole.
#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// An open file and the exclusive flock this process may hold on it; the
// file is closed, and the lock given back, with Close.
class FlockHolder {
public:
    int fd = -1;

    // Waits up to timeoutMs for the lock; -1 waits for ever, 0 only tries.
    bool Lock(int timeoutMs);
    void Unlock();
    void Close();
    bool IsHeld() const { return held_; }
    // The last Lock failed because another holds the lock, not because the
    // file system keeps no locks.
    bool WasBusy() const { return busy_; }

private:
    bool held_ = false;
    bool busy_ = false;
};

// Opened with O_NOFOLLOW and O_CLOEXEC and used only when it is a regular
// file. A file this call makes is made 0600; its mode, owner and link count
// are never judged beyond that: the file lies in a folder of the user's own,
// and a disk that keeps no Unix modes, or a backup made with hard links,
// must not make it unusable.
class LockFile {
public:
    enum class Holder { None, Exclusive, Unknown };

    LockFile() = default;
    ~LockFile() { Close(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // With create false, a missing file is not made and Open fails with
    // Error() ENOENT.
    bool Open(const std::string& path, bool create);
    void Close() { lock_.Close(); }
    bool IsOpen() const { return lock_.fd >= 0; }
    const std::string& Path() const { return path_; }
    // errno of the last failed Open (what is no regular file reports EINVAL).
    int Error() const { return error_; }
    // Opened for reading only (this user may not write it): it can be
    // locked, but Write fails.
    bool ReadOnly() const { return readOnly_; }

    bool Lock(int timeoutMs) { return lock_.Lock(timeoutMs); }
    bool TryLock() { return Lock(0); }
    void Unlock() { lock_.Unlock(); }
    bool IsHeld() const { return lock_.IsHeld(); }
    bool WasBusy() const { return lock_.WasBusy(); }
    // Whether another open file holds the lock exclusively, asked without
    // keeping any: a shared lock is tried and given back at once. One who
    // takes the lock meanwhile must wait that moment (see its callers).
    Holder HeldByAnother() const;

    // The first `size` bytes; a shorter file reads as zeros past its end.
    bool Read(void* bytes, std::size_t size) const;
    bool Write(const void* bytes, std::size_t size);

private:
    FlockHolder lock_;
    int error_ = 0;
    bool readOnly_ = false;
    std::string path_;
};

// One line for a user: the file that could not be opened, why, who owns it,
// and what to do; for a file LockFile::Open failed on with `error`.
std::string DescribeLockFileFailure(const std::string& path, int error);

}  // namespace Platform
