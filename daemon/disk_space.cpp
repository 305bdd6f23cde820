// What a disk under a path has free, where a path not made yet would land, and whether two paths share a disk.
#include "daemon/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

bool KADFreeBytes(const std::string& path, std::uint64_t& freeBytes, std::uint64_t* diskBytes)
{
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0)
        return false;
    freeBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (diskBytes != nullptr)
        *diskBytes = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
    return true;
}

std::string KADNearestFolder(std::string path)
{
    for (;;) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0)
            return path;
        std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return std::string();
        path.resize(slash);
    }
}

bool KADOnOneDisk(const std::string& first, const std::string& second)
{
    struct stat one {};
    struct stat other {};
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev;
}
