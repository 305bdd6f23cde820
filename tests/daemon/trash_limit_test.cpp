// The trash past its size limit or short of free disk: the oldest entries go, whatever their age, and the newest stay.
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <random>

#include "asset_test_support.h"
#include "daemon/trash_keeper.h"
#include "support/eventually.h"
#include "support/scratch_tmpfs.h"

namespace {

namespace fs = std::filesystem;

std::string Noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::vector<std::string> TrashEntries(const std::string& trash)
{
    std::vector<std::string> names;
    if (fs::is_directory(trash))
        for (const auto& entry : fs::directory_iterator(trash))
            names.push_back(entry.path().filename().string());
    return names;
}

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

std::uint64_t FreeBytes(const std::string& path)
{
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0)
        return 0;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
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

// On a small disk the free-space rule is what empties the trash: its size
// limit is far off, yet once an install leaves less free than the keeper
// wants, the oldest entry goes, the newer ones stay, and neither the live
// assets nor anything else on the disk is touched.
TEST_F(SmallDiskTrashTest, TheOldestEntriesGoWhenFreeSpaceRunsShort)
{
    if (!disk.Mount(UserData(), DiskBytes))
        GTEST_SKIP() << disk.Reason() << "; a small disk needs mount privilege";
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
        WriteAssetFolder(source, "kuid <kuid:424242:77>\nkind \"scenery\"\nusername \"Trashed\"\n",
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

}  // namespace
