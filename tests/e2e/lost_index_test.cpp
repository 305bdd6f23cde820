// An index file removed while the asset folders stay: the next start rebuilds it, and the newest work is what the asset serves.
#include "e2e/harness/e2e_harness.h"
#include "support/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lost_index {

namespace fs = std::filesystem;

const char* const Tag = "<kuid:12345:95>";

std::string Config(const std::string& name)
{
    return std::string("kuid ") + Tag + "\r\nkind \"scenery\"\r\nusername \"" + name + "\"\r\n";
}

std::string EditFolder(const E2E::Installation& installation)
{
    E2E::RunResult edit = installation.Run({"edit", Tag});
    EXPECT_EQ(edit.exitStatus, 0) << edit.out;
    return E2E::PrintedAssetFolder(edit, Tag);
}

// v1 installed, v2 committed over it; the index files are removed with the
// daemon stopped; v3 installed; a repair. The first command after the loss
// tells the user, the asset is still known, and v3 is served after the
// repair with nothing of it in the trash.
TEST(LostIndex, TheNewestInstallIsServedAfterTheRepair)
{
    E2E::Installation installation;
    installation.WriteFile("src/v1/config.txt", Config("V1"));
    installation.WriteFile("src/v1/body.txt", "v1");
    ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/v1")}).exitStatus, 0);
    const std::string edit = EditFolder(installation);
    ASSERT_FALSE(edit.empty());
    KorvelTest::WriteFileText(edit + "/config.txt", Config("V2"));
    KorvelTest::WriteFileText(edit + "/body.txt", "v2");
    ASSERT_EQ(installation.Run({"commit", Tag}).exitStatus, 0);
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);

    for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
        if (entry.path().filename().string().starts_with("index.sqlite"))
            fs::remove(entry.path());

    E2E::RunResult status = installation.Run({"status", Tag});
    EXPECT_EQ(status.exitStatus, 0) << status.out;
    EXPECT_NE(status.out.find("! <NULL> : The asset index was missing; a new index was built from the asset folders "
                              "(1 asset)."),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find(" : V2\n"), std::string::npos) << status.out;

    installation.WriteFile("src/v3/config.txt", Config("V3"));
    installation.WriteFile("src/v3/body.txt", "v3");
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("src/v3")});
    EXPECT_EQ(install.exitStatus, 0) << install.out;

    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_NE(repair.out.find("OK (0 Errors, 0 Warnings)\n"), std::string::npos) << repair.out;
    EXPECT_NE(installation.Run({"status", Tag}).out.find(" : V3\n"), std::string::npos);
    EXPECT_EQ(KorvelTest::ReadFileText(EditFolder(installation) + "/body.txt"), "v3");
}

}  // namespace lost_index
