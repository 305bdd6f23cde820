// A damaged index at the daemon's start: set aside under a dated name and rebuilt from the asset folders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <sqlite3.h>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "daemon/index_rescue.h"
#include "results/results_log.h"
#include "support/test_point.h"
#include "support/index_damage.h"
#include "support/unlisted_folder.h"
#include "support/test_hooks_needed.h"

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
    void TearDown() override
    {
        unsetenv("KAD_TEST_CRASH_AT");
        unsetenv("KAD_TEST_FAIL_AT");
        AssetStoreTest::TearDown();
    }

    std::string Index() const { return UserData() + "/assets.tdx/index.sqlite"; }

    // A few asset folders, known to a sound index; the daemon stopped.
    void IndexFolders()
    {
        for (int content = 1; content <= 3; ++content)
            WriteAssetFolder(UserData() + "/local/kuid_424242_" + std::to_string(content) + "_0/r1/asset",
                             FolderConfig(content), {});
        Start();
        Repair();
        Stop();
    }

    // Starts a daemon that is to end by itself at start; its exit code.
    std::optional<int> StartToItsEnd()
    {
        const pid_t started = installation.StartDaemon();
        return installation.WaitForExit(started, 120);
    }

    // The lines the first request of a new daemon is told.
    std::vector<std::string> ToldAtStart()
    {
        Start();
        std::vector<KADTestMessage> notes;
        Call(KADRequestCode::GetAssetInfo, KuidPayload(KUID(424242, 1, 0), {-1}), &notes);
        return ConnectionLines(notes);
    }

    // The damaged index's dated names, its write-ahead files' left out.
    std::vector<std::string> KeptIndexes() const
    {
        std::vector<std::string> names;
        for (const std::string& name : SetAside())
            if (!name.ends_with("-wal") && !name.ends_with("-shm"))
                names.push_back(name);
        return names;
    }

    bool SameFile(const std::string& one, const std::string& other) const
    {
        struct stat a {
        }, b{};
        return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    }

    std::vector<std::pair<std::int32_t, std::string>> Repair() { return RepairLines(KADRepairModeNormal); }

    // The language setting the daemon answers.
    std::string Language()
    {
        TBuffer ask;
        ask.WritePString(Zel::PString("internet"));
        ask.WritePString(Zel::PString("language"));
        ReplyBuffer reply(Call(KADRequestCode::GetSetting, BytesOfBuffer(ask)));
        const Zel::PString value = reply.ReadPString();
        return value.IsEmpty() ? std::string() : std::string(value.c_str());
    }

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

// What the user chose (the language, the "internet" section) lived only in
// the index: read from the damaged one, it is in the new index; where it
// cannot be read, the notice names it among what was not kept.
TEST_P(DamagedIndexTest, SettingsGoIntoTheNewIndexOrTheNoticeNamesThem)
{
    IndexFolders();
    Start();
    TBuffer set;
    for (const char* text : {"internet", "language", "fr"})
        set.WritePString(Zel::PString(text));
    Call(KADRequestCode::SetSetting, BytesOfBuffer(set));
    ASSERT_EQ(Language(), "fr");
    Stop();

    GetParam().apply(Index());
    const std::vector<std::string> told = ToldAtStart();
    ASSERT_EQ(told.size(), 1u);
    const bool named =
        told[0].find("The settings (the language chosen with setlanguage, the \"internet\" section) "
                     "could not be read from the old index and were not kept either") != std::string::npos;
    EXPECT_EQ(Language(), named ? "" : "fr") << told[0];
    // A file cut short keeps its first pages, where the settings are.
    if (std::string(GetParam().name) == "CutInHalf") {
        EXPECT_FALSE(named) << told[0];
    }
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

// An edit copy whose folder cannot be listed (an ordinary user's store,
// a folder's rights taken away) is not read as empty: a repair names it
// and keeps the asset's entry open for edit, and a rebuild names it with
// its notice instead of leaving the asset out without a word.
TEST_F(DamagedIndexTest, AnEditCopyThatCannotBeListedIsNamedAndItsEntryKept)
{
    const struct {
        const char* name;
        bool rebuild;
        int levelsUp;  // from the asset folder: 1 its generation folder, 2 the asset's folder in editing/
    } cases[] = {
        {"RepairOfTheAssetsFolder", false, 2},
        {"RepairOfTheGenerationFolder", false, 1},
        {"RebuildOfTheAssetsFolder", true, 2},
        {"RebuildOfTheGenerationFolder", true, 1},
    };
    Start("kuid-user-id 77\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KUID id;
        const Opened edit = OpenNewForEdit(c.name, &id);
        ASSERT_FALSE(edit.folder.empty());
        WriteFileText(edit.folder + "/notes.txt", "work");
        fs::path unlisted = edit.folder;
        for (int up = 0; up < c.levelsUp; ++up)
            unlisted = unlisted.parent_path();
        if (c.rebuild) {
            Stop();
            fs::remove(Index());
        }
        KorvelTest::UnlistedFolder unlistable(unlisted);
        if (!unlistable.WhyListed().empty())
            GTEST_SKIP() << unlistable.WhyListed();
        std::vector<std::string> lines;
        if (c.rebuild)
            lines = ToldAtStart();
        else
            for (const auto& line : Repair())
                lines.push_back(line.second);
        int named = 0;
        std::string all;
        for (const std::string& line : lines) {
            all += line + "\n";
            named +=
                line.find(unlisted.string()) != std::string::npos && line.find("cannot be read") != std::string::npos;
        }
        EXPECT_EQ(named, 1) << all;
        if (!c.rebuild) {
            EXPECT_EQ(all.find("missing"), std::string::npos) << all;
            EXPECT_EQ(Info(id).status1 & 1, 1);
        }
        unlistable.Restore();
        // Once it can be read, the asset is open for edit as before.
        Repair();
        EXPECT_EQ(Info(id).status1 & 1, 1);
        EXPECT_EQ(ReadFileText(Open(id, true).folder + "/notes.txt"), "work");
    }
}

// An installed asset open for edit whose edit copy cannot be read while the
// index is rebuilt stays open for edit at the generation found by its name:
// the user is told, and once the copy can be read again a commit stores the
// work in it rather than a fresh copy of the committed folder.
TEST_F(DamagedIndexTest, AnEditCopyThatCannotBeReadDuringARebuildStaysOpenAndCommits)
{
    const struct {
        const char* name;
        int levelsUp;  // from the asset folder: 0 itself, 1 its generation folder
    } cases[] = {
        {"TheAssetFolder", 0},
        {"TheGenerationFolder", 1},
    };
    Start();
    int content = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Scratch() + "/" + c.name;
        const KUID id(1234, ++content, 0);
        WriteAssetFolder(source,
                         "kuid <kuid:1234:" + std::to_string(content) + ">\nkind \"scenery\"\nusername \"Edited\"\n",
                         {{"readme.txt", "before"}});
        ASSERT_EQ(InstallFolder(source), id);
        const Opened edit = Open(id, true);
        ASSERT_FALSE(edit.folder.empty());
        WriteFileText(edit.folder + "/readme.txt", "after");
        Stop();
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(Index() + suffix);
        fs::path unlisted = edit.folder;
        for (int up = 0; up < c.levelsUp; ++up)
            unlisted = unlisted.parent_path();
        KorvelTest::UnlistedFolder unlistable(unlisted);
        if (!unlistable.WhyListed().empty())
            GTEST_SKIP() << unlistable.WhyListed();
        int named = 0;
        std::string all;
        for (const std::string& line : ToldAtStart()) {
            all += line + "\n";
            named +=
                line.find(unlisted.string()) != std::string::npos && line.find("cannot be read") != std::string::npos;
        }
        EXPECT_EQ(named, 1) << all;
        EXPECT_EQ(Info(id).status1 & 1, 1) << all;
        unlistable.Restore();
        const Opened again = Open(id, true);
        EXPECT_EQ(again.folder, edit.folder);
        ReplyBuffer commit(Call(KADRequestCode::CommitAsset, HandlePayload(again, {CommitKeepTextures})));
        EXPECT_TRUE(commit.ReadBool(false));
        EXPECT_EQ(ReadFileText(FolderOf(id) + "/readme.txt"), "after");
    }
}

// Starts ended while they rebuild a damaged index each find it where it
// was: it is kept under the one name the first gave it, the name the
// notice gives.
TEST_F(DamagedIndexTest, StartsEndedDuringTheRebuildKeepTheDamagedIndexUnderOneName)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    IndexFolders();
    OverwriteTheStart(Index());
    {
        const auto crash = KorvelTest::CrashAt("index.rebuild");
        for (int start = 1; start <= 2; ++start)
            ASSERT_EQ(StartToItsEnd(), CrashExitCode) << start;
    }

    const std::vector<std::string> told = ToldAtStart();
    const std::vector<std::string> kept = KeptIndexes();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(kept[0]), std::string::npos) << told[0];
    EXPECT_TRUE(Info(KUID(424242, 3, 0)).found);
}

// An index that is sound only without its write-ahead log (here the log
// makes it another program's database), its log already set aside with it
// when the start ended, just before the new index took its place: the next
// start does not take the file for sound (it would serve it without its
// last changes), but builds the new index again.
TEST_F(DamagedIndexTest, AStartEndedAsTheNewIndexTookItsPlaceBuildsItAgain)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    IndexFolders();
    const std::string sound = Scratch() + "/sound-index";
    fs::create_directories(Scratch());
    fs::copy_file(Index(), sound);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Index().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; DROP TABLE meta; "
                               "CREATE TABLE meta (other)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        fs::copy_file(Index() + "-wal", Scratch() + "/other-wal");
        sqlite3_close(db);
    }
    fs::copy_file(sound, Index(), fs::copy_options::overwrite_existing);
    fs::copy_file(Scratch() + "/other-wal", Index() + "-wal", fs::copy_options::overwrite_existing);
    fs::remove(Index() + "-shm");

    // A reader of the index (another program looking at it) keeps the
    // daemon's own look from folding the log into the file.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Index().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    std::optional<int> ended;
    {
        const auto crash = KorvelTest::CrashAt("index.rename");
        ended = StartToItsEnd();
    }
    sqlite3_close(reader);
    ASSERT_EQ(ended, CrashExitCode);
    const std::vector<std::string> aside = KeptIndexes();
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_TRUE(SameFile(Index(), UserData() + "/assets.tdx/" + aside[0]));

    const std::vector<std::string> told = ToldAtStart();
    EXPECT_FALSE(SameFile(Index(), UserData() + "/assets.tdx/" + aside[0]));
    EXPECT_EQ(KeptIndexes(), aside);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find(aside[0]), std::string::npos) << told[0];
    EXPECT_TRUE(Info(KUID(424242, 3, 0)).found);
}

// A new index whose notice cannot be kept on disk is not put in place: a
// daemon ended before any command was told would leave the loss untold for
// good. The daemon ends; the next start builds it again and tells.
TEST_F(DamagedIndexTest, ANewIndexWhoseNoticeCannotBeKeptIsNotPutInPlace)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const struct {
        const char* name;
        std::function<void(const std::string&)> loss;
        const char* notice;
    } losses[] = {
        {"Lost", [](const std::string& index) { fs::remove(index); }, "The asset index was missing"},
        {"Damaged", OverwriteTheStart, "The asset index was damaged"},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        IndexFolders();
        loss.loss(Index());
        {
            const auto fail = KorvelTest::FailAt("notice.keep");
            EXPECT_EQ(StartToItsEnd(), 1);
        }
        const std::vector<std::string> kept = KeptIndexes();
        EXPECT_TRUE(kept.empty() ? !fs::exists(Index()) : SameFile(Index(), UserData() + "/assets.tdx/" + kept[0]));

        const std::vector<std::string> told = ToldAtStart();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind(loss.notice, 0), 0u) << told[0];
        EXPECT_TRUE(Info(KUID(424242, 3, 0)).found);
        Stop();
    }
}

// The longest index path the client lets through is the longest SQLite opens.
TEST(IndexPathLimit, IsTheLongestPathSQLiteOpens)
{
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(KADLongestIndexPath(*files), KADProtocol::MaxIndexPathBytes);
}

}  // namespace
