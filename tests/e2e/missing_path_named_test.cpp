// A path argument that is not there is named on the error stream as it was looked for, the log's lines unchanged.
#include "e2e/harness/e2e_harness.h"
#include "support/scratch_tmpfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const RelativeNote = " (a relative path is taken from the program's folder)";

// Run from a folder of their own, as a user runs them, the commands still
// take a relative path from bin/: each one that fails on a path that is not
// there writes where it looked, after any text of its own on the error
// stream, and prints its log as before. A path found there (one that leaves
// bin/) is taken without a word, and an absolute one is named as given.
TEST(MissingPathNamed, EachPathCommandNamesWhereItLooked)
{
    E2E::Installation installation;
    installation.WriteFile("elsewhere/placeholder", "");
    installation.WriteFile("Incoming/Crate/config.txt",
                           "kuid <kuid:424242:7501>\nkind \"scenery\"\nusername \"Crate\"\nkorvel-build 3.5\n");
    const std::string bin = std::filesystem::canonical(installation.PathOf("bin")).string();
    const std::string absent = installation.PathOf("absent");
    struct Case {
        std::vector<std::string> arguments;
        // The log's first line, as the command printed it before.
        std::string logLine;
        // What the command itself writes to the error stream first.
        std::string ownError;
        // Where the path was looked for; empty when it was found.
        std::string tried;
    };
    const Case cases[] = {
        {{"installfrompath", "myasset"}, "- <NULL> : Invalid input path.\n", "", bin + "/myasset" + RelativeNote},
        {{"installfrompath", absent}, "- <NULL> : Invalid input path.\n", "", absent},
        {{"installcdp", "myasset.cdp"},
         "- <NULL> : Unable to read the archive: ",
         "",
         bin + "/myasset.cdp" + RelativeNote},
        {{"listbuilds", "nodir/builds.txt"},
         "- <NULL> : Failed to open output file.\n",
         "",
         bin + "/nodir/builds.txt" + RelativeNote},
        {{"chbparse", "nodir/a.cdp"},
         "- <NULL> : Unable to read the content archive 'nodir/a.cdp'.\n",
         "",
         bin + "/nodir/a.cdp" + RelativeNote},
        {{"backupkeywords", "nodir/keywords.dat"},
         "- <NULL> : Unable to write the keyword file nodir/keywords.dat.\n",
         "",
         bin + "/nodir/keywords.dat" + RelativeNote},
        {{"createcdp", "nodir/a.cdp"},
         "- <NULL> : Unable to write archive file \"nodir/a.cdp\"",
         "Unable to write archive file \"nodir/a.cdp\": the folder \"nodir\" does not exist\n",
         bin + "/nodir/a.cdp" + RelativeNote},
        {{"compresstexture", "nodir"},
         "- <NULL> : Unable to convert the textures of ",
         "",
         bin + "/nodir" + RelativeNote},
        {{"installfrompath", "../Incoming/Crate"}, "+ <kuid:424242:7501> : ", "", ""},
    };
    E2E::RunOptions elsewhere;
    elsewhere.workingFolder = installation.PathOf("elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const E2E::RunResult run = installation.Run(c.arguments, elsewhere);
        EXPECT_EQ(run.exitStatus, c.tried.empty() ? 0 : 255) << run.out << run.err;
        EXPECT_EQ(run.err, c.ownError + (c.tried.empty() ? "" : "Path tried: " + c.tried + "\n"));
        EXPECT_EQ(run.out.rfind(c.logLine, 0), 0u) << run.out;
        EXPECT_TRUE(run.out.ends_with(c.tried.empty() ? "OK (0 Errors, 0 Warnings)\n" : "OK (1 Errors, 0 Warnings)\n"))
            << run.out;
    }
}

// A batch file by a relative name is looked for in bin/ as well: run from
// the folder that holds it, it is not found, and the error stream says where
// it was looked for after the message of its own.
TEST(MissingPathNamed, ABatchFileByARelativeNameIsLookedForInTheProgramFolder)
{
    E2E::Installation installation;
    installation.WriteFile("elsewhere/batch.txt", "echo never\n");
    const std::string bin = std::filesystem::canonical(installation.PathOf("bin")).string();
    E2E::RunOptions elsewhere;
    elsewhere.workingFolder = installation.PathOf("elsewhere");
    const E2E::RunResult run = installation.Run({"@batch.txt"}, elsewhere);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "-The file \"batch.txt\" does not exist, please specify a valid filename\nPath tried: " + bin +
                           "/batch.txt" + RelativeNote + "\n");
}

// A file to be written in a folder that is there but cannot be written is
// not "tried" as if missing: the error stream names the folder and the
// system's reason, after any text of the command's own. A read-only file
// system refuses root too.
TEST(MissingPathNamed, AnOutputPathInAFolderThatCannotBeWrittenNamesTheReason)
{
    E2E::Installation installation;
    KorvelTest::ScratchTmpfs locked;
    if (!locked.Mount(installation.PathOf("bin/locked"), 1 << 20))
        GTEST_SKIP() << "Needs a file system of its own to make read-only: " << locked.Reason();
    ASSERT_TRUE(locked.MakeReadOnly()) << locked.Reason();
    const std::string bin = std::filesystem::canonical(installation.PathOf("bin")).string();
    const std::string absolute = installation.PathOf("bin/locked");
    struct Case {
        std::vector<std::string> arguments;
        // What the command itself writes to the error stream first.
        std::string ownError;
        std::string refused;
    };
    const Case cases[] = {
        {{"createcdp", "locked/a.cdp"},
         "Unable to write archive file \"locked/a.cdp\": the file cannot be written there (the disk may be full, or "
         "the folder read-only)\n",
         bin + "/locked: Read-only file system" + RelativeNote},
        {{"listbuilds", absolute + "/builds.txt"}, "", absolute + ": Read-only file system"},
        {{"backupkeywords", "locked/keywords.dat"}, "", bin + "/locked: Read-only file system" + RelativeNote},
    };
    installation.WriteFile("elsewhere/placeholder", "");
    E2E::RunOptions elsewhere;
    elsewhere.workingFolder = installation.PathOf("elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const E2E::RunResult run = installation.Run(c.arguments, elsewhere);
        EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
        EXPECT_EQ(run.err, c.ownError + "Not writable: " + c.refused + "\n");
        EXPECT_TRUE(run.out.ends_with("OK (1 Errors, 0 Warnings)\n")) << run.out;
    }
}

}  // namespace
