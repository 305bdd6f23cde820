// The trash's retention purge: only whole entries are purged, each named by the keeper before it goes.
#include "daemon/trash_purge.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int DaysOld = 40;

// A folder in the trash holding an asset folder, `DaysOld` days old by its
// name and its own time.
void WriteOldFolder(const std::string& path)
{
    WriteAssetFolder(path + "/kuid_424242_81_0", "kuid <kuid:424242:81>\nkind \"scenery\"\n",
                     {{"noise.bin", TrashTest::Noise(64 << 10, 1)}});
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * DaysOld));
}

std::string OldName(const std::string& tag)
{
    return "kuid_424242_81_0-" + std::to_string(std::time(nullptr) - DaysOld * 86400) + "-" + tag;
}

int CountLinesWith(const std::vector<std::pair<std::int32_t, std::string>>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& line) { return line.second.find(text) != std::string::npos; }));
}

class TrashPurgeTest : public AssetStoreTest {
protected:
    void TearDown() override
    {
        TrashTest::UnpinAll(Trash());
        AssetStoreTest::TearDown();
    }
    std::string Trash() const { return UserData() + "/trash"; }

    // The whole entry, the copy that never became one and what is left of
    // a removal (held by a file that may not go), all past retention; why
    // not, when such a file cannot be made here.
    std::string WriteEntryAndNonEntries(const std::string& entry, const std::string& partial,
                                        const std::string& removing) const
    {
        for (const std::string& name : {entry, partial, removing})
            WriteOldFolder(Trash() + "/" + name);
        if (TrashTest::Pin(Trash() + "/" + removing + "/kuid_424242_81_0").path.empty())
            return "a file that cannot be removed cannot be made here";
        fs::last_write_time(Trash() + "/" + removing,
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * DaysOld));
        return "";
    }
};

// Beside one whole entry past its retention, a copy that never became an
// entry (".partial-") and what is left of an entry a removal could not
// finish (".removing-", held by a file that may not go, so that the start
// leaves it): the extended repair purges the entry alone. The others are
// neither renamed, nor named in the log as entries, nor counted in the
// user's line.
TEST_F(TrashPurgeTest, TheExtendedRepairPurgesWholeEntriesAlone)
{
    const std::string entry = OldName("entry");
    const std::string partial = ".partial-" + OldName("copy");
    const std::string removing = ".removing-" + OldName("left");
    if (const std::string unmade = WriteEntryAndNonEntries(entry, partial, removing); !unmade.empty())
        GTEST_SKIP() << unmade;
    Start("trash-retention-days 30\n");

    const auto lines = RepairLines(KADRepairModeExtended);
    EXPECT_EQ(CountLinesWith(lines, "1 trash entries older than 30 days were removed."), 1)
        << TrashTest::JoinedLines(lines);
    EXPECT_EQ(CountLinesWith(lines, "could not be removed"), 0) << TrashTest::JoinedLines(lines);
    std::vector<std::string> left = TrashTest::TrashEntries(Trash());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{partial, removing}));
    const std::string log = ReadFileText(UserData() + "/assets.tdx/kaddaemon.log");
    EXPECT_NE(log.find("trash: removing " + entry + " ("), std::string::npos) << log;
    EXPECT_EQ(log.find("trash: removing .partial-"), std::string::npos) << log;
    EXPECT_EQ(log.find("trash: removing .removing-"), std::string::npos) << log;
}

// The same on a full disk of 16 MiB (the index on one of its own): the
// keeper's thread, wanting free space, and the repair's purge both take the
// entry, and neither the copy coming in nor what is left of a removal.
TEST_F(TrashPurgeTest, OnAFullDiskNeitherTheKeeperNorThePurgeTakesWhatIsNoEntry)
{
    KorvelTest::ScratchTmpfs disk;
    if (const std::string unmounted = MountSmallStoreDisk(disk, 16 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    const std::string entry = OldName("entry");
    const std::string partial = ".partial-" + OldName("copy");
    const std::string removing = ".removing-" + OldName("left");
    if (const std::string unmade = WriteEntryAndNonEntries(entry, partial, removing); !unmade.empty())
        GTEST_SKIP() << unmade;
    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    Start("trash-retention-days 30\n");

    const auto lines = RepairLines(KADRepairModeExtended);
    EXPECT_EQ(CountLinesWith(lines, "could not be removed"), 0) << TrashTest::JoinedLines(lines);
    std::vector<std::string> left = TrashTest::TrashEntries(Trash());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{partial, removing}));
    EXPECT_TRUE(ReadFileText(Trash() + "/" + partial + "/kuid_424242_81_0/noise.bin") == TrashTest::Noise(64 << 10, 1));
    const std::string log = ReadFileText(UserData() + "/assets.tdx/kaddaemon.log");
    EXPECT_EQ(log.find("trash: removing .partial-"), std::string::npos) << log;
    EXPECT_EQ(log.find("trash: removing .removing-"), std::string::npos) << log;
}

// This program never starts the trash keeper: without it nothing could name
// an entry before it goes, so the purge removes none and counts each due
// entry as one that stays.
TEST(TrashPurgeWithoutKeeper, NoEntryGoesUnnamed)
{
    KorvelTest::TempFolder place{"KorvelTrashPurge"};
    ASSERT_FALSE(place.Root().empty());
    const std::string trash = place.Root() + "/trash";
    const std::string entry = OldName("entry");
    WriteOldFolder(trash + "/" + entry);
    const KADTrashPurgeResult result = KADPurgeTrash(trash, 30, std::time(nullptr));
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(fs::exists(trash + "/" + entry + "/kuid_424242_81_0/noise.bin"));
}

}  // namespace
