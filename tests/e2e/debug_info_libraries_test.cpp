// Debug-information libraries end to end: a running command, plain or the command host, has none of them mapped.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/utility_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "support/test_hooks_needed.h"

namespace {

using E2E::UtilityProcess;

// Only a crash report reads debug information, through a helper process of
// its own: the libraries that read it (and the ones they bring) cost every
// command's start for nothing.
void ExpectNoDebugInfoLibraryMapped(int pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::string found;
    bool program = false;
    while (std::getline(maps, line)) {
        program = program || line.find("/KorvelUtil") != std::string::npos;
        if (line.find("/libdw") != std::string::npos || line.find("/libelf") != std::string::npos)
            found += line + "\n";
    }
    EXPECT_TRUE(program) << "the maps of " << pid << " do not show the program";
    EXPECT_EQ(found, "");
}

// A plain command, its start-up done: it stands at the gate only a test
// build's `testgate` command has.
TEST(DebugInfoLibrariesTest, APlainCommandMapsNoDebugInformationLibrary)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    E2E::GatedCommand gated(installation);
    ASSERT_TRUE(gated.Arrived());
    ExpectNoDebugInfoLibraryMapped(gated.Process().Pid());
    EXPECT_TRUE(gated.Release());
    int status = 0;
    ASSERT_TRUE(gated.Process().WaitForEnd(status)) << gated.Process().Output();
}

// The command host, its crash handlers installed: it waits for questions in
// any build.
TEST(DebugInfoLibrariesTest, TheCommandHostMapsNoDebugInformationLibrary)
{
    E2E::Installation installation;
    UtilityProcess host(installation, installation.PathOf("host-output.txt"));
    ASSERT_GT(host.Pid(), 0);
    ASSERT_TRUE(host.WaitForOutput("KADCommandHost\n")) << host.Output();
    ExpectNoDebugInfoLibraryMapped(host.Pid());
}

}  // namespace
