// A write that found no room gets its second try when the room appears while the trash is about to give way for it, and costs no entry.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "asset_test_support.h"
#include "support/hold_gate.h"
#include "support/scratch_tmpfs.h"
#include "support/test_hooks_needed.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

const KUID Kept(424242, 77, 0);
const KUID Larger(424242, 87, 0);

class TrashRoomAppearedTest : public AssetStoreTest {
protected:
    std::string Trash() const { return UserData() + "/trash"; }
    std::vector<std::string> SortedEntries() const
    {
        std::vector<std::string> names = TrashTest::TrashEntries(Trash());
        std::sort(names.begin(), names.end());
        return names;
    }
    KorvelTest::ScratchTmpfs disk;
};

// The user data on a disk of 32 MiB (the index on one of its own), three
// revisions of 700 KiB in the trash and 2 MiB free: an install of 2.5 MiB
// finds no room, and the trash is counted to make it. Held there, the disk
// gets its room back from elsewhere (a file of the user's removed): the
// install goes through on its second try, and the trash keeps every entry.
TEST_F(TrashRoomAppearedTest, AnInstallGetsItsTryWhenTheRoomAppearedWhileTheTrashWasCounted)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    if (const std::string unmounted = MountSmallStoreDisk(disk, 32 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.room-counted");
        Start("trash-limit-mb 1000\n");
    }
    const std::string kept = Scratch() + "/kept";
    for (int round = 0; round < 4; ++round) {
        WriteAssetFolder(kept, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                         {{"noise.bin", TrashTest::Noise(700 << 10, unsigned(round))}});
        ASSERT_EQ(InstallFolder(kept), Kept) << round;
    }
    const std::vector<std::string> before = SortedEntries();
    ASSERT_EQ(before.size(), 3u);
    const std::string filler = UserData() + "/filler.bin";
    WriteFileText(filler, std::string(TrashTest::FreeBytes(UserData()) - (2 << 20), 'f'));
    const std::string larger = Scratch() + "/larger";
    WriteAssetFolder(larger, "kuid <kuid:424242:87>\nkind \"scenery\"\n", {{"big.bin", TrashTest::Noise(5 << 19, 9)}});

    std::vector<std::pair<std::int32_t, std::string>> lines;
    auto installed = std::async(std::launch::async, [&] { return InstallFolder(larger, &lines); });
    const bool counted =
        gate.WaitForArrival([&] { return installed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    ASSERT_TRUE(counted) << "the install never asked the trash for room";
    fs::remove(filler);
    gate.Open();
    EXPECT_EQ(installed.get(), Larger) << TrashTest::JoinedLines(lines);
    EXPECT_EQ(SortedEntries(), before);
    for (const auto& line : lines)
        EXPECT_EQ(line.second.find("removed to make room"), std::string::npos) << line.second;
}

}  // namespace
