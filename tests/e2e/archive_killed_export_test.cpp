// A createcdp run killed while it writes its archive leaves nothing new in the output folder.
#include "e2e/harness/e2e_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/lzss_test_support.h"

#ifdef KORVEL_TEST_HOOKS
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

// The run is held at its save (by a pipe the test opens), its asset written
// into the new archive, and killed there as Ctrl-C or a killed terminal
// would end it, with no chance to clean up: the folder holds what it held
// before, the older archive under the name untouched.
TEST(ArchiveKilledExport, AKilledRunLeavesNothingInTheOutputFolder)
{
    E2E::Installation installation;
    installation.WriteFile("Incoming/7201/config.txt",
                           "kuid <kuid:424242:7201>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.3\n");
    installation.WriteFile("Incoming/7201/crate.im", LZSSTest::NoiseString(200000, 7));
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("Incoming/7201")});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    installation.WriteFile("out/kept.cdp", "older");
    installation.WriteFile("out/other.txt", "");
    const std::vector<std::string> before = NamesIn(installation.PathOf("out"));
    const std::string gate = installation.PathOf("save-gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

    E2E::RunOptions held;
    held.environment = {"KORVEL_TEST_ARCHIVE_SAVE_GATE=" + gate};
    std::future<E2E::RunResult> run = std::async(std::launch::async, [&] {
        return installation.Run({"createcdp", installation.PathOf("out/kept.cdp"), "<kuid:424242:7201>"}, held);
    });
    int holding = -1;
    while (holding < 0) {
        holding = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (holding < 0 && run.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            E2E::RunResult ended = run.get();
            FAIL() << "the run ended before its save: " << ended.out << ended.err;
        }
    }
    const std::vector<int> utilities = installation.ProcessesOf("bin/KorvelUtil");
    ASSERT_EQ(utilities.size(), 1u);
    EXPECT_TRUE(E2E::KillAndWaitForEnd(utilities[0]));
    close(holding);
    EXPECT_EQ(run.get().signal, SIGKILL);

    EXPECT_EQ(NamesIn(installation.PathOf("out")), before);
    EXPECT_EQ(installation.ReadFile("out/kept.cdp"), "older");
    installation.StopDaemons();
}
#endif
