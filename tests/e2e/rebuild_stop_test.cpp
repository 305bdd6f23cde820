// A daemon stopped or killed while commands wait for it (for the lost index it rebuilds, or for an install): it ends at once, and what waited says why it failed.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"
#include "e2e/harness/utility_process.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/test_hooks_needed.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "support/discovery_block.h"
#include "zel/ascii.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <set>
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

constexpr char Closed[] = "- <NULL> : The asset database daemon was closed while this command waited for it; "
                          "nothing of this request was done. The next command starts it again.\n";
constexpr char Rebuilt[] = "The asset index was missing; a new index was built from the asset folders (3 assets).";

// Stopped in order (a signal, closekaddaemon) while the rebuild is held:
// the daemon says at once that it is closing, a command that needs no
// index is answered meanwhile (and told of no rebuild), and once let go the
// daemon gives the rebuild up at its next folder and ends. The waiting
// status fails with the reason, and no daemon is started for it; the next
// command starts one, which builds the index whole and tells of it.
TEST(RebuildStop, AStopEndsTheRebuildAndTheWaitingCommandSaysTheDaemonWasClosed)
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
        EXPECT_EQ(version.out.find("asset index"), std::string::npos) << version.out;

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
        EXPECT_EQ(status.exitStatus, 255) << status.out << status.err << installation.ReadFile(log);
        EXPECT_NE(status.out.find(Closed), std::string::npos) << status.out;
        EXPECT_EQ(status.out.find("stopped answering"), std::string::npos) << status.out;
        EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty()) << installation.ReadFile(log);
        EXPECT_NE(installation.ReadFile(log).find("the new index was given up unfinished"), std::string::npos)
            << installation.ReadFile(log);

        E2E::RunResult again = installation.Run({"status", Tags[0]});
        EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
        EXPECT_NE(again.out.find(" : Asset " + Tags[0] + "\n"), std::string::npos) << again.out;
        EXPECT_NE(again.out.find(Rebuilt), std::string::npos) << again.out;
    }
}

std::string TreeTag(int content)
{
    return "<kuid:424242:" + std::to_string(content) + ">";
}

// Incoming/Tree: `count` asset folders a000, a001, ... in walk order.
void WriteTree(const E2E::Installation& installation, int count)
{
    for (int i = 0; i < count; ++i) {
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "a%03d", i);
        installation.WriteFile(std::string("Incoming/Tree/") + leaf + "/config.txt",
                               "kuid " + TreeTag(i) + "\nkind \"scenery\"\nusername \"Tree " + std::to_string(i) +
                                   "\"\n");
    }
}

// The tree's assets the store holds a folder of.
std::set<std::string> StoredTreeAssets(const E2E::Installation& installation, int count)
{
    std::set<std::string> tags;
    for (int i = 0; i < count; ++i)
        if (fs::exists(installation.PathOf("UserData/local/kuid_424242_" + std::to_string(i) + "_0")))
            tags.insert(TreeTag(i));
    return tags;
}

// The tree's assets named on "+ <tag> : " lines.
std::set<std::string> ReportedTreeAssets(const std::string& out)
{
    std::set<std::string> tags;
    static const std::regex line("\\+ (<kuid:424242:\\d+>) : ");
    for (auto match = std::sregex_iterator(out.begin(), out.end(), line); match != std::sregex_iterator(); ++match)
        tags.insert((*match)[1]);
    return tags;
}

// What installfrompath's closing count says: installed, sent and not done,
// not tried, of how many found.
struct NotFinishedLine {
    bool found = false;
    std::size_t installed = 0;
    std::size_t folders = 0;
    std::size_t notDone = 0;
    std::size_t untried = 0;
};

NotFinishedLine ReadNotFinishedLine(const std::string& out)
{
    static const std::regex line("- <NULL> : Not finished: (\\d+) assets? (?:was|were) installed; of the (\\d+) "
                                 "asset folders? found, (\\d+) (?:was|were) sent and not done, and (\\d+) "
                                 "(?:was|were) not tried\\.\n");
    std::smatch match;
    NotFinishedLine read;
    if (!std::regex_search(out, match, line))
        return read;
    read.found = true;
    read.installed = std::stoul(match[1]);
    read.folders = std::stoul(match[2]);
    read.notDone = std::stoul(match[3]);
    read.untried = std::stoul(match[4]);
    return read;
}

// The install of `count` tree folders that the daemon's closing ended: it
// ends with the closed line and its count, having installed at least
// `installedAtLeast`; no folder is claimed that the store does not hold, no
// daemon runs afterwards, and the next install puts them all in.
void ExpectClosedWithItsCount(const E2E::Installation& installation, E2E::UtilityProcess& install, int count,
                              std::size_t installedAtLeast)
{
    const std::string log = "UserData/assets.tdx/kaddaemon.log";
    int status = 0;
    // A bound on the wait, not a measure: the command ends as the daemon does.
    ASSERT_TRUE(install.WaitForEnd(status, 15000)) << install.Output();
    const std::string out = install.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status << "\n" << out;
    EXPECT_NE(out.find(Closed), std::string::npos) << out;
    EXPECT_EQ(out.find("stopped answering"), std::string::npos) << out;
    const NotFinishedLine line = ReadNotFinishedLine(out);
    ASSERT_TRUE(line.found) << out;
    EXPECT_EQ(line.folders, static_cast<std::size_t>(count)) << out;
    EXPECT_GE(line.installed, installedAtLeast) << out;
    EXPECT_GE(line.notDone, 1u) << out;
    EXPECT_EQ(line.installed + line.notDone + line.untried, static_cast<std::size_t>(count)) << out;
    // No folder is claimed that the store does not hold.
    EXPECT_EQ(line.installed, ReportedTreeAssets(out).size()) << out;
    EXPECT_EQ(StoredTreeAssets(installation, count), ReportedTreeAssets(out)) << out;
    EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty()) << installation.ReadFile(log);

    E2E::RunResult again = installation.Run({"installfrompath", installation.PathOf("Incoming/Tree")});
    EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
    EXPECT_EQ(ReportedTreeAssets(again.out).size(), static_cast<std::size_t>(count)) << again.out;
    EXPECT_EQ(StoredTreeAssets(installation, count).size(), static_cast<std::size_t>(count));
}

// closekaddaemon while an installfrompath of many folders waits for the
// lost index: every request the daemon read is told it was not taken, the
// ones queued behind the first too, and the rest by the link's closing
// note. The command ends within seconds with the reason and its count, the
// daemon is not started again, and the next installfrompath installs all.
TEST(RebuildStop, ClosingTheDaemonEndsAWaitingInstallOfManyFoldersWithItsCount)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    constexpr int Count = 100;
    E2E::Installation installation;
    ASSERT_NO_FATAL_FAILURE(InstallAndLoseIndex(installation));
    WriteTree(installation, Count);
    const std::string log = "UserData/assets.tdx/kaddaemon.log";
    KorvelTest::HoldGate gate(installation.PathOf("rebuild-gate"));
    // The command launches the daemon, which holds in its rebuild.
    E2E::UtilityProcess install(installation, installation.PathOf("install.txt"),
                                {"installfrompath", installation.PathOf("Incoming/Tree")},
                                gate.Environment("index.rebuild"));
    int status = 0;
    ASSERT_TRUE(gate.WaitForArrival([&] { return install.WaitForEnd(status, 20); })) << install.Output();
    ASSERT_TRUE(KorvelTest::Eventually(
        [&] { return installation.ReadFile(log).find("request 39 waits for the index") != std::string::npos; },
        std::chrono::seconds(60)))
        << installation.ReadFile(log);
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);

    E2E::RunResult closed = installation.Run({"closekaddaemon"});
    EXPECT_EQ(closed.exitStatus, 0) << closed.out << closed.err;
    gate.Open();
    ASSERT_TRUE(KorvelTest::Eventually([&] { return !Running(installation, daemons[0]); }, std::chrono::seconds(60)))
        << installation.ReadFile(log);
    ExpectClosedWithItsCount(installation, install, Count, 0);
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

// A SIGTERM to the daemon while an ordinary installfrompath of many
// folders waits for answers the daemon holds: what it took is installed and
// answered, nothing it took is said to be not done, and the rest of the
// command's requests fail as closed. The count agrees with the store.
TEST(RebuildStop, ClosingTheDaemonDuringAnInstallAnswersWhatItTookAndCountsTheRest)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // Enough folders that the command's requests, which run ahead of the
    // answers it has taken, are still going when the daemon starts to hold.
    constexpr int Count = 400;
    E2E::Installation installation;
    WriteTree(installation, Count);
    const std::string log = "UserData/assets.tdx/kaddaemon.log";
    const std::string daemonGatePath = installation.PathOf("daemon-gate");
    E2E::RunOptions daemonHolds;
    daemonHolds.environment = {"KAD_TEST_HOLD_AT=request.done", "KAD_TEST_HOLD_GATE=" + daemonGatePath};
    ASSERT_EQ(installation.Run({"version"}, daemonHolds).exitStatus, 0);
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);
    KorvelTest::HoldGate installGate(installation.PathOf("install-gate"));
    E2E::UtilityProcess install(installation, installation.PathOf("install.txt"),
                                {"installfrompath", installation.PathOf("Incoming/Tree")},
                                installGate.Environment("install.answered.5"));
    int status = 0;
    const auto ended = [&] { return install.WaitForEnd(status, 20); };
    ASSERT_TRUE(installGate.WaitForArrival(ended)) << install.Output();
    // The daemon holds the requests it has done, unanswered, from now on.
    KorvelTest::HoldGate daemonGate(daemonGatePath);
    installGate.Open();
    ASSERT_TRUE(daemonGate.WaitForArrival(ended)) << install.Output();
    ASSERT_EQ(kill(daemons[0], SIGTERM), 0);
    ASSERT_TRUE(KorvelTest::Eventually([&] { return SaysClosing(installation); }, std::chrono::seconds(60)))
        << installation.ReadFile(log);
    daemonGate.Open();
    ASSERT_TRUE(KorvelTest::Eventually([&] { return !Running(installation, daemons[0]); }, std::chrono::seconds(60)))
        << installation.ReadFile(log);
    ExpectClosedWithItsCount(installation, install, Count, 6);
}

}  // namespace rebuild_stop
