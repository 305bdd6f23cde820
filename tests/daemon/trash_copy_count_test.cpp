// The keeper's count of copies in flight: a copy begun before the keeper started never holds its passes back for good.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "daemon/trash_keeper.h"
#include "support/file_text.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

// A trash entry holding an asset folder with `bytes` of noise, its time in
// its name.
void WriteEntry(const std::string& trash, const std::string& name, std::size_t bytes, unsigned seed)
{
    KorvelTest::WriteFileText(trash + "/" + name + "/kuid_424242_81_0/noise.bin", TrashTest::Noise(bytes, seed));
}

// The user data on a disk of 16 MiB, where the keeper wants 5% free (about
// 820 KiB); two entries of 2 MiB in its trash. A copy in flight begun before
// the keeper started ends after its first pass; the disk then fills: the
// keeper's next pass trims the older entry for the free space, as it would
// had the copy never run. The keeper runs in a process of its own (it
// starts once a process), which ends with 0 when the older entry went.
TEST(TrashCopyCount, ACopyBegunBeforeTheKeeperStartedNeverHoldsItsPassesBack)
{
    KorvelTest::TempFolder place{"KorvelTrashCopyCount"};
    ASSERT_FALSE(place.Root().empty());
    const std::string root = place.Root() + "/UserData";
    KorvelTest::ScratchTmpfs disk;
    if (!disk.Mount(root, 16 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    const std::string trash = root + "/trash";
    const std::string older = "kuid_424242_81_0-1700000000-1";
    const std::string newer = "kuid_424242_81_0-1700000100-2";
    WriteEntry(trash, older, 2 << 20, 1);
    WriteEntry(trash, newer, 2 << 20, 2);
    // Leaves less free than the keeper wants, and more than nothing.
    auto fill = [&] {
        const std::uint64_t free = TrashTest::FreeBytes(root);
        if (free > (400 << 10))
            KorvelTest::WriteFileText(root + "/filler.bin", std::string(free - (400 << 10), 'f'));
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KADTrashKeeper& keeper = KADTrashKeeper::Instance();
            auto early = std::make_unique<KADTrashKeeper::CopyInFlight>();
            keeper.Start(root, 1ull << 40);
            // The first pass: the trash is measured, the disk has room.
            keeper.AwaitPass();
            early.reset();
            fill();
            keeper.AwaitPass();
            const bool trimmed = !fs::exists(trash + "/" + older) && fs::exists(trash + "/" + newer);
            if (!trimmed)
                fprintf(stderr, "the older entry is still there: the pass was held back\n");
            keeper.Stop();
            fflush(stderr);
            _exit(trimmed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
