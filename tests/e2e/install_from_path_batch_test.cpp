// installfrompath of a large tree: the daemon installs the folders in batches, the lines still come in walk order; Ctrl-C stops it in order.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/utility_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

#ifdef KORVEL_TEST_HOOKS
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

// Runs installfrompath of Incoming/Tree, holds it once `answered` folders
// are answered, sends Ctrl-C and lets it go on; it must end as interrupted.
// `out` gets what it printed.
void InterruptInstallOfTree(const E2E::Installation& installation, int answered, std::string& out)
{
    // The daemon runs before the walk starts, so the gate is not held up by its start.
    ASSERT_EQ(installation.Run({"version"}).exitStatus, 0);
    KorvelTest::HoldGate gate(installation.PathOf("install-gate"));
    E2E::UtilityProcess install(installation, installation.PathOf("install.txt"),
                                {"installfrompath", installation.PathOf("Incoming/Tree")},
                                gate.Environment("install.answered." + std::to_string(answered)));
    int status = 0;
    ASSERT_TRUE(gate.WaitForArrival([&] { return install.WaitForEnd(status, 20); })) << install.Output();
    ASSERT_EQ(kill(install.Pid(), SIGINT), 0);
    gate.Open();
    ASSERT_TRUE(install.WaitForEnd(status, 120000)) << install.Output();
    out = install.Output();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << "\n" << out;
}

// The test holds the command once its first answers are taken, sends
// Ctrl-C, and lets it go on: it stops sending, takes what was sent, prints
// every line so far and one that says how far it got, and ends as
// interrupted.
TEST(InstallFromPathInterrupt, CtrlCPrintsWhatWasInstalledAndStopsInOrder)
{
    E2E::Installation installation;
    constexpr int Count = 400;
    for (int i = 0; i < Count; ++i) {
        std::string folder = "Incoming/Tree/a" + Padded(i);
        installation.WriteFile(folder + "/config.txt", "kuid " + BatchTag(i) + "\nkind \"scenery\"\nusername \"Stop " +
                                                           std::to_string(i) + "\"\nkorvel-build 3.5\n");
        installation.WriteFile(folder + "/mesh.im", "mesh " + std::to_string(i));
    }
    std::string out;
    ASSERT_NO_FATAL_FAILURE(InterruptInstallOfTree(installation, 5, out));

    std::set<std::string> reported = ReportedInstalled(out);
    EXPECT_GE(reported.size(), 5u) << out;
    EXPECT_LT(reported.size(), std::size_t{Count}) << out;
    EXPECT_NE(out.find("- <NULL> : Interrupted: " + std::to_string(reported.size()) + " assets were installed; " +
                       std::to_string(Count - reported.size()) + " of the " + std::to_string(Count) +
                       " asset folders found were not tried."),
              std::string::npos)
        << out;
    // Every asset the store holds was reported, whole; none beyond.
    EXPECT_EQ(StoredAssets(installation, Count), reported);
    // The index agrees: the first folder of the walk is known, the first one
    // not tried is not.
    int untried = 0;
    while (untried < Count && reported.count(BatchTag(untried)) != 0)
        ++untried;
    EXPECT_EQ(installation.Run({"status", BatchTag(0)}).exitStatus, 0);
    EXPECT_EQ(installation.Run({"status", BatchTag(untried)}).exitStatus, 255);
}

// The closing line counts in words: one asset installed is "1 asset was
// installed". Only the first folder of the walk holds an asset the daemon
// takes; the rest have no kuid and are refused, so however far the walk
// gets before Ctrl-C stops it, one asset was installed.
TEST(InstallFromPathInterrupt, OneInstalledAssetIsSaidInTheSingular)
{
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
#endif

}  // namespace
