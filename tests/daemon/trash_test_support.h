// Trash tests: incompressible asset bytes, what a disk has free, the entries the trash holds, the lines a request said and files that cannot be removed.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "asset_test_support.h"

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

// An entry of the trash holding an asset folder with the mark and `bytes`
// of noise, touched a day ahead: to a daemon that first measures it after
// this, it is newer than anything that moves in today.
inline void WriteEntryTouchedAhead(const std::string& trash, const std::string& mark, std::size_t bytes)
{
    const std::string entry = trash + "/kuid_424242_81_0-1700000000-" + mark;
    WriteAssetFolder(entry + "/kuid_424242_81_0", "kuid <kuid:424242:81>\nkind \"scenery\"\n",
                     {{"mark.txt", mark}, {"noise.bin", Noise(bytes, 4)}});
    std::filesystem::last_write_time(entry, std::filesystem::file_time_type::clock::now() + std::chrono::hours(24));
}

// A file its folder cannot lose: immutable where the test may set that
// (root), else in a folder without write permission. Its error is what
// removing it fails with.
struct PinnedFile {
    std::string path;
    int error = 0;
};

inline bool SetImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// An empty path when no such file can be made here.
inline PinnedFile Pin(const std::string& folder)
{
    if (geteuid() == 0) {
        const std::string file = folder + "/pinned.bin";
        WriteFileText(file, "pinned");
        return SetImmutable(file, true) ? PinnedFile{file, EPERM} : PinnedFile{};
    }
    const std::string locked = folder + "/locked";
    std::filesystem::create_directories(locked);
    chmod(locked.c_str(), 0755);
    WriteFileText(locked + "/pinned.bin", "pinned");
    return chmod(locked.c_str(), 0555) == 0 ? PinnedFile{locked + "/pinned.bin", EACCES} : PinnedFile{};
}

// Lets every pinned file under `folder` go again.
inline void UnpinAll(const std::string& folder)
{
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename() == "pinned.bin" && geteuid() == 0)
            SetImmutable(it->path().string(), false);
        else if (it->path().filename() == "locked")
            chmod(it->path().c_str(), 0755);
    }
}

}  // namespace TrashTest
