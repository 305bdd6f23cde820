// Folders a finished change left outside the trash: each goes into the trash once, whatever keeps it in its place.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "support/eventually.h"
#include "support/scratch_tmpfs.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

using TrashTest::Pin;
using TrashTest::PinnedFile;
using TrashTest::UnpinAll;

const KUID Pinned(424242, 78, 0);
const KUID Waited(424242, 79, 0);
const KUID Other(424242, 80, 0);

// The edit copies on a disk of their own, so that each one a commit leaves
// is copied into the trash, then removed from its place.
class TrashBacklogTest : public AssetStoreTest {
protected:
    void TearDown() override
    {
        if (disk.Mounted())
            UnpinAll(UserData());
        AssetStoreTest::TearDown();
    }

    std::string Trash() const { return UserData() + "/trash"; }

    // What the mark file of each entry of the trash says, sorted; "none"
    // for an entry without one.
    std::vector<std::string> TrashMarks() const
    {
        std::vector<std::string> marks;
        for (const std::string& name : TrashTest::TrashEntries(Trash())) {
            std::string mark = "none";
            for (const auto& file : fs::recursive_directory_iterator(Trash() + "/" + name))
                if (file.path().filename() == "mark.txt")
                    mark = ReadFileText(file.path().string());
            marks.push_back(mark);
        }
        std::sort(marks.begin(), marks.end());
        return marks;
    }

    KorvelTest::ScratchTmpfs disk;
    KorvelTest::ScratchTmpfs editingDisk;
};

// An edit copy whose whole copy is in the trash but that cannot leave its
// place (a file in it may not be removed) is told once, by that file and
// its own error; later edits and commits only try to remove it, never copy
// it into the trash again.
TEST_F(TrashBacklogTest, AnEditCopyThatCannotLeaveItsPlaceIsCopiedIntoTheTrashOnce)
{
    if (!disk.Mount(UserData(), 32 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    if (!editingDisk.Mount(UserData() + "/editing", 16 << 20))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    Start("trash-limit-mb 1000\n");
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, "kuid <kuid:424242:78>\nkind \"scenery\"\n", {{"mark.txt", "installed"}});
    ASSERT_EQ(InstallFolder(source), Pinned);
    int told = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const Opened edit = Open(Pinned, true);
        ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
        WriteFileText(edit.folder + "/mark.txt", "round " + std::to_string(round));
        const PinnedFile pinned = Pin(edit.folder);
        if (pinned.path.empty())
            GTEST_SKIP() << "a file that cannot be removed cannot be made here";
        std::vector<KADTestMessage> notes;
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
        std::string lines;
        for (const auto& [kind, text] : ResultLinesOf(notes)) {
            lines += text + "\n";
            if (text.find(fs::path(pinned.path).filename().string()) != std::string::npos) {
                ++told;
                EXPECT_NE(text.find(std::strerror(pinned.error)), std::string::npos) << text;
            }
        }
        ASSERT_TRUE(committed.ReadBool(false)) << lines;
        EXPECT_EQ(told, round) << lines;
    }
    // Each replaced revision once, and each committed edit copy once.
    EXPECT_EQ(TrashMarks(),
              (std::vector<std::string>{"installed", "round 1", "round 1", "round 2", "round 2", "round 3"}));
}

// The keeper moving a folder of the backlog into the trash (held there by
// the test) never holds up the store: an edit whose disk is full does not
// wait for that move while it holds the store's change lock, and another
// change goes through meanwhile.
TEST_F(TrashBacklogTest, AnEditOnAFullDiskNeverWaitsForTheKeepersMove)
{
    if (!disk.Mount(UserData(), 16 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    if (!editingDisk.Mount(UserData() + "/editing", 4 << 20))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    const TrashTest::HoldGate gate(Scratch(), "trash.backlog");
    // The keeper trims a replaced revision at once, then moves the backlog.
    Start("trash-limit-mb 1\n");
    gate.Forget();
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, "kuid <kuid:424242:79>\nkind \"scenery\"\n",
                     {{"noise.bin", TrashTest::Noise(1 << 20, 1)}});
    ASSERT_EQ(InstallFolder(source), Waited);
    const Opened edit = Open(Waited, true);
    ASSERT_FALSE(edit.folder.empty());
    // Room for the commit's copy beside its revision, not for its copy
    // into the trash: the edit copy waits in the backlog.
    WriteFileText(UserData() + "/filler.bin", std::string(TrashTest::FreeBytes(UserData()) - (1900 << 10), 'f'));
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
    ASSERT_TRUE(committed.ReadBool(false));
    ASSERT_TRUE(KorvelTest::Eventually([&] { return fs::exists(gate.Reached()); }, std::chrono::seconds(60)))
        << "the edit copy never waited in the backlog";
    ASSERT_TRUE(editingDisk.Fill()) << editingDisk.Reason();

    auto opened = std::async(std::launch::async, [&] { return Open(Waited, true); });
    const bool openReturned = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(openReturned) << "the edit waits for the keeper's move";
    if (!openReturned) {
        gate.Release();
        opened.get();
        return;
    }
    opened.get();
    WriteAssetFolder(Scratch() + "/other", "kuid <kuid:424242:80>\nkind \"scenery\"\n", {{"mark.txt", "other"}});
    auto installed = std::async(std::launch::async, [&] { return InstallFolder(Scratch() + "/other"); });
    const bool installReturned = installed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(installReturned) << "a change of the store waits for the keeper's move";
    if (!installReturned)
        gate.Release();
    EXPECT_EQ(installed.get(), Other);
}

}  // namespace
