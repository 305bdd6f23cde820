// The launches of one process: a daemon it started that lives but does not serve yet is never launched beside.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "assetdb/kad_daemon_launcher.h"
#include "daemon_test_support.h"
#include "foundation/base/install_paths.h"
#include "zel/path.h"

namespace {

// Set while the test runs, so the daemons it launches inherit them.
class EnvironmentWhileHere {
public:
    EnvironmentWhileHere(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~EnvironmentWhileHere() { unsetenv(name_); }
    EnvironmentWhileHere(const EnvironmentWhileHere&) = delete;
    EnvironmentWhileHere& operator=(const EnvironmentWhileHere&) = delete;

private:
    const char* name_;
};

bool WaitForFile(const std::string& path)
{
    for (int waited = 0; waited < 60000; waited += 10) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

size_t CountLines(const std::string& path, const std::string& needle)
{
    std::ifstream file(path);
    std::string line;
    size_t count = 0;
    while (std::getline(file, line))
        count += line.find(needle) != std::string::npos;
    return count;
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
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
    KADTestInstallation installation;
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(installation.Root().c_str())));
    const std::string gate = installation.Root() + "/publish-gate";
    const std::string trace = installation.Root() + "/launches.txt";
    std::ofstream(gate).close();
    EnvironmentWhileHere holdAt("KAD_TEST_HOLD_AT", "daemon.publish");
    EnvironmentWhileHere holdGate("KAD_TEST_HOLD_GATE", gate);
    EnvironmentWhileHere traced("KORVEL_TEST_LAUNCH_TRACE", trace);

    KADDaemonLaunches startUp;
    startUp.Launch();
    const pid_t daemon = LaunchedPid(trace);
    ASSERT_GT(daemon, 0) << Contents(trace);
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
    ASSERT_TRUE(WaitForFile(gate + ".reached")) << Contents(trace);
    KADDaemonLaunches request;
    request.Launch();
    EXPECT_EQ(CountLines(trace, "launched daemon"), 1u) << Contents(trace);
    EXPECT_EQ(CountLines(trace, "is still starting: none launched"), 1u) << Contents(trace);

    unlink(gate.c_str());
    KADTestInstallation::BlockState block;
    for (int waited = 0; waited < 60000 && (!installation.ReadBlock(block) || block.port == 0); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(block.owner, daemon);
    EXPECT_NE(block.port, 0) << Contents(installation.DatabasePath() + "/kaddaemon.log");
}
