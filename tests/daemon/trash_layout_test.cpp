// One layout for every trash entry, and no empty folder left behind by edits and commits, whichever disk holds the edit copies.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "support/scratch_tmpfs.h"
#include "support/test_point.h"

namespace {

namespace fs = std::filesystem;

struct LayoutCase {
    const char* name;
    bool editingElsewhere;
};

class TrashLayoutTest : public AssetStoreTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void SetUp() override
    {
        if (GetParam().editingElsewhere && !editing.Mount(UserData() + "/editing", 16 << 20))
            GTEST_SKIP() << editing.Reason() << "; a second disk needs mount privilege";
    }

    void TearDown() override
    {
        unsetenv("KAD_TEST_CRASH_AT");
        AssetStoreTest::TearDown();
    }

    // Opens the asset for edit, marks the edit copy and commits it.
    void EditAndCommit(const std::string& mark)
    {
        const Opened edit = Open(Loco, true);
        ASSERT_FALSE(edit.folder.empty()) << mark;
        WriteFileText(edit.folder + "/mark.txt", mark);
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
        ASSERT_TRUE(committed.ReadBool(false)) << mark;
    }

    // The folders below `folder` that hold nothing.
    static std::vector<std::string> EmptyFoldersBelow(const std::string& folder)
    {
        std::vector<std::string> empty;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_directory() && fs::is_empty(entry.path()))
                empty.push_back(entry.path().string());
        return empty;
    }

    KorvelTest::ScratchTmpfs editing;
};

// Edit and commit cycles, one of them ended by a crash after its new
// revision is in place, so that the next start moves what it replaced: each
// entry of the trash holds one folder, the asset's, with its config at its
// top; and nothing under editing/ is left empty.
TEST_P(TrashLayoutTest, EveryEntryHoldsTheAssetFolderAndNoEditFolderIsLeftEmpty)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    WriteAssetFolder(Scratch() + "/loco", "kuid <kuid2:1234:100:0>\nkind \"scenery\"\n", {{"mark.txt", "installed"}});
    Start();
    ASSERT_EQ(InstallFolder(Scratch() + "/loco"), Loco);
    for (int cycle = 1; cycle <= 3; ++cycle)
        EditAndCommit("cycle " + std::to_string(cycle));

    const Opened edit = Open(Loco, true);
    ASSERT_FALSE(edit.folder.empty());
    WriteFileText(edit.folder + "/mark.txt", "crashed");
    Stop();
    {
        const auto crash = KorvelTest::CrashAt("commit.renamed");
        Start();
    }
    const Opened again = Open(Loco, true);
    client.SendRequest(KADRequestCode::CommitAsset, HandlePayload(again, {CommitKeepTextures}));
    EXPECT_TRUE(client.WaitForClose());
    client.Close();
    EXPECT_EQ(installation.WaitForExit(daemon), CrashExitCode);
    Start();
    EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/mark.txt"), "crashed");

    std::vector<std::string> marks;
    for (const auto& entry : fs::directory_iterator(UserData() + "/trash")) {
        SCOPED_TRACE(entry.path().string());
        std::vector<fs::path> inside;
        for (const auto& one : fs::directory_iterator(entry.path()))
            inside.push_back(one.path());
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_TRUE(fs::is_directory(inside[0]));
        EXPECT_TRUE(fs::exists(inside[0] / "config.txt"));
        marks.push_back(ReadFileText((inside[0] / "mark.txt").string()));
    }
    std::sort(marks.begin(), marks.end());
    // Each replaced revision; from a disk of its own, each edit copy too.
    const std::vector<std::string> revisions{"cycle 1", "cycle 2", "cycle 3", "installed"};
    const std::vector<std::string> withCopies{"crashed", "cycle 1", "cycle 1", "cycle 2",
                                              "cycle 2", "cycle 3", "cycle 3", "installed"};
    EXPECT_EQ(marks, GetParam().editingElsewhere ? withCopies : revisions);
    EXPECT_EQ(EmptyFoldersBelow(UserData() + "/editing"), std::vector<std::string>());
    Stop();
    Start();
    EXPECT_EQ(EmptyFoldersBelow(UserData() + "/editing"), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Disks, TrashLayoutTest,
                         ::testing::Values(LayoutCase{"OneDisk", false}, LayoutCase{"EditCopiesElsewhere", true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
