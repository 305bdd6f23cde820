// A folder whose rights a test takes away, so that no listing of it succeeds, given back however the test ends.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <string>

namespace KorvelTest {

class UnlistedFolder {
public:
    explicit UnlistedFolder(std::filesystem::path path) : path_(std::move(path))
    {
        std::filesystem::permissions(path_, std::filesystem::perms::none);
    }
    ~UnlistedFolder() { Restore(); }
    UnlistedFolder(const UnlistedFolder&) = delete;
    UnlistedFolder& operator=(const UnlistedFolder&) = delete;

    // Empty when the folder cannot be listed; else why a test cannot use
    // it (root lists a folder whatever its rights).
    std::string WhyListed() const
    {
        DIR* listed = opendir(path_.c_str());
        if (listed == nullptr)
            return std::string();
        closedir(listed);
        return "this user lists a folder whatever its permissions";
    }
    // Gives the rights back before the test ends.
    void Restore()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    }

private:
    std::filesystem::path path_;
};

}  // namespace KorvelTest
