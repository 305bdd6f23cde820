// Four shells of one user run commands while their daemons are killed: one daemon owns the database at any time.
#include "e2e/harness/e2e_harness.h"

#include "support/temp_folder.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The daemons that logged that they serve, in the order they did.
std::vector<int> ServingDaemons(const std::string& log)
{
    std::vector<int> pids;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t open = line.find(" [");
        if (open == std::string::npos || line.find("] serving ") == std::string::npos)
            continue;
        pids.push_back(std::stoi(line.substr(open + 2)));
    }
    return pids;
}

}  // namespace

// Two shells with XDG_RUNTIME_DIR and two without, each running commands in
// a loop, while each daemon that comes to serve is killed in turn (SIGKILL
// as a crash, SIGTERM as a user). At every look, among the daemons alive
// that said they serve and were not told to close, there is at most one;
// every command that fails says why, and once the kills end a command finds
// one daemon serving.
TEST(DaemonKillLoop, FourShellsWithKillsNeverLeaveTwoDaemonsOwningTheDatabase)
{
    constexpr int Shells = 4;
    constexpr int CommandsEach = 12;
    constexpr int Kills = 6;
    KorvelTest::TempFolder runtime("korvel-runtime");
    E2E::Installation installation;
    const std::string logPath = "UserData/assets.tdx/kaddaemon.log";

    std::atomic<int> running{Shells};
    std::mutex lock;
    std::vector<std::string> unexplained;
    std::vector<std::thread> shells;
    for (int shell = 0; shell < Shells; ++shell) {
        shells.emplace_back([&, shell] {
            E2E::RunOptions options;
            options.environment = {"XDG_RUNTIME_DIR=" + (shell % 2 == 0 ? runtime.Root() : std::string())};
            for (int command = 0; command < CommandsEach; ++command) {
                const E2E::RunResult result = installation.Run({"version"}, options);
                if (result.exitStatus == 0)
                    continue;
                // "- Init failed" must never stand alone.
                std::string err = result.err;
                const std::size_t initFailed = err.find("- Init failed\n");
                if (initFailed != std::string::npos)
                    err.erase(initFailed, 14);
                if (err.find("- ") == std::string::npos) {
                    std::lock_guard<std::mutex> hold(lock);
                    unexplained.push_back(result.out + result.err);
                }
            }
            running.fetch_sub(1);
        });
    }

    std::set<int> told;  // killed, or told to close
    std::vector<std::string> twoOwners;
    int kills = 0;
    while (running.load() > 0) {
        const std::vector<int> serving = ServingDaemons(installation.ReadFile(logPath));
        const std::vector<int> alive = installation.ProcessesOf("bin/kaddaemon.exe");
        std::vector<int> owners;
        for (int pid : serving)
            if (!told.contains(pid) && std::find(alive.begin(), alive.end(), pid) != alive.end() &&
                std::find(owners.begin(), owners.end(), pid) == owners.end())
                owners.push_back(pid);
        if (owners.size() > 1)
            twoOwners.push_back(std::to_string(owners[0]) + " and " + std::to_string(owners[1]));
        if (kills < Kills && !owners.empty()) {
            const int victim = owners.back();
            told.insert(victim);
            ::kill(victim, kills % 2 == 0 ? SIGKILL : SIGTERM);
            ++kills;
        }
        // A look every few milliseconds; nothing is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& shell : shells)
        shell.join();

    const std::string log = installation.ReadFile(logPath);
    EXPECT_TRUE(twoOwners.empty()) << "two daemons owned the database: " << twoOwners.front() << "\n" << log;
    for (const std::string& run : unexplained)
        ADD_FAILURE() << "a command failed without saying why:\n" << run;
    const E2E::RunResult after = installation.Run({"version"});
    EXPECT_EQ(after.exitStatus, 0) << after.out << after.err << log;
    EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe").size(), 1u) << log;
}
