// Which committed revision is the asset: the number an install takes beside revisions the index never knew, and the one a repair keeps.
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "results/results_log.h"

namespace {

namespace fs = std::filesystem;

std::string HouseConfig(const KUID& id, const std::string& name)
{
    return "kuid <kuid:424244:" + std::to_string(id.content) + ">\nkind \"scenery\"\nusername \"" + name + "\"\n";
}

class RevisionChoiceTest : public AssetStoreTest {
protected:
    std::string Key() const { return "kuid_424244_" + std::to_string(house.content) + "_0"; }

    std::string Revision(int number) const { return UserData() + "/local/" + Key() + "/r" + std::to_string(number); }

    // A folder of the house that the index does not know.
    void WriteStray(int revision)
    {
        WriteAssetFolder(Revision(revision) + "/" + Key(), HouseConfig(house, "stray"), {{"body.im", "stray"}});
    }

    // Installs the house from a folder whose file says which install it was.
    void InstallHouse(const std::string& name)
    {
        const std::string source = Scratch() + "/" + Key() + "-" + name;
        WriteAssetFolder(source, HouseConfig(house, name), {{"body.im", name}});
        ASSERT_EQ(InstallFolder(source), house);
    }

    std::string Served() { return ReadFileText(FolderOf(house) + "/body.im"); }

    // Whether the trash holds the house's folder with the file written by that install.
    bool InTrash(const std::string& name) const
    {
        if (!fs::exists(UserData() + "/trash"))
            return false;
        for (const auto& entry : fs::recursive_directory_iterator(UserData() + "/trash")) {
            const std::string path = entry.path().string();
            if (entry.path().filename() == "body.im" && path.find(Key()) != std::string::npos &&
                ReadFileText(path) == name)
                return true;
        }
        return false;
    }

    KUID house{424244, 1, 0};
};

// A revision folder the index never knew (what an index that was lost
// leaves) is never taken for a new install, nor passed over: the install
// goes above it, so the newest folder holds the newest work.
TEST_F(RevisionChoiceTest, AnInstallTakesANumberAboveEveryRevisionFolder)
{
    Start();
    InstallHouse("first");
    ASSERT_EQ(FolderOf(house).rfind(Revision(1) + "/", 0), 0u) << FolderOf(house);
    WriteStray(5);

    InstallHouse("second");
    EXPECT_EQ(FolderOf(house).rfind(Revision(6) + "/", 0), 0u) << FolderOf(house);
    EXPECT_EQ(Served(), "second");
}

// The same for an edit copy: a generation the index never knew is passed
// over, so the highest edit copy, which a repair takes, is the newest.
TEST_F(RevisionChoiceTest, AnEditTakesAGenerationAboveEveryEditCopyFolder)
{
    Start();
    InstallHouse("first");
    const std::string generations = UserData() + "/editing/" + Key();
    WriteAssetFolder(generations + "/e5/" + Key(), HouseConfig(house, "stray"), {{"body.im", "stray"}});

    const Opened edit = Open(house, true);
    EXPECT_EQ(edit.folder.rfind(generations + "/e6/", 0), 0u) << edit.folder;
    EXPECT_EQ(ReadFileText(edit.folder + "/body.im"), "first");
}

// The revision the index row points at is the asset while it reads; a
// revision that goes to the trash although the row knew it, or although it
// is newer, is a warning, not a plain note.
TEST_F(RevisionChoiceTest, ARepairKeepsTheRevisionTheRowPointsAtAndWarnsOfWhatItMoves)
{
    struct Case {
        const char* name;
        bool breakPointed;    // the row's revision loses its config
        const char* served;   // after the repair
        const char* trashed;  // the install whose folder went to the trash
        const char* warning;  // part of the warning line
    };
    const Case cases[] = {
        {"NewerStray", false, "first", "stray", "/r2 is a newer revision than the one the database entry points at"},
        {"PointedUnreadable", true, "stray", "first",
         "/r1, the revision the database entry pointed at, cannot be read"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        house.content += 1;
        InstallHouse("first");
        WriteStray(2);
        if (c.breakPointed)
            fs::remove(FolderOf(house) + "/config.txt");

        auto lines = RepairLines(KADRepairModeNormal);
        EXPECT_EQ(Served(), c.served);
        EXPECT_TRUE(InTrash(c.trashed));
        bool warned = false;
        for (const auto& line : lines) {
            if (line.second.find(c.warning) != std::string::npos) {
                warned = true;
                EXPECT_EQ(line.first, static_cast<std::int32_t>(ResultsLog::MessageKind::Warning)) << line.second;
            }
            EXPECT_EQ(line.second.find("An older revision of the asset was moved"), std::string::npos) << line.second;
        }
        EXPECT_TRUE(warned);
    }
}

}  // namespace
