// A damaged asset index met by real commands: the user is told once, and open edits and flags survive the rebuild.
#include "e2e/harness/e2e_harness.h"
#include "support/index_damage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const Asset = "<kuid:12345:77>";
const char* const Index = "UserData/assets.tdx/index.sqlite";

using Damage = KorvelTest::IndexDamage;

// Garble binds the overwrite helper's second argument, so it fits the one-argument apply signature
// that the Damages table holds beside EmptyIndex and ReplaceIndexByAnotherDatabase.
void Garble(const std::string& index)
{
    KorvelTest::OverwriteIndexStart(index, 4096);
}

const Damage Damages[] = {
    {"Garbled", Garble},
    {"Emptied", KorvelTest::EmptyIndex},
    {"ReplacedByAnotherProgramsDatabase", KorvelTest::ReplaceIndexByAnotherDatabase},
};

// The flag letters of the asset's status line ("+ <tag> : EIadLmf : ...").
std::string Flags(const std::string& out)
{
    const std::string prefix = std::string("+ ") + Asset + " : ";
    // A missing status line gives an empty string, so every comparison against a flag string fails
    // rather than reading past the output; for "+ <kuid:12345:77> : EIadLmf : ..." the seven
    // letters after the prefix are "EIadLmf".
    std::size_t at = out.find(prefix);
    return at == std::string::npos ? std::string() : out.substr(at + prefix.size(), 7);
}

// The folder `edit` prints ("+ <tag> : <folder>").
std::string EditFolder(const E2E::Installation& installation)
{
    E2E::RunResult edit = installation.Run({"edit", Asset});
    // EXPECT rather than ASSERT: a failed edit still returns whatever folder was printed, and the
    // caller checks it for emptiness.
    EXPECT_EQ(edit.exitStatus, 0) << edit.out;
    return E2E::PrintedAssetFolder(edit, Asset);
}

class DamagedIndex : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedIndex, TheNextCommandTellsAndAnOpenEditStillCommits)
{
    E2E::Installation installation;
    installation.WriteFile("src/loco/config.txt",
                           std::string("kuid ") + Asset + "\r\nkind \"scenery\"\r\nusername \"Loco\"\r\n");
    installation.WriteFile("src/loco/readme.txt", "before");
    ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/loco")}).exitStatus, 0);
    const std::string folder = EditFolder(installation);
    ASSERT_FALSE(folder.empty());
    // The change is written straight into the edit copy; only a commit that still knows of the
    // open edit can bring "after" into the asset.
    std::ofstream(folder + "/readme.txt", std::ios::binary | std::ios::trunc) << "after";
    ASSERT_EQ(Flags(installation.Run({"status", Asset}).out), "EIadLmf");
    // The daemon is closed before the damage so that the next command's daemon has to open the
    // damaged file afresh.
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);

    GetParam().apply(installation.PathOf(Index));
    // status hands the daemon no results log: the line comes all the same.
    E2E::RunResult status = installation.Run({"status", Asset});
    EXPECT_EQ(status.exitStatus, 0) << status.out;
    EXPECT_EQ(Flags(status.out), "EIadLmf") << status.out;
    EXPECT_NE(status.out.find("! <NULL> : The asset index was damaged and is kept as index.sqlite.damaged-"),
              std::string::npos)
        << status.out;
    // One asset is counted as one.
    EXPECT_NE(status.out.find("; a new index was built from the asset folders (1 asset). Keywords"), std::string::npos)
        << status.out;
    // The damage notice counts as a warning, not an error, so the first status still exits with 0.
    EXPECT_NE(status.out.find("OK (0 Errors, 1 Warnings)\n"), std::string::npos) << status.out;
    // A second status must not repeat the notice: the user is told only once.
    EXPECT_EQ(installation.Run({"status", Asset}).out.find("damaged"), std::string::npos);

    E2E::RunResult commit = installation.Run({"commit", Asset});
    EXPECT_EQ(commit.exitStatus, 0) << commit.out;
    // The leading flag turns lowercase once the edit has been committed after the rebuild.
    EXPECT_EQ(Flags(installation.Run({"status", Asset}).out), "eIadLmf");
    // A fresh edit copies the committed revision, so reading its readme shows what the commit
    // stored.
    std::ifstream committed(EditFolder(installation) + "/readme.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(committed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "after");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedIndex, ::testing::ValuesIn(Damages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
