// The sigwait thread that turns console signals into console events, the handler that reaches it, and the handler logic.
#include "foundation/base/console_control.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <semaphore>
#include <thread>
#include <unistd.h>

#include "foundation/base/console_output.h"
#include "foundation/base/crash_dump_state.h"
#include "foundation/base/crash_guard.h"

namespace {

struct SignalEvent {
    int signalNumber;
    int controlType;
};

constexpr SignalEvent consoleSignals[] = {
    {SIGINT, ConsoleControlC},
    {SIGQUIT, ConsoleControlBreak},
    {SIGHUP, ConsoleControlClose},
    {SIGTERM, ConsoleControlShutdown},
};

// The signals caught at start: those the parent did not leave ignored.
sigset_t caughtSignals;
std::atomic<bool> signalsCaught{false};
// The kernel id of the sigwait thread; 0 until it runs. The handler reads
// it, so it must stay lock-free.
std::atomic<int> waiterThreadId{0};
static_assert(std::atomic<int>::is_always_lock_free);
// A command that stops in order takes the first Ctrl-C or SIGTERM as a
// request; the handler reads and sets these, so they must stay lock-free too.
std::atomic<bool> interruptStopsInOrder{false};
// The signal taken as the request (SIGINT or SIGTERM); 0 while none was.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);

bool IsIgnoredAtStart(int signalNumber)
{
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Only async-signal-safe calls here. A thread that does not block the
// signals runs this for any of them the kernel hands it.
void ForwardOrEnd(int signalNumber)
{
    int savedError = errno;
    int waiter = waiterThreadId.load();
    if (waiter != 0) {
        // The waiter blocks the signal, so it stays pending there for sigwait.
        tgkill(getpid(), waiter, signalNumber);
        errno = savedError;
        return;
    }
    // A SIGTERM asks the same as a Ctrl-C: a script that started the
    // utility in the background (SIGINT ignored) has only that one. A second
    // signal finds the request taken and ends the process at once.
    int none = 0;
    if ((signalNumber == SIGINT || signalNumber == SIGTERM) && interruptStopsInOrder.load() &&
        interruptSignal.compare_exchange_strong(none, signalNumber)) {
        errno = savedError;
        return;
    }
    // Nobody handles console events yet: the signal does what it would have
    // done uncaught. It is blocked while this runs, so it is taken as soon
    // as the handler returns.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, nullptr);
    raise(signalNumber);
    errno = savedError;
}

// Flushing is not safe while another thread holds stdio's lock; skip it then.
void FlushIfUnlocked(FILE* stream)
{
    if (ftrylockfile(stream) != 0)
        return;
    std::fflush(stream);
    funlockfile(stream);
}

// Ends the process as the signal would have if nobody had caught it.
[[noreturn]] void EndWithDefaultAction(int signalNumber)
{
    FlushIfUnlocked(stdout);
    FlushIfUnlocked(stderr);
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    // A signal whose default is to be ignored cannot end us; end as a shell would report it.
    _exit(128 + signalNumber);
}

void WaitForConsoleSignals(std::binary_semaphore* running)
{
    InstallThreadAltStack();
    waiterThreadId.store(static_cast<int>(gettid()));
    running->release();
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&caughtSignals, &signalNumber) != 0)
            continue;
        int controlType = ConsoleControlTypeOfSignal(signalNumber);
        if (CrashHandlers().consoleHandlerAdded.load() && ConsoleCtrlHandler(controlType))
            continue;
        EndWithDefaultAction(signalNumber);
    }
}

}  // namespace

int ConsoleControlTypeOfSignal(int signalNumber)
{
    for (const SignalEvent& event : consoleSignals)
        if (event.signalNumber == signalNumber)
            return event.controlType;
    return -1;
}

void CatchConsoleControlSignals()
{
    sigemptyset(&caughtSignals);
    for (const SignalEvent& event : consoleSignals)
        if (!IsIgnoredAtStart(event.signalNumber))
            sigaddset(&caughtSignals, event.signalNumber);
    struct sigaction forward {};
    forward.sa_handler = ForwardOrEnd;
    // Restarted calls: a forwarded signal must not fail a read on the way.
    forward.sa_flags = SA_RESTART;
    forward.sa_mask = caughtSignals;
    for (const SignalEvent& event : consoleSignals)
        if (sigismember(&caughtSignals, event.signalNumber) == 1)
            sigaction(event.signalNumber, &forward, nullptr);
    signalsCaught.store(true);
}

bool StartConsoleControlThread()
{
    // Nothing caught, nothing to wait for: the signals keep their actions.
    if (!signalsCaught.load())
        return false;
    static std::once_flag once;
    static bool running = false;
    std::call_once(once, [] {
        // The new thread inherits the mask: sigwait takes only blocked signals.
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &caughtSignals, &before);
        // Outlives the call: the thread may still be inside release() when
        // the wait below returns.
        static std::binary_semaphore started{0};
        try {
            std::thread(WaitForConsoleSignals, &started).detach();
        } catch (...) {
            // Without the thread the handler keeps ending the process, and
            // the signals must reach it here again.
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            return;
        }
        // Until the thread's id is known the handler would still end the
        // process; the host's handling is on only once it can be reached.
        started.acquire();
        running = true;
    });
    return running;
}

void SetInterruptStopsInOrder(bool on)
{
    interruptStopsInOrder.store(on);
}

bool InterruptRequested()
{
    return interruptSignal.load() != 0;
}

bool TerminationRequested()
{
    return interruptSignal.load() == SIGTERM;
}

void EndAsInterrupted()
{
    const int signalNumber = interruptSignal.load();
    EndWithDefaultAction(signalNumber != 0 ? signalNumber : SIGINT);
}

bool ConsoleCtrlHandler(int controlType)
{
    ConsolePrintfW(u"Console Window event handler called for CtrlType=%d", controlType);
    CrashHandlerState& state = CrashHandlers();
    if (state.mode.load() != 0) {
        state.installed.store(false);
        return false;
    }
    state.closeRequested.store(true);
    if (controlType <= ConsoleControlBreak)
        return true;
    // A close, log-off or shutdown holds the process until the host has
    // stopped in order; the host's DisableCrashHandlers ends the wait.
    std::unique_lock<std::mutex> hold(state.waitLock);
    while (state.mode.load() == 0)
        state.modeChanged.wait_for(hold, std::chrono::milliseconds(1000));
    return true;
}
