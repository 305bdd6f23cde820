// An archive export's fetch given up by a stopped command, on the utility's link to the real daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assetdb/archive_asset_export.h"
#include "assetdb/kad_asset_info.h"
#include "assetdb/kad_client.h"
#include "kuid/kuid.h"
#include "online_client_test_support.h"
#include "results/results_log.h"
#include "soup/archive_builder.h"
#include "zel/path.h"

namespace {

class ArchiveFetchLinkTest : public ConnectedClientTest {};

// A createcdp that stops gives up the fetch of the next asset from its own
// thread. When that fetch has ended just before (the order taken here on
// one thread, so every run meets it), the link holds nothing of the asset:
// giving it up must leave the link, the asset's entry and the next request
// as they are, where dropping it would make the next command connect again.
TEST_F(ArchiveFetchLinkTest, AFetchThatHasEndedIsNotGivenUp)
{
    const std::string folder = installation.Root() + "/scratch/crate";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/config.txt") << "kuid <kuid:424242:7101>\nkind \"scenery\"\nusername \"Crate\"\n";
    const KUID crate = KADClient::InstallFolder(Zel::File::Path(folder.c_str()), 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(crate, KUID(424242, 7101, 0));

    ArchiveBuilder builder((installation.Root() + "/scratch/out.cdp").c_str());
    KADArchiveFetch fetch(builder, crate, true);
    const uint64_t connections = KADClient::ConnectionCount();
    fetch.Fetch();
    ASSERT_TRUE(fetch.IsLocal());
    ASSERT_FALSE(fetch.WasLost());
    fetch.Abandon();

    EXPECT_TRUE(KADClient::IsConnected());
    ResultsLog log;
    EXPECT_TRUE(fetch.AddTo(builder, log, false).added);
    KADAssetInfo info;
    EXPECT_TRUE(KADClient::GetAssetInfo(crate, -1, info));
    EXPECT_EQ(KADClient::ConnectionCount(), connections);
    EXPECT_EQ(builder.Save(), Zel::PString());
}

}  // namespace
