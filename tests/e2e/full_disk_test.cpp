// A full disk under the user data: commands that need to write say so, and never print an id they did not get.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "soup/archive_builder.h"
#include "soup/archive_extract.h"
#include "soup/archive_reader.h"
#include "soup/cdp_asset_entry.h"
#include "soup/soup_handle.h"

#include "support/lzss_test_support.h"
#include "support/scratch_tmpfs.h"
#include "support/staged_files.h"
#include "support/test_hooks_needed.h"

namespace {

constexpr char FullDiskAsset[] = "<kuid:424242:3001>";

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A small file system of its own under the user data, so it can be
        // filled without filling the machine's disk; the index shares it, so
        // an install there leaves 100 MiB free.
        if (!disk.Mount(installation.PathOf("UserData"), 128 << 20))
            GTEST_SKIP() << disk.Reason() << "; a full disk needs mount privilege";
        // New ids are drawn for this user.
        installation.WriteFile("UserData/assets.tdx/kaddaemon.cfg",
                               "kuid-user-id                            424242\r\n");
        installation.WriteFile("Incoming/Lamp/config.txt", std::string("kuid ") + FullDiskAsset +
                                                               "\nkind \"scenery\"\nusername \"Full Lamp\"\n"
                                                               "korvel-build 3.5\n");
        installation.WriteFile("Incoming/Lamp/lamp.im", std::string(20000, 'm'));
        E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/Lamp")});
        ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    }

    void TearDown() override
    {
        // The daemon keeps its index open on the mounted file system.
        installation.StopDaemons();
        disk.Unmount();
    }

    E2E::Installation installation;
    KorvelTest::ScratchTmpfs disk;
};

}  // namespace

TEST_F(FullDisk, GenerateKUIDSaysTheDiskIsFullAndPrintsNoId)
{
    // With room the daemon hands out ids.
    E2E::RunResult fine = installation.Run({"generatekuid"});
    ASSERT_EQ(fine.exitStatus, 0) << fine.out;
    ASSERT_EQ(fine.out.rfind("<KUID2:424242:", 0), 0u) << fine.out;

    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    E2E::RunResult full = installation.Run({"generatekuid"});
    EXPECT_EQ(full.exitStatus, 255) << full.out << full.err;
    EXPECT_EQ(full.out.find("KUID2"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("- <NULL> : Unable to generate a new AssetID: the disk is full."), std::string::npos)
        << full.out;
    EXPECT_NE(full.out.find("OK (1 Errors"), std::string::npos) << full.out;
}

TEST_F(FullDisk, EditOfAnInstalledAssetSaysTheDiskIsFull)
{
    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    E2E::RunResult edit = installation.Run({"edit", FullDiskAsset});
    EXPECT_EQ(edit.exitStatus, 255) << edit.out << edit.err;
    EXPECT_EQ(edit.out.find("Unknown AssetID"), std::string::npos) << edit.out;
    EXPECT_NE(
        edit.out.find(std::string("- ") + FullDiskAsset + " : Unable to open the asset for editing: the disk is full."),
        std::string::npos)
        << edit.out;
    // The line names where the edit stopped (the copy, or the index that
    // records it) and the system's reason.
    EXPECT_NE(edit.out.find(installation.PathOf("UserData/")), std::string::npos) << edit.out;
    EXPECT_TRUE(edit.out.find("No space left on device") != std::string::npos ||
                edit.out.find(": database or disk is full.") != std::string::npos)
        << edit.out;

    // Once there is room again the same edit works.
    disk.Empty();
    E2E::RunResult again = installation.Run({"edit", FullDiskAsset});
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_EQ(again.out.rfind(std::string("+ ") + FullDiskAsset + " : ", 0), 0u) << again.out;
}

TEST_F(FullDisk, AVerdictTheIndexCannotKeepIsAnErrorLineOfValidate)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The asset's build is newer than the validator checks, so validate has
    // a verdict (faulty) to record.
    installation.StopDaemons();
    E2E::RunOptions judging;
    judging.environment = {"KAD_TEST_VALIDATOR_JUDGES=1"};
    ASSERT_EQ(installation.Run({"status", FullDiskAsset}, judging).exitStatus, 0);

    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    E2E::RunResult validated = installation.Run({"validate", FullDiskAsset});
    EXPECT_NE(validated.out.find("This asset was made for a newer version of the program and cannot be checked."),
              std::string::npos)
        << validated.out;
    // The faulty flag could not be written: validate says so instead of
    // leaving the old flags to pass for the verdict.
    EXPECT_NE(validated.out.find(std::string("- ") + FullDiskAsset + " : Unable to keep the validation result of "),
              std::string::npos)
        << validated.out;
}

// An archive saved over an older one on a disk that fills up leaves the older
// one as it was, and no part of the new one beside it.
TEST(FullDiskExport, AFailedSaveLeavesTheArchiveThatStoodThere)
{
    E2E::Installation installation;
    KorvelTest::ScratchTmpfs disk;
    if (!disk.Mount(installation.PathOf("Exports"), 1 << 20))
        GTEST_SKIP() << disk.Reason() << "; a full disk needs mount privilege";
    const std::string noise = LZSSTest::NoiseString(300000);
    installation.WriteFile("Incoming/Crate/config.txt",
                           "kuid <kuid:424242:3002>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.3\n");
    installation.WriteFile("Incoming/Crate/crate.im", noise);
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/Crate")});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    const std::string archive = installation.PathOf("Exports/crate.cdp");
    E2E::RunResult first = installation.Run({"createcdp", archive, "<kuid:424242:3002>"});
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    const std::string before = installation.ReadFile("Exports/crate.cdp");
    ASSERT_GT(before.size(), noise.size());

    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    E2E::RunResult second = installation.Run({"createcdp", archive, "<kuid:424242:3002>"});
    EXPECT_EQ(second.exitStatus, 255) << second.out << second.err;
    EXPECT_NE(second.out.find("Unable to write archive file"), std::string::npos) << second.out;
    EXPECT_EQ(installation.ReadFile("Exports/crate.cdp"), before);
    EXPECT_TRUE(KorvelTest::StagedFilesOf(archive).empty());
    installation.StopDaemons();
}

// The utility receives each exported entry beside the archive it writes: a
// temporary folder without room for the entry does not stop the export, and
// nothing of it is left there or beside the archive.
TEST(FullDiskExport, ATemporaryFolderWithoutRoomForAnEntryDoesNotStopTheExport)
{
    E2E::Installation installation;
    KorvelTest::ScratchTmpfs disk;
    if (!disk.Mount(installation.PathOf("Temporary"), 1 << 20))
        GTEST_SKIP() << disk.Reason() << "; a full disk needs mount privilege";
    const std::string noise = LZSSTest::NoiseString(3 << 20);
    installation.WriteFile("Incoming/Crate/config.txt",
                           "kuid <kuid:424242:3003>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.3\n");
    installation.WriteFile("Incoming/Crate/crate.im", noise);
    // The daemon starts here with the usual temporary folder of its own.
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/Crate")});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;

    E2E::RunOptions tiny;
    tiny.environment = {"TMPDIR=" + installation.PathOf("Temporary")};
    const std::string archive = installation.PathOf("crate.cdp");
    E2E::RunResult run = installation.Run({"createcdp", archive, "<kuid:424242:3003>"}, tiny);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("OK (0 Errors"), std::string::npos) << run.out;
    SoupHandle opened;
    ASSERT_STREQ(OpenArchive(opened, Zel::PString(), archive.c_str()).c_str(), "");
    ASSERT_EQ(CountArchiveAssets(opened), 1);
    const CDPAssetEntry entry = GetArchiveAsset(opened, 0);
    Zel::PString error;
    ExtractArchiveFiles(error, entry.GetFilesSoup(), Zel::PString(), installation.PathOf("Out").c_str(),
                        entry.GetCompression());
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_TRUE(installation.ReadFile("Out/crate.im") == noise);
    EXPECT_TRUE(KorvelTest::StagedFilesOf(archive).empty());
    EXPECT_TRUE(std::filesystem::is_empty(installation.PathOf("Temporary")));
    installation.StopDaemons();
}
