// Making folders with their parents, the parent and the last name of a path, a folder that cannot be made, and flushing a folder.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>

#include "platform/folders.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"

namespace {

using PlatformFolders = KorvelTest::TempFolderTest;

// What ParentFolder leaves out is the last name: the two split the path.
TEST(PlatformParentFolder, NamesTheFolderThatHoldsThePathAndItsLastName)
{
    const struct {
        const char* path;
        const char* parent;
        const char* leaf;
    } cases[] = {
        {"/a/b/c", "/a/b", "c"}, {"/a/b/", "/a", "b"}, {"/a", "/", "a"},     {"/", "/", ""},    {"a/b", "a", "b"},
        {"a", "", "a"},          {"", "", ""},         {"/a//b", "/a", "b"}, {"//a", "/", "a"}, {"//a//", "/", "a"},
        {"Ünïc/ß", "Ünïc", "ß"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::ParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(Platform::LeafName(c.path), c.leaf) << c.path;
    }
}

TEST_F(PlatformFolders, MakesEveryMissingFolderAndAcceptsOnesThatExist)
{
    std::string deep = folder_ / "one/twö/" + std::string(200, 'x') + "/four";
    EXPECT_TRUE(Platform::MakeFolders(deep));
    EXPECT_TRUE(Platform::FolderExists(deep));
    EXPECT_TRUE(Platform::MakeFolders(deep));
    EXPECT_TRUE(Platform::MakeFolders(folder_ / "one/"));
}

TEST_F(PlatformFolders, TellsTheHighestFolderItMade)
{
    folder_.MakeFile("file", "x");
    // In turn: each case finds the folders the ones before it made.
    const struct {
        const char* path;
        bool made;
        const char* highest;  // "" for none
    } cases[] = {{"a/b/c", true, "a"},     {"a/b/c", true, ""},       {"a/b/d", true, "a/b/d"},
                 {"a/e/f/g", true, "a/e"}, {"file/below", false, ""}, {"", false, ""}};
    for (const auto& c : cases) {
        std::string highest = "left from before";
        const std::string path = *c.path != '\0' ? folder_ / c.path : std::string();
        EXPECT_EQ(Platform::MakeFolders(path, &highest), c.made) << c.path;
        EXPECT_EQ(highest, *c.highest != '\0' ? folder_ / c.highest : std::string()) << c.path;
    }
}

TEST_F(PlatformFolders, AFileInTheWayIsAFailure)
{
    folder_.MakeFile("file", "x");
    errno = 0;
    EXPECT_FALSE(Platform::MakeFolders(folder_ / "file"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(Platform::MakeFolders(folder_ / "file/below"));
    EXPECT_FALSE(Platform::MakeFolders(""));
}

// A folder that cannot be flushed says why in errno, as the callers report it.
TEST_F(PlatformFolders, FlushesAFolderAndSaysWhyItCannot)
{
    folder_.MakeFile("file", "x");
    const struct {
        std::string folder;
        bool flushed;
        int error;
    } cases[] = {
        {folder_.Root(), true, 0},
        {"", true, 0},  // the working folder
        {folder_ / "missing", false, ENOENT},
        {folder_ / "file", false, ENOTDIR},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(Platform::SyncFolder(c.folder), c.flushed) << c.folder;
        if (!c.flushed) {
            EXPECT_EQ(errno, c.error) << c.folder;
        }
    }
}

TEST(PlatformFoldersReadOnly, AReadOnlyFileSystemIsAFailure)
{
    KorvelTest::TempFolder place;
    KorvelTest::ScratchTmpfs readOnly(place / "disk", 64 << 10);
    if (!readOnly.Mounted() || !readOnly.MakeReadOnly())
        GTEST_SKIP() << readOnly.Reason();
    errno = 0;
    EXPECT_FALSE(Platform::MakeFolders(readOnly / "a/b"));
    EXPECT_EQ(errno, EROFS);
    EXPECT_FALSE(Platform::FolderExists(readOnly / "a"));
}

}  // namespace
