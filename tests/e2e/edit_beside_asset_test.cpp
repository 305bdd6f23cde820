// Folders a user puts beside the asset folder (in an edit copy or a revision): never committed, never hiding the asset.
#include "e2e/harness/e2e_harness.h"
#include "support/file_text.h"
#include "support/index_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace edit_beside_asset {

namespace fs = std::filesystem;

const char* const Tag = "<kuid:12345:88>";
const char* const Key = "kuid_12345_88_0";
const std::string Config = std::string("kuid ") + Tag + "\r\nkind \"scenery\"\r\nusername \"Beside\"\r\n";

// The flag letters of the asset's status line ("+ <tag> : EIadLmf : ...").
std::string Flags(const E2E::RunResult& status)
{
    const std::string prefix = std::string("+ ") + Tag + " : ";
    std::size_t at = status.out.find(prefix);
    return at == std::string::npos ? std::string() : status.out.substr(at + prefix.size(), 7);
}

using KorvelTest::ReadFileText;
using KorvelTest::WriteFileText;

// Names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The asset's revision folders (r<n>) under local/.
std::vector<std::string> Revisions(const E2E::Installation& installation)
{
    std::vector<std::string> revisions;
    for (const std::string& name : Entries(installation.PathOf(std::string("UserData/local/") + Key))) {
        if (name.size() > 1 && name[0] == 'r')
            revisions.push_back(installation.PathOf(std::string("UserData/local/") + Key + "/" + name));
    }
    return revisions;
}

class EditBesideAsset : public ::testing::Test {
protected:
    void SetUp() override
    {
        installation.WriteFile("src/beside/config.txt", Config);
        installation.WriteFile("src/beside/readme.txt", "before");
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/beside")}).exitStatus, 0);
    }

    // The asset folder `edit` prints (…/editing/<key>/e<n>/<asset folder>).
    std::string Edit()
    {
        E2E::RunResult edit = installation.Run({"edit", Tag});
        EXPECT_EQ(edit.exitStatus, 0) << edit.out;
        return E2E::PrintedAssetFolder(edit, Tag);
    }

    E2E::Installation installation;
};

// A backup copy of the asset and a folder of sources dropped beside the
// asset folder in the edit copy: the commit takes the asset folder alone,
// says what it left, and leaves it where it is.
TEST_F(EditBesideAsset, ACommitTakesTheAssetFolderAloneAndLeavesWhatLiesBeside)
{
    const std::string folder = Edit();
    ASSERT_FALSE(folder.empty());
    const std::string generation = fs::path(folder).parent_path().string();
    const std::string leaf = fs::path(folder).filename().string();
    WriteFileText(folder + "/readme.txt", "after");
    WriteFileText(generation + "/backup/config.txt", Config);
    WriteFileText(generation + "/backup/readme.txt", "before");
    WriteFileText(generation + "/textures/wood.psd", "layers");

    E2E::RunResult commit = installation.Run({"commit", Tag});
    EXPECT_EQ(commit.exitStatus, 0) << commit.out;
    for (const char* beside : {"/backup", "/textures"})
        EXPECT_NE(commit.out.find(generation + beside + " lies beside the asset folder and is no part of the asset"),
                  std::string::npos)
            << commit.out;
    const std::vector<std::string> revisions = Revisions(installation);
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(Entries(revisions[0]), std::vector<std::string>{leaf});
    EXPECT_EQ(ReadFileText(revisions[0] + "/" + leaf + "/readme.txt"), "after");
    EXPECT_EQ(Entries(generation), (std::vector<std::string>{"backup", "textures"}));
    EXPECT_EQ(ReadFileText(generation + "/backup/readme.txt"), "before");

    E2E::RunResult status = installation.Run({"status", Tag});
    EXPECT_EQ(Flags(status), "eIadLmf") << status.out;
    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_EQ(Flags(installation.Run({"status", Tag})), "eIadLmf");
    // The next edit is a generation of its own, without the leftovers.
    const std::string again = Edit();
    EXPECT_NE(fs::path(again).parent_path().string(), generation);
    EXPECT_EQ(ReadFileText(again + "/readme.txt"), "after");
}

// Folders made by hand beside the asset folder of the committed revision
// and of an open edit (a copy of the asset among them) hide nothing: a
// repair finds the asset, and so does an index rebuilt from the folders,
// which opens the edit again so that a commit stores it.
TEST_F(EditBesideAsset, ARepairAndARebuiltIndexFindTheAssetWhateverLiesBeside)
{
    std::vector<std::string> revisions = Revisions(installation);
    ASSERT_EQ(revisions.size(), 1u);
    WriteFileText(revisions[0] + "/backup/config.txt", Config);
    WriteFileText(revisions[0] + "/backup/readme.txt", "backup");
    WriteFileText(revisions[0] + "/textures/wood.psd", "layers");
    const std::string folder = Edit();
    ASSERT_FALSE(folder.empty());
    const std::string generation = fs::path(folder).parent_path().string();
    WriteFileText(folder + "/readme.txt", "after");
    WriteFileText(generation + "/backup/config.txt", Config);
    WriteFileText(generation + "/backup/readme.txt", "backup");

    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_NE(repair.out.find(revisions[0] + "/backup lies beside the asset folder"), std::string::npos) << repair.out;
    EXPECT_EQ(Flags(installation.Run({"status", Tag})), "EIadLmf");
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);

    KorvelTest::EmptyIndex(installation.PathOf("UserData/assets.tdx/index.sqlite"));
    E2E::RunResult status = installation.Run({"status", Tag});
    EXPECT_EQ(status.exitStatus, 0) << status.out;
    EXPECT_EQ(Flags(status), "EIadLmf") << status.out;
    E2E::RunResult commit = installation.Run({"commit", Tag});
    EXPECT_EQ(commit.exitStatus, 0) << commit.out;
    revisions = Revisions(installation);
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(ReadFileText(revisions[0] + "/" + fs::path(folder).filename().string() + "/readme.txt"), "after");
    EXPECT_EQ(ReadFileText(generation + "/backup/readme.txt"), "backup");
}

}  // namespace edit_beside_asset
