// createcdp on a disk without room for the received asset: the daemon's warnings about that asset still reach the log.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "support/lzss_test_support.h"
#include "support/scratch_tmpfs.h"

// The asset's config has a "}" that closes nothing, which the daemon warns
// about as it exports it; the asset is larger than what is received in
// memory, and the output folder is full, so receiving it fails. The run
// fails with the write failure, and the daemon's warning is kept too.
TEST(ArchiveSpoolWarning, TheDaemonsWarningIsKeptWhenTheAssetCannotBeReceived)
{
    E2E::Installation installation;
    KorvelTest::ScratchTmpfs disk;
    if (!disk.Mount(installation.PathOf("Exports"), 1 << 20))
        GTEST_SKIP() << disk.Reason() << "; a full disk needs mount privilege";
    installation.WriteFile("Incoming/Crate/config.txt",
                           "kuid <kuid:424242:3004>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.3\n}\n");
    installation.WriteFile("Incoming/Crate/crate.im", LZSSTest::NoiseString(3 << 20));
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/Crate")});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;

    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    E2E::RunResult run =
        installation.Run({"createcdp", installation.PathOf("Exports/crate.cdp"), "<kuid:424242:3004>"});
    EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
    EXPECT_NE(run.out.find("config.txt has a \"}\" on line 5 that closes nothing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Unable to write archive file"), std::string::npos) << run.out;
    installation.StopDaemons();
}
