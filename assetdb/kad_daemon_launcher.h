// Starting kaddaemon.exe from the installation's "bin" folder.
#pragma once

#include <string>

// Starts the daemon detached and hidden, with its own folder as working
// folder and empty parameters; the process id, 0 on failure.
int LaunchDaemon();

// The launches of one connection loop: the daemon is started once, and once
// more only when that one ended because the database was still owned by a
// daemon that was closing (told by its exit status: a daemon that ended for
// any other reason would end the same way again). The loops of one process
// (start-up, each request, each command's reconnect) share what they
// launched: none starts a daemon while one this process started is alive
// and does not yet own the database, as a second one would only find it
// starting, wait, and end, or take the database while the first still
// starts (a loaded machine starts a daemon slowly).
class KADDaemonLaunches {
public:
    // Before the second attempt.
    void Launch();
    // Before each later attempt.
    void LaunchAgainIfOwnerWasClosing();
    // A daemon answered a greeting: the one this process launched last is
    // no longer taken to be starting, even once it ends (killed, closed).
    static void NoteDaemonAnswered();
    // When the daemon this process launched last ended before any daemon
    // answered: one line that says so, with its exit status or signal;
    // empty otherwise.
    static std::string LaunchedEndedUnanswered();

private:
    bool launchedAgain = false;
};
