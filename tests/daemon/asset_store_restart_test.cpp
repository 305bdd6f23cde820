// The asset-store tests' restart: the daemon that runs ends, and the next one serves the same store.
#include "asset_test_support.h"

namespace {

using AssetStoreRestartTest = AssetStoreTest;

// A restart meant for a daemon a crash point ended may meet one that lives
// on (the point was not reached): it must end that one too, not wait for it
// to idle out while the next daemon finds the database taken.
TEST_F(AssetStoreRestartTest, ARunningDaemonIsEndedAndTheNextServesTheSameStore)
{
    Start();
    const std::string folder = Scratch() + "/kept";
    WriteAssetFolder(folder, "kuid <kuid:1234:500>\nkind \"scenery\"\nusername \"Kept\"\n", {{"body.im", "kept"}});
    const KUID kept(1234, 500, 0);
    ASSERT_EQ(InstallFolder(folder), kept);
    const pid_t first = daemon;

    Restart();
    EXPECT_FALSE(installation.IsRunning(first));
    EXPECT_NE(daemon, first);
    EXPECT_TRUE(Info(kept).found);
}

}  // namespace
