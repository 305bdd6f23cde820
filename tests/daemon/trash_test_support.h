// Trash tests: incompressible asset bytes, what a disk has free, the entries the trash holds, and the lines a request said.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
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

// A request's result lines (kind, text), one "<kind> <text>" a line, for
// the message of an expectation that failed.
inline std::string JoinedLines(const std::vector<std::pair<std::int32_t, std::string>>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += std::to_string(line.first) + " " + line.second + "\n";
    return text;
}

}  // namespace TrashTest
