// Files of the ownership block: in the database folder, one pair per database whatever the letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "assetdb/protocol/kad_ipc_names.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

TEST(KADIpcNames, TheFilesLieInTheDatabaseFolder)
{
    KADIpcNameSet names;
    ASSERT_TRUE(KADIpcNames("/tmp/no-such-root/UserData/assets.tdx", names));
    EXPECT_EQ(names.databaseFolder, "/tmp/no-such-root/userdata");
    EXPECT_EQ(names.blockPath, "/tmp/no-such-root/UserData/assets.tdx/kaddaemon.ipc");
    EXPECT_EQ(names.lockPath, "/tmp/no-such-root/UserData/assets.tdx/kaddaemon.lock");
}

TEST(KADIpcNames, BackslashesBecomeSlashes)
{
    KADIpcNameSet names;
    ASSERT_TRUE(KADIpcNames("C:\\Korvel\\UserData\\Assets.TDX", names));
    EXPECT_EQ(names.databaseFolder, "c:/korvel/userdata");
    EXPECT_EQ(names.lockPath, "C:/Korvel/UserData/Assets.TDX/kaddaemon.lock");
}

// The client lower-cases the installation root and keeps "UserData"; the
// daemon spells the path as the disk does. Both reach the same files.
TEST(KADIpcNames, LetterCaseReachesTheFilesOnDisk)
{
    KorvelTest::TempFolder scratch("kadnames");
    const std::string root = scratch / "KadRoot.AB12";
    std::filesystem::create_directories(root + "/UserData/assets.tdx");
    KADIpcNameSet client;
    KADIpcNameSet daemon;
    std::string lowered = root;
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(KADIpcNames(lowered + "/UserData/assets.tdx", client));
    ASSERT_TRUE(KADIpcNames(root + "/UserData/assets.tdx", daemon));
    EXPECT_EQ(client.blockPath, daemon.blockPath);
    EXPECT_EQ(client.lockPath, daemon.lockPath);
    EXPECT_EQ(daemon.lockPath, root + "/UserData/assets.tdx/kaddaemon.lock");
}

// Nothing of the environment moves them: every login, shell and tool of
// the user finds the same files.
TEST(KADIpcNames, TheRuntimeFolderVariableDoesNotMoveThem)
{
    KorvelTest::TempFolder own("korvel-runtime");
    KADIpcNameSet without;
    {
        KorvelTest::ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
        ASSERT_TRUE(KADIpcNames("/tmp/KadRoot/UserData/assets.tdx", without));
    }
    KorvelTest::ScopedVariable runtime("XDG_RUNTIME_DIR", own.Root().c_str());
    KADIpcNameSet with;
    ASSERT_TRUE(KADIpcNames("/tmp/KadRoot/UserData/assets.tdx", with));
    EXPECT_EQ(with.blockPath, without.blockPath);
    EXPECT_EQ(with.lockPath, without.lockPath);
}

TEST(KADIpcNames, RejectsPathsNotEndingInTheDatabaseFolder)
{
    const char* rejected[] = {"", "assets.tdx", "/tmp/UserData", "/tmp/UserData/assets.tdx/", "/tmp/assets.td"};
    for (const char* path : rejected) {
        KADIpcNameSet names;
        EXPECT_FALSE(KADIpcNames(path, names)) << path;
    }
}

TEST(KADIpcNames, DifferentDatabasesGetDifferentFiles)
{
    KADIpcNameSet first;
    KADIpcNameSet second;
    ASSERT_TRUE(KADIpcNames("/a/UserData/assets.tdx", first));
    ASSERT_TRUE(KADIpcNames("/b/UserData/assets.tdx", second));
    EXPECT_NE(first.blockPath, second.blockPath);
    EXPECT_NE(first.lockPath, second.lockPath);
}
