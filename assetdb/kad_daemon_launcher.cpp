// LaunchDaemon: GetDaemonExecutablePath through LaunchProcess; the one further launch after a closing owner.
#include "assetdb/kad_daemon_launcher.h"
#include "assetdb/kad_launch_trace.h"

#include "foundation/base/install_paths.h"
#include "foundation/base/os_helpers.h"
#include "assetdb/protocol/kad_protocol.h"
#include "zel/path.h"

#include <sys/wait.h>

int LaunchDaemon()
{
    Zel::File::Path program = GetDaemonExecutablePath();
    Zel::File::Path folder = program;
    folder.DelName();
    return LaunchProcess(program.c_str(), "", folder.c_str(), LaunchHidden);
}

void KADDaemonLaunches::Launch()
{
    pid = LaunchDaemon();
    KADTraceLaunchStep("launched daemon %d", pid);
}

void KADDaemonLaunches::LaunchAgainIfOwnerWasClosing()
{
    if (pid <= 0 || launchedAgain)
        return;
    // The daemon is our child until it ends; one that lives on is left alone.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return;
    KADTraceLaunchStep("daemon %d ended with %s %d", pid, WIFEXITED(status) ? "status" : "signal",
                       WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    pid = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != KADProtocol::ExitOwnerStillClosing)
        return;
    launchedAgain = true;
    pid = LaunchDaemon();
    KADTraceLaunchStep("launched daemon %d again", pid);
}
