// A daemon stopped or killed while it rebuilds a lost index: it ends at once, and what waited for the index goes on or says why not.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/test_hooks_needed.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "support/discovery_block.h"
#include "zel/ascii.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace rebuild_stop {

namespace fs = std::filesystem;

const std::vector<std::string> Tags = {"<kuid:12345:95>", "<kuid:12345:96>", "<kuid:12345:97>"};

// Installs one asset per tag, stops the daemon and removes the index.
void InstallAndLoseIndex(const E2E::Installation& installation)
{
    for (const std::string& tag : Tags) {
        const std::string source = "src/" + tag.substr(tag.rfind(':') + 1, 2);
        installation.WriteFile(source + "/config.txt",
                               "kuid " + tag + "\r\nkind \"scenery\"\r\nusername \"Asset " + tag + "\"\r\n");
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf(source)}).exitStatus, 0) << tag;
    }
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
    for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
        if (entry.path().filename().string().starts_with("index.sqlite"))
            fs::remove(entry.path());
}

// Whether the ownership block says its daemon is closing.
bool SaysClosing(const E2E::Installation& installation)
{
    KADTestBlockBytes block;
    return ReadDiscoveryBlock(Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx", block) &&
           block.View().Closing() != 0;
}

bool Running(const E2E::Installation& installation, int pid)
{
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    return std::find(daemons.begin(), daemons.end(), pid) != daemons.end();
}

// `status` of the first asset, its daemon held in its rebuild of the lost
// index, past the command's own request that waits for that index.
struct HeldStatus {
    explicit HeldStatus(const E2E::Installation& installation) : gate(installation.PathOf("rebuild-gate")) {}
    ~HeldStatus()
    {
        gate.Open();
        if (status.valid())
            status.wait();
    }
    // Starts the command and returns once it stands there.
    void Hold(const E2E::Installation& installation)
    {
        E2E::RunOptions options;
        options.environment = gate.Environment("index.rebuild");
        status = std::async(std::launch::async, [&installation, options] {
            return installation.Run({"status", Tags[0]}, options);
        });
        E2E::RunResult ended;
        ASSERT_TRUE(E2E::ArrivesAtGate(gate, status, ended)) << "not held: " << ended.out << ended.err;
        const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
        ASSERT_EQ(daemons.size(), 1u);
        daemon = daemons[0];
        const std::string log = "UserData/assets.tdx/kaddaemon.log";
        ASSERT_TRUE(KorvelTest::Eventually(
            [&] { return installation.ReadFile(log).find("request 21 waits for the index") != std::string::npos; },
            std::chrono::seconds(60)))
            << installation.ReadFile(log);
    }

    KorvelTest::HoldGate gate;
    std::future<E2E::RunResult> status;
    int daemon = -1;
};

// Stopped in order (a signal, closekaddaemon) while the rebuild is held:
// the daemon says at once that it is closing, a command that needs no
// index is answered meanwhile, and once let go the daemon gives the rebuild
// up at its next folder and ends. The waiting status goes on with the next
// daemon, which builds the index whole and tells of it.
TEST(RebuildStop, AStopEndsTheRebuildAndTheWaitingCommandGoesOnWithTheNextDaemon)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const struct {
        const char* name;
        std::function<std::future<E2E::RunResult>(const E2E::Installation&, int)> stop;
    } stops[] = {
        {"signal",
         [](const E2E::Installation&, int daemon) {
             kill(daemon, SIGTERM);
             return std::future<E2E::RunResult>();
         }},
        {"closekaddaemon",
         [](const E2E::Installation& installation, int) {
             return std::async(std::launch::async, [&installation] { return installation.Run({"closekaddaemon"}); });
         }},
    };
    for (const auto& way : stops) {
        SCOPED_TRACE(way.name);
        E2E::Installation installation;
        ASSERT_NO_FATAL_FAILURE(InstallAndLoseIndex(installation));
        HeldStatus held(installation);
        ASSERT_NO_FATAL_FAILURE(held.Hold(installation));
        const std::string log = "UserData/assets.tdx/kaddaemon.log";

        E2E::RunResult version = installation.Run({"version"});
        EXPECT_EQ(version.exitStatus, 0) << version.out << version.err;

        std::future<E2E::RunResult> closer = way.stop(installation, held.daemon);
        ASSERT_TRUE(KorvelTest::Eventually([&] { return SaysClosing(installation); }, std::chrono::seconds(60)))
            << installation.ReadFile(log);
        held.gate.Open();
        EXPECT_TRUE(
            KorvelTest::Eventually([&] { return !Running(installation, held.daemon); }, std::chrono::seconds(60)))
            << installation.ReadFile(log);
        if (closer.valid()) {
            EXPECT_EQ(closer.get().exitStatus, 0);
        }

        E2E::RunResult status = held.status.get();
        EXPECT_EQ(status.exitStatus, 0) << status.out << status.err << installation.ReadFile(log);
        EXPECT_NE(status.out.find(" : Asset " + Tags[0] + "\n"), std::string::npos) << status.out;
        EXPECT_NE(status.out.find("The asset index was missing; a new index was built from the asset folders "
                                  "(3 assets)."),
                  std::string::npos)
            << status.out;
        EXPECT_NE(installation.ReadFile(log).find("the new index was given up unfinished"), std::string::npos)
            << installation.ReadFile(log);
    }
}

// A daemon killed while a command waits for its rebuild: the command says
// the daemon stopped answering, and fails.
TEST(RebuildStop, ACommandWhoseDaemonIsKilledDuringTheRebuildSaysItStoppedAnswering)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    ASSERT_NO_FATAL_FAILURE(InstallAndLoseIndex(installation));
    HeldStatus held(installation);
    ASSERT_NO_FATAL_FAILURE(held.Hold(installation));
    ASSERT_TRUE(E2E::KillAndWaitForEnd(held.daemon));
    E2E::RunResult status = held.status.get();
    EXPECT_EQ(status.exitStatus, 255) << status.out << status.err;
    EXPECT_NE((status.out + status.err).find("The asset database daemon stopped answering."), std::string::npos)
        << status.out << status.err;
}

}  // namespace rebuild_stop
