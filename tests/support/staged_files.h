// Test helper: the files a writer stages beside a target (".<name>.<random>.part", or of no name) while it writes it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <set>
#include <vector>

namespace KorvelTest {

// Paths of the staged files of `target` in its folder, sorted; empty when
// none is left.
inline std::vector<std::string> StagedFilesOf(const std::string& target)
{
    const std::filesystem::path path(target);
    const std::string prefix = "." + path.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 5, 5, ".part") == 0)
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Paths that open the files of no name this process holds open in the
// folder of `target` (one per file, however many handles it has), sorted;
// the kernel shows such a file as "<folder>/#<number> (deleted)".
inline std::vector<std::string> UnnamedFilesBeside(const std::string& target)
{
    const std::string prefix = std::filesystem::path(target).parent_path().string() + "/#";
    const std::string suffix = " (deleted)";
    std::vector<std::string> found;
    std::set<ino_t> seen;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        char link[4096];
        const ssize_t length = readlink(entry.path().c_str(), link, sizeof link - 1);
        if (length <= 0)
            continue;
        const std::string shown(link, size_t(length));
        struct stat status {};
        if (shown.size() > prefix.size() + suffix.size() && shown.compare(0, prefix.size(), prefix) == 0 &&
            shown.compare(shown.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            stat(entry.path().c_str(), &status) == 0 && seen.insert(status.st_ino).second)
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The files being written for `target` by this process: named staged ones
// and those of no name.
inline std::vector<std::string> FilesBeingWrittenFor(const std::string& target)
{
    std::vector<std::string> found = StagedFilesOf(target);
    for (std::string& unnamed : UnnamedFilesBeside(target))
        found.push_back(std::move(unnamed));
    return found;
}

// The two ways a staged file is made: of no name where the file system
// allows (O_TMPFILE), else under a name of its own. Test builds take the
// second where they could take the first while KORVEL_TEST_NO_TMPFILE is
// set (it reaches the programs a test starts too), so a test runs its cases
// both ways on any file system.
enum class StagingWay { Unnamed, Named };

inline constexpr StagingWay StagingWays[] = {StagingWay::Unnamed, StagingWay::Named};

inline const char* StagingWayName(StagingWay way)
{
    return way == StagingWay::Unnamed ? "staged of no name" : "staged under a name";
}

// The environment entry that chooses `way` for a program a test starts.
inline std::string StagingWayVariable(StagingWay way)
{
    return way == StagingWay::Named ? "KORVEL_TEST_NO_TMPFILE=1" : "KORVEL_TEST_NO_TMPFILE=";
}

// Chooses `way` in this process while it lives.
class StagingWayScope {
public:
    explicit StagingWayScope(StagingWay way)
    {
        if (way == StagingWay::Named)
            setenv("KORVEL_TEST_NO_TMPFILE", "1", 1);
    }
    ~StagingWayScope() { unsetenv("KORVEL_TEST_NO_TMPFILE"); }
    StagingWayScope(const StagingWayScope&) = delete;
    StagingWayScope& operator=(const StagingWayScope&) = delete;
};

}  // namespace KorvelTest
