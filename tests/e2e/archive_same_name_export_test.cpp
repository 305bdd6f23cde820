// Two createcdp runs writing one archive name at once: each that says OK leaves its own assets, whole.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "e2e/harness/archived_ids.h"
#include "support/lzss_test_support.h"
#include "support/staged_files.h"
#include "support/test_hooks_needed.h"

using E2E::ArchivedIds;

// The first run has written its asset and waits before it saves (held at a
// gate the test makes); meanwhile a second run exports another asset to the
// same name and ends. Each run that says OK has its own asset, alone and
// whole, in the file it gave the name, and no staged file is left.
TEST(ArchiveSameNameExport, EachRunThatSaysOKLeavesItsOwnArchive)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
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
    KorvelTest::HoldGate gate(installation.PathOf("save-gate"));
    E2E::RunOptions held;
    held.environment = gate.Environment("archive.save");
    std::future<E2E::RunResult> first = std::async(std::launch::async, [&] {
        return installation.Run({"createcdp", archive, "<kuid:424242:7101>"}, held);
    });
    // A run that ended before its save fails the test.
    E2E::RunResult ended;
    ASSERT_TRUE(E2E::ArrivesAtGate(gate, first, ended))
        << "the first run ended before its save: " << ended.out << ended.err;

    E2E::RunResult second = installation.Run({"createcdp", archive, "<kuid:424242:7102>"});
    EXPECT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(ArchivedIds(archive), std::vector<std::string>{"<kuid:424242:7102>"});

    gate.Open();
    E2E::RunResult firstRun = first.get();
    EXPECT_EQ(firstRun.exitStatus, 0) << firstRun.out << firstRun.err;
    EXPECT_NE(firstRun.out.find("OK (0 Errors"), std::string::npos) << firstRun.out;
    EXPECT_EQ(ArchivedIds(archive), std::vector<std::string>{"<kuid:424242:7101>"});
    EXPECT_TRUE(KorvelTest::StagedFilesOf(archive).empty());
    installation.StopDaemons();
}
