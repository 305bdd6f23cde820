// Which folder of a revision a repair takes for the asset when others lie beside it.
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "results/results_log.h"
#include "assetdb/protocol/kad_requests.h"

namespace {

std::string NamingConfig(int content, const std::string& extra = std::string())
{
    return "kuid <kuid:424243:" + std::to_string(content) + ">\nkind \"scenery\"\n" + extra;
}

std::string KeyOf(int content)
{
    return "kuid_424243_" + std::to_string(content) + "_0";
}

class RepairBesideTest : public AssetStoreTest {};

// Revisions without rows, as a lost index leaves them: the folder whose
// config names the asset is the asset, and of several such the one named as
// an install names it; when that cannot be told the repair says so.
TEST_F(RepairBesideTest, TheFolderThatNamesTheAssetIsTheAssetWhateverLiesBeside)
{
    struct Folder {
        std::string name;    // "*" stands for the asset's key
        std::string config;  // empty: none
    };
    struct Case {
        std::vector<Folder> folders;
        std::string found;  // the folder taken; empty: none, with an error line
    };
    const std::vector<Case> cases = {
        {{{"*", "mine"}, {"backup", "mine"}}, "*"},
        {{{"asset", "mine"}, {"textures", ""}}, "asset"},
        {{{"one", "mine"}, {"two", "mine"}}, ""},
        {{{"named", "mine asset-filename \"named\""}, {"copy", "mine"}}, "named"},
        {{{"textures", ""}, {"sources", ""}}, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int content = static_cast<int>(i) + 1;
        for (const Folder& folder : cases[i].folders) {
            std::string name = folder.name == "*" ? KeyOf(content) : folder.name;
            std::string config;
            if (folder.config.rfind("mine", 0) == 0)
                config = NamingConfig(content, folder.config.substr(4) + "\n");
            WriteAssetFolder(UserData() + "/local/" + KeyOf(content) + "/r1/" + name, config, {{"body.im", "mesh"}});
        }
    }
    Start();
    auto lines = RepairLines(KADRepairModeNormal);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int content = static_cast<int>(i) + 1;
        const KUID id(424243, content, 0);
        const std::string expected = cases[i].found == "*" ? KeyOf(content) : cases[i].found;
        if (expected.empty()) {
            EXPECT_FALSE(Info(id).found) << content;
            bool told = false;
            for (const auto& line : lines)
                told = told || line.second.find("/local/" + KeyOf(content) + "/r1") != std::string::npos;
            EXPECT_TRUE(told) << content;
            continue;
        }
        ASSERT_TRUE(Info(id).found) << content;
        EXPECT_EQ(std::filesystem::path(FolderOf(id)).filename().string(), expected) << content;
    }
}

// With a row, the folder the row points at wins over another copy that an
// install would name the same way.
TEST_F(RepairBesideTest, TheFolderTheIndexPointsAtWinsOverACopyBesideIt)
{
    WriteAssetFolder(Scratch() + "/house", NamingConfig(50), {{"body.im", "mesh"}});
    Start();
    const KUID house = InstallFolder(Scratch() + "/house");
    ASSERT_EQ(house, KUID(424243, 50, 0));
    const std::string folder = FolderOf(house);
    const std::string revision = std::filesystem::path(folder).parent_path().string();
    WriteAssetFolder(revision + "/copy", NamingConfig(50, "asset-filename \"copy\"\n"), {{"body.im", "old"}});

    auto lines = RepairLines(KADRepairModeNormal);
    EXPECT_EQ(FolderOf(house), folder);
    EXPECT_EQ(Info(house).status1 & 2, 0);  // not faulty
    bool warned = false;
    for (const auto& line : lines)
        warned = warned || line.second.find(revision + "/copy lies beside the asset folder") != std::string::npos;
    EXPECT_TRUE(warned);
}

// Edit copies without rows, as a lost index leaves them for assets made for
// edit: the same rule picks the asset folder as in a revision, a staging
// folder (an edit copy set aside by an operation) never counts, and when no
// folder can be chosen the repair says so instead of dropping the work
// without a word.
TEST_F(RepairBesideTest, TheAssetFolderOfAnEditCopyIsChosenAsARevisionsIs)
{
    struct Case {
        std::vector<std::string> folders;  // each names the asset; "*" stands for the asset's key
        std::string found;                 // empty: none, with an error line naming the folder
    };
    const std::vector<Case> cases = {
        {{"named", ".staging-1a2b-named"}, "named"},
        {{"one", "two"}, ""},
        {{"*", "backup"}, "*"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int content = 100 + static_cast<int>(i);
        for (const std::string& folder : cases[i].folders) {
            const std::string name = folder == "*" ? KeyOf(content) : folder;
            const std::string leaf = name.rfind(".staging-", 0) == 0 ? name.substr(name.rfind('-') + 1) : name;
            const std::string extra = folder == "*" ? std::string() : "asset-filename \"" + leaf + "\"\n";
            WriteAssetFolder(UserData() + "/editing/" + KeyOf(content) + "/e1/" + name,
                             NamingConfig(content, cases[i].found.empty() ? std::string() : extra),
                             {{"body.im", "mesh"}});
        }
    }
    Start();
    auto lines = RepairLines(KADRepairModeNormal);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int content = 100 + static_cast<int>(i);
        const KUID id(424243, content, 0);
        const std::string expected = cases[i].found == "*" ? KeyOf(content) : cases[i].found;
        const std::string generation = "/editing/" + KeyOf(content) + "/e1";
        if (expected.empty()) {
            EXPECT_FALSE(Info(id).found) << content;
            bool told = false;
            for (const auto& line : lines)
                told = told || (line.first == static_cast<std::int32_t>(ResultsLog::MessageKind::Error) &&
                                line.second.find(generation) != std::string::npos);
            EXPECT_TRUE(told) << content;
            continue;
        }
        EXPECT_TRUE(Info(id).found) << content;
        EXPECT_EQ(std::filesystem::path(Open(id, false).folder).filename().string(), expected) << content;
    }
}

// A folder a user put beside the asset folder of an open edit copy is
// named by the repair, as one beside a revision is; the edit stays open.
TEST_F(RepairBesideTest, AFolderBesideAnOpenEditCopyIsWarnedAbout)
{
    WriteAssetFolder(Scratch() + "/shed", NamingConfig(60), {{"body.im", "mesh"}});
    Start();
    const KUID shed = InstallFolder(Scratch() + "/shed");
    ASSERT_EQ(shed, KUID(424243, 60, 0));
    const std::string edit = Open(shed, true).folder;
    ASSERT_FALSE(edit.empty());
    const std::string generation = std::filesystem::path(edit).parent_path().string();
    WriteAssetFolder(generation + "/backup", NamingConfig(60), {{"body.im", "old"}});

    auto lines = RepairLines(KADRepairModeNormal);
    EXPECT_EQ(Info(shed).status1 & 1, 1);
    std::size_t warned = 0;
    for (const auto& line : lines)
        warned += line.second.find(generation + "/backup lies beside the asset folder") != std::string::npos;
    EXPECT_EQ(warned, 1u);
}

// A folder a user put beside the asset folder of a revision leaves with
// that revision when a commit or an install replaces it; the user is told
// where it went, and it is there.
TEST_F(RepairBesideTest, AFolderBesideAReplacedRevisionGoesWithItIntoTheTrashAndIsTold)
{
    namespace fs = std::filesystem;
    const KUID id(424243, 50, 0);
    Start();
    const std::string source = Scratch() + "/asset";
    WriteAssetFolder(source, NamingConfig(50), {{"body.im", "mesh"}});
    ASSERT_EQ(InstallFolder(source), id);
    const char* changes[] = {"commit", "install"};
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        const std::string revision = fs::path(FolderOf(id)).parent_path().string();
        fs::create_directories(revision + "/backup");
        WriteFileText(revision + "/backup/notes.txt", change);
        std::vector<std::pair<std::int32_t, std::string>> lines;
        if (std::string(change) == "commit") {
            const Opened edit = Open(id, true);
            ASSERT_FALSE(edit.folder.empty());
            std::vector<KADTestMessage> notes;
            ReplyBuffer committed(Call(KADRequestCode::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
            EXPECT_TRUE(committed.ReadBool(false));
            lines = ResultLinesOf(notes);
        } else {
            ASSERT_EQ(InstallFolder(source, &lines), id);
        }
        int told = 0;
        for (const auto& [kind, text] : lines)
            if (text.find(revision + "/backup") != std::string::npos && text.find("trash") != std::string::npos)
                ++told;
        EXPECT_EQ(told, 1);
        int kept = 0;
        for (const auto& file : fs::recursive_directory_iterator(UserData() + "/trash"))
            if (file.path().filename() == "notes.txt" && ReadFileText(file.path().string()) == change)
                ++kept;
        EXPECT_EQ(kept, 1);
    }
}

}  // namespace
