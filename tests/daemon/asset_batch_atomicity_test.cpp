// Atomicity of a batch install: the daemon ends between the assets of an archive and around its flushes, or a flush fails.
#include <stdlib.h>

#include <filesystem>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "soup/archive_builder.h"
#include "soup/binary_soup.h"
#include "support/test_hooks_needed.h"

namespace {

using Code = KADRequestCode;

// The exit code of a daemon ended at a crash point.

struct BatchCrash {
    const char* point;
    bool completes;  // after the restart every asset of the archive is in
};

void PrintTo(const BatchCrash& crash, std::ostream* out)
{
    *out << crash.point;
}

class BatchInstallTest : public AssetStoreTest {
protected:
    void TearDown() override
    {
        unsetenv("KAD_TEST_CRASH_AT");
        unsetenv("KAD_TEST_FAIL_AT");
        AssetStoreTest::TearDown();
    }

    // An archive of three assets; the first two are then deleted, the third
    // stays installed, so the batch both adds and replaces.
    std::string MakeArchive()
    {
        SoupHandle archive;
        for (std::int32_t i = 0; i < 3; ++i) {
            std::string folder = Scratch() + "/a" + std::to_string(i);
            WriteAssetFolder(folder,
                             "kuid <kuid:1234:" + std::to_string(200 + i) + ">\nkind \"scenery\"\nusername \"Batch\"\n",
                             {{"body.im", "batch " + std::to_string(i)}});
            EXPECT_EQ(InstallFolder(folder), ids[i]);
            ReplyBuffer exported(Call(Code::ExportAssetChunk, KuidPayload(ids[i], {3})));
            SoupHandle loaded;
            EXPECT_TRUE(ReadBinarySoup(loaded, exported));
            SoupHandle entry;
            entry.Copy(loaded);
            EXPECT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
        }
        std::string path = Scratch() + "/batch.cdp";
        EXPECT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
        for (std::int32_t i = 0; i < 2; ++i) {
            ReplyBuffer deleted(Call(Code::DeleteAsset, KuidPayload(ids[i], {1})));
            EXPECT_TRUE(deleted.ReadBool(false));
        }
        return path;
    }

    const KUID ids[3] = {KUID(1234, 200, 0), KUID(1234, 201, 0), KUID(1234, 202, 0)};
};

class BatchAtomicityTest : public BatchInstallTest, public ::testing::WithParamInterface<BatchCrash> {};

TEST_P(BatchAtomicityTest, RestartFinishesOrRollsBackTheWholeBatch)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const BatchCrash& crash = GetParam();
    Start();
    std::string archive = MakeArchive();
    std::string replacedFolder = FolderOf(ids[2]);

    Stop();
    setenv("KAD_TEST_CRASH_AT", crash.point, 1);
    Start();
    client.SendRequest(Code::InstallArchive, TextAndWord(archive, 2));
    EXPECT_TRUE(client.WaitForClose());
    client.Close();
    EXPECT_EQ(installation.WaitForExit(daemon), CrashExitCode);
    unsetenv("KAD_TEST_CRASH_AT");
    Start();

    for (std::int32_t i = 0; i < 3; ++i) {
        AssetInfo info = Info(ids[i]);
        EXPECT_EQ(info.found, i == 2 || crash.completes) << i;
        if (info.found) {
            EXPECT_EQ(ReadFileText(FolderOf(ids[i]) + "/body.im"), "batch " + std::to_string(i));
        }
    }
    // The replaced revision is in its place, or (replaced) in the trash.
    EXPECT_EQ(FolderOf(ids[2]) != replacedFolder, crash.completes);
    EXPECT_EQ(std::filesystem::exists(replacedFolder), !crash.completes);
    for (const char* store : {"/local", "/trash"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(UserData() + store)) {
            std::string name = entry.path().filename().string();
            EXPECT_EQ(name.rfind(".staging-", 0), std::string::npos) << entry.path();
            if (name.rfind("kuid_", 0) == 0 && std::string(store) == "/local") {
                EXPECT_FALSE(std::filesystem::is_empty(entry.path())) << entry.path();
            }
        }
    }
    // A second install of the same archive after the restart works whatever was left.
    std::vector<KADTestMessage> notes;
    ReplyBuffer again(Call(Code::InstallArchive, TextAndWord(archive, 2), &notes));
    EXPECT_EQ(again.ReadUInt32(0), 3u);
}

INSTANTIATE_TEST_SUITE_P(EveryBatchStep, BatchAtomicityTest,
                         ::testing::Values(
                             // Between the assets, before the batch's flush: nothing of the batch is recorded.
                             BatchCrash{"install.staged", false}, BatchCrash{"install.synced", false},
                             BatchCrash{"install.parked", false},
                             // From the recorded intent on, the next start completes every asset.
                             BatchCrash{"install.journaled", true}, BatchCrash{"install.renamed", true},
                             BatchCrash{"install.published", true}),
                         [](const ::testing::TestParamInfo<BatchCrash>& info) {
                             std::string name = info.param.point;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// A batch whose flush fails is recorded nowhere, whether it flushes its
// files one by one (an asset alone) or the file system they are on (the
// archive's three), and whether the flush of its files or that of the
// folders it set aside fails: every asset fails with the flush's reason,
// the revision it would replace stays, nothing staged is left, and the
// same installs work once the disk is well again.
TEST_F(BatchInstallTest, ABatchWhoseFlushFailsIsRecordedNowhere)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    Start();
    std::string archive = MakeArchive();
    std::string replacedFolder = FolderOf(ids[2]);
    const KUID single(1234, 300, 0);
    std::string singleFolder = Scratch() + "/single";
    WriteAssetFolder(singleFolder, "kuid <kuid:1234:300>\nkind \"scenery\"\nusername \"Single\"\n",
                     {{"body.im", "single"}});
    using Lines = std::vector<std::pair<std::int32_t, std::string>>;
    auto expectAsBefore = [&] {
        EXPECT_FALSE(Info(single).found);
        EXPECT_FALSE(Info(ids[0]).found);
        EXPECT_FALSE(Info(ids[1]).found);
        EXPECT_EQ(FolderOf(ids[2]), replacedFolder);
        EXPECT_EQ(ReadFileText(replacedFolder + "/body.im"), "batch 2");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(UserData() + "/local"))
            EXPECT_EQ(entry.path().filename().string().rfind(".staging-", 0), std::string::npos) << entry.path();
    };
    const struct {
        const char* point;
        const char* reason;
        bool single;  // the asset alone meets the fault too
    } cases[] = {{"install.flush", "Unable to write content files to disk: Input/output error.", true},
                 {"install.aside", "The folders set aside cannot be flushed: Input/output error.", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        Stop();
        setenv("KAD_TEST_FAIL_AT", c.point, 1);
        Start();
        auto countReason = [&](const Lines& lines) {
            int count = 0;
            for (const auto& line : lines)
                count += line.second.find(c.reason) != std::string::npos ? 1 : 0;
            return count;
        };
        if (c.single) {
            Lines lines;
            EXPECT_TRUE(InstallFolder(singleFolder, &lines).IsNull());
            EXPECT_EQ(countReason(lines), 1);
        }
        std::vector<KADTestMessage> notes;
        ReplyBuffer refused(Call(Code::InstallArchive, TextAndWord(archive, 2), &notes));
        EXPECT_EQ(refused.ReadUInt32(1), 0u);
        EXPECT_EQ(countReason(ResultLinesOf(notes)), 3);
        expectAsBefore();
        Stop();
        unsetenv("KAD_TEST_FAIL_AT");
        Start();
        expectAsBefore();
    }
    EXPECT_EQ(InstallFolder(singleFolder), single);
    ReplyBuffer again(Call(Code::InstallArchive, TextAndWord(archive, 2)));
    EXPECT_EQ(again.ReadUInt32(0), 3u);
    EXPECT_EQ(ReadFileText(FolderOf(ids[0]) + "/body.im"), "batch 0");
    EXPECT_EQ(ReadFileText(FolderOf(ids[2]) + "/body.im"), "batch 2");
    EXPECT_NE(FolderOf(ids[2]), replacedFolder);
}

}  // namespace
