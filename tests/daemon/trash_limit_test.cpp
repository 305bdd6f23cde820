// The trash past its size limit: the oldest entries go, whatever their age, and the newest stay.
#include <filesystem>
#include <random>

#include "asset_test_support.h"
#include "daemon/trash_keeper.h"
#include "support/eventually.h"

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

class TrashLimitTest : public AssetStoreTest {};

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

}  // namespace
