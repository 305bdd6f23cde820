// Path and file utilities: folder-relative paths, the deletion safety rules, copies and names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/base/file_utilities.h"
#include "foundation/base/install_paths.h"
#include "support/temp_folder.h"

namespace {

// A temporary installation root with its UserData folder, and a folder
// beside it that deletions must never reach.
class FileUtilitiesTest : public ::testing::Test {
protected:
    // Builds base/Install and base/outside, puts keep.txt in outside as the file that deletions
    // must never touch, then points the installation paths at Install.
    void SetUp() override
    {
        // An empty root means the temporary folder could not be made, and every path below would
        // be wrong.
        ASSERT_FALSE(base_.empty());
        install_ = base_ + "/Install";
        outside_ = base_ + "/outside";
        ASSERT_EQ(mkdir(install_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(outside_.c_str(), 0700), 0);
        WriteFile(outside_ + "/keep.txt", "keep");
        ASSERT_TRUE(InitInstallPaths(Zel::File::Path(install_.c_str())));
        userData_ = install_ + "/UserData";
        // This plain mkdir fails unless UserData already exists, so it also shows that
        // InitInstallPaths created it.
        ASSERT_EQ(mkdir((userData_ + "/local").c_str(), 0700), 0);
    }

    void TearDown() override
    {
        std::error_code error;
        // The error_code form reports a failed removal as a test failure instead of throwing from
        // TearDown.
        std::filesystem::remove_all(base_, error);
        ASSERT_FALSE(error) << error.message();
    }

    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static bool Exists(const std::string& path)
    {
        struct stat info;
        // lstat does not follow links, so a symbolic link counts as existing by itself, whatever
        // it points to.
        return lstat(path.c_str(), &info) == 0;
    }

    // place_ is declared before base_, so the folder is built before the reference binds to its
    // root.
    KorvelTest::TempFolder place_{"KorvelFileUtil"};
    const std::string& base_ = place_.Root();
    std::string install_;
    std::string outside_;
    std::string userData_;
};

TEST_F(FileUtilitiesTest, FolderRelativeAndAbsoluteForms)
{
    const Zel::PString none;
    // A relative path with no folder name has nothing to resolve against and is refused.
    EXPECT_FALSE(MakeDirectory(none, "relative/folder"));
    EXPECT_TRUE(MakeDirectory(Zel::PString("local"), "a/b"));
    EXPECT_TRUE(Exists(userData_ + "/local/a/b"));
    // The folder name resolves under UserData, and a backslash separator is accepted.
    EXPECT_TRUE(FileExists(Zel::PString("local"), "a\\b"));
    EXPECT_FALSE(FileExists(Zel::PString("local"), "a/c"));
    // Without a folder name a relative path counts as existing, unlooked.
    EXPECT_TRUE(FileExists(none, "no/such/thing"));
    EXPECT_FALSE(FileExists(none, (userData_ + "/missing").c_str()));

    WriteFile(userData_ + "/local/a/x.txt", "x");
    EXPECT_TRUE(RenameFile(Zel::PString("local"), "a/x.txt", "a/y.txt"));
    EXPECT_TRUE(Exists(userData_ + "/local/a/y.txt"));
    // Renaming with no folder name needs an absolute source, and the next case shows the
    // destination must be absolute too.
    EXPECT_FALSE(RenameFile(none, "a/y.txt", "a/z.txt"));
    EXPECT_FALSE(RenameFile(none, (userData_ + "/local/a/y.txt").c_str(), "relative.txt"));
}

// Only the last component must be spelt as given; the folders above it,
// the root asked for lower-cased included, are matched in any case.
TEST_F(FileUtilitiesTest, FirstExistingAsSpeltMatchesTheLastComponentExactly)
{
    // The folder is made as "Texts", so the lower-case "texts" in the cases below shows that
    // folder names are matched in any case.
    MakeDirectory(Zel::PString("local"), "Texts");
    WriteFile(userData_ + "/local/Texts/shipped.txt", "x");
    WriteFile(userData_ + "/local/Texts/Other.TXT", "x");
    const Zel::PString local("local");
    struct Case {
        std::initializer_list<const char*> paths;
        int first;
    } cases[] = {
        {{"texts/shipped.chump", "texts/shipped.txt"}, 1}, {{"TEXTS/shipped.txt", "texts/missing"}, 0},
        {{"texts/other.txt", "texts/OTHER.TXT"}, -1},      {{"texts/Other.TXT"}, 0},
        {{"missing/shipped.txt", "texts/shipped.txt"}, 1}, {{}, -1},
    };
    int index = 0;
    // The result is the index of the first path that exists. For example, {"texts/other.txt",
    // "texts/OTHER.TXT"} gives -1 because the file is spelt "Other.TXT", and an empty list also
    // gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(FirstExistingAsSpelt(local, c.paths), c.first) << "case " << index++;
    // The whole absolute root is lower-cased and the file is still found at index 0.
    const std::string absolute = Lower(install_) + "/UserData/local/Texts/shipped.txt";
    EXPECT_EQ(FirstExistingAsSpelt(Zel::PString(), {absolute.c_str()}), 0);
    EXPECT_EQ(FirstExistingAsSpelt(Zel::PString(), {"relative/unlooked"}), 0);
}

TEST_F(FileUtilitiesTest, DeletionRefusesEverythingOutsideTheUserDataRoot)
{
    const Zel::PString none;
    // UserData2 begins with the same characters as UserData, so a plain string-prefix test would
    // let it through; it must be refused.
    const std::string sibling = install_ + "/UserData2";
    ASSERT_EQ(mkdir(sibling.c_str(), 0700), 0);
    const struct {
        Zel::PString folder;
        std::string path;
    } refused[] = {
        {none, ""},
        {none, "relative/path"},
        {none, outside_ + "/keep.txt"},
        {none, outside_},
        {none, sibling},
        {none, userData_ + "/../../outside/keep.txt"},
        {Zel::PString("local"), "../../../outside/keep.txt"},
        {Zel::PString("local"), ""},
    };
    // The ".." cases start inside UserData and climb out of it, so the check must apply to the
    // resolved path and not to the spelling.
    for (const auto& c : refused)
        EXPECT_FALSE(DeleteFileOrFolder(c.folder, c.path.c_str())) << c.path;
    // The refusals leave the files outside untouched.
    EXPECT_EQ(ReadFile(outside_ + "/keep.txt"), "keep");
    EXPECT_TRUE(Exists(sibling));
}

TEST_F(FileUtilitiesTest, DeletionRemovesFilesAndFolderTreesInside)
{
    const std::string tree = userData_ + "/local/tree";
    // With no folder name, an absolute path is used as given, and the missing levels deep/er are
    // made in one call.
    ASSERT_TRUE(MakeDirectory(Zel::PString(), (tree + "/deep/er").c_str()));
    WriteFile(tree + "/deep/er/f.txt", "f");
    WriteFile(userData_ + "/single.txt", "s");
    EXPECT_TRUE(DeleteFileOrFolder(Zel::PString(), (userData_ + "/single.txt").c_str()));
    EXPECT_FALSE(Exists(userData_ + "/single.txt"));
    // A folder is removed together with everything under it.
    EXPECT_TRUE(DeleteFileOrFolder(Zel::PString(), tree.c_str()));
    EXPECT_FALSE(Exists(tree));
    WriteFile(userData_ + "/local/named.txt", "n");
    EXPECT_TRUE(DeleteFileOrFolder(Zel::PString("local"), "named.txt"));
    EXPECT_FALSE(Exists(userData_ + "/local/named.txt"));
    // Deleting something already gone reports failure.
    EXPECT_FALSE(DeleteFileOrFolder(Zel::PString("local"), "named.txt"));
}

TEST_F(FileUtilitiesTest, DeletionNeverGoesThroughASymbolicLink)
{
    const std::string link = userData_ + "/local/link";
    // The link lies inside UserData but points to the folder outside.
    ASSERT_EQ(symlink(outside_.c_str(), link.c_str()), 0);
    // Reaching the outside file through the link is refused, whether the path is absolute or
    // folder-relative.
    EXPECT_FALSE(DeleteFileOrFolder(Zel::PString(), (link + "/keep.txt").c_str()));
    EXPECT_FALSE(DeleteFileOrFolder(Zel::PString("local"), "link/keep.txt"));
    EXPECT_EQ(ReadFile(outside_ + "/keep.txt"), "keep");
    // The link itself is removed, not what it points to.
    EXPECT_TRUE(DeleteFileOrFolder(Zel::PString(), link.c_str()));
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(ReadFile(outside_ + "/keep.txt"), "keep");
    // A link inside a folder being pruned goes with the folder; its target stays.
    const std::string folder = userData_ + "/local/holder";
    ASSERT_TRUE(MakeDirectory(Zel::PString(), folder.c_str()));
    ASSERT_EQ(symlink(outside_.c_str(), (folder + "/inner").c_str()), 0);
    EXPECT_TRUE(DeleteFileOrFolder(Zel::PString(), folder.c_str()));
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(ReadFile(outside_ + "/keep.txt"), "keep");
}

TEST_F(FileUtilitiesTest, CopyFile)
{
    const Zel::PString none;
    // Past one 16 MB chunk, with a pattern that shows a misplaced chunk.
    std::string big(kCopyFileChunkSize + 4096 + 7, '\0');
    // The byte value changes with position, so a chunk written at the wrong offset would not
    // compare equal. The size of one chunk plus 4096 + 7 forces a second, partial chunk.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) >> 7);
    WriteFile(userData_ + "/big.bin", big);
    EXPECT_TRUE(CopyFile(none, (userData_ + "/big.bin").c_str(), Zel::PString("local"), "copy.bin"));
    // Comparing inside EXPECT_TRUE keeps gtest from printing two strings of over 16 MB if the
    // check fails.
    EXPECT_TRUE(ReadFile(userData_ + "/local/copy.bin") == big);

    WriteFile(userData_ + "/empty.bin", "");
    // A zero-length source still produces its destination file.
    EXPECT_TRUE(CopyFile(none, (userData_ + "/empty.bin").c_str(), none, (userData_ + "/empty2.bin").c_str()));
    EXPECT_TRUE(Exists(userData_ + "/empty2.bin"));
    // A missing source fails and leaves no destination behind.
    EXPECT_FALSE(CopyFile(none, (userData_ + "/missing").c_str(), none, (userData_ + "/x").c_str()));
    EXPECT_FALSE(Exists(userData_ + "/x"));
}

TEST_F(FileUtilitiesTest, TemporaryFilePaths)
{
    Zel::File::Path first;
    Zel::File::Path second;
    ASSERT_TRUE(CreateTemporaryFilePath(first, Zel::PString()));
    ASSERT_TRUE(CreateTemporaryFilePath(second, Zel::PString()));
    const std::string name = first.GetFileName();
    // "temp-" (5) plus the 8 characters checked plus ".tmp" (4) make 17, so at least 18 means one
    // or more characters follow the checked ones.
    ASSERT_GE(name.size(), 18u);
    EXPECT_EQ(name.substr(0, 5), "temp-");
    for (size_t i = 5; i < 13; ++i)
        EXPECT_TRUE((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_NE(first, second);
    // Only a name is chosen; no file is created.
    EXPECT_FALSE(Exists(first.c_str()));
    Zel::File::Path folder = first;
    // With the name removed, what is left is the user data root, where the temporary paths are
    // placed.
    folder.DelName(true);
    EXPECT_EQ(folder, GetUserDataRoot());
}

TEST(FileNames, NextFileExtension)
{
    const char* cursor = nullptr;
    // A null cursor starts at the last extension.
    EXPECT_TRUE(NextFileExtension(cursor, "dir/config.chump"));
    EXPECT_STREQ(cursor, "chump");
    const char* name = "a.texture.txt";
    cursor = nullptr;
    EXPECT_TRUE(NextFileExtension(cursor, name));
    EXPECT_STREQ(cursor, "txt");
    // Each further call moves the cursor left by one dot-separated part: "txt", then
    // "texture.txt". When no part is left it returns false with the cursor at an empty string.
    EXPECT_TRUE(NextFileExtension(cursor, name));
    EXPECT_STREQ(cursor, "texture.txt");
    EXPECT_FALSE(NextFileExtension(cursor, name));
    EXPECT_STREQ(cursor, "");
    cursor = nullptr;
    // A name without a dot fails on the first call and still leaves the cursor on an empty string.
    EXPECT_FALSE(NextFileExtension(cursor, "noextension"));
    EXPECT_STREQ(cursor, "");
}

TEST(FileNames, SmallNameTests)
{
    // There must be a name before ".texture.txt"; the match ignores case, allows folders in front,
    // and treats null as false.
    EXPECT_TRUE(IsTextureSourceName("wheel.texture.txt"));
    EXPECT_TRUE(IsTextureSourceName("DIR/Wheel.TEXTURE.TXT"));
    EXPECT_FALSE(IsTextureSourceName("texture.txt"));
    EXPECT_FALSE(IsTextureSourceName("wheel.texture.tx"));
    EXPECT_FALSE(IsTextureSourceName(nullptr));
    EXPECT_TRUE(IsDotOrDotDot("."));
    EXPECT_TRUE(IsDotOrDotDot(".."));
    EXPECT_FALSE(IsDotOrDotDot("..."));
    EXPECT_FALSE(IsDotOrDotDot(".a"));
}

TEST(FileNames, WildcardPrefixMatch)
{
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"ab?d", "abcd", true}, {"ab?d", "ABxDrest", true}, {"ab?d", "abc", false},       {"ab?d", "abce", false},
        {"", "anything", true}, {"a", "", false},           {"caf\xE9", "CAF\xE9", true}, {"?", "x", true},
    };
    // The pattern only has to match a prefix of the text, case-insensitively, with ? taking any
    // one character. An empty pattern matches anything, and a text shorter than the pattern fails.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardPrefixMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

}  // namespace
