// What a commit takes of an edit copy's generation folder: the asset folder alone.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"

namespace {

namespace fs = std::filesystem;
using Code = KADRequestCode;

std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CommitBesideTest : public AssetStoreTest {};

// A backup copy of the asset (its config names the asset too) and a folder
// of sources beside the asset folder: the revision holds the asset folder
// alone, each one left is told, and both stay where the user put them.
TEST_F(CommitBesideTest, ACommitTakesOnlyTheAssetFolder)
{
    const std::string config = "kuid " + std::string(Loco.ToTagString().c_str()) + "\nkind \"scenery\"\n";
    WriteAssetFolder(Scratch() + "/loco", config, {{"body.im", "before"}});
    Start();
    ASSERT_EQ(InstallFolder(Scratch() + "/loco"), Loco);
    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    const std::string generation = fs::path(edit.folder).parent_path().string();
    const std::string leaf = fs::path(edit.folder).filename().string();
    WriteFileText(edit.folder + "/body.im", "after");
    WriteAssetFolder(generation + "/backup", config, {{"body.im", "before"}});
    WriteFileText(generation + "/textures/wood.psd", "layers");

    std::vector<KADTestMessage> notes;
    ReplyBuffer reply(Call(Code::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    EXPECT_TRUE(reply.ReadBool(false));
    std::vector<std::string> warnings = WarningLinesOf(notes);
    const std::string beside = " lies beside the asset folder and is no part of the asset: it was not committed and "
                               "is left where it is.";
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{generation + "/backup" + beside, generation + "/textures" + beside}));

    const std::string committed = FolderOf(Loco);
    EXPECT_EQ(fs::path(committed).filename().string(), leaf);
    EXPECT_EQ(EntriesOf(fs::path(committed).parent_path().string()), std::vector<std::string>{leaf});
    EXPECT_EQ(ReadFileText(committed + "/body.im"), "after");
    EXPECT_EQ(EntriesOf(generation), (std::vector<std::string>{"backup", "textures"}));
    EXPECT_EQ(ReadFileText(generation + "/backup/body.im"), "before");
    EXPECT_EQ(Info(Loco).status1 & 1, 0);  // no longer open for edit
}

}  // namespace
