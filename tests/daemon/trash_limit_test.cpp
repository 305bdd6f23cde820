// The trash past its size limit or short of free disk: the oldest entries go, whatever their age, and the newest stay.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <ctime>
#include <filesystem>
#include <map>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "daemon/folder_trees.h"
#include "support/eventually.h"
#include "support/scratch_tmpfs.h"
#include "support/test_point.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

using TrashTest::FreeBytes;
using TrashTest::Noise;
using TrashTest::TrashEntries;

// Each trash entry's "mark.txt" text (the round whose revision it holds).
std::map<std::string, std::string> MarksInTrash(const std::string& trash)
{
    std::map<std::string, std::string> marks;
    for (const std::string& name : TrashEntries(trash)) {
        // The keeper may be removing an entry while this looks.
        std::error_code gone;
        for (fs::recursive_directory_iterator file(trash + "/" + name, gone), end; !gone && file != end;
             file.increment(gone))
            if (file->path().filename() == "mark.txt")
                marks[name] = ReadFileText(file->path().string());
    }
    return marks;
}

bool HasMark(const std::map<std::string, std::string>& marks, const std::string& mark)
{
    for (const auto& entry : marks)
        if (entry.second == mark)
            return true;
    return false;
}

// True when the folder watched by `watch` was opened (read as a listing)
// within `bound`; takes the event.
bool OpenedWithin(int watch, std::chrono::milliseconds bound)
{
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(bound.count())) != 1)
        return false;
    alignas(inotify_event) char events[4096];
    return read(watch, events, sizeof(events)) > 0;
}

class TrashLimitTest : public AssetStoreTest {};

// The user data on a disk of its own, a few MiB large.
class SmallDiskTrashTest : public AssetStoreTest {
protected:
    static constexpr std::size_t DiskBytes = 16 << 20;
    // What the keeper wants free on it: 5% of the disk.
    static constexpr std::uint64_t WantedFree = DiskBytes / 100 * 5;

    KorvelTest::ScratchTmpfs disk;
};

// Each install of a new copy sends the last revision (a MiB of files) to
// the trash; with room for three, the trash never settles above that.
TEST_F(TrashLimitTest, TheOldestEntriesGoOnceTheTrashPassesItsLimit)
{
    Start("trash-limit-mb 3\n");
    const std::string source = Scratch() + "/asset";
    std::vector<std::string> marks;
    for (int round = 0; round < 8; ++round) {
        marks.push_back("round " + std::to_string(round));
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\nusername \"Trashed\"\n",
                         {{"mark.txt", marks.back()}, {"noise.bin", Noise(1 << 20, unsigned(round))}});
        ASSERT_FALSE(InstallFolder(source).IsNull());
    }
    const std::string trash = UserData() + "/trash";
    EXPECT_TRUE(KorvelTest::Eventually([&] { return KADTreeBytes(trash) <= (std::uint64_t(3) << 20); },
                                       std::chrono::seconds(20)))
        << KADTreeBytes(trash);
    // What stays is the newest: the revision replaced last is in it.
    std::vector<std::string> left = TrashEntries(trash);
    ASSERT_FALSE(left.empty());
    bool lastReplacedKept = false;
    for (const std::string& name : left) {
        // The keeper may still be removing an older entry while this looks.
        std::error_code gone;
        for (fs::recursive_directory_iterator file(trash + "/" + name, gone), end; !gone && file != end;
             file.increment(gone))
            if (file->path().filename() == "mark.txt" && ReadFileText(file->path().string()) == marks[marks.size() - 2])
                lastReplacedKept = true;
    }
    EXPECT_TRUE(lastReplacedKept);
    EXPECT_EQ(ReadFileText(FolderOf(KUID(424242, 77, 0)) + "/mark.txt"), marks.back());
}

// The keeper counts the trash once when it starts; after that it measures
// what moves in, never the entries it has counted already, however often
// it trims.
TEST_F(TrashLimitTest, AMoveIntoTheTrashNeverWalksTheEntriesAlreadyThere)
{
    const std::string trash = UserData() + "/trash";
    const std::string oldest = trash + "/kuid_424242_1_0-1000000000-old";
    WriteFileText(oldest + "/asset/noise.bin", Noise(2 << 20, 1));
    fs::last_write_time(oldest, fs::file_time_type::clock::now() - std::chrono::hours(240));
    // Named as if from tomorrow: the newest entry, which no trim takes.
    const std::string kept = trash + "/kuid_424242_2_0-" + std::to_string(std::time(nullptr) + 86400) + "-kept";
    WriteFileText(kept + "/asset/mark.txt", "kept");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (kept + "/asset").c_str(), IN_OPEN), 0);

    Start("trash-limit-mb 3\n");
    EXPECT_TRUE(OpenedWithin(watch, std::chrono::seconds(20))) << "the keeper never measured the trash";
    // The second install sends the first revision (1 MiB) to the trash,
    // which then holds more than 3 MiB: the oldest entry goes.
    const std::string source = Scratch() + "/asset";
    for (int round = 0; round < 2; ++round) {
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\nusername \"Trashed\"\n",
                         {{"noise.bin", Noise(1 << 20, unsigned(round))}});
        ASSERT_FALSE(InstallFolder(source).IsNull());
    }
    ASSERT_TRUE(KorvelTest::Eventually([&] { return !fs::exists(oldest); }, std::chrono::seconds(20)))
        << "the trash was never trimmed";
    EXPECT_FALSE(OpenedWithin(watch, std::chrono::milliseconds(0))) << "the keeper walked an entry it had counted";
    EXPECT_EQ(ReadFileText(kept + "/asset/mark.txt"), "kept");
    close(watch);
}

// An edit copy on a disk of its own leaves for the trash after its commit:
// its entry is made first, empty, and the copy goes in after. The keeper
// first looks at the trash just then and finds the entry empty; once the
// copy is in, the entry counts at its size all the same, so the trash, with
// the revision the commit replaced past its limit of 5 MiB, gives way.
TEST_F(TrashLimitTest, AnEntryFoundEmptyWhileItArrivesCountsAtItsSizeOnceIn)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::ScratchTmpfs editing;
    if (!editing.Mount(UserData() + "/editing", 16 << 20))
        GTEST_SKIP() << editing.Reason() << "; a second disk needs mount privilege";
    {
        const auto pass = KorvelTest::KeeperPassAt("trash.entry-made");
        Start("trash-limit-mb 5\n");
    }
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n", {{"noise.bin", Noise(3 << 20, 1)}});
    const KUID id(424242, 77, 0);
    ASSERT_EQ(InstallFolder(source), id);
    const Opened edit = Open(id, true);
    ASSERT_FALSE(edit.folder.empty());
    WriteFileText(edit.folder + "/mark.txt", "edited");
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
    ASSERT_TRUE(committed.ReadBool(false));
    const std::string trash = UserData() + "/trash";
    EXPECT_TRUE(KorvelTest::Eventually([&] { return TrashEntries(trash).size() == 1; }, std::chrono::seconds(30)))
        << KADTreeBytes(trash) << " bytes in " << TrashEntries(trash).size() << " entries";
}

// On a small disk the free-space rule is what empties the trash: its size
// limit is far off, yet once an install leaves less free than the keeper
// wants, the oldest entry goes, the newer ones stay, and neither the live
// assets nor anything else on the disk is touched.
TEST_F(SmallDiskTrashTest, TheOldestEntriesGoWhenFreeSpaceRunsShort)
{
    if (const std::string unmounted = MountSmallStoreDisk(disk, DiskBytes); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    Start("trash-limit-mb 1000\n");
    const std::string other = Scratch() + "/other";
    const std::string otherNoise = Noise(1 << 20, 99);
    WriteAssetFolder(other, "kuid <kuid:424242:78>\nkind \"scenery\"\nusername \"Kept\"\n",
                     {{"noise.bin", otherNoise}});
    const KUID otherId(424242, 78, 0);
    ASSERT_EQ(InstallFolder(other), otherId);

    // Four installs of the same asset leave three replaced revisions in the trash.
    const std::string source = Scratch() + "/asset";
    const KUID id(424242, 77, 0);
    auto install = [&](int round) {
        WriteAssetFolder(
            source, "kuid <kuid:424242:77>\nkind \"scenery\"\nusername \"Trashed\"\n",
            {{"mark.txt", "round " + std::to_string(round)}, {"noise.bin", Noise(1 << 20, unsigned(round))}});
        return InstallFolder(source);
    };
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(install(round), id) << round;
    const std::string trash = UserData() + "/trash";
    ASSERT_EQ(MarksInTrash(trash).size(), 3u);
    ASSERT_GT(FreeBytes(UserData()), WantedFree + (4u << 20)) << "nothing is short yet";

    // Something else takes the disk until 1.5 MiB is free: the next install
    // leaves about half a MiB, less than the keeper wants.
    const std::string filler = UserData() + "/filler.bin";
    const std::uint64_t fillerBytes = FreeBytes(UserData()) - (3u << 19);
    WriteFileText(filler, std::string(fillerBytes, 'f'));
    ASSERT_EQ(install(4), id);

    EXPECT_TRUE(KorvelTest::Eventually(
        [&] { return FreeBytes(UserData()) >= WantedFree && !HasMark(MarksInTrash(trash), "round 0"); },
        std::chrono::seconds(20)))
        << FreeBytes(UserData()) << " bytes free";
    std::map<std::string, std::string> left = MarksInTrash(trash);
    EXPECT_FALSE(HasMark(left, "round 0")) << "the oldest entry stayed";
    for (const char* newer : {"round 1", "round 2", "round 3"})
        EXPECT_TRUE(HasMark(left, newer)) << newer << " went, though removing the oldest made room";
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(ReadFileText(FolderOf(id) + "/mark.txt"), "round 4");
    EXPECT_EQ(ReadFileText(FolderOf(otherId) + "/noise.bin"), otherNoise);
    EXPECT_EQ(fs::file_size(filler), fillerBytes);
}

// A delete moves its revision into the trash by a rename and, held there,
// sees a whole pass of the keeper while the trash is past its limit. The
// revision is the oldest entry (the other one was touched a day ahead
// before the daemon first measured it), yet the keeper leaves it while the
// delete runs, which tells its user it is there, and takes the other.
TEST_F(SmallDiskTrashTest, TheKeeperLeavesWhatARunningRequestMovedIn)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    if (const std::string unmounted = MountSmallStoreDisk(disk, DiskBytes); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    const std::string trash = UserData() + "/trash";
    TrashTest::WriteEntryTouchedAhead(trash, "touched", 600 << 10);
    {
        const auto pass = KorvelTest::KeeperPassAt("trash.moved");
        Start("trash-limit-mb 1\n");
    }
    const KUID id(424242, 82, 0);
    const std::string source = Scratch() + "/deleted";
    WriteAssetFolder(source, "kuid <kuid:424242:82>\nkind \"scenery\"\n",
                     {{"mark.txt", "deleted"}, {"noise.bin", Noise(600 << 10, 5)}});
    ASSERT_EQ(InstallFolder(source), id);
    ReplyBuffer deleted(Call(KADRequestCode::DeleteAsset, KuidPayload(id, {1})));
    ASSERT_TRUE(deleted.ReadBool(false));
    std::map<std::string, std::string> left = MarksInTrash(trash);
    EXPECT_TRUE(HasMark(left, "deleted")) << "the keeper took what the running delete moved in";
    EXPECT_FALSE(HasMark(left, "touched"));
}

}  // namespace

namespace {

constexpr std::size_t AssetBytes = 6 << 20;

std::string AssetConfig()
{
    return "kuid <kuid:424242:77>\nkind \"scenery\"\nusername \"Edited\"\n";
}

// The rounds whose revisions the trash still holds, of rounds 0 to n-1.
std::vector<bool> RoundsKept(const std::string& trash, int n)
{
    std::map<std::string, std::string> marks = MarksInTrash(trash);
    std::vector<bool> kept;
    for (int round = 0; round < n; ++round)
        kept.push_back(HasMark(marks, "round " + std::to_string(round)));
    return kept;
}

}  // namespace

// An asset of 6 MiB edited and committed over and over on a 40 MiB disk:
// every commit sends a revision to the trash, which must give way to the
// next edit copy long before it reaches its size limit.
TEST_F(SmallDiskTrashTest, EditAndCommitGoOnWhileTheTrashFillsTheDisk)
{
    if (const std::string unmounted = MountSmallStoreDisk(disk, 40 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    Start();
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, AssetConfig(), {{"mark.txt", "round 0"}, {"noise.bin", Noise(AssetBytes, 0)}});
    const KUID id(424242, 77, 0);
    ASSERT_EQ(InstallFolder(source), id);
    constexpr int Rounds = 9;
    for (int round = 1; round < Rounds; ++round) {
        Opened edit = Open(id, true);
        ASSERT_FALSE(edit.folder.empty()) << "round " << round << ": no edit copy";
        WriteFileText(edit.folder + "/mark.txt", "round " + std::to_string(round));
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
        ASSERT_TRUE(committed.ReadBool(false)) << "round " << round << ": not committed";
    }
    EXPECT_EQ(ReadFileText(FolderOf(id) + "/mark.txt"), "round " + std::to_string(Rounds - 1));
    EXPECT_TRUE(RoundsKept(UserData() + "/trash", Rounds - 1).back()) << "the revision replaced last went";
}

enum class Write { Edit, Commit, Install };

struct NoRoom {
    Write write;
    // What the rest of the disk leaves free when the write starts.
    std::uint64_t freeBytes;
    const char* name;
};

void PrintTo(const NoRoom& room, std::ostream* out)
{
    *out << room.name;
}

class NoRoomTest : public SmallDiskTrashTest, public ::testing::WithParamInterface<NoRoom> {
protected:
    KorvelTest::ScratchTmpfs editingDisk;
};

// A write the disk has no room for: the oldest trash entries go until it
// fits, and it is made after all, with one line saying so; the newest
// entry, the live revision, another asset's open edit and everything else
// on the disk stay.
TEST_P(NoRoomTest, AWriteTheDiskHasNoRoomForTakesItFromTheOldestTrashEntries)
{
    if (const std::string unmounted = MountSmallStoreDisk(disk, 40 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    // A commit copies an edit folder that lies on a disk of its own.
    const Write kind = GetParam().write;
    if (kind == Write::Commit && !editingDisk.Mount(UserData() + "/editing", 16 << 20))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    Start("trash-limit-mb 1000\n");
    const KUID id(424242, 77, 0);
    const std::string source = Scratch() + "/asset";
    auto write = [&](int round) {
        WriteAssetFolder(
            source, AssetConfig(),
            {{"mark.txt", "round " + std::to_string(round)}, {"noise.bin", Noise(AssetBytes, unsigned(round))}});
    };
    // Five installs leave rounds 0 to 3 in the trash.
    for (int round = 0; round < 5; ++round) {
        write(round);
        ASSERT_EQ(InstallFolder(source), id) << round;
    }
    ASSERT_EQ(RoundsKept(UserData() + "/trash", 4), std::vector<bool>({true, true, true, true}));
    const KUID other(424242, 78, 0);
    WriteAssetFolder(Scratch() + "/other", "kuid <kuid:424242:78>\nkind \"scenery\"\n", {{"mine.txt", "old"}});
    ASSERT_EQ(InstallFolder(Scratch() + "/other"), other);
    const std::string otherEdit = Open(other, true).folder;
    ASSERT_FALSE(otherEdit.empty());
    WriteFileText(otherEdit + "/mine.txt", "mine");
    Opened edit;
    if (kind == Write::Commit) {
        edit = Open(id, true);
        ASSERT_FALSE(edit.folder.empty());
        WriteFileText(edit.folder + "/mark.txt", "round 5");
    }
    write(5);
    // The keeper trims a moment after the last move into the trash: its
    // pass is let run on the roomy disk first, so that the room found below
    // is the write's own doing and not a late pass of the keeper's.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Something else takes the disk until only a little is free.
    const std::string filler = UserData() + "/filler.bin";
    const std::uint64_t fillerBytes = FreeBytes(UserData()) - GetParam().freeBytes;
    WriteFileText(filler, std::string(fillerBytes, 'f'));

    std::vector<KADTestMessage> notes;
    std::vector<std::pair<std::int32_t, std::string>> said;
    bool written = false;
    switch (kind) {
    case Write::Edit: {
        ReplyBuffer opened(Call(KADRequestCode::OpenAsset, KuidPayload(id, {1}), &notes));
        written = opened.ReadInt32(-1) != -1;
        said = ResultLinesOf(notes);
        break;
    }
    case Write::Commit: {
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
        written = committed.ReadBool(false);
        said = ResultLinesOf(notes);
        break;
    }
    case Write::Install:
        written = !InstallFolder(source, &said).IsNull();
        break;
    }
    const std::string lines = TrashTest::JoinedLines(said);
    int warnings = 0;
    int errors = 0;
    for (const auto& line : said) {
        warnings += line.first == 2 && line.second.find(" of the trash w") != std::string::npos;
        errors += line.first == 3;
    }
    EXPECT_TRUE(written) << lines;
    // One warning line says how many entries of the trash went.
    EXPECT_EQ(errors, 0) << lines;
    EXPECT_EQ(warnings, 1) << lines;
    EXPECT_NE(lines.find(" removed to make room."), std::string::npos) << lines;
    // Oldest first: no entry went while an older one stayed.
    std::vector<bool> kept = RoundsKept(UserData() + "/trash", 5);
    EXPECT_FALSE(kept[0]) << "the oldest entry stayed";
    for (int round = 1; round < 4; ++round)
        EXPECT_TRUE(!kept[round - 1] || kept[round]) << "round " << round << " went before an older one";
    if (kind == Write::Edit) {
        EXPECT_TRUE(kept[3]) << "the newest entry went";
        EXPECT_EQ(ReadFileText(Open(id, true).folder + "/noise.bin"), Noise(AssetBytes, 4));
    } else {
        EXPECT_TRUE(kept[4]) << "the revision the write replaced went";
        EXPECT_EQ(ReadFileText(FolderOf(id) + "/mark.txt"), "round 5");
    }
    EXPECT_EQ(ReadFileText(otherEdit + "/mine.txt"), "mine");
    EXPECT_EQ(fs::file_size(filler), fillerBytes);
}

// 3 MiB is more than the keeper wants and less than any of the writes
// needs. 9 MiB takes an edit copy from the other disk beside its revision,
// but not its second copy, into the trash as it leaves.
INSTANTIATE_TEST_SUITE_P(
    Writes, NoRoomTest,
    ::testing::Values(NoRoom{Write::Edit, 3u << 20, "Edit"}, NoRoom{Write::Commit, 3u << 20, "Commit"},
                      NoRoom{Write::Commit, 9u << 20, "CommitWhoseEditCopyLeavesNoRoomForTheTrash"},
                      NoRoom{Write::Install, 3u << 20, "Install"}),
    [](const ::testing::TestParamInfo<NoRoom>& info) { return std::string(info.param.name); });
