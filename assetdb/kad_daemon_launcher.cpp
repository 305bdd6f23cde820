// LaunchDaemon: GetDaemonExecutablePath through LaunchProcess; one launcher per process, and the one further launch after a closing owner.
#include "assetdb/kad_daemon_launcher.h"
#include "assetdb/kad_ipc_block.h"
#include "assetdb/kad_launch_trace.h"

#include "foundation/base/install_paths.h"
#include "foundation/base/os_helpers.h"
#include "assetdb/protocol/kad_protocol.h"
#include "zel/path.h"

#include <sys/wait.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The daemon this process started last, shared by every connection loop.
struct LaunchedDaemon {
    std::mutex lock;
    int pid = 0;
    // Set once it has ended (and was reaped), with its wait status.
    bool ended = false;
    // Set once a daemon answered a greeting after it was launched: it
    // started (or lost the database to the one that answered).
    bool answered = false;
    int status = 0;
    // Daemons launched before the last that had not ended then: reaped as
    // they end, so none stays a zombie for the rest of the command.
    std::vector<int> earlier;
    // The last daemon that ended before any daemon answered, and how.
    int endedUnanswered = 0;
    int endedUnansweredStatus = 0;

    // Under the lock. The daemon is our child until it ends; its status is
    // taken once and kept for whichever loop looks next.
    void LookForItsEnd()
    {
        std::erase_if(earlier, [](int child) {
            int waited = 0;
            const pid_t found = ::waitpid(child, &waited, WNOHANG);
            return found == child || (found < 0 && errno == ECHILD);
        });
        if (pid <= 0 || ended)
            return;
        int waited = 0;
        const pid_t found = ::waitpid(pid, &waited, WNOHANG);
        // Not our child (any more): nothing tells whether it lives, and a
        // daemon taken for alive for ever would never be launched again.
        if (found < 0 && errno == ECHILD)
            waited = 0;
        else if (found != pid)
            return;
        ended = true;
        status = waited;
        if (!answered && found == pid) {
            endedUnanswered = pid;
            endedUnansweredStatus = waited;
        }
        KADTraceLaunchStep("daemon %d ended with %s %d", pid, WIFEXITED(status) ? "status" : "signal",
                           WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }

    // Under the lock: alive, and not yet the owner that publishes its port.
    bool StillStarting()
    {
        LookForItsEnd();
        if (pid <= 0 || ended || answered)
            return false;
        const KADBlockDaemon found = IPCReadDaemon(GetAssetDatabasePath().c_str());
        return !found.opened || found.owner != pid || found.port == 0;
    }

    void Start(bool again)
    {
        LookForItsEnd();
        if (pid > 0 && !ended)
            earlier.push_back(pid);
        pid = LaunchDaemon();
        ended = false;
        answered = false;
        endedUnanswered = 0;
        status = 0;
        if (again)
            KADTraceLaunchStep("launched daemon %d again", pid);
        else
            KADTraceLaunchStep("launched daemon %d", pid);
    }
};

LaunchedDaemon& Launched()
{
    static LaunchedDaemon launched;
    return launched;
}

}  // namespace

int LaunchDaemon()
{
    Zel::File::Path program = GetDaemonExecutablePath();
    Zel::File::Path folder = program;
    folder.DelName();
    return LaunchProcess(program.c_str(), "", folder.c_str(), LaunchHidden);
}

void KADDaemonLaunches::Launch()
{
    LaunchedDaemon& launched = Launched();
    std::lock_guard<std::mutex> hold(launched.lock);
    if (launched.StillStarting()) {
        KADTraceLaunchStep("daemon %d is still starting: none launched", launched.pid);
        return;
    }
    launched.Start(false);
}

void KADDaemonLaunches::NoteDaemonAnswered()
{
    LaunchedDaemon& launched = Launched();
    std::lock_guard<std::mutex> hold(launched.lock);
    launched.answered = true;
    launched.endedUnanswered = 0;
}

std::string KADDaemonLaunches::LaunchedEndedUnanswered()
{
    LaunchedDaemon& launched = Launched();
    std::lock_guard<std::mutex> hold(launched.lock);
    launched.LookForItsEnd();
    if (launched.endedUnanswered <= 0)
        return {};
    const int status = launched.endedUnansweredStatus;
    std::string how;
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        how = "was ended by signal " + std::to_string(WTERMSIG(status)) +
              (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    } else {
        how = "ended with exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "The asset database daemon this command started (process " + std::to_string(launched.endedUnanswered) +
           ") " + how + " before it answered; " + GetAssetDatabasePath().c_str() + "/kaddaemon.log tells more.";
}

void KADDaemonLaunches::LaunchAgainIfOwnerWasClosing()
{
    LaunchedDaemon& launched = Launched();
    std::lock_guard<std::mutex> hold(launched.lock);
    if (launchedAgain)
        return;
    launched.LookForItsEnd();
    // One that lives on is left alone; one whose end a loop has acted on
    // is not acted on again.
    if (launched.pid <= 0 || !launched.ended)
        return;
    const int status = launched.status;
    launched.pid = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != KADProtocol::ExitOwnerStillClosing)
        return;
    launchedAgain = true;
    launched.Start(true);
}
