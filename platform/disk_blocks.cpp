// The room a file takes on a disk: its bytes rounded up to the disk's blocks.
#include "platform/disk_blocks.h"

#include <sys/statvfs.h>

namespace Platform {

namespace {

constexpr std::uint64_t UsualBlockBytes = 4096;

}  // namespace

std::uint64_t DiskBlockBytes(const std::string& path)
{
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0 || disk.f_frsize == 0)
        return UsualBlockBytes;
    return static_cast<std::uint64_t>(disk.f_frsize);
}

std::uint64_t BytesInBlocks(std::uint64_t bytes, std::uint64_t blockBytes)
{
    if (blockBytes == 0)
        return bytes;
    return (bytes + blockBytes - 1) / blockBytes * blockBytes;
}

}  // namespace Platform
