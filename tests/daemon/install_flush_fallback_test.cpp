// A batch install on a kernel whose syncfs(2) cannot report a failed write: the file-by-file flush covers every folder the batch held.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "soup/archive_builder.h"
#include "soup/binary_soup.h"
#include "support/test_hooks_needed.h"

namespace {

class InstallFlushFallbackTest : public AssetStoreTest {
protected:
    void TearDown() override
    {
        unsetenv("KAD_TEST_KERNEL_RELEASE");
        unsetenv("KAD_TEST_FLUSH_RECORD");
        AssetStoreTest::TearDown();
    }

    KUID Install(std::int32_t content)
    {
        const std::string folder = Scratch() + "/f" + std::to_string(content);
        WriteAssetFolder(folder,
                         "kuid <kuid:1234:" + std::to_string(content) + ">\nkind \"scenery\"\nusername \"Flush\"\n",
                         {{"body.im", "flush " + std::to_string(content)}});
        return InstallFolder(folder);
    }

    // The store's folders the daemon's file-by-file flushes synced: "/local"
    // and "/local/<key>".
    std::set<std::string> SyncedStoreFolders(const std::string& record) const
    {
        std::set<std::string> synced;
        std::ifstream lines(record);
        for (std::string line; std::getline(lines, line);) {
            if (line.ends_with("/local"))
                synced.insert("/local");
            const std::size_t at = line.rfind("/local/");
            if (at != std::string::npos && line.find('/', at + 7) == std::string::npos)
                synced.insert(line.substr(at));
        }
        return synced;
    }
};

// The folders a batch holds before it writes (the folders above its staging
// folders, local/ among them, which gains the folders of new assets, and
// the parents of the renames of the batches before) are
// left out of what the batch passes to the flush; going file by file, the
// flush must still sync them, or a power loss could undo a rename whose
// journal row the batch then deletes.
TEST_F(InstallFlushFallbackTest, ABatchOfThreeSyncsTheFoldersItHeld)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::string record = Scratch() + "/flushed.txt";
    setenv("KAD_TEST_KERNEL_RELEASE", "5.7.0", 1);
    setenv("KAD_TEST_FLUSH_RECORD", record.c_str(), 1);
    Start();
    SoupHandle archive;
    for (std::int32_t content : {300, 301, 302}) {
        const KUID id = Install(content);
        ASSERT_EQ(id, KUID(1234, content, 0));
        ReplyBuffer exported(Call(KADRequestCode::ExportAssetChunk, KuidPayload(id, {3})));
        SoupHandle loaded;
        ASSERT_TRUE(ReadBinarySoup(loaded, exported));
        SoupHandle entry;
        entry.Copy(loaded);
        ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
    }
    const std::string path = Scratch() + "/three.cdp";
    ASSERT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
    // Two come back new (their folders made in local/), one replaces itself.
    for (std::int32_t content : {300, 301}) {
        ReplyBuffer deleted(Call(KADRequestCode::DeleteAsset, KuidPayload(KUID(1234, content, 0), {1})));
        ASSERT_TRUE(deleted.ReadBool(false));
    }
    // The batch before: its rename's folder waits for the next flush.
    ASSERT_EQ(Install(310), KUID(1234, 310, 0));
    std::filesystem::remove(record);

    ReplyBuffer installed(Call(KADRequestCode::InstallArchive, TextAndWord(path, 2)));
    ASSERT_EQ(installed.ReadUInt32(0), 3u);
    const std::set<std::string> synced = SyncedStoreFolders(record);
    for (const char* folder : {"/local", "/local/kuid_1234_300_0", "/local/kuid_1234_301_0", "/local/kuid_1234_302_0",
                               "/local/kuid_1234_310_0"})
        EXPECT_EQ(synced.count(folder), 1u) << folder;
}

}  // namespace
