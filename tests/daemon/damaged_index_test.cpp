// A damaged index at the daemon's start: set aside under a dated name and rebuilt from the asset folders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "daemon/index_rescue.h"
#include "results/results_log.h"
#include "support/index_damage.h"

namespace {

namespace fs = std::filesystem;

// Enough rows that the index spans many pages.
constexpr int AssetCount = 300;

std::string FolderConfig(int content)
{
    return "kuid <kuid:424242:" + std::to_string(content) + ">\nkind \"scenery\"\nusername \"Rebuilt asset " +
           std::to_string(content) + " with a name long enough to fill the index's pages\"\n";
}

using Damage = KorvelTest::IndexDamage;

void CutInHalf(const std::string& index)
{
    fs::resize_file(index, fs::file_size(index) / 2);
}

void OverwriteTheStart(const std::string& index)
{
    KorvelTest::OverwriteIndexStart(index, 3000);
}

void ReplaceByAFolder(const std::string& index)
{
    fs::remove(index);
    fs::create_directories(index + "/inside");
}

const Damage Damages[] = {
    {"CutInHalf", CutInHalf},
    {"OverwrittenAtItsStart", OverwriteTheStart},
    {"ReplacedByAFolder", ReplaceByAFolder},
    {"Emptied", KorvelTest::EmptyIndex},
    {"ReplacedByAnotherProgramsDatabase", KorvelTest::ReplaceIndexByAnotherDatabase},
};

std::string DamageName(const ::testing::TestParamInfo<Damage>& info)
{
    return info.param.name;
}

// The lines of the type-3 notes sent for no one request (id 0).
std::vector<std::string> ConnectionLines(const std::vector<KADTestMessage>& notes)
{
    std::vector<std::string> lines;
    for (const auto& line : ResultLinesOf(notes, KADProtocol::ConnectionLinesId))
        lines.push_back(line.second);
    return lines;
}

class DamagedIndexTest : public AssetStoreTest, public ::testing::WithParamInterface<Damage> {
protected:
    std::string Index() const { return UserData() + "/assets.tdx/index.sqlite"; }

    std::vector<std::pair<std::int32_t, std::string>> Repair() { return RepairLines(KADRepairModeNormal); }

    std::vector<std::string> SetAside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(UserData() + "/assets.tdx")) {
            std::string name = entry.path().filename().string();
            if (name.rfind("index.sqlite.damaged-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }
};

TEST_P(DamagedIndexTest, IsKeptAsideAndTheIndexIsBuiltAgainFromTheFolders)
{
    for (int content = 1; content <= AssetCount; ++content)
        WriteAssetFolder(UserData() + "/local/kuid_424242_" + std::to_string(content) + "_0/r1/asset",
                         FolderConfig(content), {{"mesh.bin", std::string(100, 'm')}});
    Start();
    Repair();
    ASSERT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));
    Stop();

    GetParam().apply(Index());
    Start();
    // One line, for no request in particular, naming the kept file, with
    // the first request whatever it is: the client shows it with the
    // command that runs.
    std::vector<KADTestMessage> notes;
    Call(KADRequestCode::GetAssetInfo, KuidPayload(KUID(424242, 150, 0), {-1}), &notes);
    EXPECT_TRUE(Info(KUID(424242, 150, 0)).found);
    std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    std::vector<std::string> told = ConnectionLines(notes);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(aside[0]), std::string::npos) << told[0];
    // Validation verdicts lived only in the index: the notice says how to get them back.
    EXPECT_NE(told[0].find("validation results were not kept: run repairdatabase extended"), std::string::npos)
        << told[0];
    notes.clear();
    Call(KADRequestCode::SearchAssets, Int32Payload({0}), &notes);
    EXPECT_TRUE(ConnectionLines(notes).empty());
    EXPECT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));

    // The next start finds a sound index and keeps it.
    Stop();
    Start();
    EXPECT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));
    EXPECT_EQ(SetAside().size(), 1u);
}

// What only the index knew of an asset open for edit, and of an asset made
// for edit and never committed, is found again in their folders: the edit
// copies stay open, a commit stores the change, and the flags hold.
TEST_P(DamagedIndexTest, OpenEditsAreOpenAgainAndTheirChangesCommit)
{
    const std::string source = Scratch() + "/loco";
    WriteAssetFolder(source, "kuid <kuid:1234:100>\nkind \"scenery\"\nusername \"Loco\"\n", {{"readme.txt", "before"}});
    Start();
    ASSERT_EQ(InstallFolder(source), Loco);
    Opened edit = Open(Loco, true);
    ASSERT_FALSE(edit.folder.empty());
    WriteFileText(edit.folder + "/readme.txt", "after");
    const KUID made(1234, 200, 0);
    TBuffer create;
    create.WriteKUID(made);
    create.WriteBool(false);
    create.WriteString(Zel::String("Made here"));
    ReplyBuffer created(Call(KADRequestCode::OpenAssetForEdit, BytesOfBuffer(create)));
    ASSERT_NE(created.ReadInt32(-1), -1);
    created.ReadInt32(-1);
    created.ReadKUID();
    created.ReadPString();
    const std::string madeFolder = created.ReadString().c_str();
    ASSERT_FALSE(madeFolder.empty());
    WriteFileText(madeFolder + "/notes.txt", "work");
    AssetInfo before = Info(Loco);
    Stop();

    GetParam().apply(Index());
    Start();
    ASSERT_EQ(SetAside().size(), 1u);
    AssetInfo after = Info(Loco);
    EXPECT_EQ(after.status0, before.status0);  // I and L
    EXPECT_EQ(after.status1 & 1, 1);           // E
    EXPECT_EQ(Info(made).status1 & 1, 1);
    EXPECT_EQ(Info(made).name, "Made here");

    Opened again = Open(Loco, true);
    EXPECT_EQ(again.folder, edit.folder);
    ReplyBuffer commit(Call(KADRequestCode::CommitAsset, HandlePayload(again, {CommitKeepTextures})));
    EXPECT_TRUE(commit.ReadBool(false));
    EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/readme.txt"), "after");
    EXPECT_EQ(Info(Loco).status1 & 1, 0);
    Opened madeAgain = Open(made, true);
    ReplyBuffer madeCommit(Call(KADRequestCode::CommitAsset, HandlePayload(madeAgain, {CommitKeepTextures})));
    EXPECT_TRUE(madeCommit.ReadBool(false));
    EXPECT_EQ(ReadFileText(FolderOf(made) + "/notes.txt"), "work");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedIndexTest, ::testing::ValuesIn(Damages), DamageName);

// An index file that is gone while asset folders are there was lost, not
// never made: the start builds it again from the folders and says so with
// the first request, as for a damaged one. Nothing tells which asset came
// from a verified archive, so each one found is locally modified (L). A
// first start, with no asset folder, makes an empty index without a word.
TEST_F(DamagedIndexTest, AMissingIndexIsBuiltAgainFromTheFoldersAndTheUserIsTold)
{
    const KUID id(424242, 7, 0);
    Start();
    Stop();
    // Added by a repair of a sound index: not locally modified.
    WriteAssetFolder(UserData() + "/local/kuid_424242_7_0/r1/asset", FolderConfig(7), {{"mesh.bin", "m"}});
    Start();
    Repair();
    ASSERT_EQ(Info(id).status0 & 4, 0);
    Stop();

    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(Index() + suffix);
    Start();
    std::vector<KADTestMessage> notes;
    Call(KADRequestCode::GetAssetInfo, KuidPayload(id, {-1}), &notes);
    std::vector<std::string> told = ConnectionLines(notes);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("The asset index was missing; a new index was built from the asset folders (1 asset). "
                            "Keywords, ratings and validation results were not kept",
                            0),
              0u)
        << told[0];
    AssetInfo info = Info(id);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.status0 & (4 | 8), 4 | 8);  // L and I
    EXPECT_TRUE(SetAside().empty());

    // The index made is kept; a start without asset folders says nothing.
    Stop();
    Start();
    notes.clear();
    Call(KADRequestCode::GetAssetInfo, KuidPayload(id, {-1}), &notes);
    EXPECT_TRUE(ConnectionLines(notes).empty());
    Stop();
    fs::remove_all(UserData() + "/local");
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(Index() + suffix);
    Start();
    notes.clear();
    Call(KADRequestCode::GetAssetInfo, KuidPayload(id, {-1}), &notes);
    EXPECT_TRUE(ConnectionLines(notes).empty());
    EXPECT_FALSE(Info(id).found);
}

// The longest index path the client lets through is the longest SQLite opens.
TEST(IndexPathLimit, IsTheLongestPathSQLiteOpens)
{
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(KADLongestIndexPath(*files), KADProtocol::MaxIndexPathBytes);
}

}  // namespace
