// How start-up finds and launches the daemon: eleven tries a second apart, one launch, one more only after a closing owner.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "assetdb/protocol/kad_protocol.h"
#include "support/discovery_block.h"
#include "support/fake_daemon.h"
#include "support/test_hooks_needed.h"
#include "zel/ascii.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace {

std::string DatabasePathOf(const E2E::Installation& installation)
{
    return Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx";
}

size_t CountLines(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Puts a script in the daemon's place that notes each launch and ends at once.
void ReplaceDaemonWithAStubThatExits(const E2E::Installation& installation)
{
    const std::string program = installation.PathOf("bin/kaddaemon.exe");
    installation.Remove("bin/kaddaemon.exe");
    installation.WriteFile("bin/kaddaemon.exe",
                           "#!/bin/sh\necho launched >> '" + installation.PathOf("launches.txt") + "'\nexit 0\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

enum class Peer { None, WrongGreeting, WrongCodeAlone };

// A peer in the daemon's place that greets every client with the wrong
// code: with the daemon's two values after it, or the four bytes alone,
// sent at once.
FakeDaemonScript WrongGreeting(Peer peer)
{
    return [peer](FakeDaemonConnection& connection) {
        int32_t flag = 0;
        std::string path;
        if (!connection.ReadHandshake(flag, path))
            return;
        if (peer == Peer::WrongCodeAlone)
            connection.SendInt32(KADProtocol::DaemonCode + 1);
        else
            connection.SendHandshakeReply(KADProtocol::DaemonCode + 1);
        connection.WaitForClose();
    };
}

// Start-up gives up after eleven tries and never launches a second daemon;
// with a peer that greets wrongly, every try is one connection to it, and
// the peer is not taken for a daemon that does not answer.
void ExpectOneLaunchAndElevenTries(Peer peer)
{
    E2E::Installation installation;
    ReplaceDaemonWithAStubThatExits(installation);
    // The peer publishes before the utility has made the user-data folders.
    std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
    std::unique_ptr<FakeDaemon> fake;
    if (peer != Peer::None)
        fake = std::make_unique<FakeDaemon>(DatabasePathOf(installation),
                                            std::vector<FakeDaemonScript>{WrongGreeting(peer)});

    E2E::RunResult result = installation.Run({"version"});
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    EXPECT_NE(result.err.find("- Init failed\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("is not answering"), std::string::npos) << result.err;
    EXPECT_EQ(CountLines(installation.ReadFile("launches.txt"), "launched"), 1u);
    if (fake) {
        EXPECT_EQ(fake->GetConnectionCount(), 11);
    }
}

}  // namespace

// Each case waits out the eleven tries, so each is a test of its own that
// runs beside the other.
TEST(DaemonLaunch, ADaemonThatNeverPublishesIsLaunchedOnceAndTriedElevenTimes)
{
    ExpectOneLaunchAndElevenTries(Peer::None);
}

TEST(DaemonLaunch, ADaemonThatGreetsWronglyIsLaunchedOnceAndTriedElevenTimes)
{
    ExpectOneLaunchAndElevenTries(Peer::WrongGreeting);
}

TEST(DaemonLaunch, APeerAnsweringTheGreetingWithAWrongCodeAloneIsTriedElevenTimes)
{
    ExpectOneLaunchAndElevenTries(Peer::WrongCodeAlone);
}

// A daemon launched while the one that owns the database is still closing
// waits for it a while and then ends with its own status; start-up then
// launches one more, which takes over once the old one has gone.
TEST(DaemonLaunch, ADaemonLaunchedWhileTheOwnerIsClosingIsLaunchedOnceMore)
{
    E2E::Installation installation;
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    std::vector<int> owners = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(owners.size(), 1u);

    // The owner says it is closing and stays a while, as one finishing a long request does.
    KADTestBlockBytes block;
    ASSERT_TRUE(ReadDiscoveryBlock(DatabasePathOf(installation), block));
    block.View().SetClosing(1);
    ASSERT_TRUE(WriteDiscoveryBlock(DatabasePathOf(installation), block));

    // The owner ends once a launched daemon has given up on it, however long
    // a busy machine takes to get there.
    const std::string logPath = installation.PathOf("UserData/assets.tdx/kaddaemon.log");
    std::thread ender([owner = owners[0], logPath] {
        for (int waited = 0; waited < 60000; waited += 100) {
            std::ifstream file(logPath, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            if (text.str().find("is still closing") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(owner, SIGTERM);
    });
    E2E::RunResult result = installation.Run({"version"});
    ender.join();
    const std::string log = installation.ReadFile("UserData/assets.tdx/kaddaemon.log");
    const std::string steps = installation.LaunchTrace();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err << steps << log;
    EXPECT_NE(result.out.find("Build 44088"), std::string::npos) << result.out;
    EXPECT_EQ(CountLines(log, "is still closing"), 1u) << steps << log;
}

// A stopped daemon still holds the database and its port: a new command
// says so within seconds instead of greeting it eleven times.
TEST(DaemonLaunch, ACommandFindingTheDaemonStoppedSaysItIsNotAnswering)
{
    E2E::Installation installation;
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_EQ(::kill(daemons[0], SIGSTOP), 0);
    E2E::RunOptions options;
    options.timeoutMs = 30000;
    E2E::RunResult result = installation.Run({"version"}, options);
    ::kill(daemons[0], SIGCONT);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    EXPECT_NE(
        result.err.find("- The asset database daemon (process " + std::to_string(daemons[0]) + ") is not answering.\n"),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("- Init failed\n"), std::string::npos) << result.err;
}

// A copy of the installation (hard links: the program must run from the
// copy itself) in a folder below its root: the root `length` bytes long,
// or just over it when its root is already longer.
std::string DeepCopy(const E2E::Installation& installation, std::size_t length)
{
    std::string deep = installation.Root();
    for (int level = 0; deep.size() < length; ++level) {
        // Never a last step of one byte, which no name can fill.
        const std::size_t left = length - deep.size();
        const std::size_t name = left > 240 ? 120 : left > 120 ? left / 2 : std::max<std::size_t>(left, 2) - 1;
        deep += "/" + std::string(name, static_cast<char>('a' + level));
    }
    std::filesystem::create_directories(deep);
    for (const char* part : {"bin", "data", "scripts", "libraries"}) {
        if (std::filesystem::exists(installation.PathOf(part)))
            std::filesystem::copy(installation.PathOf(part), deep + "/" + part,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::create_hard_links);
    }
    return deep;
}

const std::string IndexBelowRoot = "/UserData/assets.tdx/index.sqlite";

// The longest index path the database opens, and one byte more: the first
// is served, the second named at once; no length in between waits for a
// daemon that cannot open its index.
TEST(DaemonLaunch, TheIndexPathLimitIsWhereTheDatabaseStopsOpening)
{
    for (std::size_t index : {KADProtocol::MaxIndexPathBytes, KADProtocol::MaxIndexPathBytes + 1}) {
        SCOPED_TRACE(index);
        E2E::Installation installation;
        const std::string deep = DeepCopy(installation, index - IndexBelowRoot.size());
        ASSERT_EQ((deep + IndexBelowRoot).size(), index);
        E2E::RunOptions options;
        options.workingFolder = deep + "/bin";
        E2E::RunResult result = E2E::RunProcess(deep + "/bin/KorvelUtil", {"version"}, options);
        if (index == KADProtocol::MaxIndexPathBytes) {
            EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
            EXPECT_TRUE(std::filesystem::exists(deep + IndexBelowRoot));
        } else {
            EXPECT_EQ(result.exitStatus, 255);
            EXPECT_NE(result.err.find("- The installation folder is too deep for the asset database"),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(
                installation.ProcessesOf(deep.substr(installation.Root().size() + 1) + "/bin/kaddaemon.exe").empty());
        }
    }
}

// The daemon's index lies under the installation root, and the database opens
// no index path of 505 bytes or more: from a deeper copy of the installation
// start-up says so at once instead of launching a daemon that cannot start.
TEST(DaemonLaunch, AnInstallationTooDeepForTheIndexIsNamedAndNothingIsLaunched)
{
    E2E::Installation installation;
    const std::string deep = DeepCopy(installation, KADProtocol::MaxIndexPathBytes);
    E2E::RunOptions options;
    options.workingFolder = deep + "/bin";
    E2E::RunResult result = E2E::RunProcess(deep + "/bin/KorvelUtil", {"version"}, options);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.err.find("- The installation folder is too deep for the asset database: its index " + deep +
                              "/UserData/assets.tdx/index.sqlite"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("- Init failed\n"), std::string::npos) << result.err;
    // The programs run from the deep copy, so that is where a launched daemon would run from.
    EXPECT_TRUE(installation.ProcessesOf(deep.substr(installation.Root().size() + 1) + "/bin/kaddaemon.exe").empty());
    EXPECT_FALSE(std::filesystem::exists(deep + "/UserData/assets.tdx/index.sqlite"));
}

// The daemon a batch launched at start-up served and was killed between
// two lines; the next line's reconnect launches one again, once (here a
// stand-in that never publishes), however the process's launcher waits for
// a daemon of its own that is still starting: one that answered is not.
TEST(DaemonLaunch, ADaemonKilledAfterItServedIsLaunchedAgainOnceByTheNextLine)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    KorvelTest::HoldGate gate(installation.PathOf("gate"));
    installation.WriteFile("batch.txt", "setlanguage de\ntestgate " + gate.Path() + "\nsetlanguage fr\n");
    std::future<E2E::RunResult> run =
        std::async(std::launch::async, [&] { return installation.Run({"@" + installation.PathOf("batch.txt")}); });
    E2E::RunResult ended;
    ASSERT_TRUE(E2E::ArrivesAtGate(gate, run, ended)) << "the batch ended before its gate: " << ended.out << ended.err;
    // At the gate: the daemon goes, and a stand-in that never publishes
    // takes its place for every later launch.
    for (int daemon : installation.ProcessesOf("bin/kaddaemon.exe"))
        EXPECT_TRUE(E2E::KillAndWaitForEnd(daemon));
    const std::string launches = installation.PathOf("launches.txt");
    const std::string program = installation.PathOf("bin/kaddaemon.exe");
    installation.Remove("bin/kaddaemon.exe");
    installation.WriteFile("bin/kaddaemon.exe", "#!/bin/sh\necho $$ >> '" + launches + "'\nexec sleep 600\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    gate.Open();
    const E2E::RunResult result = run.get();
    const std::string launched = installation.ReadFile("launches.txt");
    for (std::istringstream pids(launched); !pids.eof();) {
        int pid = 0;
        if (pids >> pid)
            ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(CountLines(launched, "\n"), 1u) << installation.LaunchTrace() << result.out << result.err;
}

// The daemon a command launched is told to end (SIGTERM) before the
// command's request reached it: the command says that daemon ended and
// how, and where to read more, rather than "- Init failed" alone; knowing
// its exit status, the command has reaped it.
TEST(DaemonLaunch, ADaemonEndedBeforeItAnsweredIsNamedWithHowItEnded)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    KorvelTest::HoldGate gate(installation.PathOf("gate"));
    E2E::RunOptions options;
    options.environment = gate.Environment("daemon.publish");
    std::future<E2E::RunResult> run =
        std::async(std::launch::async, [&] { return installation.Run({"version"}, options); });
    E2E::RunResult ended;
    ASSERT_TRUE(E2E::ArrivesAtGate(gate, run, ended)) << "the command ended first: " << ended.out << ended.err;
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_EQ(::kill(daemons[0], SIGTERM), 0);
    // Let it go on only once it has taken the signal as a request to close.
    const std::string logPath = "UserData/assets.tdx/kaddaemon.log";
    for (int look = 0; look < 6000 && installation.ReadFile(logPath).find("signal 15: closing") == std::string::npos;
         ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gate.Open();
    const E2E::RunResult result = run.get();
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    const std::string expected = "- The asset database daemon this command started (process " +
                                 std::to_string(daemons[0]) + ") ended with exit status 0 before it answered; ";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err << installation.LaunchTrace();
    EXPECT_NE(result.err.find("/kaddaemon.log tells more."), std::string::npos) << result.err;
}
