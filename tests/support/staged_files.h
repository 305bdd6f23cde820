// Test helper: the files a writer stages beside a target (".<name>.<random>.part") while it writes it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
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

}  // namespace KorvelTest
