// Which folders of the store are revisions, edit copies and staging folders: by their own names only.
#include "e2e/harness/e2e_harness.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace store_folder_names {

namespace fs = std::filesystem;

const char* const Live = "<kuid:12345:971>";
const char* const Edited = "<kuid:12345:972>";

std::string Config(const std::string& tag, const std::string& name)
{
    return "kuid " + tag + "\r\nkind \"scenery\"\r\nusername \"" + name + "\"\r\n";
}

void Install(const E2E::Installation& installation, const std::string& tag, const std::string& name)
{
    const std::string source = "src/" + name;
    installation.WriteFile(source + "/config.txt", Config(tag, name));
    installation.WriteFile(source + "/body.txt", name);
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf(source)});
    ASSERT_EQ(install.exitStatus, 0) << install.out;
}

// A user's copy "r01" of the live revision r1 (it names the asset too), and
// a folder "e01" beside the open edit copy e1: neither is a revision or an
// edit copy. A repair, and a rebuild of a lost index, keep serving r1 and
// e1, leave both copies where they are and say so; nothing the asset's row
// points at goes.
TEST(StoreFolderNames, CopiesNamedLikeRevisionsAreLeftBesideThem)
{
    for (const bool indexLost : {false, true}) {
        SCOPED_TRACE(indexLost ? "lost index" : "repair");
        E2E::Installation installation;
        Install(installation, Live, "Live");
        Install(installation, Edited, "Committed");
        const std::string liveKey = installation.PathOf("UserData/local/kuid_12345_971_0");
        fs::copy(liveKey + "/r1", liveKey + "/r01", fs::copy_options::recursive);
        KorvelTest::WriteFileText(liveKey + "/r01/kuid_12345_971_0/config.txt", Config(Live, "Backup"));
        E2E::RunResult edit = installation.Run({"edit", Edited});
        const std::string editFolder = E2E::PrintedAssetFolder(edit, Edited);
        ASSERT_FALSE(editFolder.empty()) << edit.out;
        KorvelTest::WriteFileText(editFolder + "/config.txt", Config(Edited, "Edited"));
        const std::string stray = installation.PathOf("UserData/editing/kuid_12345_972_0/e01");
        KorvelTest::WriteFileText(stray + "/old/config.txt", Config(Edited, "Stray"));

        if (indexLost) {
            ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
            for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
                if (entry.path().filename().string().starts_with("index.sqlite"))
                    fs::remove(entry.path());
            E2E::RunResult status = installation.Run({"status", Live});
            EXPECT_NE(status.out.find(" : Live\n"), std::string::npos) << status.out;
        }
        E2E::RunResult repair = installation.Run({"repairdatabase"});
        EXPECT_EQ(repair.exitStatus, 0) << repair.out;
        EXPECT_NE(repair.out.find(liveKey + "/r01 lies beside the asset's revision folders (r1, r2, ...) and is none "
                                            "of them; it was left where it is."),
                  std::string::npos)
            << repair.out;
        EXPECT_NE(repair.out.find(stray + " lies beside the asset's edit copy folders (e1, e2, ...) and is none of "
                                          "them; it was left where it is."),
                  std::string::npos)
            << repair.out;
        EXPECT_NE(repair.out.find("OK (0 Errors, 2 Warnings)\n"), std::string::npos) << repair.out;

        EXPECT_NE(installation.Run({"status", Live}).out.find(" : Live\n"), std::string::npos);
        EXPECT_EQ(KorvelTest::ReadFileText(liveKey + "/r01/kuid_12345_971_0/config.txt"), Config(Live, "Backup"));
        E2E::RunResult archive = installation.Run({"createcdp", installation.PathOf("live.cdp"), Live});
        EXPECT_EQ(archive.exitStatus, 0) << archive.out;
        EXPECT_TRUE(fs::exists(installation.PathOf("live.cdp")));

        E2E::RunResult commit = installation.Run({"commit", Edited});
        EXPECT_EQ(commit.exitStatus, 0) << commit.out;
        EXPECT_NE(installation.Run({"status", Edited}).out.find(" : Edited\n"), std::string::npos);
        EXPECT_TRUE(fs::exists(stray + "/old/config.txt"));
    }
}

// The names of the folders above the installation say nothing of what
// lies in the store: one below a folder named as a staging folder is
// repaired as any other.
TEST(StoreFolderNames, AnInstallationBelowAFolderNamedAsStagingRepairsAsAnyOther)
{
    KorvelTest::TempFolder outer{".staging-x", KorvelTest::SystemTempParent()};
    ASSERT_FALSE(outer.Root().empty());
    E2E::Installation installation(outer.Root());
    Install(installation, Live, "Live");
    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_NE(repair.out.find("OK (0 Errors, 0 Warnings)\n"), std::string::npos) << repair.out;
    E2E::RunResult status = installation.Run({"status", Live});
    EXPECT_NE(status.out.find(" : eIadLmf : "), std::string::npos) << status.out;
}

}  // namespace store_folder_names
