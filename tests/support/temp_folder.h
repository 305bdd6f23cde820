// Test helpers: a temporary folder tree removed at the end of each test, and a
// fixture holding one.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/file_text.h"
#include "zel/ascii.h"

namespace KorvelTest {

// The folder the system keeps temporary files in: $TMPDIR when it is set.
inline std::string SystemTempParent()
{
    const char* set = std::getenv("TMPDIR");
    return set != nullptr && *set != '\0' ? set : "/tmp";
}

// A fresh folder "<parent>/<prefix>-XXXXXX", removed with its content (links
// removed, never followed) when the object goes. A static one lives as long
// as the test binary; only the process that made the folder removes it, so a
// forked child that exits never takes it from its parent.
//
// The programs keep their roots lower-cased, and a file they write by that
// spelling lands in a lower-cased twin of the folder beside it: the twin goes
// too. A name whose twin is already there is not taken, so the twin removed
// is never another's.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "korveltest", const std::string& parent = "/tmp")
    {
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            std::string pattern = parent + "/" + prefix + "-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                return;
            std::string twin = parent + "/" + Zel::AsciiLowerCopy(pattern.substr(parent.size() + 1));
            std::error_code ignored;
            // A file system that ignores letter case (exFAT) shows the folder
            // itself under the twin's name: there is no twin unless the
            // parent lists one by that spelling.
            if (twin != pattern &&
                std::filesystem::symlink_status(twin, ignored).type() != std::filesystem::file_type::not_found &&
                !ListsExactly(parent, twin.substr(parent.size() + 1)))
                twin = pattern;
            if (twin != pattern &&
                std::filesystem::symlink_status(twin, ignored).type() != std::filesystem::file_type::not_found) {
                rmdir(pattern.c_str());
                continue;
            }
            root_ = pattern;
            twin_ = twin != pattern ? twin : "";
        }
    }
    ~TempFolder()
    {
        if (root_.empty() || getpid() != maker_)
            return;
        RemoveWhole(root_);
        if (!twin_.empty())
            RemoveWhole(twin_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    static bool ListsExactly(const std::string& parent, const std::string& name)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(parent, error))
            if (entry.path().filename() == name)
                return true;
        return false;
    }

    // Empty when the folder could not be made.
    const std::string& Root() const { return root_; }
    std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }

    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
    void MakeFile(const std::string& relative, const std::string& content = "") const
    {
        WriteFileText(*this / relative, content);
    }
    std::string ReadFile(const std::string& relative) const { return ReadFileText(*this / relative); }
    // True for any entry, a dangling symbolic link too.
    bool Has(const std::string& relative) const
    {
        std::error_code ignored;
        return std::filesystem::symlink_status(*this / relative, ignored).type() !=
               std::filesystem::file_type::not_found;
    }

private:
    // A folder a test left without write or search permission would keep
    // its content, and remove_all stop there: open each folder up first.
    static void RemoveWhole(const std::string& path)
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        if (fs::symlink_status(path, ignored).type() != fs::file_type::directory) {
            fs::remove(path, ignored);
            return;
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored)) {
            if (it->symlink_status(ignored).type() == fs::file_type::directory)
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path, ignored);
    }

    std::string root_;
    std::string twin_;
    pid_t maker_ = getpid();
};

// A fixture whose every test starts in a fresh, empty folder_.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder_.Root().empty()) << "cannot make a temporary folder"; }

    TempFolder folder_;
};

}  // namespace KorvelTest
