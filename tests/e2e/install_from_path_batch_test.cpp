// installfrompath of a large tree: the daemon installs the folders in batches, the lines still come in walk order; Ctrl-C stops it in order.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/utility_process.h"
#include "support/test_hooks_needed.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string BatchTag(int content)
{
    return "<kuid:424242:" + std::to_string(content) + ">";
}

std::string Padded(int number)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04d", number);
    return text;
}

// The "+ " and "- " lines of the output, as (prefix, text before " : ").
std::vector<std::string> ResultLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        if (line.rfind("+ ", 0) == 0 || line.rfind("- ", 0) == 0)
            lines.push_back(line.substr(0, line.find(" : ")));
        start = end + 1;
    }
    return lines;
}

TEST(InstallFromPathBatch, EveryFolderOfALargeTreeIsReportedInWalkOrder)
{
    E2E::Installation installation;
    constexpr int Count = 600;
    std::vector<std::string> expected;
    // Folders sort as the walk meets them: g<group>/a<number>, zero-padded.
    for (int group = 0; group < 6; ++group) {
        for (int i = group; i < Count; i += 6) {
            std::string folder = "Incoming/Tree/g" + std::to_string(group) + "/a" + Padded(i);
            if (i % 97 == 5) {
                // No kuid: refused with a line naming the folder.
                installation.WriteFile(folder + "/config.txt", "kind \"scenery\"\n");
                expected.push_back("- <NULL>");
                continue;
            }
            installation.WriteFile(folder + "/config.txt", "kuid " + BatchTag(i) +
                                                               "\nkind \"scenery\"\nusername \"Batch " +
                                                               std::to_string(i) + "\"\nkorvel-build 3.5\n");
            installation.WriteFile(folder + "/mesh.im", "mesh " + std::to_string(i));
            expected.push_back("+ " + BatchTag(i));
        }
    }
    // The same asset twice in one stretch of the walk: the later folder wins.
    installation.WriteFile("Incoming/Tree/g5/b/config.txt",
                           "kuid " + BatchTag(0) + "\nkind \"scenery\"\nusername \"Again\"\nkorvel-build 3.5\n");
    installation.WriteFile("Incoming/Tree/g5/b/mesh.im", "mesh again");
    expected.push_back("+ " + BatchTag(0));

    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/Tree")});
    EXPECT_EQ(install.exitStatus, 0) << install.err;
    EXPECT_EQ(ResultLines(install.out), expected);
    int refused = static_cast<int>(std::count(expected.begin(), expected.end(), std::string("- <NULL>")));
    EXPECT_NE(install.out.find("OK (" + std::to_string(refused) + " Errors, 0 Warnings)"), std::string::npos)
        << install.out;

    for (int i : {1, 299, 598}) {
        EXPECT_EQ(installation.Run({"status", BatchTag(i)}).exitStatus, 0) << i;
    }
    E2E::RunResult first = installation.Run({"printconfig", BatchTag(0)});
    EXPECT_NE(first.out.find("Again"), std::string::npos) << first.out;
}

namespace fs = std::filesystem;

// The assets named on "+ <tag> : ..." lines of the output.
std::set<std::string> ReportedInstalled(const std::string& out)
{
    std::set<std::string> tags;
    for (const std::string& line : ResultLines(out))
        if (line.rfind("+ ", 0) == 0)
            tags.insert(line.substr(2));
    return tags;
}

// The assets whose folders the store holds, each checked whole.
std::set<std::string> StoredAssets(const E2E::Installation& installation, int count)
{
    std::set<std::string> tags;
    for (int i = 0; i < count; ++i) {
        fs::path key = installation.PathOf("UserData/local/kuid_424242_" + std::to_string(i) + "_0");
        std::error_code ignored;
        if (!fs::exists(key, ignored))
            continue;
        tags.insert(BatchTag(i));
        int whole = 0;
        for (const auto& revision : fs::directory_iterator(key, ignored))
            for (const auto& leaf : fs::directory_iterator(revision.path(), ignored))
                whole += fs::exists(leaf.path() / "config.txt") && fs::exists(leaf.path() / "mesh.im");
        EXPECT_EQ(whole, 1) << key;
    }
    return tags;
}

// How long a command given SIGTERM may take to end: it promises a second,
// and this bounds the wait for it on a loaded machine (not a measure).
constexpr int SigtermEndBoundMs = 10000;

// Runs installfrompath of Incoming/Tree, holds it once `answered` folders
// are answered, sends the signal (Ctrl-C by default) and lets it go on; it
// must end as killed by that signal (within seconds after a SIGTERM). `out`
// gets what it printed.
void InterruptInstallOfTree(const E2E::Installation& installation, int answered, std::string& out,
                            int signalNumber = SIGINT)
{
    // The daemon runs before the walk starts, so the gate is not held up by its start.
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    KorvelTest::HoldGate gate(installation.PathOf("install-gate"));
    E2E::UtilityProcess install(installation, installation.PathOf("install.txt"),
                                {"installfrompath", installation.PathOf("Incoming/Tree")},
                                gate.Environment("install.answered." + std::to_string(answered)));
    int status = 0;
    ASSERT_TRUE(gate.WaitForArrival([&] { return install.WaitForEnd(status, 20); })) << install.Output();
    ASSERT_EQ(kill(install.Pid(), signalNumber), 0);
    gate.Open();
    ASSERT_TRUE(install.WaitForEnd(status, signalNumber == SIGTERM ? SigtermEndBoundMs : 120000)) << install.Output();
    out = install.Output();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status << "\n" << out;
}

// The closing line of a command stopped in order, read back: how many
// assets it says were installed, were not tried, and were sent and not
// answered in time (only after a SIGTERM, whose wait for answers is short).
struct InterruptedLine {
    bool found = false;
    std::size_t installed = 0;
    std::size_t untried = 0;
    std::size_t folders = 0;
    std::size_t unanswered = 0;
};

InterruptedLine ReadInterruptedLine(const std::string& out)
{
    static const std::regex line(
        "- <NULL> : Interrupted: (\\d+) assets? (?:was|were) installed; (\\d+) of the (\\d+) asset folders? found "
        "(?:was|were) not tried(?:, and (\\d+) (?:was|were) sent and not answered in time \\(the daemon may still "
        "install (?:it|them)\\))?\\.\n");
    std::smatch match;
    InterruptedLine read;
    if (!std::regex_search(out, match, line))
        return read;
    read.found = true;
    read.installed = std::stoul(match[1]);
    read.untried = std::stoul(match[2]);
    read.folders = std::stoul(match[3]);
    read.unanswered = match[4].matched ? std::stoul(match[4]) : 0;
    return read;
}

// The test holds the command once its first answers are taken, sends the
// signal, and lets it go on: it stops sending, takes what was sent, prints
// every line so far and one that says how far it got, and ends as killed by
// that signal. A SIGTERM (all a script has when it started the utility in
// the background, with SIGINT ignored) waits for answers still due only a
// moment: those it did not wait for are counted apart, and the daemon may
// still install them.
constexpr int TreeCount = 400;

// Incoming/Tree: TreeCount asset folders a0000, a0001, ... in walk order.
void WriteTree(const E2E::Installation& installation)
{
    for (int i = 0; i < TreeCount; ++i) {
        std::string folder = "Incoming/Tree/a" + Padded(i);
        installation.WriteFile(folder + "/config.txt", "kuid " + BatchTag(i) + "\nkind \"scenery\"\nusername \"Stop " +
                                                           std::to_string(i) + "\"\nkorvel-build 3.5\n");
        installation.WriteFile(folder + "/mesh.im", "mesh " + std::to_string(i));
    }
}

void ExpectInstallStoppedInOrderBy(int signalNumber)
{
    E2E::Installation installation;
    constexpr int Count = TreeCount;
    WriteTree(installation);
    std::string out;
    ASSERT_NO_FATAL_FAILURE(InterruptInstallOfTree(installation, 5, out, signalNumber));

    std::set<std::string> reported = ReportedInstalled(out);
    EXPECT_GE(reported.size(), 5u) << out;
    EXPECT_LT(reported.size(), std::size_t{Count}) << out;
    const InterruptedLine line = ReadInterruptedLine(out);
    ASSERT_TRUE(line.found) << out;
    EXPECT_EQ(line.installed, reported.size()) << out;
    EXPECT_EQ(line.folders, std::size_t{Count}) << out;
    EXPECT_EQ(line.untried + line.unanswered, Count - reported.size()) << out;
    // The index agrees: the first folder of the walk is known, the last one
    // (never sent) is not.
    EXPECT_EQ(installation.Run({"status", BatchTag(0)}).exitStatus, 0);
    EXPECT_EQ(installation.Run({"status", BatchTag(Count - 1)}).exitStatus, 255);
    if (signalNumber == SIGINT) {
        // Ctrl-C waits for every answer due: the line is exact.
        EXPECT_NE(out.find("- <NULL> : Interrupted: " + std::to_string(reported.size()) + " assets were installed; " +
                           std::to_string(Count - reported.size()) + " of the " + std::to_string(Count) +
                           " asset folders found were not tried."),
                  std::string::npos)
            << out;
    }
    // The daemon may still be installing a folder sent and not answered in
    // time: the store is looked at only when every folder sent was answered.
    if (line.unanswered != 0)
        return;
    // Every asset the store holds was reported, whole; none beyond, and the
    // first folder not reported is not known.
    EXPECT_EQ(StoredAssets(installation, Count), reported);
    int untried = 0;
    while (untried < Count && reported.count(BatchTag(untried)) != 0)
        ++untried;
    EXPECT_EQ(installation.Run({"status", BatchTag(untried)}).exitStatus, 255);
}

TEST(InstallFromPathInterrupt, CtrlCPrintsWhatWasInstalledAndStopsInOrder)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    ExpectInstallStoppedInOrderBy(SIGINT);
}

TEST(InstallFromPathInterrupt, SigtermPrintsWhatWasInstalledAndEndsAsTerminated)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    ExpectInstallStoppedInOrderBy(SIGTERM);
}

// A SIGTERM waits for the answers still due only a moment: here the daemon
// holds every request it has done, unanswered, from the command's first
// answers on, and the command still ends, killed by SIGTERM, its line
// counting the folders sent and not answered apart from those not tried.
TEST(InstallFromPathInterrupt, SigtermDoesNotWaitForAnswersTheDaemonHolds)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    WriteTree(installation);
    const std::string daemonGatePath = installation.PathOf("daemon-gate");
    E2E::RunOptions daemonHolds;
    daemonHolds.environment = {"KAD_TEST_HOLD_AT=request.done", "KAD_TEST_HOLD_GATE=" + daemonGatePath};
    ASSERT_EQ(installation.Run({"version"}, daemonHolds).exitStatus, 0);
    KorvelTest::HoldGate installGate(installation.PathOf("install-gate"));
    E2E::UtilityProcess install(installation, installation.PathOf("install.txt"),
                                {"installfrompath", installation.PathOf("Incoming/Tree")},
                                installGate.Environment("install.answered.5"));
    int status = 0;
    const auto ended = [&] { return install.WaitForEnd(status, 20); };
    ASSERT_TRUE(installGate.WaitForArrival(ended)) << install.Output();
    // The daemon holds the requests the command sends once it goes on.
    KorvelTest::HoldGate daemonGate(daemonGatePath);
    installGate.Open();
    ASSERT_TRUE(daemonGate.WaitForArrival(ended)) << install.Output();
    ASSERT_EQ(kill(install.Pid(), SIGTERM), 0);
    ASSERT_TRUE(install.WaitForEnd(status, SigtermEndBoundMs)) << install.Output();
    const std::string out = install.Output();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << out;
    const InterruptedLine line = ReadInterruptedLine(out);
    ASSERT_TRUE(line.found) << out;
    EXPECT_GE(line.unanswered, 1u) << out;
    const std::set<std::string> reported = ReportedInstalled(out);
    EXPECT_EQ(line.installed, reported.size()) << out;
    EXPECT_EQ(line.untried + line.unanswered, TreeCount - reported.size()) << out;
}

// The closing line counts in words: one asset installed is "1 asset was
// installed". Only the first folder of the walk holds an asset the daemon
// takes; the rest have no kuid and are refused, so however far the walk
// gets before Ctrl-C stops it, one asset was installed.
TEST(InstallFromPathInterrupt, OneInstalledAssetIsSaidInTheSingular)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    constexpr int Count = 400;
    installation.WriteFile("Incoming/Tree/a0000/config.txt",
                           "kuid " + BatchTag(0) + "\nkind \"scenery\"\nusername \"Kept\"\nkorvel-build 3.5\n");
    for (int i = 1; i < Count; ++i)
        installation.WriteFile("Incoming/Tree/a" + Padded(i) + "/config.txt", "kind \"scenery\"\n");
    std::string out;
    ASSERT_NO_FATAL_FAILURE(InterruptInstallOfTree(installation, 1, out));
    EXPECT_EQ(ReportedInstalled(out), std::set<std::string>{BatchTag(0)}) << out;
    EXPECT_NE(out.find("- <NULL> : Interrupted: 1 asset was installed; "), std::string::npos) << out;
    EXPECT_NE(out.find(" of the 400 asset folders found "), std::string::npos) << out;
}

}  // namespace
