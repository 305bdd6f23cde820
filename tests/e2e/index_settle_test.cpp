// A daemon that serves before its index is settled: a setting asked for then waits for the index, so no command falls back to the default language.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"
#include "support/discovery_block.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/kad_test_client.h"
#include "support/kad_wire_bytes.h"
#include "support/test_hooks_needed.h"

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "zel/ascii.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace index_settle {

std::string DatabasePathOf(const E2E::Installation& installation)
{
    return Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx";
}

int PublishedPort(const E2E::Installation& installation)
{
    KADTestBlockBytes block;
    if (!ReadDiscoveryBlock(DatabasePathOf(installation), block))
        return 0;
    return block.View().Port();
}

// The value of a setting, asked on a link of its own; "<failed>" without a reply.
std::string AskSetting(const E2E::Installation& installation, int port, const std::string& section,
                       const std::string& key)
{
    KADTestClient client;
    if (!client.Connect(port) || !client.Handshake(DatabasePathOf(installation)))
        return "<failed>";
    return client.GetSetting(section, key);
}

// A normal start publishes its port a moment before its index is settled.
// A setting asked for in that moment is not answered as absent (which made
// the command that asked fall back to the default language): it waits.
TEST(IndexSettle, ASettingAskedBeforeANormalStartSettlesItsIndexWaitsForIt)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    ASSERT_EQ(installation.Run({"setlanguage", "fr"}).exitStatus, 0);
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);

    KorvelTest::HoldGate gate(installation.PathOf("settle-gate"));
    E2E::RunOptions options;
    options.environment = gate.Environment("daemon.settle");
    std::future<E2E::RunResult> version =
        std::async(std::launch::async, [&installation, options] { return installation.Run({"version"}, options); });
    E2E::RunResult ended;
    ASSERT_TRUE(E2E::ArrivesAtGate(gate, version, ended)) << "not held: " << ended.out << ended.err;
    const int port = PublishedPort(installation);
    ASSERT_NE(port, 0);

    std::future<std::string> language = std::async(
        std::launch::async, [&installation, port] { return AskSetting(installation, port, "internet", "language"); });
    const std::string log = "UserData/assets.tdx/kaddaemon.log";
    EXPECT_TRUE(KorvelTest::Eventually(
        [&] {
            return installation.ReadFile(log).find("request 102 waits for the index") != std::string::npos ||
                   language.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(60)));
    gate.Open();
    EXPECT_EQ(language.get(), "fr");
    EXPECT_EQ(version.get().exitStatus, 0);
}

}  // namespace index_settle
