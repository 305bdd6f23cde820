// Console signals end to end: a real host process with the real daemon ended in order by them, a plain command ended at once.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/utility_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/test_hooks_needed.h"

namespace {

using E2E::UtilityProcess;

TEST(CommandHostSignalTest, ConsoleSignalsEndTheHostInOrderWithExitCode0)
{
    const struct {
        int signalNumber;
        int controlType;
    } cases[] = {{SIGINT, 0}, {SIGHUP, 2}, {SIGTERM, 6}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.signalNumber);
        E2E::Installation installation;
        UtilityProcess host(installation, installation.PathOf("host-output.txt"));
        ASSERT_GT(host.Pid(), 0);
        // Registered and serving: the line follows RegisterCommandHost.
        ASSERT_TRUE(host.WaitForOutput("KADCommandHost\n")) << host.Output();
        ASSERT_EQ(kill(host.Pid(), test.signalNumber), 0);
        int status = 0;
        ASSERT_TRUE(host.WaitForEnd(status)) << host.Output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << host.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string output = host.Output();
        std::string event = "Console Window event handler called for CtrlType=" + std::to_string(test.controlType);
        size_t eventAt = output.find(event);
        size_t shutdownAt = output.find("KADCommandHost shutting down...");
        ASSERT_NE(eventAt, std::string::npos) << output;
        ASSERT_NE(shutdownAt, std::string::npos) << output;
        EXPECT_LT(eventAt, shutdownAt);
        // An orderly end leaves no dump behind.
        EXPECT_FALSE(installation.Exists("bin/Korvel-44088.dmp"));
    }
}

// A runner started as a background job of a script has SIGINT ignored; the
// host it starts must still get the signal's default, or the case above
// waits for a host that never hears it.
TEST(CommandHostSignalTest, ARunnerThatIgnoresSigintStillStartsAHostThatHearsIt)
{
    struct IgnoredWhileHere {
        struct sigaction before {};
        IgnoredWhileHere()
        {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGINT, &ignore, &before);
        }
        ~IgnoredWhileHere() { sigaction(SIGINT, &before, nullptr); }
    } ignored;
    E2E::Installation installation;
    UtilityProcess host(installation, installation.PathOf("host-output.txt"));
    ASSERT_GT(host.Pid(), 0);
    ASSERT_TRUE(host.WaitForOutput("KADCommandHost\n")) << host.Output();
    ASSERT_EQ(kill(host.Pid(), SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(host.WaitForEnd(status)) << host.Output();
    ASSERT_TRUE(WIFEXITED(status)) << host.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << host.Output();
    EXPECT_NE(host.Output().find("Console Window event handler called for CtrlType=0"), std::string::npos)
        << host.Output();
}

// A daemon too busy to answer a keep-alive still says it is alive, so the
// keep-alive would wait as long as the daemon takes: a host told to close
// does not wait for that answer. Here the daemon holds the keep-alive while
// the gate is there, and would end the silent host only after ten minutes.
TEST(CommandHostSignalTest, AHostToldToCloseDoesNotWaitForAnUnansweredKeepAlive)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    installation.WriteFile("UserData/assets.tdx/kaddaemon.cfg", "command-host-silence 600\n");
    const std::string gate = installation.PathOf("keepalive-gate");
    struct GateRemovedAtEnd {
        std::string gate;
        ~GateRemovedAtEnd() { unlink(gate.c_str()); }
    } gateRemovedAtEnd{gate};
    UtilityProcess host(installation, installation.PathOf("host-output.txt"), {"kadcommandhost", "-zellog"},
                        {"KAD_TEST_HOLD_AT=host.keepalive", "KAD_TEST_HOLD_GATE=" + gate});
    ASSERT_GT(host.Pid(), 0);
    ASSERT_TRUE(host.WaitForOutput("KADCommandHost\n")) << host.Output();
    // The keep-alive sent at registration has passed; the next one, from the
    // host's own thread about 5 s later, is held.
    installation.WriteFile("keepalive-gate", "");
    for (int waited = 0; !installation.Exists("keepalive-gate.reached"); waited += 20) {
        ASSERT_LT(waited, 60000) << host.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kill(host.Pid(), SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(host.WaitForEnd(status)) << host.Output();
    ASSERT_TRUE(WIFEXITED(status)) << host.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << host.Output();
    const std::string output = host.Output();
    EXPECT_NE(output.find("the daemon has not answered a keep-alive; the link is given up"), std::string::npos)
        << output;
    EXPECT_NE(output.find("KADCommandHost shutting down..."), std::string::npos) << output;
}

// The daemon ends a host by closing its link: the host then ends as a
// command that went well, whatever it had in flight.
TEST(CommandHostSignalTest, AHostWhoseDaemonClosesItsLinkEndsWithOK)
{
    E2E::Installation installation;
    UtilityProcess host(installation, installation.PathOf("host-output.txt"));
    ASSERT_GT(host.Pid(), 0);
    ASSERT_TRUE(host.WaitForOutput("KADCommandHost\n")) << host.Output();
    E2E::RunResult closed = installation.Run({"closekaddaemon"});
    ASSERT_EQ(closed.exitStatus, 0) << closed.out << closed.err;
    int status = 0;
    ASSERT_TRUE(host.WaitForEnd(status)) << host.Output();
    ASSERT_TRUE(WIFEXITED(status)) << host.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << host.Output();
    EXPECT_NE(host.Output().find("OK (0 Errors, 0 Warnings)"), std::string::npos) << host.Output();
}

// A command that is not the host has no console handling: a console signal
// ends it at once, as it would end any program, and the shell sees the signal.
TEST(CommandHostSignalTest, ConsoleSignalsEndAPlainCommandAsUncaught)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        E2E::Installation installation;
        E2E::GatedCommand gated(installation);
        ASSERT_TRUE(gated.Arrived());
        UtilityProcess& command = gated.Process();
        ASSERT_EQ(kill(command.Pid(), signalNumber), 0);
        int status = 0;
        ASSERT_TRUE(command.WaitForEnd(status)) << command.Output();
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n" << command.Output();
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
}

}  // namespace
