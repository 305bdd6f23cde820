// The crash guard: guarded faults and exceptions end with status 156, unguarded ones keep their signal.
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/base/crash_guard.h"
#include "foundation/base/process_exit.h"
#include "support/crash_hook_stand_ins.h"
#include "support/test_hooks_needed.h"

namespace {

TEST(CrashGuardDeathTest, GuardedMemoryFaultExits156)
{
    // The case needs the test hooks this macro checks for, since the fault comes from
    // TriggerTestFault; without them it is skipped.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The block runs in a death-test child, and the guard scope is still alive when the fault
    // hits, so the handler ends the child with status 156.
    EXPECT_EXIT(
        {
            InstallFaultHandler();
            CrashGuardScope guard;
            TriggerTestFault();
        },
        testing::ExitedWithCode(156), "");
}

TEST(CrashGuardDeathTest, UnguardedMemoryFaultKeepsItsSignal)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // No guard scope is open, so the installed handler lets the fault end the child by its own
    // signal.
    EXPECT_EXIT(
        {
            InstallFaultHandler();
            TriggerTestFault();
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST(CrashGuardDeathTest, EscapingExceptionExits156)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The lambda declares an int result but only throws, so the exception escapes
    // RunUnderCrashGuard, which must end the process with 156.
    EXPECT_EXIT({ RunUnderCrashGuard([]() -> int { ThrowTestException(); }); }, testing::ExitedWithCode(156), "");
}

// Deep enough to overflow any stack; the bound only keeps the compiler from
// calling it infinite.
int Recurse(int depth)
{
    // Each frame takes a 4096-byte volatile block, so each call uses real stack and the compiler
    // cannot drop the array.
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (depth > 1000000000)
        return block[0];
    // Adding block[0] after the call keeps it from being a tail call, so every frame stays on the
    // stack until it overflows.
    return Recurse(depth + 1) + block[0];
}

TEST(CrashGuardDeathTest, GuardedStackOverflowExits156OnTheAlternateStack)
{
    EXPECT_EXIT(
        {
            InstallFaultHandler();
            CrashGuardScope guard;
            Recurse(0);
        },
        testing::ExitedWithCode(156), "");
}

TEST(CrashGuardDeathTest, GuardOnAnotherThreadWithItsOwnAlternateStack)
{
    EXPECT_EXIT(
        {
            InstallFaultHandler();
            std::thread worker([] {
                // The alternate stack is set per thread, so a fault on this worker needs its own
                // for the handler to run on.
                InstallThreadAltStack();
                CrashGuardScope guard;
                // A status of 156 rather than 0 shows that the worker's guard ended the process
                // before join returned and _exit(0) ran.
                std::raise(SIGFPE);
            });
            worker.join();
            _exit(0);
        },
        testing::ExitedWithCode(156), "");
}

TEST(CrashGuardDeathTest, BufferedOutputIsFlushedBeforeTheExit)
{
    // The expected "pending text" is matched against the child's stderr, so the exit must not lose
    // text still waiting in a stdio buffer.
    EXPECT_EXIT(
        {
            std::fputs("pending text", stderr);
            std::setvbuf(stdout, nullptr, _IOFBF, 1024);
            InstallFaultHandler();
            CrashGuardScope guard;
            std::raise(SIGBUS);
        },
        testing::ExitedWithCode(156), "pending text");
}

TEST(CrashGuard, ScopeRestoresThePreviousFlag)
{
    EXPECT_FALSE(IsThreadCrashGuarded());
    {
        // The guarded flag is per thread, and each scope saves the value it found.
        CrashGuardScope outer;
        EXPECT_TRUE(IsThreadCrashGuarded());
        {
            // The inner scope restores the true that it saw, so the outer guard stays in force
            // after it closes.
            CrashGuardScope inner;
        }
        EXPECT_TRUE(IsThreadCrashGuarded());
    }
    EXPECT_FALSE(IsThreadCrashGuarded());
    // A new thread starts unguarded whatever the creating thread's state.
    std::thread([] { EXPECT_FALSE(IsThreadCrashGuarded()); }).join();
}

TEST(CrashGuard, ResultPassesThrough)
{
    // The callable's result is returned unchanged, and the flag is cleared again afterwards.
    EXPECT_EQ(RunUnderCrashGuard([] { return 330; }), 330);
    EXPECT_FALSE(IsThreadCrashGuarded());
}

TEST(ProcessExitDeathTest, ExitCodeKeepsItsLowEightBits)
{
    // Only the low eight bits survive: -1 gives 255; -100 gives 256 - 100 = 156; 330 gives 330 -
    // 256 = 74.
    EXPECT_EXIT(EndProcessNow(-1), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(EndProcessNow(-100), testing::ExitedWithCode(156), "");
    EXPECT_EXIT(EndProcessNow(330), testing::ExitedWithCode(74), "");
}

}  // namespace
