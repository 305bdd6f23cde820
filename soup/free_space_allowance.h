// What the files of one extraction may still write on their disk, shared by the threads writing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The archive does not say how large a decoded file is (the prefix of a
// compressed payload is anyone's to fill), so the disk bounds it: a write
// that would leave less than `keepFree` bytes free is refused as a full
// disk. Free space is asked again only when what was free at the last look
// is used up, so a large file costs a handful of queries. Files written at
// the same time draw on the one allowance, so together they stop at the
// limit as one file would: bytes taken but not yet written are not in the
// disk's free count, so they are held back from it until their write ends.
class FreeSpaceAllowance {
public:
    // The bytes free for this process on the disk holding `fd`; false when
    // the file system cannot say (the bound is then left to write(2)).
    using FreeBytes = std::function<bool(int fd, std::uint64_t& free)>;

    explicit FreeSpaceAllowance(std::uint64_t keepFree, FreeBytes freeBytes = nullptr);

    // Takes `count` bytes for a write to `fd` about to start; false when
    // they would leave less than the bytes kept free.
    bool Take(int fd, std::size_t count);
    // The write of bytes taken ended, whatever it wrote: the disk's own
    // count holds what it did.
    void Ended(std::size_t count);
    std::uint64_t KeepFree() const { return keepFree_; }
    // What a refused write adds to its full-disk message: " (the last N MiB
    // of the disk are kept free)".
    std::string KeptFreeNote() const;

private:
    std::mutex lock_;
    std::uint64_t keepFree_;
    FreeBytes freeBytes_;
    std::uint64_t allowance_ = 0;
    std::uint64_t writing_ = 0;  // taken, their write not ended
};
