// The compiler's command line: switches, the usage text, the manual, the log's destinations, the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script/compiler/language_manual.h"
#include "tests/script/compiler/driver_test_support.h"

namespace {

using driver_test::ClassSource;
using driver_test::RunCompiler;

// Builds the exact text the driver prints when it has no source, with the program name spliced in
// twice; runs compare it byte for byte, so any change to the driver's wording must be copied here.
std::string Usage(const std::string& programName)
{
    return "QUELM DudoRazuzu Compiler V1.02\n\n" + programName + " returns number of compile errors\n" + programName +
           " <option> <option>..\nwhere <option> is one of the following\n\n"
           "<-d> print documentation, u might wanna pipe it to a text document =)\n"
           "<-s> silent\n"
           "<-bfilename> dump the build info (compile log) to file\n"
           "<-ppathname> output path\n"
           "<-ofilename> output library filename\n"
           "<filename> input source file\n"
           "<-ipathname> additional include path\n";
}

// The expected program name is the first word with its folder part removed, whether that part ends
// in a slash, a backslash or a drive colon, and any extension such as .exe is kept. Unknown
// switches and a lone dash do not count as a source, so every case prints the usage and returns 1.
TEST(DriverCommandLine, WithoutASourceItPrintsTheUsageAndGives1)
{
    struct Case {
        std::vector<std::string> words;
        std::string programName;
    };
    const Case cases[] = {
        {{"/usr/bin/dudoc"}, "dudoc"},
        {{"c:\\tools\\dudoc.exe", "-s"}, "dudoc.exe"},
        {{"d:dudoc", "-c", "-t", "-l", "-", "-x"}, "dudoc"},
        // An empty entry counts as the source, and an empty source compiles nothing.
        {{"KorvelUtil", "", "-s"}, "KorvelUtil"},
        {{"KorvelUtil", "x.gs", ""}, "KorvelUtil"},
    };
    for (const Case& c : cases) {
        driver_test::CommandRun run = RunCompiler(c.words);
        // Each message carries the case's first word, so a failure shows which case it was.
        EXPECT_EQ(run.result, 1) << c.words[0];
        EXPECT_EQ(run.out, Usage(c.programName)) << c.words[0];
    }
}

// -d takes effect wherever it stands among the words, even as -dx, and ends the run with result 0
// after the manual. The checks after the loop show that no library is built and no build log is
// written, even when a source and -b are given.
TEST(DriverCommandLine, DashDPrintsTheManualAndCompilesNothing)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("m.gs", ClassSource("M"));
    const std::string source = tree / "m.gs";
    // The driver prints the manual followed by a single newline, so the expected text appends one.
    const std::string manual = std::string(GSCompiler::LanguageManual()) + "\n";
    const std::vector<std::vector<std::string>> cases = {
        {"dudoc", "-d"},
        {"dudoc", source, "-d"},
        {"dudoc", "-d", source, "-p" + tree.Root() + "/"},
        {"dudoc", "-s", "-dx", "-b" + (tree / "log.txt")},
    };
    for (const auto& words : cases) {
        driver_test::CommandRun run = RunCompiler(words);
        EXPECT_EQ(run.result, 0);
        // Compared with EXPECT_TRUE rather than EXPECT_EQ so that a mismatch does not print the
        // whole manual.
        EXPECT_TRUE(run.out == manual);
    }
    EXPECT_FALSE(tree.Has("m.gsl"));
    EXPECT_FALSE(tree.Has("log.txt"));
}

// Each heading is searched for from the place where the previous one was found, so the loop checks
// order as well as presence. Two headings start with 3.0, and they pass only in the order listed.
TEST(DriverCommandLine, TheManualFollowsItsOutline)
{
    const std::string manual = GSCompiler::LanguageManual();
    const char* headings[] = {"QUELM GAME SCRIPT COMPILER",
                              "1.0 Introduction",
                              "2.0 The language",
                              "2.1 Comments",
                              "2.2 Keywords",
                              "2.3 Identifiers",
                              "2.4 Constants",
                              "2.5 Types",
                              "2.6 Operators",
                              "2.7 Class declaration",
                              "2.8 Function declaration",
                              "2.9 Control flow statements",
                              "2.10 Grammar",
                              "3.0 The compiler",
                              "3.0 The basics",
                              "3.1 compiler switches",
                              "4.0 The library file",
                              "5.0 The byte code",
                              "6.0 The runtime environment",
                              "6.1 The runtime stack",
                              "6.2 Script References",
                              "7.0 The Compiler source files",
                              "8.0 The runtime source files",
                              "9.0 Using QUELM DudoRazuzu"};
    size_t at = 0;
    for (const char* heading : headings) {
        const size_t found = manual.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading << " missing or out of order";
        at = found;
    }
    // Sections 4.0 to 8.0 hold only the release note.
    size_t omitted = 0;
    // Each match moves the start on by one character, so every occurrence is counted; exactly six
    // are required.
    for (size_t from = 0; (from = manual.find("omitted for public release", from)) != std::string::npos; ++from)
        ++omitted;
    EXPECT_EQ(omitted, 6u);
    // The grammar leaves out the secured and define specifiers.
    EXPECT_NE(manual.find("declaration_specifier: KEYWORD_PUBLIC"), std::string::npos);
    EXPECT_EQ(manual.find("KEYWORD_SECURED"), std::string::npos);
    EXPECT_EQ(manual.find("KEYWORD_DEFINE"), std::string::npos);
    // The word library must still appear somewhere, even though the text of its section is left
    // out.
    EXPECT_NE(manual.find("library"), std::string::npos);
}

// The source is missing, so each run logs one line and returns 1. -s silences standard output
// only, and -b appends to the build file rather than replacing it. The cases share one folder and
// run in order, so the fourth expects the line twice: once from the third case and once from its
// own run.
TEST(DriverCommandLine, TheLogGoesToStandardOutputAndIsAppendedToTheBuildFile)
{
    KorvelTest::TempFolder tree;
    const std::string missing = tree / "missing.gs";
    const std::string logFile = tree / "build.log";
    // The message names the folder that was searched, which is the given source's own folder with
    // a trailing slash, followed by the bare file name.
    const std::string line = "Could not read file (searched \"" + tree.Root() + "/\") missing.gs.\n";
    struct Case {
        std::vector<std::string> switches;
        std::string out;
        std::string file;  // the build file after the run
    };
    const Case cases[] = {
        {{}, line, ""},
        {{"-s"}, "", ""},
        {{"-b" + logFile}, line, line},
        {{"-s", "-b" + logFile}, "", line + line},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"dudoc", missing};
        words.insert(words.end(), c.switches.begin(), c.switches.end());
        driver_test::CommandRun run = RunCompiler(words);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, c.out);
        // The first two cases expect empty contents because no -b run has created the file yet.
        EXPECT_EQ(tree.ReadFile("build.log"), c.file);
    }
}

// Without -p the library is written beside its source. With -p, only a path ending in a separator
// names a folder; otherwise the last component is dropped. The file name is always the source's
// base name with .gsl.
TEST(DriverCommandLine, TheLibraryGoesToTheOutputFolderNamedAfterItsSource)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("src/Train.gs", ClassSource("Train"));
    tree.MakeFolder("out/sub");
    const std::string source = tree / "src/Train.gs";
    struct Case {
        std::vector<std::string> switches;
        std::string library;
    };
    const Case cases[] = {
        {{}, "src/Train.gsl"},
        {{"-p" + (tree / "out/sub/")}, "out/sub/Train.gsl"},
        // Without the final separator the last component is a file name.
        {{"-p" + (tree / "out/sub")}, "out/Train.gsl"},
        // -o names nothing: the library is named after the source.
        {{"-oOther.gsl", "-p" + (tree / "out/")}, "out/Train.gsl"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"dudoc", source};
        words.insert(words.end(), c.switches.begin(), c.switches.end());
        driver_test::CommandRun run = RunCompiler(words);
        EXPECT_EQ(run.result, 0) << c.library << "\n" << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(tree.Has(c.library)) << c.library;
        // Removing each library after its check keeps a later case from passing on a file left by
        // an earlier one.
        std::filesystem::remove(tree / c.library);
    }
    EXPECT_FALSE(tree.Has("out/Other.gsl"));
}

// Both cases fail with the same message and result 1: one folder does not exist, and the other
// already holds a directory under the library's name. The checks after the loop show that no
// folders are created and that the directory is left alone.
TEST(DriverCommandLine, AnOutputThatCannotBeWrittenLeavesNoFile)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("m.gs", ClassSource("M"));
    tree.MakeFolder("out/m.gsl");  // a folder where the library should go
    const struct {
        std::string outputPath;
    } cases[] = {{tree / "no/such/folder/"}, {tree / "out/"}};
    for (const auto& c : cases) {
        driver_test::CommandRun run = RunCompiler({"dudoc", tree / "m.gs", "-p" + c.outputPath});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "Unable to open output file.\n\n");
    }
    EXPECT_FALSE(tree.Has("no"));
    EXPECT_TRUE(std::filesystem::is_directory(tree / "out/m.gsl"));
    // The only entry in out is the directory made before the runs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree / "out"), {}), 1);
}

TEST(DriverCommandLine, CompileErrorsAreCountedAndWriteNoLibrary)
{
    KorvelTest::TempFolder tree;
    struct Case {
        const char* what;
        std::string text;
        int errors;
        std::string out;
    };
    const Case cases[] = {
        {"syntax error", "class A {\nint x\n};\n", 1, "bad.gs(3) : parse error, line 3\n"},
        {"utf-8 mark", "\xEF\xBB\xBF" + ClassSource("A"), 1,
         "'bad.gs' appears to be UTF-8 encoded, please resave as ANSI.\n"},
        {"empty file", "", 1, "bad.gs(1) : parse error, line 1\n"},
    };
    for (const Case& c : cases) {
        // Bad.gs is rewritten in the same folder for each case.
        tree.MakeFile("Bad.gs", c.text);
        driver_test::CommandRun run = RunCompiler({"dudoc", tree / "Bad.gs"});
        EXPECT_EQ(run.result, c.errors) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_FALSE(tree.Has("Bad.gsl")) << c.what;
    }
}

}  // namespace
