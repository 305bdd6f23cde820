// A write that finds its disk full: only a want of room takes trash entries, never the request's own, and the user hears of each.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "soup/archive_builder.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/scratch_tmpfs.h"
#include "support/test_point.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

using RoomLines = std::vector<std::pair<std::int32_t, std::string>>;

using TrashTest::FreeBytes;
using TrashTest::JoinedLines;
using TrashTest::Noise;

// The bytes of the files in a tree; 0 when it is gone.
std::uintmax_t TrashTreeSize(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    std::error_code gone;
    for (fs::recursive_directory_iterator file(folder, gone), end; !gone && file != end; file.increment(gone))
        if (file->is_regular_file(gone))
            bytes += file->file_size(gone);
    return bytes;
}

// The trash's entries, sorted.
std::vector<std::string> SortedTrashEntries(const std::string& trash)
{
    std::vector<std::string> names = TrashTest::TrashEntries(trash);
    std::sort(names.begin(), names.end());
    return names;
}

int CountRoomLines(const RoomLines& lines, std::int32_t kind, const std::string& text)
{
    int count = 0;
    for (const auto& line : lines)
        if (line.first == kind && line.second.find(text) != std::string::npos)
            ++count;
    return count;
}

constexpr std::int32_t RoomWarningKind = 2;
constexpr std::size_t RoomEntryBytes = 700 << 10;
const KUID RoomAsset(424242, 77, 0);

// An archive entry of the asset with the files given and, with `depth`,
// containers nested that deep in its config.
SoupHandle RoomArchiveEntry(const KUID& id, const std::vector<std::pair<std::string, std::string>>& files,
                            const char* compression = "", int depth = 0)
{
    SoupHandle entry;
    entry.SetNamedTagKUID(Zel::PString("kuid"), id);
    entry.SetNamedTag(Zel::PString("kind"), "scenery");
    if (*compression != '\0')
        entry.SetNamedTag(Zel::PString("compression"), compression);
    if (depth > 0) {
        SoupHandle inner;
        inner.SetNamedTag(Zel::PString("leaf"), "x");
        for (int level = 1; level < depth; ++level) {
            SoupHandle outer;
            outer.SetNamedSoup(Zel::PString("nest"), inner);
            inner = outer;
        }
        entry.SetNamedSoup(Zel::PString("deep"), inner);
    }
    SoupHandle soup;
    soup.EnsureContainer();
    for (const auto& [name, bytes] : files)
        soup.SetNamedTagBlock(Zel::PString(name.c_str()), SoupTypeRaw,
                              ACSRawDataCore::Copy(bytes.data(), bytes.size()));
    entry.SetNamedSoup(Zel::PString("files"), soup);
    return entry;
}

// A store whose trash the tests fill with revisions of one asset.
class RoomStoreTest : public AssetStoreTest {
protected:
    std::string Trash() const { return UserData() + "/trash"; }

    // Installs the asset `rounds` times, each time with other bytes: each
    // install but the first sends a revision of RoomEntryBytes to the trash.
    void InstallRevisions(int rounds)
    {
        const std::string source = Scratch() + "/kept";
        for (int round = 0; round < rounds; ++round) {
            WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                             {{"noise.bin", Noise(RoomEntryBytes, unsigned(round))}});
            ASSERT_EQ(InstallFolder(source), RoomAsset) << round;
        }
    }

    // `folder`, made the asset folder of <kuid:424242:content> holding a
    // sparse file of `bytes`: it takes no room where it lies, but its copy
    // writes every byte.
    std::string SparseAssetFolder(const std::string& folder, int content, std::uintmax_t bytes)
    {
        WriteAssetFolder(folder, "kuid <kuid:424242:" + std::to_string(content) + ">\nkind \"scenery\"\n",
                         {{"mark.txt", "sparse"}});
        WriteFileText(folder + "/holes.bin", "");
        fs::resize_file(folder + "/holes.bin", bytes);
        return folder;
    }

    // Fills the folder's disk with a file of its own until `free` bytes are left.
    void LeaveFree(std::uint64_t free, const std::string& folder = std::string())
    {
        const std::string where = folder.empty() ? UserData() : folder;
        const std::string filler = where + "/filler.bin";
        const std::uint64_t taken = (fs::exists(filler) ? fs::file_size(filler) : 0) + FreeBytes(where);
        ASSERT_GT(taken, free);
        fs::remove(filler);
        WriteFileText(filler, std::string(taken - free, 'f'));
    }
};

// The user data and the index on one disk of 128 MiB, one revision in the
// trash, the disk filled to 900 KiB more than the 100 MiB an install keeps
// free there for the index: an install of a little more gets the room that
// entry gives, though that leaves it less than the generous margin kept for
// the index's pages.
TEST_F(RoomStoreTest, AWriteThatFitsWithLessThanTheIndexMarginGetsItsRoom)
{
    KorvelTest::ScratchTmpfs disk;
    if (!disk.Mount(UserData(), 128 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    Start("trash-limit-mb 1000\n");
    InstallRevisions(2);
    ASSERT_EQ(SortedTrashEntries(Trash()).size(), 1u);
    LeaveFree((100 << 20) + (900 << 10));
    const std::string source = Scratch() + "/larger";
    WriteAssetFolder(source, "kuid <kuid:424242:87>\nkind \"scenery\"\n", {{"big.bin", Noise(1 << 20, 9)}});
    RoomLines lines;
    EXPECT_EQ(InstallFolder(source, &lines), KUID(424242, 87, 0)) << JoinedLines(lines);
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "1 entry of the trash was removed to make room."), 1)
        << JoinedLines(lines);
}

// The user data on a disk of 120 MiB (the index on one of its own, so that
// nothing is kept free for it there), two deleted assets of 35 MB in the
// trash and 50 MiB free: a folder the install copies takes the room of every
// byte its copy writes, more than it takes where it lies.
class CopiedFolderRoomTest : public RoomStoreTest {
protected:
    static constexpr std::size_t MB = 1 << 20;

    // False (the test skipped) where the disk cannot be mounted.
    bool FillTheDisk()
    {
        skipped = MountSmallStoreDisk(disk, 120 * MB);
        if (!skipped.empty())
            return false;
        Start("trash-limit-mb 1000\n");
        const std::string deleted = Scratch() + "/deleted";
        for (int i = 0; i < 2; ++i) {
            const KUID id(424242, 130 + i, 0);
            WriteAssetFolder(deleted, "kuid <kuid:424242:" + std::to_string(130 + i) + ">\nkind \"scenery\"\n",
                             {{"noise.bin", Noise(35000000, unsigned(i))}});
            EXPECT_EQ(InstallFolder(deleted), id) << i;
            ReplyBuffer gone(Call(KADRequestCode::DeleteAsset, KuidPayload(id, {1})));
            EXPECT_TRUE(gone.ReadBool(false)) << i;
        }
        EXPECT_EQ(SortedTrashEntries(Trash()).size(), 2u);
        LeaveFree(50 * MB);
        return true;
    }

    // The install of `source` took one entry of the trash.
    void ExpectInstalledForOneEntry(const std::string& source)
    {
        RoomLines lines;
        EXPECT_EQ(InstallFolder(source, &lines), KUID(424242, 132, 0)) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "1 entry of the trash was removed to make room."), 1)
            << JoinedLines(lines);
        EXPECT_EQ(SortedTrashEntries(Trash()).size(), 1u);
    }

    // The asset folder of a sparse file of `bytes`.
    std::string SparseSource(std::uintmax_t bytes) { return SparseAssetFolder(Scratch() + "/sparse", 132, bytes); }

    // FillTheDisk, for a daemon that waits for a whole pass of the keeper at
    // `point`, where a copy into the store has written.
    bool FillTheDiskPassingAt(const char* point)
    {
        const auto pass = KorvelTest::KeeperPassAt(point);
        return FillTheDisk();
    }

    // Runs `copy` (true when done; the request's lines) for a sparse file
    // too large for what the trash could give, then for one that fits, in
    // this order, for the failed copy must leave the disk as it was: that
    // one costs no entry, the other takes its entry itself and says so.
    void ExpectEachCopyMakesItsOwnRoom(const std::function<bool(std::uintmax_t bytes, RoomLines& lines)>& copy)
    {
        const std::vector<std::string> before = SortedTrashEntries(Trash());
        for (const auto& [bytes, fits] : {std::pair{130 * MB, false}, std::pair{60 * MB, true}}) {
            SCOPED_TRACE(bytes);
            RoomLines lines;
            EXPECT_EQ(copy(bytes, lines), fits) << JoinedLines(lines);
            if (!fits) {
                EXPECT_EQ(SortedTrashEntries(Trash()), before) << JoinedLines(lines);
                continue;
            }
            EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "1 entry of the trash was removed to make room."), 1)
                << JoinedLines(lines);
            EXPECT_EQ(SortedTrashEntries(Trash()).size(), 1u);
        }
    }

    KorvelTest::ScratchTmpfs disk;
    std::string skipped;
};

// A sparse file of 60 MiB takes no room where it lies, but its copy writes
// every byte, so the trash gives way for the whole file.
TEST_F(CopiedFolderRoomTest, AFolderGetsTheRoomItsCopyWritesNotTheBlocksItHolds)
{
    if (!FillTheDisk())
        GTEST_SKIP() << skipped;
    ExpectInstalledForOneEntry(SparseSource(60 * MB));
}

// A pass of the keeper while an install's copy holds the disk's room takes
// nothing for that room: an install too large for what the trash could give
// fails and costs no entry, and one that fits takes its entry itself and
// says so.
TEST_F(CopiedFolderRoomTest, AKeeperPassWhileAnInstallCopiesTakesNoEntryForIt)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    if (!FillTheDiskPassingAt("install.filled"))
        GTEST_SKIP() << skipped;
    ExpectEachCopyMakesItsOwnRoom([&](std::uintmax_t bytes, RoomLines& lines) {
        return InstallFolder(SparseSource(bytes), &lines) == KUID(424242, 132, 0);
    });
}

// The same for an edit's copy of the committed folder (a sparse file in the
// store, which the copy writes whole).
TEST_F(CopiedFolderRoomTest, AKeeperPassWhileAnEditCopiesTakesNoEntryForIt)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    if (!FillTheDiskPassingAt("edit.filled"))
        GTEST_SKIP() << skipped;
    const KUID id(424242, 132, 0);
    ASSERT_EQ(InstallFolder(SparseSource(1)), id);
    const std::string holes = FolderOf(id) + "/holes.bin";
    ASSERT_TRUE(fs::exists(holes)) << holes;
    ExpectEachCopyMakesItsOwnRoom([&](std::uintmax_t bytes, RoomLines& lines) {
        fs::resize_file(holes, bytes);
        std::vector<KADTestMessage> notes;
        const bool opened = !Open(id, true, &notes).folder.empty();
        lines = ResultLinesOf(notes);
        return opened;
    });
}

// A folder named through a link is copied from the folder it links to:
// the room is that folder's, not the link's.
TEST_F(CopiedFolderRoomTest, AFolderNamedThroughALinkGetsTheRoomOfTheFolderItLinksTo)
{
    if (!FillTheDisk())
        GTEST_SKIP() << skipped;
    const std::string target = Scratch() + "/dense";
    WriteAssetFolder(target, "kuid <kuid:424242:132>\nkind \"scenery\"\n", {{"noise.bin", Noise(60 * MB, 3)}});
    const std::string link = Scratch() + "/linked";
    fs::create_directory_symlink(target, link);
    ExpectInstalledForOneEntry(link);
}

// Installs an archive on a disk the trash shares.
class ArchiveRoomTest : public RoomStoreTest {
protected:
    std::uint32_t InstallArchive(std::vector<SoupHandle> entries, RoomLines& lines,
                                 std::vector<KADTestMessage>* said = nullptr)
    {
        SoupHandle archive;
        for (SoupHandle& entry : entries)
            EXPECT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
        const std::string path = Scratch() + "/room.cdp";
        fs::create_directories(Scratch());
        EXPECT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
        std::vector<KADTestMessage> notes;
        ReplyBuffer reply(Call(KADRequestCode::InstallArchive, TextAndWord(path, 2), &notes));
        lines = ResultLinesOf(notes);
        if (said != nullptr)
            *said = notes;
        return reply.ReadUInt32(99);
    }
};

// The user data on a small disk and the index on one of its own, so that
// nothing is kept free for the index where assets are written. The trash
// holds four entries of 700 KiB (each below the 5% of the disk the keeper
// wants free, so the keeper itself never trims them) and the disk is then
// filled to 900 KiB free.
class TrashRoomTest : public ArchiveRoomTest {
protected:
    void SetUp() override
    {
        if (!disk.Mount(UserData(), 16 << 20))
            GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
        if (!indexDisk.Mount(UserData() + "/assets.tdx", 8 << 20))
            GTEST_SKIP() << indexDisk.Reason() << "; a second disk needs mount privilege";
        Start("trash-limit-mb 1000\n");
        InstallRevisions(5);
        trashBefore = SortedTrashEntries(Trash());
        ASSERT_EQ(trashBefore.size(), 4u);
        LeaveFree(900 << 10);
    }

    std::vector<std::string> trashBefore;
    KorvelTest::ScratchTmpfs disk;
    KorvelTest::ScratchTmpfs indexDisk;
};

// More than the disk has free, less than the trash would give.
const std::string MoreThanFree = Noise(1 << 20, 7);

// The bytes as a coded stream's stored form: the prefix readers skip, the
// level byte of the stored form, the bytes.
std::string StoredStream(const std::string& bytes)
{
    return std::string(5, '\0') + bytes;
}

// Installs that fail for their own fault on the nearly full disk leave the
// trash as it was: only a want of room makes room.
TEST_F(TrashRoomTest, AnInstallThatFailsForItsContentLeavesEveryTrashEntry)
{
    const struct {
        const char* name;
        std::vector<SoupHandle> entries;
        const char* error;
    } cases[] = {
        {"a refused config", {RoomArchiveEntry(KUID(424242, 80, 0), {{"big.im", MoreThanFree}}, "", 105)}, "nests"},
        {"a damaged payload", {RoomArchiveEntry(KUID(424242, 81, 0), {{"bad.im", "abc"}}, "LZSS")}, "damaged"},
        // The full disk stops the second file; the first is damaged all the same.
        {"a damaged payload before one the disk has no room for",
         {RoomArchiveEntry(KUID(424242, 83, 0), {{"bad.im", "abc"}, {"big.im", StoredStream(MoreThanFree)}}, "LZSS")},
         "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomLines lines;
        EXPECT_EQ(InstallArchive(c.entries, lines), 0u) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, 3, c.error), 1) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "trash"), 0) << JoinedLines(lines);
        std::vector<std::string> left = SortedTrashEntries(Trash());
        for (const std::string& name : trashBefore)
            EXPECT_TRUE(std::binary_search(left.begin(), left.end(), name)) << name << " went";
    }
}

// A failed install leaves nothing of itself in the trash, neither the files
// it wrote before it failed nor the empty folder it staged them in: they
// were never the user's, and as an entry they would count against the
// trash's limit.
TEST_F(TrashRoomTest, AFailedInstallLeavesNothingOfItselfInTheTrash)
{
    const struct {
        const char* name;
        std::vector<SoupHandle> entries;
    } cases[] = {
        {"a damaged payload after a sound file",
         {RoomArchiveEntry(KUID(424242, 83, 0), {{"a.im", Noise(300 << 10, 3)}, {"b.im", "abc"}}, "LZSS")}},
        {"a damaged payload first", {RoomArchiveEntry(KUID(424242, 84, 0), {{"a.im", "abc"}}, "LZSS")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = SortedTrashEntries(Trash());
        RoomLines lines;
        EXPECT_EQ(InstallArchive(c.entries, lines), 0u) << JoinedLines(lines);
        EXPECT_EQ(SortedTrashEntries(Trash()), before) << JoinedLines(lines);
    }
}

// An install the disk has no room for takes it from the oldest entries and
// says how many went; the daemon's log names each.
TEST_F(TrashRoomTest, AnInstallMadeRoomForSaysSoAndLogsEachEntryRemoved)
{
    const KUID id(424242, 82, 0);
    RoomLines lines;
    ASSERT_EQ(InstallArchive({RoomArchiveEntry(id, {{"big.im", MoreThanFree}})}, lines), 1u) << JoinedLines(lines);
    EXPECT_EQ(ReadFileText(FolderOf(id) + "/big.im"), MoreThanFree);
    std::vector<std::string> left = SortedTrashEntries(Trash());
    std::vector<std::string> gone;
    for (const std::string& name : trashBefore)
        if (!std::binary_search(left.begin(), left.end(), name))
            gone.push_back(name);
    ASSERT_FALSE(gone.empty());
    const std::string said = std::to_string(gone.size()) + (gone.size() == 1 ? " entry of the trash was removed"
                                                                             : " entries of the trash were removed");
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, said + " to make room."), 1) << JoinedLines(lines);
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash"), 1) << JoinedLines(lines);
    const std::string log = ReadFileText(UserData() + "/assets.tdx/kaddaemon.log");
    for (const std::string& name : gone)
        EXPECT_NE(log.find("trash: removed " + name + " ("), std::string::npos) << name << "\n" << log;
}

// An entry that cannot be removed whole (a file in it may not go) is no
// room: an install that would fit only with it removes no entry at all,
// not even one that could go, and none is left half removed; once they can
// go, they are room again.
TEST_F(TrashRoomTest, AnEntryThatCannotGoIsNoRoomAndCostsTheOthersNothing)
{
    struct Unpin {
        std::string trash;
        ~Unpin() { TrashTest::UnpinAll(trash); }
    } unpin{Trash()};
    // Any one entry that can go is too little for the install.
    for (std::size_t i = 1; i < trashBefore.size(); ++i)
        if (TrashTest::Pin(Trash() + "/" + trashBefore[i]).path.empty())
            GTEST_SKIP() << "a file that cannot be removed cannot be made here";
    std::map<std::string, std::uintmax_t> sizes;
    for (const std::string& name : trashBefore)
        sizes[name] = TrashTreeSize(Trash() + "/" + name);
    RoomLines lines;
    EXPECT_EQ(InstallArchive({RoomArchiveEntry(KUID(424242, 86, 0), {{"big.im", MoreThanFree}})}, lines), 0u)
        << JoinedLines(lines);
    EXPECT_EQ(SortedTrashEntries(Trash()), trashBefore) << JoinedLines(lines);
    for (const std::string& name : trashBefore)
        EXPECT_EQ(TrashTreeSize(Trash() + "/" + name), sizes[name]) << name << " was partly removed";
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash"), 0) << JoinedLines(lines);
    // Once they can go, they count again.
    TrashTest::UnpinAll(Trash());
    EXPECT_EQ(InstallArchive({RoomArchiveEntry(KUID(424242, 86, 0), {{"big.im", MoreThanFree}})}, lines), 1u)
        << JoinedLines(lines);
}

// A delete's revision is the oldest entry of the trash (the other one was
// touched a day ahead before the daemon first measured it). While the
// delete, its work done, has not yet ended, an install on another
// connection finds the disk full: the trash gives it the other entry's
// room, never the revision the running delete told its user is there.
TEST_F(RoomStoreTest, RoomIsNeverMadeWithWhatAnotherRunningRequestMovedIn)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    constexpr std::size_t MB = 1 << 20;
    KorvelTest::ScratchTmpfs disk;
    KorvelTest::ScratchTmpfs indexDisk;
    if (!disk.Mount(UserData(), 16 * MB))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    if (!indexDisk.Mount(UserData() + "/assets.tdx", 8 * MB))
        GTEST_SKIP() << indexDisk.Reason() << "; a second disk needs mount privilege";
    TrashTest::WriteEntryTouchedAhead(Trash(), "touched", 2 * MB);
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    gate.Open();
    {
        const auto held = gate.HeldAt("request.done");
        Start("trash-limit-mb 1000\n");
    }
    const KUID deletedId(424242, 82, 0);
    WriteAssetFolder(Scratch() + "/deleted", "kuid <kuid:424242:82>\nkind \"scenery\"\n",
                     {{"mark.txt", "deleted"}, {"noise.bin", Noise(2 * MB, 5)}});
    ASSERT_EQ(InstallFolder(Scratch() + "/deleted"), deletedId);
    const KUID installedId(424242, 83, 0);
    WriteAssetFolder(Scratch() + "/installed", "kuid <kuid:424242:83>\nkind \"scenery\"\n",
                     {{"noise.bin", Noise(5 * MB / 2, 6)}});
    // As much free as the largest entry (the keeper wants no more), less
    // than the install needs.
    LeaveFree(2 * MB + MB / 10);
    KADTestClient other;
    ASSERT_TRUE(other.Connect(installation.WaitForPort(daemon)));
    ASSERT_TRUE(other.Handshake(installation.ClientDatabasePath()));

    gate.Close();
    auto deleted = std::async(std::launch::async, [&] {
        ReplyBuffer reply(Call(KADRequestCode::DeleteAsset, KuidPayload(deletedId, {1})));
        return reply.ReadBool(false);
    });
    const bool deleteHeld = gate.WaitForArrival();
    std::future<KUID> installed;
    if (deleteHeld)
        installed = std::async(std::launch::async, [&] {
            KADBytes reply;
            if (!other.Call(KADRequestCode::InstallFolder, TextAndWord(Scratch() + "/installed", 0), reply))
                return NullKUID;
            return ReplyBuffer(reply).ReadKUID();
        });
    // Let go once the install too has done its work.
    const bool installHeld = deleteHeld && gate.WaitForArrival();
    gate.Open();
    ASSERT_TRUE(deleteHeld) << "the delete was never held once its work was done";
    EXPECT_TRUE(installHeld) << "the install was never held once its work was done";
    EXPECT_TRUE(deleted.get());
    EXPECT_EQ(installed.get(), installedId);
    std::vector<std::string> marks;
    for (const auto& file : fs::recursive_directory_iterator(Trash()))
        if (file.path().filename() == "mark.txt")
            marks.push_back(ReadFileText(file.path().string()));
    EXPECT_EQ(marks, std::vector<std::string>{"deleted"}) << "the install took what the running delete moved in";
}

// The user data and the index on one disk of 320 MiB, whose last 100 MiB an
// install keeps free for the index; ten deleted assets of 20 MiB in the
// trash and 80 MiB free. An archive that fits once the trash gives way is
// installed, whatever part of the room the index's reserve takes; one whose
// content is damaged fails as damaged and costs the trash nothing, though
// the full disk stopped its extraction before the damage showed.
class SharedDiskRoomTest : public ArchiveRoomTest {
protected:
    KorvelTest::ScratchTmpfs disk;
};

TEST_F(SharedDiskRoomTest, AnArchiveGetsTheRoomItsFilesAndTheIndexReserveNeed)
{
    if (!disk.Mount(UserData(), std::size_t(320) << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    Start();
    const std::string source = Scratch() + "/deleted";
    const std::string deletedBytes = Noise(20 << 20, 3);
    for (int i = 0; i < 10; ++i) {
        const KUID id(424242, 100 + i, 0);
        WriteAssetFolder(source, "kuid <kuid:424242:" + std::to_string(100 + i) + ">\nkind \"scenery\"\n",
                         {{"noise.bin", deletedBytes}});
        ASSERT_EQ(InstallFolder(source), id) << i;
        ReplyBuffer deleted(Call(KADRequestCode::DeleteAsset, KuidPayload(id, {1})));
        ASSERT_TRUE(deleted.ReadBool(false)) << i;
    }
    ASSERT_EQ(SortedTrashEntries(Trash()).size(), 10u);
    const std::string big = Noise(90 << 20, 4);
    const struct {
        const char* name;
        KUID id;
        std::vector<std::pair<std::string, std::string>> files;
        const char* compression;
        bool installed;
    } cases[] = {
        {"a damaged payload before 90 MiB",
         KUID(424242, 120, 0),
         {{"bad.im", "abc"}, {"big.im", StoredStream(big)}},
         "LZSS",
         false},
        {"1 MiB", KUID(424242, 121, 0), {{"big.im", big.substr(0, 1 << 20)}}, "", true},
        {"90 MiB", KUID(424242, 122, 0), {{"big.im", big}}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveFree(std::uint64_t(80) << 20);
        const std::vector<std::string> before = SortedTrashEntries(Trash());
        RoomLines lines;
        EXPECT_EQ(InstallArchive({RoomArchiveEntry(c.id, c.files, c.compression)}, lines), c.installed ? 1u : 0u)
            << JoinedLines(lines);
        const std::vector<std::string> after = SortedTrashEntries(Trash());
        std::size_t gone = 0;
        for (const std::string& name : before)
            gone += !std::binary_search(after.begin(), after.end(), name);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash"), c.installed ? 1 : 0) << JoinedLines(lines);
        if (!c.installed) {
            EXPECT_EQ(CountRoomLines(lines, 3, "Content package may be damaged"), 1) << JoinedLines(lines);
            EXPECT_EQ(gone, 0u);
            continue;
        }
        ASSERT_GT(gone, 0u);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind,
                                 std::to_string(gone) + " entries of the trash were removed to make room."),
                  1)
            << JoinedLines(lines);
        EXPECT_EQ(fs::file_size(FolderOf(c.id) + "/big.im"), c.files.back().second.size());
    }
}

// A folder's install keeps the 100 MiB free for the index as an archive's
// does: with 40 MiB free and six deleted assets of 30 MB in the trash (each
// within what the keeper keeps free), a folder of 60 MiB takes the five
// entries that make room for its files and that reserve, no more, and
// leaves the reserve free.
TEST_F(SharedDiskRoomTest, AFolderInstallKeepsTheIndexReserveAndTakesNoMoreTrashThanThat)
{
    constexpr std::uint64_t MB = 1 << 20;
    if (!disk.Mount(UserData(), std::size_t(300) << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    Start();
    for (int i = 0; i < 6; ++i) {
        const KUID id(424242, 140 + i, 0);
        ASSERT_EQ(InstallFolder(SparseAssetFolder(Scratch() + "/deleted", 140 + i, 30000000)), id) << i;
        ReplyBuffer deleted(Call(KADRequestCode::DeleteAsset, KuidPayload(id, {1})));
        ASSERT_TRUE(deleted.ReadBool(false)) << i;
    }
    ASSERT_EQ(SortedTrashEntries(Trash()).size(), 6u);
    LeaveFree(40 * MB);
    RoomLines lines;
    EXPECT_EQ(InstallFolder(SparseAssetFolder(Scratch() + "/large", 150, 60 * MB), &lines), KUID(424242, 150, 0))
        << JoinedLines(lines);
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "5 entries of the trash were removed to make room."), 1)
        << JoinedLines(lines);
    EXPECT_GE(FreeBytes(UserData()), 100 * MB);
}

// An archive of many small files: each takes a whole block of the disk,
// far more than its bytes, and the trash gives way for the blocks.
TEST_F(TrashRoomTest, AnArchiveOfManySmallFilesGetsTheRoomItsBlocksTake)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 500; ++i)
        files.emplace_back("f" + std::to_string(i) + ".im", std::string(100, char('a' + i % 26)));
    const KUID id(424242, 86, 0);
    RoomLines lines;
    ASSERT_EQ(InstallArchive({RoomArchiveEntry(id, files)}, lines), 1u) << JoinedLines(lines);
    EXPECT_EQ(ReadFileText(FolderOf(id) + "/f499.im"), files.back().second);
    EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash were removed to make room."), 1)
        << JoinedLines(lines);
}

// The line about the trash is told under the command's asset: an
// archive's install names none, whichever of its entries the room was for.
TEST_F(TrashRoomTest, TheTrashLineOfAnArchiveInstallNamesNoEntry)
{
    const KUID small(424242, 84, 0);
    const KUID large(424242, 85, 0);
    RoomLines lines;
    std::vector<KADTestMessage> notes;
    ASSERT_EQ(InstallArchive(
                  {RoomArchiveEntry(small, {{"small.im", "s"}}), RoomArchiveEntry(large, {{"big.im", MoreThanFree}})},
                  lines, &notes),
              2u)
        << JoinedLines(lines);
    EXPECT_EQ(ResultLineAssetsOf(notes, " of the trash w"), std::vector<std::string>{NullKUID.ToTagString().c_str()})
        << JoinedLines(lines);
}

// An edit copy the disk has no room for takes it from the trash, and the
// line that says so stands under the asset opened for edit. So little free
// is less than the keeper wants: a pass of its own that came between the
// filling and the copy would rightly give the copy its room. The edit waits
// for the keeper's passes to run out before it is held, and the disk is
// filled while it is held.
TEST_F(TrashRoomTest, TheTrashLineOfAnEditNamesTheAsset)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto pass = KorvelTest::KeeperPassAt("edit.copy");
        const auto held = gate.HeldAt("edit.copy");
        Stop();
        Start();
    }
    std::vector<KADTestMessage> notes;
    auto opened = std::async(std::launch::async, [&] { return Open(RoomAsset, true, &notes); });
    ASSERT_TRUE(gate.WaitForArrival()) << "the edit was never held before its copy";
    LeaveFree(300 << 10);
    gate.Open();
    const Opened edit = opened.get();
    EXPECT_FALSE(edit.folder.empty()) << JoinedLines(ResultLinesOf(notes));
    EXPECT_EQ(ResultLineAssetsOf(notes, " of the trash w"), std::vector<std::string>{RoomAsset.ToTagString().c_str()})
        << JoinedLines(ResultLinesOf(notes));
}

// The revisions on a disk of their own, the trash's disk full: a change
// whose replaced revision cannot go into the trash yet says so, and says
// nothing of what lay beside it going there with it. The keeper's moves of
// waiting folders are held while the test looks: room that appears after a
// reply (the filler goes) rightly lets them move a revision in, as its line
// promised, and each case looks only for its own notes.
// The commit's edit copy goes into the trash by a rename, and the keeper's
// next pass removes it for the full disk's free space: landing after the
// next case has filled the disk, that room would let the install's revision
// into the trash, and the install would rightly say so. The test waits for
// that pass to come to the waiting revision, where the keeper stays held.
TEST_F(RoomStoreTest, WhatLayBesideARevisionIsSaidToGoOnlyWithTheRevision)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::ScratchTmpfs disk;
    KorvelTest::ScratchTmpfs localDisk;
    KorvelTest::ScratchTmpfs indexDisk;
    if (!disk.Mount(UserData(), 16 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    if (!localDisk.Mount(UserData() + "/local", 16 << 20))
        GTEST_SKIP() << localDisk.Reason() << "; a second disk needs mount privilege";
    if (!indexDisk.Mount(UserData() + "/assets.tdx", 8 << 20))
        GTEST_SKIP() << indexDisk.Reason() << "; a third disk needs mount privilege";
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.backlog");
        Start("trash-limit-mb 1000\n");
    }
    InstallRevisions(1);
    const std::string kept = Scratch() + "/kept";
    // The notes a case wrote, under the folder; walked again while the
    // keeper moves or removes a folder under the walk.
    const auto ReadMesIn = [&](const std::string& folder, const char* caseName) {
        int count = -1;
        KorvelTest::Eventually([&] {
            count = 0;
            std::error_code error;
            for (fs::recursive_directory_iterator file(folder, error), end; !error && file != end;
                 file.increment(error))
                count += file->path().filename() == "read-me.txt" && ReadFileText(file->path().string()) == caseName;
            return !error;
        });
        return count;
    };
    const struct {
        const char* name;
        std::function<bool(RoomLines&)> change;
        bool leavesAnEntry;  // in the trash, for the keeper's next pass to remove
    } cases[] = {
        {"a commit",
         [&](RoomLines& lines) {
             const Opened edit = Open(RoomAsset, true);
             LeaveFree(64 << 10);
             std::vector<KADTestMessage> notes;
             ReplyBuffer committed(
                 Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
             lines = ResultLinesOf(notes);
             return committed.ReadBool(false);
         },
         true},
        {"an install",
         [&](RoomLines& lines) {
             LeaveFree(64 << 10);
             return InstallFolder(kept, &lines) == RoomAsset;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(UserData() + "/filler.bin");
        const std::string revision = fs::path(FolderOf(RoomAsset)).parent_path().string();
        WriteFileText(revision + "/notes/read-me.txt", c.name);
        RoomLines lines;
        EXPECT_TRUE(c.change(lines)) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "could not be moved to the trash yet"), 1)
            << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "went with that revision into the trash"), 0)
            << JoinedLines(lines);
        EXPECT_EQ(ReadMesIn(Trash(), c.name), 0);
        if (c.leavesAnEntry) {
            ASSERT_TRUE(gate.WaitForArrival())
                << "no pass of the keeper removed the entry and came to the waiting revision";
        }
    }
}

// The folders of one asset under editing/ that a change set aside.
std::vector<std::string> SetAsideEditFolders(const std::string& keyFolder)
{
    std::vector<std::string> names;
    if (fs::is_directory(keyFolder))
        for (const auto& entry : fs::directory_iterator(keyFolder))
            if (entry.path().filename().string().rfind(".staging-", 0) == 0)
                names.push_back(entry.path().filename().string());
    return names;
}

// The edit copies on a small disk of their own, the store's disk nearly
// full: each commit copies its edit copy beside its revision, and there is
// no room left to copy it into the trash as it leaves. The copies left
// behind go as soon as there is room, never wait for a restart, and an
// edit never fails for them.
class EditDiskTest : public RoomStoreTest {
protected:
    // A delete moves the revision into the trash, then copies the edit copy
    // in from its own disk, and the copy finds no room. Test builds hold the
    // delete while the failed copy fills the disk, until the keeper has
    // looked. The index has a disk of its own: its pages would eat the
    // margin left.
    struct Case {
        bool olderEntry = false;         // a small revision before, in the trash
        std::size_t editCopyBytes = 0;   // written into the edit copy besides the revision's files
        std::uint64_t leftFree = 0;      // too little for the edit copy, enough that the keeper wants nothing
        std::vector<std::string> marks;  // of the trash's entries, after the delete
        std::size_t olderBytes = 100 << 10;
        int limitMb = 1000;
        bool editCopyLeft = true;  // outside the trash after the delete
    };

    void DeleteWhileTheCopyFails(const Case& c)
    {
        const std::string unmounted = MountDisks(16 << 20, 4 << 20, 8 << 20);
        if (!unmounted.empty())
            GTEST_SKIP() << unmounted;
        KORVEL_SKIP_WITHOUT_TEST_HOOKS();
        {
            const auto pass = KorvelTest::KeeperPassAt("trash.copy-failed");
            Start("trash-limit-mb " + std::to_string(c.limitMb) + "\n");
        }
        const std::string source = Scratch() + "/asset";
        if (c.olderEntry) {
            WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                             {{"noise.bin", Noise(c.olderBytes, 2)}, {"mark.txt", "older"}});
            ASSERT_EQ(InstallFolder(source), RoomAsset);
        }
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                         {{"noise.bin", Noise(1 << 20, 1)}, {"mark.txt", "revision"}});
        ASSERT_EQ(InstallFolder(source), RoomAsset);
        const Opened edit = Open(RoomAsset, true);
        ASSERT_FALSE(edit.folder.empty());
        WriteFileText(edit.folder + "/mark.txt", "edit");
        if (c.editCopyBytes > 0)
            WriteFileText(edit.folder + "/more.bin", Noise(c.editCopyBytes, 3));
        LeaveFree(c.leftFree);

        std::vector<KADTestMessage> notes;
        ReplyBuffer deleted(Call(KADRequestCode::DeleteAsset, KuidPayload(RoomAsset, {1}), &notes));
        const RoomLines lines = ResultLinesOf(notes);
        EXPECT_TRUE(deleted.ReadBool(false)) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash w"), 0) << JoinedLines(lines);
        // The revision is in the trash; the edit copy, unless room appeared
        // for it, is where it was.
        std::vector<std::string> marks;
        for (const auto& file : fs::recursive_directory_iterator(Trash()))
            if (file.path().filename() == "mark.txt")
                marks.push_back(ReadFileText(file.path().string()));
        std::sort(marks.begin(), marks.end());
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(SetAsideEditFolders(UserData() + "/editing/kuid_424242_77_0").size(), c.editCopyLeft ? 1u : 0u);
    }

    // The store's disk (200 MiB) and the edit disk (100 MiB) mounted, the
    // daemon started with `config`, a 20 MiB asset installed and an edit copy
    // of it opened and marked "edited" (`edit`): empty, else why the disks
    // cannot be mounted.
    std::string StartWithALargeEdit(const std::string& config, Opened& edit)
    {
        const std::string unmounted = MountDisks(200 << 20, 100 << 20);
        if (!unmounted.empty())
            return unmounted;
        Start(config);
        const std::string source = Scratch() + "/asset";
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                         {{"noise.bin", Noise(20 << 20, 1)}, {"mark.txt", "installed"}});
        EXPECT_EQ(InstallFolder(source), RoomAsset);
        edit = Open(RoomAsset, true);
        if (!edit.folder.empty())
            WriteFileText(edit.folder + "/mark.txt", "edited");
        return std::string();
    }

    // The store's disk and the edit disk, and with `indexBytes` the index's
    // own, of the sizes given: empty, else why they cannot be mounted.
    std::string MountDisks(std::size_t storeBytes, std::size_t editBytes, std::size_t indexBytes = 0)
    {
        if (!disk.Mount(UserData(), storeBytes))
            return disk.Reason() + "; a small disk needs mount privilege";
        if (!editingDisk.Mount(UserData() + "/editing", editBytes))
            return editingDisk.Reason() + "; a second disk needs mount privilege";
        if (indexBytes > 0 && !indexDisk.Mount(UserData() + "/assets.tdx", indexBytes))
            return indexDisk.Reason() + "; a third disk needs mount privilege";
        return std::string();
    }

    KorvelTest::ScratchTmpfs disk;
    KorvelTest::ScratchTmpfs editingDisk;
    KorvelTest::ScratchTmpfs indexDisk;
};

TEST_F(EditDiskTest, CommittedEditCopiesLeftOutsideTheTrashNeverFillTheEditDisk)
{
    if (const std::string unmounted = MountSmallStoreDisk(disk, 16 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    // Room for two edit copies.
    if (!editingDisk.Mount(UserData() + "/editing", 5 << 19))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    Start("trash-limit-mb 1000\n");
    const std::string source = Scratch() + "/asset";
    // Two installs: the first revision is in the trash.
    for (int round = 0; round < 2; ++round) {
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                         {{"noise.bin", Noise(1 << 20, unsigned(round))}, {"mark.txt", "installed"}});
        ASSERT_EQ(InstallFolder(source), RoomAsset);
    }
    const std::string filler = UserData() + "/filler.bin";
    const std::string keyFolder = UserData() + "/editing/kuid_424242_77_0";
    auto commit = [&](const Opened& edit) {
        std::vector<KADTestMessage> notes;
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
        const bool done = committed.ReadBool(false);
        EXPECT_TRUE(done) << JoinedLines(ResultLinesOf(notes));
        return CountRoomLines(ResultLinesOf(notes), RoomWarningKind, "could not be moved to the trash") > 0;
    };
    bool leftBehind = false;
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const Opened edit = Open(RoomAsset, true);
        ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
        WriteFileText(edit.folder + "/mark.txt", "round " + std::to_string(round));
        // Room for the commit's copy beside its revision, not for another.
        LeaveFree((1 << 20) + (900 << 10));
        leftBehind = commit(edit) || leftBehind;
        EXPECT_EQ(ReadFileText(FolderOf(RoomAsset) + "/mark.txt"), "round " + std::to_string(round));
    }
    EXPECT_TRUE(leftBehind) << "no commit found the trash's disk full";
    const Opened last = Open(RoomAsset, true);
    ASSERT_FALSE(last.folder.empty()) << "the edit copy could not be made";
    // Room appears: the next commit moves what is left behind.
    fs::remove(filler);
    EXPECT_FALSE(commit(last));
    EXPECT_EQ(SetAsideEditFolders(keyFolder), std::vector<std::string>());
}

// A commit from an edit disk of its own needs room for its revision alone:
// the copy of the edit copy into the trash as it leaves may wait for room,
// so the trash gives way for the revision even when it cannot for both.
TEST_F(EditDiskTest, ACommitFromAnotherDiskAsksRoomForItsRevisionAlone)
{
    constexpr std::size_t MB = 1 << 20;
    const std::string unmounted = MountDisks(200 * MB, 100 * MB);
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    Start("trash-limit-mb 1000\n");
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n",
                     {{"noise.bin", Noise(20 * MB, 1)}, {"mark.txt", "installed"}});
    ASSERT_EQ(InstallFolder(source), RoomAsset);
    LeaveFree(30 * MB);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const Opened edit = Open(RoomAsset, true);
        ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
        WriteFileText(edit.folder + "/mark.txt", "round " + std::to_string(round));
        std::vector<KADTestMessage> notes;
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
        ASSERT_TRUE(committed.ReadBool(false)) << JoinedLines(ResultLinesOf(notes));
        EXPECT_EQ(ReadFileText(FolderOf(RoomAsset) + "/mark.txt"), "round " + std::to_string(round));
    }
}

// The keeper's pass after a commit from the edit disk removes the replaced
// revision for the trash's limit; room appeared, it copies the committed
// edit copy, left outside the trash, into the trash (the copy leaves the
// free space the keeper keeps). A commit that begins meanwhile
// (the test holds the copy whole but still partial, so that no room-making
// may remove it) waits for that copy to end rather than find its room
// taken, and then gets its room from the trash.
TEST_F(EditDiskTest, ACommitWaitsForTheKeepersCopyIntoTheTrash)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    constexpr std::size_t MB = 1 << 20;
    const std::string unmounted = MountDisks(200 * MB, 100 * MB);
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.copy-in-flight");
        Start("trash-limit-mb 10\n");
    }
    const KUID later(424242, 78, 0);
    const std::string source = Scratch() + "/asset";
    for (const KUID& id : {RoomAsset, later}) {
        WriteAssetFolder(source, "kuid " + std::string(id.ToTagString().c_str()) + "\nkind \"scenery\"\n",
                         {{"noise.bin", Noise(20 * MB, 1)}, {"mark.txt", "installed"}});
        ASSERT_EQ(InstallFolder(source), id);
    }
    const Opened laterEdit = Open(later, true);
    ASSERT_FALSE(laterEdit.folder.empty()) << "the edit copy could not be made";
    WriteFileText(laterEdit.folder + "/mark.txt", "later");
    LeaveFree(35 * MB);
    const Opened edit = Open(RoomAsset, true);
    ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
    std::vector<KADTestMessage> notes;
    ReplyBuffer first(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    ASSERT_TRUE(first.ReadBool(false)) << JoinedLines(ResultLinesOf(notes));
    ASSERT_TRUE(gate.WaitForArrival()) << "the keeper never copied the committed edit copy into the trash";

    notes.clear();
    auto committed = std::async(std::launch::async, [&] {
        ReplyBuffer reply(Call(KADRequestCode::CommitAsset, HandlePayload(laterEdit, {CommitKeepTextures}), &notes));
        return reply.ReadBool(false);
    });
    // Let go once the commit waits for the copy, or once it ended without.
    const bool waitedOrEnded = KorvelTest::Eventually(
        [&] { return gate.Reached() || committed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(60));
    gate.Open();
    ASSERT_TRUE(waitedOrEnded) << "the commit neither waited for the copy nor ended";
    EXPECT_TRUE(committed.get()) << JoinedLines(ResultLinesOf(notes));
    EXPECT_EQ(ReadFileText(FolderOf(later) + "/mark.txt"), "later");
}

// The keeper's pass after a commit from the edit disk removes the replaced
// revision for the free space it keeps (5% of the disk). The committed edit
// copy, left outside the trash, would take that room again: it waits, and
// no further entry goes for it.
TEST_F(EditDiskTest, TheKeepersCopyNeverTakesTheRoomItsPassRemovedAnEntryFor)
{
    constexpr std::size_t MB = 1 << 20;
    Opened edit;
    const std::string unmounted = StartWithALargeEdit("trash-limit-mb 1000\n", edit);
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
    // The commit's copy leaves 8 MiB: less than the keeper keeps (10 MiB),
    // too little for the edit copy.
    LeaveFree(28 * MB);
    std::vector<KADTestMessage> notes;
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    ASSERT_TRUE(committed.ReadBool(false)) << JoinedLines(ResultLinesOf(notes));

    const std::string logPath = UserData() + "/assets.tdx/kaddaemon.log";
    auto removedCount = [&] {
        const std::string log = ReadFileText(logPath);
        std::size_t count = 0;
        for (std::size_t at = log.find("trash: removed "); at != std::string::npos;
             at = log.find("trash: removed ", at + 1))
            ++count;
        return count;
    };
    auto waits = [&] { return ReadFileText(logPath).find(" waits for room: ") != std::string::npos; };
    // Looked at while a copy may move in: what vanishes meanwhile ends the walk.
    auto editInTrash = [&] {
        std::error_code changed;
        for (fs::recursive_directory_iterator file(Trash(), changed), end; !changed && file != end;
             file.increment(changed))
            if (file->path().filename().string().rfind(".partial-", 0) == 0 ||
                (file->path().filename() == "mark.txt" && ReadFileText(file->path().string()) == "edited"))
                return true;
        return false;
    };
    ASSERT_TRUE(KorvelTest::Eventually([&] { return waits() || removedCount() >= 2 || editInTrash(); },
                                       std::chrono::seconds(60)))
        << "the keeper's pass never ended\n"
        << ReadFileText(logPath);
    EXPECT_TRUE(waits()) << ReadFileText(logPath);
    EXPECT_EQ(removedCount(), 1u) << ReadFileText(logPath);
    EXPECT_FALSE(editInTrash());
    std::size_t waiting = 0;
    for (const auto& folder : fs::recursive_directory_iterator(UserData() + "/editing"))
        waiting += folder.path().filename().string().rfind(".staging-", 0) == 0;
    EXPECT_EQ(waiting, 1u) << "the committed edit copy is not where it waits";
    EXPECT_GE(fs::space(Trash()).available, 10 * MB);
}

// A commit first moves into the trash what an earlier commit left outside
// it for want of room, as room has appeared (here the user freed some).
// That folder is no part of the commit: when the commit's own copy then
// finds no room, the trash gives that folder's room back. The earlier
// commit is a new asset's, so that the trash holds nothing else.
TEST_F(EditDiskTest, ACommitTakesTheRoomOfAnEarlierCommitsFolderItMovedIntoTheTrash)
{
    constexpr std::size_t MB = 1 << 20;
    Opened edit;
    const std::string unmounted = StartWithALargeEdit("trash-limit-mb 1000\nkuid-user-id 77\n", edit);
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
    const Opened created = OpenNewForEdit("New");
    ASSERT_FALSE(created.folder.empty()) << "the new asset's edit folder could not be made";
    WriteFileText(created.folder + "/noise.bin", Noise(20 * MB, 2));
    // Room for the new asset's copy beside its revision, not for another.
    LeaveFree(35 * MB);
    std::vector<KADTestMessage> notes;
    ReplyBuffer first(Call(KADRequestCode::CommitAsset, HandlePayload(created, {CommitKeepTextures}), &notes));
    ASSERT_TRUE(first.ReadBool(false)) << JoinedLines(ResultLinesOf(notes));
    ASSERT_EQ(SortedTrashEntries(Trash()), std::vector<std::string>()) << JoinedLines(ResultLinesOf(notes));
    // Room for the folder left outside the trash, then too little for the copy.
    LeaveFree(30 * MB);
    notes.clear();
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    EXPECT_TRUE(committed.ReadBool(false)) << JoinedLines(ResultLinesOf(notes));
    EXPECT_EQ(ReadFileText(FolderOf(RoomAsset) + "/mark.txt"), "edited");
}

// A commit from the edit disk copies its edit copy beside its revision. A
// pass of the keeper while that copy takes the disk's room removes nothing
// for it: the copy may yet be taken back, as here, where the commit fails
// (its flush) and every entry of the trash is still there.
TEST_F(EditDiskTest, ACopyIntoTheStoreCostsNoEntryWhileItMayBeTakenBack)
{
    const std::string unmounted = MountDisks(16 << 20, 4 << 20, 8 << 20);
    if (!unmounted.empty())
        GTEST_SKIP() << unmounted;
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    {
        const auto pass = KorvelTest::KeeperPassAt("commit.copied");
        const auto fail = KorvelTest::FailAt("commit.flush");
        Start("trash-limit-mb 1000\n");
    }
    InstallRevisions(3);
    const std::vector<std::string> before = SortedTrashEntries(Trash());
    ASSERT_EQ(before.size(), 2u);
    const Opened edit = Open(RoomAsset, true);
    ASSERT_FALSE(edit.folder.empty()) << "the edit copy could not be made";
    WriteFileText(edit.folder + "/more.bin", Noise(300 << 10, 4));
    // The copy (about a MiB) leaves less free than the keeper wants, 5% of the disk.
    LeaveFree(3 << 19);
    std::vector<KADTestMessage> notes;
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    EXPECT_FALSE(committed.ReadBool(true)) << JoinedLines(ResultLinesOf(notes));
    EXPECT_EQ(SortedTrashEntries(Trash()), before) << JoinedLines(ResultLinesOf(notes));
}

// A commit from an edit disk of its own that finds no room for its copy
// beside its revision (and a trash with nothing to give) fails, and leaves
// nothing of that copy in the trash.
TEST_F(EditDiskTest, ACommitThatFailsLeavesNothingOfItsCopyInTheTrash)
{
    if (const std::string unmounted = MountSmallStoreDisk(disk, 16 << 20); !unmounted.empty())
        GTEST_SKIP() << unmounted;
    if (!editingDisk.Mount(UserData() + "/editing", 4 << 20))
        GTEST_SKIP() << editingDisk.Reason() << "; a second disk needs mount privilege";
    Start("trash-limit-mb 1000\n");
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\n", {{"noise.bin", Noise(1 << 20, 1)}});
    ASSERT_EQ(InstallFolder(source), RoomAsset);
    const Opened edit = Open(RoomAsset, true);
    ASSERT_FALSE(edit.folder.empty());
    LeaveFree(500 << 10);
    std::vector<KADTestMessage> notes;
    ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    EXPECT_FALSE(committed.ReadBool(true));
    EXPECT_EQ(SortedTrashEntries(Trash()), std::vector<std::string>()) << JoinedLines(ResultLinesOf(notes));
    EXPECT_EQ(ReadFileText(edit.folder + "/noise.bin"), Noise(1 << 20, 1));
}

// The revisions on a small disk of their own that is full, the index and
// the trash on another under the little the index keeps free: a commit that
// has no room for its revision is not helped by room for the index, and no
// trash entry goes for it; nor for a new asset's first commit, whose folder
// there is not made yet.
TEST_F(EditDiskTest, NoEntryGoesForTheIndexWhenTheRevisionHasNoRoom)
{
    KorvelTest::ScratchTmpfs localDisk;
    if (!disk.Mount(UserData(), 16 << 20))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
    if (!localDisk.Mount(UserData() + "/local", 4 << 20))
        GTEST_SKIP() << localDisk.Reason() << "; a second disk needs mount privilege";
    Start("trash-limit-mb 1000\nkuid-user-id 77\n");
    InstallRevisions(3);
    const std::vector<std::string> before = SortedTrashEntries(Trash());
    ASSERT_EQ(before.size(), 2u);
    const struct {
        const char* name;
        Opened edit;
    } cases[] = {{"a revised asset", Open(RoomAsset, true)}, {"a new asset", OpenNewForEdit("New")}};
    for (const auto& c : cases) {
        ASSERT_FALSE(c.edit.folder.empty()) << c.name;
        WriteFileText(c.edit.folder + "/more.bin", Noise(1 << 20, 4));
    }
    LeaveFree(64 << 10, UserData() + "/local");
    LeaveFree(900 << 10);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KADTestMessage> notes;
        ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(c.edit, {CommitKeepTextures}), &notes));
        const RoomLines lines = ResultLinesOf(notes);
        EXPECT_FALSE(committed.ReadBool(true)) << JoinedLines(lines);
        EXPECT_EQ(CountRoomLines(lines, RoomWarningKind, "of the trash"), 0) << JoinedLines(lines);
        EXPECT_EQ(SortedTrashEntries(Trash()), before) << JoinedLines(lines);
    }
}

// The revision the same delete moved in is never what makes room for the
// copy, nor what the keeper takes while the copy fills the disk.
TEST_F(EditDiskTest, ADeleteNeverTakesRoomFromTheRevisionItMovedIntoTheTrash)
{
    DeleteWhileTheCopyFails({false, 0, 900 << 10, {"revision"}});
}

// The keeper takes no older entry for a copy that is then taken back: the
// disk's free space while it is written says nothing.
TEST_F(EditDiskTest, AFailedCopyIntoTheTrashCostsNoOlderEntry)
{
    DeleteWhileTheCopyFails({true, 300 << 10, (1 << 20) + (100 << 10), {"older", "revision"}});
}

// While the copy fills the disk, the keeper removes the older entry for the
// trash's limit (the revision the delete moved in put it past it): the copy
// that failed finds the room that left, and is made after all.
TEST_F(EditDiskTest, AFailedCopyIntoTheTrashIsMadeOnceTheKeeperLeftRoom)
{
    DeleteWhileTheCopyFails({true, 0, 900 << 10, {"edit", "revision"}, 5 << 19, 3, false});
}

}  // namespace
