// The process from outside: help, start-up failures, batch files, fatal errors and the crash guard.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/harness/e2e_harness.h"
#include "support/run_table.h"
#include "support/test_hooks_needed.h"

namespace {

using KorvelTest::RunRow;

// Reads help.txt from the golden folder in binary mode, so its bytes compare exactly with the
// program's output. If the file cannot be opened, the result is an empty string, and the help rows
// then fail on their out field.
std::string GoldenHelp()
{
    std::ifstream file(std::string(KORVEL_E2E_GOLDEN_DIR) + "/help.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Builds the run table. Each row uses designated initializers in RunRow's member order, and any
// member a row leaves out keeps RunRow's default.
std::vector<RunRow> Rows()
{
    const std::string ok = "OK (0 Errors, 0 Warnings)\n";
    // Printed on the error stream when the engine fails to start the first time; the rows that
    // fail again expect it ahead of their own failure lines.
    const std::string retry = "Unable to load render kernel. Retrying with -NullRender.\n";
    // echo prints each word followed by a space. The batch line echo  two, with two blanks, passes
    // an empty word and then two, printed as " two ". In a batch, each command's closing line is
    // followed by an empty line. A failing line makes the result -1, which the 8-bit exit status
    // shows as 255.
    std::vector<RunRow> rows = {
        {.name = "NoArgumentPrintsHelpExits255AndTouchesNothing",
         .arguments = {},
         .exitStatus = 255,
         .out = GoldenHelp(),
         .err = "",
         .touchesNothing = true},
        {.name = "HelpExitsZeroAndTouchesNothing",
         .arguments = {"help", "ignored"},
         .exitStatus = 0,
         .out = GoldenHelp(),
         .err = "",
         .touchesNothing = true},
        {.name = "HelpInCapitalsExitsZeroAndTouchesNothing",
         .arguments = {"HELP", "ignored"},
         .exitStatus = 0,
         .out = GoldenHelp(),
         .err = "",
         .touchesNothing = true},
        {.name = "HelpInMixedCaseExitsZeroAndTouchesNothing",
         .arguments = {"hElP", "ignored"},
         .exitStatus = 0,
         .out = GoldenHelp(),
         .err = "",
         .touchesNothing = true},
        // The start-up runs in full before the batch file is looked for: the user-data tree exists.
        // Where it was looked for follows on the error stream.
        {.name = "MissingBatchFileIsReportedAfterStartUp",
         .arguments = {"@missing.txt"},
         .exitStatus = 255,
         .out = "",
         .errStartsWith = "-The file \"missing.txt\" does not exist, please specify a valid filename\nPath tried: ",
         .existing = {"UserData/cache/water"}},
        {.name = "BatchFileThatIsAFolderIsReportedLikeAMissingOne",
         .arguments = {"@batches"},
         .files = {{"bin/batches/placeholder", ""}},
         .exitStatus = 255,
         .out = "",
         .err = "-The file \"batches\" does not exist, please specify a valid filename\n"},
        // An empty line with its terminator runs nothing; two blanks pass an empty word; quotes keep
        // blanks; a failing line makes the result -1 and the batch goes on.
        {.name = "BatchRunsEachLineWithItsOwnBlock",
         .arguments = {"@batch.txt"},
         .files = {{"bin/batch.txt", "echo one\n\r\necho  two\nnosuchcommand\necho \"three four\" five\n"}},
         .exitStatus = 255,
         .out = "one \n" + ok + "\n" + " two \n" + ok + "\n" +
                "- <NULL> : Invalid argument, please check the help for the list of valid argument\n\n"
                "OK (1 Errors, 0 Warnings)\n\n" +
                "three four five \n" + ok + "\n",
         .err = ""},
        {.name = "BatchLastLineWithTerminatorRunsOnce",
         .arguments = {"@batch.txt"},
         .files = {{"bin/batch.txt", "echo last\n"}},
         .exitStatus = 0,
         .out = "last \n" + ok + "\n"},
        {.name = "BatchLineTooLongRunsNoneOfItsParts",
         .arguments = {"@batch.txt"},
         .files = {{"bin/batch.txt", "echo " + std::string(600, 'x') + " echo tail\necho after\n"}},
         .exitStatus = 255,
         .out = "- <NULL> : Line too long.\nOK (1 Errors, 0 Warnings)\n\n" + std::string("after \n") + ok + "\n"},
        {.name = "SingleCommandResultIsTheExitCode",
         .arguments = {"version"},
         .exitStatus = 0,
         .out = "Build 44088\n" + ok},
        // 330 does not fit the 8-bit exit status: 330 & 0xFF = 74.
        {.name = "InstalledVersionExitsWithItsLowByte", .arguments = {"installedversion"}, .exitStatus = 74},
        {.name = "StartUpFailsWithoutADaemonToStart",
         .arguments = {"version"},
         .removed = {"bin/kaddaemon.exe"},
         .exitStatus = 255,
         .out = "",
         .errEndsWith = "- Init failed\n"},
        {.name = "UserDataThatIsAFileIsFatal",
         .arguments = {"version"},
         .files = {{"UserData", "not a folder"}},
         .exitStatus = 1,
         .err = "Error: Unable to acquire write access to UserData folder.\n",
         .outLacks = "OK ("},
        // Engine start failures retry once with the null renderer.
        {.name = "OneOSFailureRetriesWithTheNullRenderer",
         .arguments = {"version"},
         .environment = {"KORVEL_TEST_ForceOSFailure=1"},
         .exitStatus = 0,
         .err = retry,
         .needsTestHooks = true},
        {.name = "OneRenderFailureRetriesWithTheNullRenderer",
         .arguments = {"version"},
         .environment = {"KORVEL_TEST_ForceRenderFailure=1"},
         .exitStatus = 0,
         .err = retry,
         .needsTestHooks = true},
        {.name = "OSFailureOnTheRetryToo",
         .arguments = {"version"},
         .environment = {"KORVEL_TEST_ForceOSFailure=always"},
         .exitStatus = 255,
         .err = retry + "- Zel OS initialisation failed.\n- Init failed\n",
         .needsTestHooks = true},
        {.name = "RenderFailureOnTheRetryToo",
         .arguments = {"version"},
         .environment = {"KORVEL_TEST_ForceRenderFailure=always"},
         .exitStatus = 255,
         .err = retry + "- Unable to initialize render system\n- Init failed\n",
         .needsTestHooks = true},
        // A fault or an exception in a guarded command exits 156; its results log is not printed.
        {.name = "FaultInAGuardedCommandExits156",
         .arguments = {"testfault"},
         .exitStatus = 156,
         .outLacks = "OK (",
         .needsTestHooks = true},
        {.name = "ExceptionInAGuardedCommandExits156",
         .arguments = {"testthrow"},
         .exitStatus = 156,
         .outLacks = "OK (",
         .needsTestHooks = true},
        {.name = "FaultInABatchLineEndsTheWholeBatch",
         .arguments = {"@batch.txt"},
         .files = {{"bin/batch.txt", "echo first\ntestfault\necho never\n"}},
         .exitStatus = 156,
         .out = "first \n" + ok + "\n",
         .needsTestHooks = true},
    };
    return rows;
}

// Each instance of the suite receives one RunRow through GetParam.
class ProgramEntry : public ::testing::TestWithParam<RunRow> {};

// Rows marked needsTestHooks rely on KORVEL_TEST_ variables or on the testfault and testthrow
// commands, so they go through KORVEL_SKIP_WITHOUT_TEST_HOOKS before ExpectRun runs the row.
TEST_P(ProgramEntry, Runs)
{
    if (GetParam().needsTestHooks)
        KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::ExpectRun(GetParam());
}

// Rows() runs when the suite is registered, before any test runs, so the golden help file is read
// at that point. RunRowName turns each row's name into its test name, which gtest requires to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProgramEntry, ::testing::ValuesIn(Rows()), KorvelTest::RunRowName);

// Not a row: the engine's own lines vary, so only their presence is checked.
TEST(ProgramEntryLog, ZelLogSendsEngineLinesToStdoutAndStaysAnArgument)
{
    E2E::Installation install;
    // Without the option, only the command's own output appears: hello followed by a space, then
    // the closing line.
    E2E::RunResult quiet = install.Run({"echo", "hello"});
    EXPECT_EQ(quiet.out, "hello \nOK (0 Errors, 0 Warnings)\n");
    // The same command with -ZelLog appended as a third word.
    E2E::RunResult logged = install.Run({"echo", "hello", "-ZelLog"});
    EXPECT_EQ(logged.exitStatus, 0);
    // The option word is also an ordinary argument of the command.
    EXPECT_NE(logged.out.find("hello -ZelLog \nOK (0 Errors, 0 Warnings)\n"), std::string::npos) << logged.out;
    // Output longer than the echoed line and its closing line shows that engine lines were added
    // around them.
    EXPECT_GT(logged.out.size(), std::string("hello -ZelLog \nOK (0 Errors, 0 Warnings)\n").size());
}

}  // namespace
