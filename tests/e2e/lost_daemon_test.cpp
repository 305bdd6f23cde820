// A daemon that goes away while the utility runs: each batch line connects again, and a request lost with the daemon is an error.
#include "e2e/harness/e2e_harness.h"

#include "assetdb/protocol/kad_requests.h"
#include "assetdb/protocol/kad_wire.h"
#include "support/fake_daemon.h"
#include "support/hold_gate.h"
#include "support/kad_wire_bytes.h"
#include "support/test_hooks_needed.h"
#include "zel/ascii.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char StoppedAnswering[] = "The asset database daemon stopped answering.";
constexpr char Daemon[] = "bin/kaddaemon.exe";

std::string AssetTagOf(int content)
{
    return "<kuid:424242:" + std::to_string(content) + ">";
}

// "+ <tag> : " opens the line `status` prints for an asset the daemon knows.
bool HasStatusLine(const std::string& out, int content)
{
    return out.find("+ " + AssetTagOf(content) + " : ") != std::string::npos;
}

class LostDaemon : public ::testing::Test {
protected:
    // An asset folder below "Incoming/"; its absolute path.
    std::string WriteAsset(const std::string& folder, int content)
    {
        std::string relative = "Incoming/" + folder;
        installation.WriteFile(relative + "/config.txt", "kuid " + AssetTagOf(content) +
                                                             "\nkind \"scenery\"\nusername \"Lost " +
                                                             std::to_string(content) + "\"\nkorvel-build 3.5\n");
        installation.WriteFile(relative + "/mesh.im", "mesh bytes " + std::to_string(content));
        return installation.PathOf(relative);
    }

    // The batch argument ("@" and the file's absolute path).
    std::string WriteBatch(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        installation.WriteFile("batch.txt", text);
        return "@" + installation.PathOf("batch.txt");
    }

    int OnlyDaemon()
    {
        std::vector<int> daemons = installation.ProcessesOf(Daemon);
        return daemons.size() == 1 ? daemons[0] : -1;
    }

    E2E::Installation installation;
};

// The number of entries of a folder.
size_t EntryCount(const std::string& folder)
{
    std::error_code error;
    size_t count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// Waits until a folder holds at least `wanted` entries, woken by inotify;
// false when `stop` is set first.
bool WaitForEntries(const std::string& folder, size_t wanted, const std::atomic<bool>& stop)
{
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        if (watch >= 0)
            close(watch);
        return false;
    }
    bool reached = false;
    while (!(reached = EntryCount(folder) >= wanted) && !stop.load()) {
        pollfd ready{watch, POLLIN, 0};
        // The time limit only lets the loop see `stop`; entries wake it.
        if (poll(&ready, 1, 200) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {}
        }
    }
    close(watch);
    return reached;
}

}  // namespace

TEST_F(LostDaemon, LinesAfterCloseKADDaemonStartTheDaemonAgainAndReallyWork)
{
    std::string first = WriteAsset("First", 1);
    std::string second = WriteAsset("Second", 2);
    E2E::RunResult batch = installation.Run({WriteBatch({
        "installfrompath " + first,
        "closekaddaemon",
        "status " + AssetTagOf(1),
        "installfrompath " + second,
        "delete " + AssetTagOf(1),
        "status " + AssetTagOf(2),
    })});
    EXPECT_EQ(batch.exitStatus, 0) << batch.out << batch.err;
    EXPECT_TRUE(HasStatusLine(batch.out, 1)) << batch.out;
    EXPECT_TRUE(HasStatusLine(batch.out, 2)) << batch.out;
    EXPECT_EQ(batch.out.find("- "), std::string::npos) << batch.out;

    // What the lines after the close did is in the store.
    E2E::RunResult deleted = installation.Run({"status", AssetTagOf(1)});
    EXPECT_EQ(deleted.exitStatus, 255) << deleted.out;
    EXPECT_NE(deleted.out.find("Unknown AssetID."), std::string::npos) << deleted.out;
    E2E::RunResult installed = installation.Run({"status", AssetTagOf(2)});
    EXPECT_EQ(installed.exitStatus, 0) << installed.out;
    EXPECT_TRUE(HasStatusLine(installed.out, 2)) << installed.out;
}

TEST_F(LostDaemon, DaemonKilledBetweenBatchLinesIsStartedAgainForTheNextLine)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    std::string first = WriteAsset("First", 1);
    std::string second = WriteAsset("Second", 2);
    KorvelTest::HoldGate gate(installation.PathOf("gate"));
    E2E::RunResult batch;
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        batch = installation.Run({WriteBatch({
            "installfrompath " + first,
            "testgate " + gate.Path(),
            "status " + AssetTagOf(1),
            "installfrompath " + second,
            "delete " + AssetTagOf(1),
            "status " + AssetTagOf(2),
        })});
        finished.store(true);
    });
    bool arrived = gate.WaitForArrival([&] { return finished.load(); });
    int killed = OnlyDaemon();
    bool ended = arrived && killed > 0 && E2E::KillAndWaitForEnd(killed);
    gate.Open();
    runner.join();
    ASSERT_TRUE(arrived) << batch.out << batch.err;
    ASSERT_TRUE(ended);

    EXPECT_EQ(batch.exitStatus, 0) << batch.out << batch.err;
    EXPECT_TRUE(HasStatusLine(batch.out, 1)) << batch.out;
    EXPECT_TRUE(HasStatusLine(batch.out, 2)) << batch.out;
    EXPECT_EQ(batch.out.find("- "), std::string::npos) << batch.out;
    std::vector<int> now = installation.ProcessesOf(Daemon);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], killed);
    EXPECT_EQ(installation.Run({"status", AssetTagOf(1)}).exitStatus, 255);
    EXPECT_EQ(installation.Run({"status", AssetTagOf(2)}).exitStatus, 0);
}

TEST_F(LostDaemon, InstallFromPathWhoseDaemonIsKilledMidwayEndsWithAnErrorLine)
{
    constexpr int assetCount = 400;
    constexpr size_t killAfter = 20;
    for (int i = 0; i < assetCount; ++i)
        WriteAsset("Tree/Group" + std::to_string(i % 10) + "/Asset" + std::to_string(i), 1000 + i);
    // The daemon and its folders exist before the install starts.
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    std::string local = installation.PathOf("UserData/local");
    ASSERT_TRUE(fs::is_directory(local));

    std::atomic<bool> finished{false};
    E2E::RunResult install;
    std::thread runner([&] {
        install = installation.Run({"installfrompath", installation.PathOf("Incoming/Tree")});
        finished.store(true);
    });
    bool someIn = WaitForEntries(local, killAfter, finished);
    int killed = OnlyDaemon();
    bool ended = someIn && killed > 0 && E2E::KillAndWaitForEnd(killed);
    runner.join();
    ASSERT_TRUE(someIn) << "the install ended before " << killAfter << " assets were in: " << install.out;
    ASSERT_TRUE(ended);

    EXPECT_EQ(install.exitStatus, 255) << install.out << install.err;
    EXPECT_NE(install.out.find(std::string(" : ") + StoppedAnswering + "\n"), std::string::npos) << install.out;
    EXPECT_EQ(install.out.find("OK (0 Errors"), std::string::npos) << install.out;
    EXPECT_LT(EntryCount(local), static_cast<size_t>(assetCount));
}

TEST_F(LostDaemon, ARequestLostOnABatchLineFailsThatLineAndTheNextLineWorks)
{
    std::string tree = installation.PathOf("Incoming/Tree");
    for (int i = 0; i < 200; ++i)
        WriteAsset("Tree/Asset" + std::to_string(i), 1000 + i);
    std::string single = WriteAsset("Single", 7);
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    std::string local = installation.PathOf("UserData/local");

    std::atomic<bool> finished{false};
    E2E::RunResult batch;
    std::thread runner([&] {
        batch = installation.Run(
            {WriteBatch({"installfrompath " + tree, "installfrompath " + single, "status " + AssetTagOf(7)})});
        finished.store(true);
    });
    bool someIn = WaitForEntries(local, 5, finished);
    int killed = OnlyDaemon();
    bool ended = someIn && killed > 0 && E2E::KillAndWaitForEnd(killed);
    runner.join();
    ASSERT_TRUE(someIn) << batch.out;
    ASSERT_TRUE(ended);

    EXPECT_EQ(batch.exitStatus, 255) << batch.out << batch.err;
    size_t lost = batch.out.find(std::string(" : ") + StoppedAnswering + "\n");
    ASSERT_NE(lost, std::string::npos) << batch.out;
    // The first line's block ends with its error count; the later lines ran
    // against a daemon started again.
    EXPECT_NE(batch.out.find("OK (1 Errors", lost), std::string::npos) << batch.out;
    EXPECT_TRUE(HasStatusLine(batch.out, 7)) << batch.out;
}

namespace {

// Answers every request empty but the build list, whose reply it sends in
// two ways the real daemon cannot be made to on demand: half of it and then
// nothing (a daemon stopped mid-reply), or one byte at a time, slowly but
// never silent for long (a daemon pressed for time).
FakeDaemonScript ListBuildsReply(bool stallsHalfway, std::atomic<bool>& linkDropped)
{
    return [stallsHalfway, &linkDropped](FakeDaemonConnection& connection) {
        ServeRequests(connection, [&](int32_t code, int32_t id, const KADBytes&) {
            if (code != KADRequestNumber(KADRequestCode::ListBuilds)) {
                connection.Send(KADEncodeReply(id, nullptr, 0));
                return true;
            }
            KADBytes body;
            KorvelTest::AppendPStr(body, "3.3\n3.5");
            KADBytes reply = KADEncodeReply(id, body.data(), body.size());
            const size_t header = 12;
            if (stallsHalfway) {
                connection.Send(KADBytes(reply.begin(), reply.begin() + header + body.size() / 2));
                connection.WaitForClose();
                linkDropped.store(true);
                return false;
            }
            connection.Send(KADBytes(reply.begin(), reply.begin() + header));
            // About eight seconds in all, longer than the link's silence limit.
            for (size_t at = header; at < reply.size(); ++at) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                connection.Send(KADBytes(1, reply[at]));
            }
            return true;
        });
    };
}

}  // namespace

// A reply that stops coming halfway fails the command as lost once the
// link's silence limit has passed, and the link is dropped; one that keeps
// coming is read whole, however long it takes in all.
TEST(StalledReply, AReplyThatStopsHalfwayIsLostAndOneThatKeepsComingIsRead)
{
    for (bool stallsHalfway : {true, false}) {
        SCOPED_TRACE(stallsHalfway ? "stops halfway" : "keeps coming slowly");
        E2E::Installation installation;
        fs::create_directories(installation.PathOf("UserData/assets.tdx"));
        std::atomic<bool> linkDropped{false};
        FakeDaemon peer(Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx",
                        {ListBuildsReply(stallsHalfway, linkDropped)});
        E2E::RunOptions options;
        // Far beyond the silence limit: a client that waits for ever is cut off here.
        options.timeoutMs = 60000;
        const std::string builds = installation.PathOf("builds.txt");
        E2E::RunResult result = installation.Run({"listbuilds", builds}, options);
        EXPECT_FALSE(result.timedOut);
        if (stallsHalfway) {
            EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
            EXPECT_NE(result.out.find(std::string("- <NULL> : ") + StoppedAnswering + "\n"), std::string::npos)
                << result.out;
            EXPECT_TRUE(linkDropped.load());
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
            EXPECT_EQ(installation.ReadFile("builds.txt").rfind("3.3\n3.5", 0), 0u)
                << installation.ReadFile("builds.txt");
        }
    }
}

// A daemon that ends while createcdp asks whether the asset is installed, or
// while it exports it, leaves no entry and no line of its own: createcdp
// says that the daemon stopped answering, and nothing about an asset that
// is not local or an entry without a KUID that it was never sent.
TEST_F(LostDaemon, CreateCDPWhoseDaemonEndsDuringTheExportSaysOnlyThatTheDaemonStoppedAnswering)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    ASSERT_EQ(installation.Run({"installfrompath", WriteAsset("Single", 7)}).exitStatus, 0);
    for (const char* point : {"KAD_TEST_CRASH_AT=export.prepared", "KAD_TEST_CRASH_AT=info.asked"}) {
        SCOPED_TRACE(point);
        // The next command starts a daemon that ends at that point (the
        // last one ended at its own).
        if (int running = OnlyDaemon(); running > 0) {
            ASSERT_TRUE(E2E::KillAndWaitForEnd(running));
        }
        E2E::RunOptions crashing;
        crashing.environment = {point};
        const std::string archive = installation.PathOf("lost.cdp");
        E2E::RunResult create = installation.Run({"createcdp", archive, AssetTagOf(7)}, crashing);

        EXPECT_EQ(create.exitStatus, 255) << create.out << create.err;
        EXPECT_EQ(create.out, std::string("- <NULL> : ") + StoppedAnswering + "\nOK (1 Errors, 0 Warnings)\n");
        EXPECT_FALSE(fs::exists(archive));
    }
}
