// The command dispatcher end to end: real KorvelUtil processes against the real daemon, exact output and exit status.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a table: the command line's words, the exact text expected on standard output, and
// the exact exit status.
struct CommandCase {
    std::vector<std::string> words;
    std::string out;
    int exitStatus;
};

using E2E::ErrorLine;

using E2E::NoErrors;

// Each word is bracketed so that empty or spaced words stay visible in a failure message;
// {"commit", ""} shows as "[commit][]".
std::string Describe(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += "[" + word + "]";
    return line;
}

// One installation per table, so one daemon serves the whole table.
void ExpectEachCase(const std::vector<CommandCase>& cases)
{
    // The installation lives for the whole table, so the cases run in order against one daemon,
    // and a case can see what an earlier one left behind.
    E2E::Installation installation;
    for (const CommandCase& c : cases) {
        E2E::RunResult run = installation.Run(c.words);
        // Standard error is only printed beside a failure; it is never compared.
        EXPECT_EQ(run.out, c.out) << Describe(c.words) << "\nstderr: " << run.err;
        EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(c.words);
    }
}

}  // namespace

TEST(DispatcherCommands, QueriesGiveTheirExactOutputAndExitStatus)
{
    // Worked numbers: 330 is 0x14A, whose low byte 74 and high byte 1 are the lo and hi results;
    // 44088 is 0xAC38, giving 56 and 172.
    ExpectEachCase({
        {{"version"}, std::string("Build 44088\n") + NoErrors, 0},
        {{"VERSION"}, std::string("Build 44088\n") + NoErrors, 0},
        // The exit status keeps the low byte of the result.
        {{"installedversionlo"}, NoErrors, 74},
        {{"installedversionhi"}, NoErrors, 1},
        {{"installedbuildnumberlo"}, NoErrors, 56},
        {{"installedbuildnumberhi"}, NoErrors, 172},
        {{"installedversion"}, NoErrors, 330 & 0xFF},
        {{"installedbuildnumber"}, NoErrors, 44088 & 0xFF},
        {{"echo", "Hello", "World"}, std::string("Hello World \n") + NoErrors, 0},
        {{"registeraccount", "user", "secret"}, NoErrors, 0},
    });
}

TEST(DispatcherCommands, BadCommandLinesGiveTheirExactErrorAndExitStatus)
{
    // The same missing-id line covers no argument, an empty one and a malformed tag such as
    // "<kuid:12".
    const std::string missingAssetID = ErrorLine("Missing AssetID parameter.");
    // An unknown command and a command with too few words both give this text, whose error count
    // makes it "1 Errors" and whose status is 255.
    const std::string invalidArgument =
        "- <NULL> : Invalid argument, please check the help for the list of valid argument\n\n"
        "OK (1 Errors, 0 Warnings)\n";
    ExpectEachCase({
        {{"frobnicate"}, invalidArgument, 255},
        {{"registeraccount", "onlyuser"}, invalidArgument, 255},
        {{"setlanguage"}, ErrorLine("Missing input langauge id parameter."), 255},
        {{"setlanguage", "xx"}, ErrorLine("Unknown language code."), 255},
        {{"installcdp"}, ErrorLine("Missing input filepath parameter."), 255},
        {{"installfrompath", "/no/such/folder"}, ErrorLine("Invalid input path."), 255},
        {{"installfromchb", "<kuid:12"}, missingAssetID, 255},
        {{"edit"}, missingAssetID, 255},
        {{"commit", ""}, missingAssetID, 255},
        {{"compresstexture"}, missingAssetID, 255},
        {{"compile"}, ErrorLine("Invalid file path."), 255},
        {{"listbuilds"}, ErrorLine("Missing path parameter."), 255},
        {{"searchbycategory", "-a"}, ErrorLine("Missing category parameter."), 255},
        {{"createcdp"}, ErrorLine("Missing output path parameter."), 255},
        {{"createcdp", "out.zip", "<kuid:1:2>"}, ErrorLine("The output filename must have a .cdp extension."), 255},
        {{"chbparse"}, ErrorLine("Missing CDP filepath."), 255},
    });
}

// A word beginning with "@" names a batch file; it is written under bin/ and run as if each of its
// lines were a command line.
TEST(DispatcherCommands, BatchLinesEachPrintTheirLogAndAnyFailureFailsTheBatch)
{
    E2E::Installation installation;
    installation.WriteFile("bin/commands.txt", "echo \"two words\" x\n"
                                               "HELP\n"
                                               "version\n");
    E2E::RunResult run = installation.Run({"@commands.txt"});
    // Each line's log is followed by a blank line, the quoted "two words" stays one argument, and
    // echo puts a space after every word; HELP gives the invalid-argument log here.
    EXPECT_EQ(run.out, "two words x \nOK (0 Errors, 0 Warnings)\n\n"
                       "- <NULL> : Invalid argument, please check the help for the list of valid argument\n\n"
                       "OK (1 Errors, 0 Warnings)\n\n"
                       "Build 44088\nOK (0 Errors, 0 Warnings)\n\n");
    // The last line succeeds, yet the batch exits with 255 because one earlier line failed.
    EXPECT_EQ(run.exitStatus, 255);
}
