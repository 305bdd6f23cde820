// Folders a finished change left outside the trash: each goes into the trash once, whatever keeps it in its place.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/scratch_tmpfs.h"
#include "support/test_hooks_needed.h"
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

    // The store on a small disk, the edit copies on one of their own, and
    // the asset Pinned installed.
    void StartWithPinnedInstalled()
    {
        if (const std::string unmounted = MountSmallStoreDisk(disk, 32 << 20); !unmounted.empty())
            GTEST_SKIP() << unmounted;
        if (!editingDisk.Mount(UserData() + "/editing", 16 << 20))
            GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
        Start("trash-limit-mb 1000\n");
        const std::string source = Scratch() + "/asset";
        WriteAssetFolder(source, "kuid <kuid:424242:78>\nkind \"scenery\"\n", {{"mark.txt", "installed"}});
        ASSERT_EQ(InstallFolder(source), Pinned);
    }

    // The asset Pinned installed, then its edit copy, holding a file that
    // cannot be removed, committed: the copy stays in its place and its
    // copy is in the trash. Skipped where no such file can be made. With
    // `moreBytes`, as EditPinned's.
    void CommitPinnedEdit(PinnedFile& pinned, std::size_t moreBytes = 0)
    {
        StartWithPinnedInstalled();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Opened edit = EditPinned(pinned, moreBytes);
        if (HasFatalFailure())
            return;
        if (pinned.path.empty())
            GTEST_SKIP() << "a file that cannot be removed cannot be made here";
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
        ASSERT_TRUE(committed.ReadBool(false));
    }

    // The asset opened for edit, its edit copy marked "edited" (with
    // `moreBytes` in a file of their own) and holding a file that cannot be
    // removed; `pinned` stays empty where none can be made.
    Opened EditPinned(PinnedFile& pinned, std::size_t moreBytes = 0)
    {
        const Opened edit = Open(Pinned, true);
        EXPECT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
        if (edit.folder.empty())
            return edit;
        WriteFileText(edit.folder + "/mark.txt", "edited");
        if (moreBytes > 0)
            WriteFileText(edit.folder + "/more.bin", TrashTest::Noise(moreBytes, 5));
        pinned = Pin(edit.folder);
        return edit;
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
    StartWithPinnedInstalled();
    if (IsSkipped() || HasFatalFailure())
        return;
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

// The lines of a text holding both parts.
int CountLinesHolding(const std::string& text, const std::string& one, const std::string& other)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(one) != std::string::npos && line.find(other) != std::string::npos;
    return count;
}

// The same folder across restarts: its copy in the trash stays its one
// entry, each start only tries to remove it from its place, says so in the
// daemon's log, and tells the user once, with the first command.
TEST_F(TrashBacklogTest, AFolderThatCannotLeaveItsPlaceIsOnlyRemovedAgainAtEachStart)
{
    PinnedFile pinned;
    CommitPinnedEdit(pinned);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::vector<std::string> entries = TrashTest::TrashEntries(Trash());
    ASSERT_EQ(TrashMarks(), (std::vector<std::string>{"edited", "installed"}));
    const std::string log = UserData() + "/assets.tdx/kaddaemon.log";
    const std::string pinnedName = fs::path(pinned.path).filename().string();
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        Stop();
        Start();
        for (int command = 1; command <= 2; ++command) {
            std::vector<KADTestMessage> notes;
            Call(KADRequestCode::GetAssetInfo, KuidPayload(Pinned, {-1}), &notes);
            int told = 0;
            std::string said;
            // Sent for no one request: the start's notice.
            for (const auto& [kind, line] : ResultLinesOf(notes, KADProtocol::ConnectionLinesId)) {
                said += line + "\n";
                told += line.find(pinnedName) != std::string::npos;
            }
            EXPECT_EQ(told, command == 1 ? 1 : 0) << said;
        }
        EXPECT_EQ(TrashTest::TrashEntries(Trash()).size(), entries.size());
        EXPECT_EQ(TrashMarks(), (std::vector<std::string>{"edited", "installed"}));
        EXPECT_EQ(CountLinesHolding(ReadFileText(log), "tried again to remove", pinnedName), start)
            << ReadFileText(log);
    }
}

// A folder whose copy is gone from the trash before the next start
// (trimmed, or removed by hand) is the only copy of what is left of it: the
// start copies that into the trash as a new entry, never removes it for
// good, and its log says the earlier copy is gone. The starts that follow
// only try to remove it, and once it can go it leaves that one entry.
TEST_F(TrashBacklogTest, AFolderWhoseTrashCopyIsGoneGoesIntoTheTrashAgainAtTheNextStart)
{
    PinnedFile pinned;
    CommitPinnedEdit(pinned);
    if (IsSkipped() || HasFatalFailure())
        return;
    Stop();
    // Where a copy of the pinned file lies: the trash entries that hold
    // one, and whether one is left in the edit copies' store.
    auto holdsPinned = [](const std::string& folder) {
        for (const auto& file : fs::recursive_directory_iterator(folder))
            if (file.path().filename() == "pinned.bin")
                return true;
        return false;
    };
    auto holdingPinned = [&] {
        std::vector<std::string> names;
        for (const std::string& name : TrashTest::TrashEntries(Trash()))
            if (holdsPinned(Trash() + "/" + name))
                names.push_back(name);
        return names;
    };
    const std::vector<std::string> earlier = holdingPinned();
    ASSERT_EQ(earlier.size(), 1u) << "the edit copy was not copied into the trash";
    UnpinAll(Trash());
    fs::remove_all(Trash() + "/" + earlier[0]);
    const std::size_t entries = TrashTest::TrashEntries(Trash()).size();

    Start();
    const std::string log = UserData() + "/assets.tdx/kaddaemon.log";
    EXPECT_EQ(CountLinesHolding(ReadFileText(log), "which is gone from it", earlier[0]), 1) << ReadFileText(log);
    const std::vector<std::string> copy = holdingPinned();
    ASSERT_EQ(copy.size(), 1u) << "what was left of the folder did not go into the trash";
    EXPECT_TRUE(holdsPinned(UserData() + "/editing"));

    Stop();
    UnpinAll(UserData() + "/editing");
    Start();
    EXPECT_EQ(CountLinesHolding(ReadFileText(log), "tried again to remove", copy[0]), 1) << ReadFileText(log);
    EXPECT_FALSE(holdsPinned(UserData() + "/editing"));
    EXPECT_EQ(TrashTest::TrashEntries(Trash()).size(), entries + 1);
}

// The same when the copy went in only later: the trash's disk had no room
// for it at the commit, and the next edit, once there is room, copies it
// in but cannot remove it. The starts that follow only try to remove it.
TEST_F(TrashBacklogTest, AFolderCopiedInLaterIsNotCopiedAgainAtTheNextStart)
{
    StartWithPinnedInstalled();
    if (IsSkipped() || HasFatalFailure())
        return;
    PinnedFile pinned;
    const Opened edit = EditPinned(pinned, 1 << 20);
    if (HasFatalFailure())
        return;
    if (pinned.path.empty())
        GTEST_SKIP() << "a file that cannot be removed cannot be made here";
    // Room for the commit's copy beside its revision, not for its copy into
    // the trash: the edit copy waits in the backlog.
    const std::string filler = UserData() + "/filler.bin";
    WriteFileText(filler, std::string(TrashTest::FreeBytes(UserData()) - (1536 << 10), 'f'));
    std::vector<KADTestMessage> notes;
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    std::string lines;
    for (const auto& [kind, text] : ResultLinesOf(notes))
        lines += text + "\n";
    ASSERT_TRUE(committed.ReadBool(false)) << lines;
    ASSERT_NE(lines.find("could not be moved to the trash yet"), std::string::npos) << lines;
    fs::remove(filler);
    ASSERT_FALSE(Open(Pinned, true).folder.empty()) << "the next edit copy could not be made";
    // Copies of the edit copy in the trash: whole ("edited"), or what a
    // copy made after the failed removal holds ("none").
    auto copies = [&] {
        const std::vector<std::string> marks = TrashMarks();
        return std::count(marks.begin(), marks.end(), "edited") + std::count(marks.begin(), marks.end(), "none");
    };
    ASSERT_EQ(copies(), 1) << "the next edit did not copy the waiting edit copy into the trash";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Stop();
        Start();
        EXPECT_EQ(copies(), 1);
    }
}

// The keeper about to move a folder of the backlog into the trash (held
// there by the test) never holds up the store: an edit whose disk is full
// does not wait for that move while it holds the store's change lock, nor
// is it kept from moving that folder away itself to make its copy, and
// another change goes through meanwhile.
TEST_F(TrashBacklogTest, AnEditOnAFullDiskNeverWaitsForTheKeepersMove)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    if (const std::string unmounted = MountSmallStoreDisk(disk, 16 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    if (!editingDisk.Mount(UserData() + "/editing", 4 << 20))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.backlog");
        // The keeper trims a replaced revision at once, then moves the backlog.
        Start("trash-limit-mb 1\n");
    }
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
    ASSERT_TRUE(gate.WaitForArrival()) << "the edit copy never waited in the backlog";
    ASSERT_TRUE(editingDisk.Fill()) << editingDisk.Reason();

    auto opened = std::async(std::launch::async, [&] { return Open(Waited, true); });
    const bool openReturned = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(openReturned) << "the edit waits for the keeper's move";
    if (!openReturned) {
        gate.Open();
        opened.get();
        return;
    }
    EXPECT_FALSE(opened.get().folder.empty()) << "the edit did not move the waiting edit copy away for its own";
    WriteAssetFolder(Scratch() + "/other", "kuid <kuid:424242:80>\nkind \"scenery\"\n", {{"mark.txt", "other"}});
    auto installed = std::async(std::launch::async, [&] { return InstallFolder(Scratch() + "/other"); });
    const bool installReturned = installed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(installReturned) << "a change of the store waits for the keeper's move";
    if (!installReturned)
        gate.Open();
    EXPECT_EQ(installed.get(), Other);
}

// The folder's copy is gone from the trash while the daemon runs (removed
// by hand): the next edit copies what is left of the folder in as a new
// entry, and cannot remove it either. The journal then names that copy, so
// the next start only tries to remove the folder, and copies it no more.
TEST_F(TrashBacklogTest, ACopyMadeAgainWhileTheDaemonRunsIsTheOneTheNextStartFinds)
{
    PinnedFile pinned;
    CommitPinnedEdit(pinned);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The trash entries holding a copy of the pinned file.
    auto holdingPinned = [&] {
        std::vector<std::string> names;
        for (const std::string& name : TrashTest::TrashEntries(Trash()))
            for (const auto& file : fs::recursive_directory_iterator(Trash() + "/" + name))
                if (file.path().filename() == "pinned.bin") {
                    names.push_back(name);
                    break;
                }
        return names;
    };
    const std::vector<std::string> earlier = holdingPinned();
    ASSERT_EQ(earlier.size(), 1u) << "the edit copy was not copied into the trash";
    UnpinAll(Trash());
    fs::remove_all(Trash() + "/" + earlier[0]);
    ASSERT_FALSE(Open(Pinned, true).folder.empty()) << "the next edit copy could not be made";
    const std::vector<std::string> again = holdingPinned();
    ASSERT_EQ(again.size(), 1u) << "the next edit did not copy the folder into the trash again";

    const std::string log = UserData() + "/assets.tdx/kaddaemon.log";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Stop();
        Start();
        EXPECT_EQ(holdingPinned(), again);
        EXPECT_EQ(ReadFileText(log).find("which is gone from it"), std::string::npos) << ReadFileText(log);
    }
}

// The folder's copy is the trash's one entry past its limit, and a file
// that may not go appears in it once the keeper began removing it (held
// there by the test): what is left of the copy is no whole copy, and never
// passes for one. Once the folder may leave its place, the next start finds
// the copy gone and moves what is left of the folder into the trash as a
// new entry, where taking the half copy for its copy would have removed it
// for good.
TEST_F(TrashBacklogTest, WhatIsLeftOfAFolderWhoseCopyWasHalfRemovedGoesIntoTheTrash)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    PinnedFile pinned;
    CommitPinnedEdit(pinned, 2 << 20);
    if (IsSkipped() || HasFatalFailure())
        return;
    Stop();
    // The edit copy's copy alone in the trash, past a limit of 1 MiB.
    std::string copy;
    for (const std::string& name : TrashTest::TrashEntries(Trash())) {
        bool edited = false;
        for (const auto& file : fs::recursive_directory_iterator(Trash() + "/" + name))
            edited = edited || file.path().filename() == "more.bin";
        if (edited)
            copy = name;
        else
            fs::remove_all(Trash() + "/" + name);
    }
    ASSERT_FALSE(copy.empty()) << "the edit copy was not copied into the trash";

    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.removing");
        Start("trash-limit-mb 1\n");
    }
    ASSERT_TRUE(gate.WaitForArrival()) << "the keeper never removed the copy";
    std::string inner;
    for (const auto& file : fs::recursive_directory_iterator(Trash() + "/.removing-" + copy))
        if (file.path().filename() == "more.bin")
            inner = file.path().parent_path().string();
    ASSERT_FALSE(inner.empty());
    const PinnedFile late = Pin(inner);
    UnpinAll(UserData() + "/editing");
    gate.Open();
    Stop();
    if (late.path.empty())
        GTEST_SKIP() << "a file that cannot be removed cannot be made here";
    EXPECT_FALSE(fs::exists(Trash() + "/" + copy)) << "what is left of the copy passes for it";

    UnpinAll(Trash());
    Start("trash-limit-mb 1000\n");
    // The keeper's first pass finishes the half copy.
    const std::string log = UserData() + "/assets.tdx/kaddaemon.log";
    EXPECT_TRUE(KorvelTest::Eventually(
        [&] { return ReadFileText(log).find("trash: removed " + copy + " (the rest of it)") != std::string::npos; },
        std::chrono::seconds(60)))
        << ReadFileText(log);
    const std::vector<std::string> entries = TrashTest::TrashEntries(Trash());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0], copy) << "the folder was removed on the strength of the half copy";
    bool inTheTrash = false;
    for (const auto& file : fs::recursive_directory_iterator(Trash() + "/" + entries[0]))
        inTheTrash = inTheTrash || file.path().filename() == fs::path(pinned.path).filename();
    EXPECT_TRUE(inTheTrash) << "what was left of the folder is gone";
    EXPECT_FALSE(fs::exists(pinned.path));
}

}  // namespace
