// Console control: which signal is which event, the handler's decisions, and the sigwait thread.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <utility>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/base/console_control.h"
#include "foundation/base/crash_dump.h"
#include "support/thread_count.h"
#include "support/crash_hook_stand_ins.h"
#include "support/test_hooks_needed.h"

namespace {

TEST(ConsoleControlTest, SignalsMapToConsoleEvents)
{
    const struct {
        int signalNumber;
        int controlType;
    } cases[] = {
        {SIGINT, 0}, {SIGQUIT, 1}, {SIGHUP, 2}, {SIGTERM, 6}, {SIGUSR1, -1}, {SIGSEGV, -1},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ConsoleControlTypeOfSignal(test.signalNumber), test.controlType) << test.signalNumber;
}

class ConsoleCtrlHandlerTest : public testing::Test {
protected:
    void SetUp() override { ResetCrashHandlersForTest(); }
    void TearDown() override { ResetCrashHandlersForTest(); }
};

TEST_F(ConsoleCtrlHandlerTest, CtrlCAndBreakWhileTheHostRunsRequestCloseAndReturnAtOnce)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (int controlType : {ConsoleControlC, ConsoleControlBreak}) {
        ResetCrashHandlersForTest();
        InstallCrashHandlers(0);
        EXPECT_FALSE(ConsoleCloseRequested());
        EXPECT_TRUE(ConsoleCtrlHandler(controlType));
        EXPECT_TRUE(ConsoleCloseRequested());
        EXPECT_TRUE(CrashHandlersInstalled());
    }
}

TEST_F(ConsoleCtrlHandlerTest, CloseEventWaitsUntilTheHostHasEnded)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    InstallCrashHandlers(0);
    std::atomic<bool> returned{false};
    std::atomic<bool> answer{false};
    std::thread consoleThread([&] {
        answer = ConsoleCtrlHandler(ConsoleControlShutdown);
        returned = true;
    });
    while (!ConsoleCloseRequested())
        std::this_thread::yield();
    // The close request is set before the wait; only DisableCrashHandlers
    // (the mode flag) can let the handler return.
    EXPECT_FALSE(returned.load());
    DisableCrashHandlers();
    consoleThread.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(answer.load());
    EXPECT_EQ(GetCrashDumpMode(), 1);
}

TEST_F(ConsoleCtrlHandlerTest, EventAfterTheHostEndedGoesToTheDefaultHandling)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    InstallCrashHandlers(0);
    DisableCrashHandlers();
    EXPECT_FALSE(ConsoleCtrlHandler(ConsoleControlClose));
    EXPECT_FALSE(ConsoleCloseRequested());
    EXPECT_FALSE(CrashHandlersInstalled());
}

// Who sends the signal: the process (the kernel picks a thread that does
// not block it), or a thread made before the host's handling went on,
// raising it on itself so that the handler runs there.
enum class Sender { Process, EarlierThread };

// As main sets it up and the command host switches it on: the signal
// reaches the handler on the sigwait thread, whichever thread the kernel
// gave it to; after the host ended, the default action ends the process.
TEST(ConsoleControlDeathTest, SignalsWhileTheHostRunsRequestCloseThenEndTheProcessAfterIt)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (Sender sender : {Sender::Process, Sender::EarlierThread}) {
        EXPECT_EXIT(
            {
                CatchConsoleControlSignals();
                std::atomic<int> signalToSend{0};
                // Made before the handling goes on, so it does not block the signals.
                std::thread earlier([&] {
                    for (;;) {
                        int signalNumber = signalToSend.exchange(0);
                        if (signalNumber != 0)
                            raise(signalNumber);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                earlier.detach();
                auto send = [&](int signalNumber) {
                    if (sender == Sender::Process)
                        kill(getpid(), signalNumber);
                    else
                        signalToSend = signalNumber;
                };
                InstallCrashHandlers(0);
                if (!StartConsoleControlThread())
                    _exit(90);
                send(SIGINT);
                while (!ConsoleCloseRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                DisableCrashHandlers();
                send(SIGTERM);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(SIGTERM), "");
    }
}

// A command that never switches the host's handling on makes no thread for
// console signals, and each of them ends it with the default status, on
// whichever thread it lands.
TEST(ConsoleControlDeathTest, SignalOutsideTheHostEndsTheProcessAsUncaught)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (Sender sender : {Sender::Process, Sender::EarlierThread}) {
        for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
            EXPECT_EXIT(
                {
                    CatchConsoleControlSignals();
                    if (KorvelTest::ThreadCount() != 1)
                        _exit(91);
                    if (sender == Sender::Process)
                        kill(getpid(), signalNumber);
                    else
                        std::thread([signalNumber] { raise(signalNumber); }).join();
                    for (;;)
                        pause();
                },
                testing::KilledBySignal(signalNumber), "");
        }
    }
}

// A long command that stops in order takes the first Ctrl-C, or SIGTERM, as
// a request, on whichever thread it lands, and goes on; the second one ends
// it.
TEST(ConsoleControlDeathTest, CtrlCWhileACommandStopsInOrderIsARequestUntilTheSecond)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (Sender sender : {Sender::Process, Sender::EarlierThread}) {
        for (int signalNumber : {SIGINT, SIGTERM}) {
            EXPECT_EXIT(
                {
                    // SIGTERM is all a script has for its background job,
                    // which runs with SIGINT ignored.
                    if (signalNumber == SIGTERM)
                        std::signal(SIGINT, SIG_IGN);
                    CatchConsoleControlSignals();
                    SetInterruptStopsInOrder(true);
                    auto send = [sender](int signalNumber) {
                        if (sender == Sender::Process)
                            kill(getpid(), signalNumber);
                        else
                            std::thread([signalNumber] { raise(signalNumber); }).join();
                    };
                    send(signalNumber);
                    // Taken on another thread, the request may land a moment later.
                    while (!InterruptRequested())
                        std::this_thread::yield();
                    if (TerminationRequested() != (signalNumber == SIGTERM))
                        _exit(93);
                    std::fputs("went on after the first\n", stderr);
                    send(signalNumber);
                    for (;;)
                        pause();
                },
                testing::KilledBySignal(signalNumber), "went on after the first");
        }
    }
    // Other signals never wait; once the command is done, Ctrl-C ends at once again.
    for (auto [signalNumber, stillOn] : {std::pair{SIGHUP, true}, std::pair{SIGINT, false}}) {
        EXPECT_EXIT(
            {
                CatchConsoleControlSignals();
                SetInterruptStopsInOrder(true);
                SetInterruptStopsInOrder(stillOn);
                kill(getpid(), signalNumber);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(signalNumber), "");
    }
}

// A hang-up under nohup, and Ctrl-C for a script's background job (even
// while a command stops in order on it), stay ignored; SIGTERM still ends
// the process.
TEST(ConsoleControlDeathTest, SignalTheParentIgnoredStaysIgnored)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (int ignored : {SIGHUP, SIGINT}) {
        EXPECT_EXIT(
            {
                std::signal(ignored, SIG_IGN);
                CatchConsoleControlSignals();
                InstallCrashHandlers(0);
                DisableCrashHandlers();
                SetInterruptStopsInOrder(true);
                kill(getpid(), ignored);
                if (InterruptRequested())
                    _exit(92);
                kill(getpid(), SIGTERM);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(SIGTERM), "");
    }
}

}  // namespace
