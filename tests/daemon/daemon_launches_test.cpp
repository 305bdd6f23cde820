// The launches of one process: a daemon it started that lives but does not serve yet is never launched beside.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assetdb/kad_daemon_launcher.h"
#include "daemon_test_support.h"
#include "foundation/base/install_paths.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/scoped_variable.h"
#include "support/test_hooks_needed.h"
#include "zel/path.h"

namespace {

size_t CountLines(const std::string& path, const std::string& needle)
{
    std::ifstream file(path);
    std::string line;
    size_t count = 0;
    while (std::getline(file, line))
        count += line.find(needle) != std::string::npos;
    return count;
}

// The daemon the trace says was launched first; 0 when none was.
pid_t LaunchedPid(const std::string& trace)
{
    std::ifstream file(trace);
    std::string line;
    const std::string said = "launched daemon ";
    while (std::getline(file, line)) {
        const std::size_t at = line.find(said);
        if (at != std::string::npos)
            return static_cast<pid_t>(std::atoi(line.c_str() + at + said.size()));
    }
    return 0;
}

}  // namespace

// Start-up and every request make their own launches: while the daemon one of
// them started still opens its index (here held before it publishes its
// port), another finds it starting and launches none; once it serves, it is
// the daemon every loop finds.
TEST(DaemonLaunches, NoDaemonIsLaunchedBesideOneThisProcessStartedThatDoesNotServeYet)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestInstallation installation;
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(installation.Root().c_str())));
    const std::string gate = installation.Root() + "/publish-gate";
    const std::string trace = installation.Root() + "/launches.txt";
    std::ofstream(gate).close();
    // Set while the test runs, so the daemons it launches inherit them.
    KorvelTest::ScopedVariable holdAt("KAD_TEST_HOLD_AT", "daemon.publish");
    KorvelTest::ScopedVariable holdGate("KAD_TEST_HOLD_GATE", gate.c_str());
    KorvelTest::ScopedVariable traced("KORVEL_TEST_LAUNCH_TRACE", trace.c_str());

    KADDaemonLaunches startUp;
    startUp.Launch();
    const pid_t daemon = LaunchedPid(trace);
    ASSERT_GT(daemon, 0) << KorvelTest::ReadFileText(trace);
    // Not one of the installation's own daemons: let go and ended here,
    // however the test ends.
    struct EndedAtLast {
        KADTestInstallation& installation;
        std::string gate;
        pid_t daemon;
        ~EndedAtLast()
        {
            unlink(gate.c_str());
            kill(daemon, SIGKILL);
            installation.WaitForExit(daemon);
        }
    } endedAtLast{installation, gate, daemon};
    ASSERT_TRUE(KorvelTest::Eventually([&] { return access((gate + ".reached").c_str(), F_OK) == 0; },
                                       std::chrono::seconds(60)))
        << KorvelTest::ReadFileText(trace);
    KADDaemonLaunches request;
    request.Launch();
    EXPECT_EQ(CountLines(trace, "launched daemon"), 1u) << KorvelTest::ReadFileText(trace);
    EXPECT_EQ(CountLines(trace, "is still starting: none launched"), 1u) << KorvelTest::ReadFileText(trace);

    unlink(gate.c_str());
    KADTestInstallation::BlockState block;
    KorvelTest::Eventually([&] { return installation.ReadBlock(block) && block.port != 0; }, std::chrono::seconds(60));
    EXPECT_EQ(block.owner, daemon);
    EXPECT_NE(block.port, 0) << KorvelTest::ReadFileText(installation.DatabasePath() + "/kaddaemon.log");
}
