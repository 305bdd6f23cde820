// Two createcdp runs writing one archive name at once: each that says OK leaves its own assets, whole.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "e2e/harness/archived_ids.h"
#include "support/lzss_test_support.h"
#include "support/staged_files.h"

#ifdef KORVEL_TEST_HOOKS
using E2E::ArchivedIds;

// The first run has written its asset and waits before it saves (held by a
// pipe the test opens); meanwhile a second run exports another asset to the
// same name and ends. Each run that says OK has its own asset, alone and
// whole, in the file it gave the name, and no staged file is left.
TEST(ArchiveSameNameExport, EachRunThatSaysOKLeavesItsOwnArchive)
{
    E2E::Installation installation;
    const std::string noise = LZSSTest::NoiseString(200000, 5);
    for (const char* id : {"7101", "7102"}) {
        const std::string folder = std::string("Incoming/") + id;
        installation.WriteFile(folder + "/config.txt", std::string("kuid <kuid:424242:") + id +
                                                           ">\nkind \"scenery\"\nusername \"Crate " + id +
                                                           "\"\nkorvel-build 3.3\n");
        installation.WriteFile(folder + "/crate.im", noise + id);
        E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf(folder)});
        ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    }
    const std::string archive = installation.PathOf("shared.cdp");
    const std::string gate = installation.PathOf("save-gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

    E2E::RunOptions held;
    held.environment = {"KORVEL_TEST_ARCHIVE_SAVE_GATE=" + gate};
    std::future<E2E::RunResult> first = std::async(std::launch::async, [&] {
        return installation.Run({"createcdp", archive, "<kuid:424242:7101>"}, held);
    });
    // The pipe opens for writing once the first run, at its save, has it
    // open for reading; a run that ended before that fails the test.
    E2E::RunResult ended;
    const int holding = E2E::HoldAtGate(gate, first, ended);
    ASSERT_GE(holding, 0) << "the first run ended before its save: " << ended.out << ended.err;

    E2E::RunResult second = installation.Run({"createcdp", archive, "<kuid:424242:7102>"});
    EXPECT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(ArchivedIds(archive), std::vector<std::string>{"<kuid:424242:7102>"});

    close(holding);
    E2E::RunResult firstRun = first.get();
    EXPECT_EQ(firstRun.exitStatus, 0) << firstRun.out << firstRun.err;
    EXPECT_NE(firstRun.out.find("OK (0 Errors"), std::string::npos) << firstRun.out;
    EXPECT_EQ(ArchivedIds(archive), std::vector<std::string>{"<kuid:424242:7101>"});
    EXPECT_TRUE(KorvelTest::StagedFilesOf(archive).empty());
    installation.StopDaemons();
}
#endif
