// Moving the store's folders: into the trash across file systems, and removing only trees that hold nothing.
#include "daemon/folder_moves.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/asset_folders.h"
#include "daemon/folder_trees.h"
#include "support/file_text.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const KUID Asset(12, 34, 0);

class FolderMovesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    void TearDown() override { mount.Unmount(); }

    // The only entry of the trash; empty when it holds none or several.
    std::string TrashEntry() const
    {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(root + "/trash"))
            entries.push_back(entry.path());
        return entries.size() == 1 ? entries[0].string() : std::string();
    }

    KorvelTest::TempFolder place{"KorvelFolderMoves"};
    const std::string& root = place.Root();
    KorvelTest::ScratchTmpfs mount;
};

TEST_F(FolderMovesTest, AFolderOnAnotherFileSystemIsCopiedIntoTheTrashBeforeItLeaves)
{
    if (!mount.Mount(root + "/editing", 32 << 20))
        GTEST_SKIP() << "Needs a second file system: " << mount.Reason();
    std::string big(4 << 20, 'b');
    std::string folder = root + "/editing/kuid_12_34_0/e1";
    KorvelTest::WriteFileText(folder + "/asset/config.txt", "kuid <kuid:12:34>\n");
    KorvelTest::WriteFileText(folder + "/asset/art/big.im", big);

    std::string error;
    ASSERT_TRUE(KADMoveToTrash(root, Asset, folder, &error)) << error;
    EXPECT_FALSE(fs::exists(folder));
    std::string entry = TrashEntry();
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(fs::path(entry).filename().string().rfind("kuid_12_34_0-", 0), 0u) << entry;
    EXPECT_EQ(KorvelTest::ReadFileText(entry + "/asset/config.txt"), "kuid <kuid:12:34>\n");
    EXPECT_EQ(KorvelTest::ReadFileText(entry + "/asset/art/big.im"), big);
}

TEST_F(FolderMovesTest, AFolderTheTrashCannotTakeStaysWholeInItsPlace)
{
    if (!mount.Mount(root + "/trash", 1 << 20))
        GTEST_SKIP() << "Needs a second file system: " << mount.Reason();
    std::string folder = root + "/local/kuid_12_34_0/r1";
    KorvelTest::WriteFileText(folder + "/asset/config.txt", "kuid <kuid:12:34>\n");
    KorvelTest::WriteFileText(folder + "/asset/big.im", std::string(3 << 20, 'b'));

    std::string error;
    EXPECT_FALSE(KADMoveToTrash(root, Asset, folder, &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(KorvelTest::ReadFileText(folder + "/asset/big.im"), std::string(3 << 20, 'b'));
    EXPECT_TRUE(fs::is_empty(root + "/trash"));  // no half copy either

    ASSERT_TRUE(mount.MakeReadOnly()) << mount.Reason();
    EXPECT_FALSE(KADMoveToTrash(root, Asset, folder, &error));
    EXPECT_NE(error.find("Read-only file system"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(folder + "/asset/config.txt"));
}

TEST_F(FolderMovesTest, OnlyATreeOfEmptyFoldersIsRemoved)
{
    struct Tree {
        const char* name;
        bool removed;
    };
    std::string outside = root + "/outside";
    KorvelTest::WriteFileText(outside + "/kept.txt", "kept");
    const std::string base = root + "/local/";
    fs::create_directories(base + "empty/r1/asset/art");
    fs::create_directories(base + "nothing");
    KorvelTest::WriteFileText(base + "file/r1/asset/art/skin.tga", "skin");
    fs::create_directories(base + "file/r2/asset");
    fs::create_directories(base + "link/r1");
    fs::create_directory_symlink(outside, base + "link/r1/asset");
    for (const Tree& tree : {Tree{"empty", true}, Tree{"nothing", true}, Tree{"file", false}, Tree{"link", false}}) {
        SCOPED_TRACE(tree.name);
        EXPECT_EQ(KADTreeHoldsNoFiles(base + tree.name), tree.removed);
        EXPECT_EQ(KADRemoveEmptyTree(base + tree.name), tree.removed);
        EXPECT_EQ(fs::exists(base + tree.name), !tree.removed);
    }
    // A tree that holds a file keeps all of it, its empty folders too.
    EXPECT_EQ(KorvelTest::ReadFileText(base + "file/r1/asset/art/skin.tga"), "skin");
    EXPECT_TRUE(fs::exists(base + "file/r2/asset"));
    // A link is never followed.
    EXPECT_EQ(KorvelTest::ReadFileText(outside + "/kept.txt"), "kept");
}

// An empty edit generation folder is what a commit left: it goes too. An
// edit copy, and what is not the store's, stay.
TEST_F(FolderMovesTest, EmptyAssetFoldersGoAndOthersStay)
{
    fs::create_directories(root + "/local/kuid_12_34_0");
    KorvelTest::WriteFileText(root + "/editing/kuid_12_34_0/e1/asset/config.txt", "kuid <kuid:12:34>\n");
    fs::create_directories(root + "/editing/kuid_12_34_0/e2");
    fs::create_directories(root + "/editing/kuid_12_34_0/sources");
    KADRemoveEmptyAssetFolders(root, Asset);
    EXPECT_FALSE(fs::exists(root + "/local/kuid_12_34_0"));
    EXPECT_TRUE(fs::exists(root + "/editing/kuid_12_34_0/e1/asset/config.txt"));
    EXPECT_FALSE(fs::exists(root + "/editing/kuid_12_34_0/e2"));
    EXPECT_TRUE(fs::exists(root + "/editing/kuid_12_34_0/sources"));
}

// What a failed write staged is removed for good, and only that, told by
// the folder's own name: a store below a folder named ".staging-x" is the
// user's all the same, and a folder of it given here goes into the trash.
TEST(StagedContent, OnlyAFolderNamedAsStagedIsRemovedForGood)
{
    KorvelTest::TempFolder place{".staging-x"};
    ASSERT_FALSE(place.Root().empty());
    const std::string root = place.Root() + "/UserData";
    const std::string staged = root + "/local/kuid_12_34_0/.staging-7";
    const std::string revision = root + "/local/kuid_12_34_0/r1";
    KorvelTest::WriteFileText(staged + "/asset/config.txt", "staged");
    KorvelTest::WriteFileText(revision + "/asset/config.txt", "live");
    EXPECT_TRUE(KADIsStagingFolder(staged));
    EXPECT_FALSE(KADIsStagingFolder(revision));

    EXPECT_TRUE(KADDiscardStagedContent(root, Asset, staged));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(root + "/trash"));

    EXPECT_TRUE(KADDiscardStagedContent(root, Asset, revision));
    EXPECT_FALSE(fs::exists(revision));
    std::vector<fs::path> trash;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(root + "/trash", missing))
        trash.push_back(entry.path());
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(KorvelTest::ReadFileText(trash[0].string() + "/asset/config.txt"), "live");
}

}  // namespace
