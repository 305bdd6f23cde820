// Console control: SIGINT, SIGQUIT, SIGHUP and SIGTERM turned into console events on one sigwait thread.
#pragma once

// The console event numbers the handler logs and decides on.
enum ConsoleControlType : int {
    ConsoleControlC = 0,         // SIGINT
    ConsoleControlBreak = 1,     // SIGQUIT
    ConsoleControlClose = 2,     // SIGHUP
    ConsoleControlLogoff = 5,    // no signal maps here
    ConsoleControlShutdown = 6,  // SIGTERM
};

// The event of a signal; -1 for a signal that is not a console event.
int ConsoleControlTypeOfSignal(int signalNumber);

// Catches the four console signals with a small forwarding handler; main
// calls it first. Until the console thread runs, the handler puts the
// default action back and raises the signal again, so a plain command ends
// as if nothing had caught it; afterwards it passes the signal on to that
// thread. No thread is made here: most commands never need one. A signal
// the parent left ignored stays ignored.
void CatchConsoleControlSignals();

// Starts the thread that waits for the console signals for the rest of the
// run; InstallCrashHandlers calls it when the command host switches its
// handling on. The calling thread, and every thread it makes later, blocks
// the signals; threads made earlier forward them. Once only; true when
// running.
bool StartConsoleControlThread();

// While on, the first SIGINT or SIGTERM of a plain command (no console
// thread running) only sets the interrupt request, which a long command
// reads to stop after the work in hand and say what it did; a second one
// ends the process as usual. Off, either ends a plain command at once.
void SetInterruptStopsInOrder(bool on);
// True once a SIGINT or SIGTERM was taken as a request; it stays set for the run.
bool InterruptRequested();
// True when that request came by SIGTERM: the sender waits for the end, so
// the command waits for its work in hand only a moment.
bool TerminationRequested();
// Ends the process as the signal taken as the request would have uncaught
// (SIGINT: a shell sees status 130 and stops a script; SIGTERM: 143), after
// flushing stdout and stderr.
[[noreturn]] void EndAsInterrupted();

// The handler logic: logs "Console Window event handler called for
// CtrlType=%d"; after the host ended (mode flag set) it clears the
// handlers-installed flag and returns false, so the default action ends the
// process; otherwise it sets the close request, and for a close, log-off or
// shutdown waits in 1000 ms steps until the host has ended. True when the
// event was taken.
bool ConsoleCtrlHandler(int controlType);
