// A createcdp run killed while it writes its archive leaves nothing new in the output folder.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/lzss_test_support.h"
#include "support/staged_files.h"
#include "support/test_hooks_needed.h"

namespace {

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The run is held at its save (at a gate the test makes), its asset written
// into the new archive, and killed there as Ctrl-C or a killed terminal
// would end it, with no chance to clean up. The older archive under the name
// is untouched. Where the file system makes files of no name the folder
// holds what it held before; where it does not, the archive was written
// under a name of its own, which the killed run leaves, and nothing else.
TEST(ArchiveKilledExport, AKilledRunLeavesNothingInTheOutputFolder)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    installation.WriteFile("Incoming/7201/config.txt",
                           "kuid <kuid:424242:7201>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.3\n");
    installation.WriteFile("Incoming/7201/crate.im", LZSSTest::NoiseString(200000, 7));
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/7201")});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    for (KorvelTest::StagingWay way : KorvelTest::StagingWays) {
        SCOPED_TRACE(KorvelTest::StagingWayName(way));
        installation.Remove("out");
        installation.WriteFile("out/kept.cdp", "older");
        installation.WriteFile("out/other.txt", "");
        const std::vector<std::string> before = NamesIn(installation.PathOf("out"));
        KorvelTest::HoldGate gate(installation.PathOf("save-gate"));
        E2E::RunOptions held;
        held.environment = gate.Environment("archive.save");
        held.environment.push_back(KorvelTest::StagingWayVariable(way));
        std::future<E2E::RunResult> run = std::async(std::launch::async, [&] {
            return installation.Run({"createcdp", installation.PathOf("out/kept.cdp"), "<kuid:424242:7201>"}, held);
        });
        E2E::RunResult ended;
        ASSERT_TRUE(E2E::ArrivesAtGate(gate, run, ended))
            << "the run ended before its save: " << ended.out << ended.err;
        const std::vector<int> utilities = installation.ProcessesOf("bin/KorvelUtil");
        ASSERT_EQ(utilities.size(), 1u);
        EXPECT_TRUE(E2E::KillAndWaitForEnd(utilities[0]));
        EXPECT_EQ(run.get().signal, SIGKILL);

        const std::vector<std::string> after = NamesIn(installation.PathOf("out"));
        if (way == KorvelTest::StagingWay::Unnamed) {
            EXPECT_EQ(after, before);
        } else {
            const std::vector<std::string> left = KorvelTest::StagedFilesOf(installation.PathOf("out/kept.cdp"));
            ASSERT_EQ(left.size(), 1u);
            std::vector<std::string> expected = before;
            expected.push_back(std::filesystem::path(left[0]).filename().string());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(after, expected);
        }
        EXPECT_EQ(installation.ReadFile("out/kept.cdp"), "older");
    }
    installation.StopDaemons();
}
