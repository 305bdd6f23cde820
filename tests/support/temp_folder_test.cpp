// The temporary folder goes whole: folders a test closed and the lower-cased twin the programs write into too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/file_text.h"
#include "support/temp_folder.h"
#include "zel/ascii.h"

namespace {

namespace fs = std::filesystem;

// Counts any entry, a dangling symbolic link too, because symlink_status reports the link itself
// and does not follow it.
bool LeftOnDisk(const std::string& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

TEST(TempFolderTest, AFolderHoldingClosedFoldersIsRemovedWhole)
{
    auto folder = std::make_unique<KorvelTest::TempFolder>("TempFolderTest");
    ASSERT_FALSE(folder->Root().empty());
    const std::string root = folder->Root();
    folder->MakeFolder("closed/inner");
    folder->MakeFile("closed/inner/kept.txt", "x");
    folder->MakeFile("read-only/kept.txt", "x");
    // Both levels lose every right, so the removal must add owner rights to each folder, from the
    // top down, before remove_all can look inside or unlink anything in them.
    ASSERT_EQ(chmod((*folder / "closed/inner").c_str(), 0), 0);
    ASSERT_EQ(chmod((*folder / "closed").c_str(), 0), 0);
    // Read and search but no write: the folder can be listed, but its file can only be unlinked
    // once write is given back.
    ASSERT_EQ(chmod((*folder / "read-only").c_str(), S_IRUSR | S_IXUSR), 0);

    // Resetting runs the destructor here, so the check below sees exactly what it left on disk.
    folder.reset();
    EXPECT_FALSE(LeftOnDisk(root)) << root << " is left";
}

TEST(TempFolderTest, WhatIsWrittenByTheLowerCasedSpellingGoesWithTheFolder)
{
    auto folder = std::make_unique<KorvelTest::TempFolder>("TempFolderTest");
    ASSERT_FALSE(folder->Root().empty());
    const fs::path root = folder->Root();
    std::string name = root.filename().string();
    name = Zel::AsciiLowerCopy(name);
    const std::string twin = (root.parent_path() / name).string();
    // The prefix holds capitals, so the lower-cased spelling is a distinct name; the test rests on
    // that.
    ASSERT_NE(twin, root.string());
    // Removed here too, so a failure leaves nothing behind.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> sweep(&twin, [](const std::string* path) {
        std::error_code ignored;
        fs::remove_all(*path, ignored);
    });
    // Written by the lower-cased spelling, as the programs write; the destructor must take it
    // because the constructor recorded that spelling as twin_.
    fs::create_directories(twin + "/UserData/cache");
    KorvelTest::WriteFileText(twin + "/UserData/cache/messages.dat", "x");

    folder.reset();
    EXPECT_FALSE(LeftOnDisk(root.string())) << root << " is left";
    EXPECT_FALSE(LeftOnDisk(twin)) << twin << " is left";
}

}  // namespace
