// Trash tests: incompressible asset bytes, what a disk has free, and the entries the trash holds.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace TrashTest {

// Bytes no file system shrinks, the same for the same seed.
inline std::string Noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

inline std::uint64_t FreeBytes(const std::string& path)
{
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0)
        return 0;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

// The names in the trash folder, none when there is none.
inline std::vector<std::string> TrashEntries(const std::string& trash)
{
    std::vector<std::string> names;
    if (std::filesystem::is_directory(trash))
        for (const auto& entry : std::filesystem::directory_iterator(trash))
            names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace TrashTest
