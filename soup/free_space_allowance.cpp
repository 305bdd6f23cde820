// What the files of one extraction may still write on their disk, shared by the threads writing them.
#include "soup/free_space_allowance.h"

#include <sys/statvfs.h>

namespace {

bool DiskFreeBytes(int fd, std::uint64_t& free)
{
    struct statvfs info {};
    if (fstatvfs(fd, &info) != 0)
        return false;
    // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize.
    free = std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
    return true;
}

}  // namespace

FreeSpaceAllowance::FreeSpaceAllowance(std::uint64_t keepFree, FreeBytes freeBytes)
    : keepFree_(keepFree), freeBytes_(freeBytes ? std::move(freeBytes) : FreeBytes(DiskFreeBytes))
{}

bool FreeSpaceAllowance::Take(int fd, std::size_t count)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The disk is asked only when what is left from the last look cannot cover count. Bytes taken
    // but not yet written are then held back with keepFree_. Example: 100 MiB free, 64 kept free
    // and 10 writing leave 26 MiB.
    if (allowance_ < count) {
        std::uint64_t free = 0;
        if (!freeBytes_(fd, free))
            allowance_ = UINT64_MAX;
        else {
            const std::uint64_t held = keepFree_ + writing_;
            allowance_ = free > held ? free - held : 0;
        }
        if (allowance_ < count)
            return false;
    }
    allowance_ -= count;
    writing_ += count;
    return true;
}

void FreeSpaceAllowance::Ended(std::size_t count)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Clamped at zero, so ending more than was taken cannot wrap writing_.
    writing_ -= count < writing_ ? count : writing_;
}

std::string FreeSpaceAllowance::KeptFreeNote() const
{
    return " (the last " + std::to_string(keepFree_ >> 20) + " MiB of the disk are kept free)";
}
