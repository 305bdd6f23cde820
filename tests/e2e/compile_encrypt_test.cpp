// The compile and encrypt commands end to end: real KorvelUtil processes (and daemon), sources in the caller's folder.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/log_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using E2E::NoErrors;

using E2E::ErrorLine;

// Reads a sample script whole, in binary mode, from the scripts folder beside the golden folder,
// so its bytes reach the work folder unchanged.
std::string SampleScript(const std::string& name)
{
    std::ifstream file(std::string(KORVEL_E2E_GOLDEN_DIR) + "/../scripts/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Builds a 32-bit little-endian word from the four bytes starting at `at`; for example, bytes 01
// 02 00 00 give 0x0201, or 513. The caller must keep at + 4 within the string.
uint32_t WordAt(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    // The cast to uint8_t comes before widening, so a byte above 0x7F is not sign-extended into
    // the higher bits.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// The sample scripts in a folder of their own, which the commands run in.
class CompileCommands : public ::testing::Test {
protected:
    // Writes all four scripts before any test runs, and points the working folder at work/, so
    // relative source names and -p and -b paths resolve from there.
    void SetUp() override
    {
        for (const char* name : {"vehicle.gs", "train.gs", "broken.gs", "lonely.gs"})
            installation.WriteFile("work/" + std::string(name), SampleScript(name));
        options.workingFolder = installation.PathOf("work");
    }

    // Every command runs with the shared options, so it runs in work/.
    E2E::RunResult Run(const std::vector<std::string>& words) const { return installation.Run(words, options); }

    E2E::Installation installation;
    E2E::RunOptions options;
};

TEST_F(CompileCommands, CompileWritesTheLibraryOrReportsTheCompilerLog)
{
    struct Case {
        std::vector<std::string> words;
        std::string out;
        int exitStatus;
        // This path is relative to work/, so "../out/train.gsl" lands in the out folder made
        // below.
        std::string library;  // made in work/, or "" for none
    };
    const Case cases[] = {
        {{"compile", "train.gs"}, NoErrors, 0, "train.gsl"},
        // Start-up option words are not taken for the source.
        {{"compile", "vehicle.gs", "norender", "-NoKADClient"}, NoErrors, 0, "vehicle.gsl"},
        {{"compile", "broken.gs"}, std::string("broken.gs(5) : parse error, line 5\n") + NoErrors, 255, ""},
        {{"compile", "missing.gs"},
         std::string("Could not read file (searched \".\") missing.gs.\n") + NoErrors,
         255,
         ""},
        {{"compile", "lonely.gs"},
         std::string("Could not read file (searched \".\") nowhere.gs.\n") + NoErrors,
         255,
         ""},
        // The folders searched are named, in the order tried.
        {{"compile", "lonely.gs", "-i../inc/", "-i/no/such/"},
         std::string("Could not read file (searched \".\", \"../inc/\" and \"/no/such/\") nowhere.gs.\n") + NoErrors,
         255,
         ""},
        {{"compile", "broken.gs", "-s"}, NoErrors, 255, ""},
        {{"compile", "-p../out/", "train.gs"}, NoErrors, 0, "../out/train.gsl"},
        {{"compile"}, ErrorLine("Invalid file path."), 255, ""},
    };
    // The -p../out/ case writes into this folder, so it has to exist before the loop reaches that
    // case.
    std::filesystem::create_directories(installation.PathOf("out"));
    for (const Case& c : cases) {
        E2E::RunResult run = Run(c.words);
        EXPECT_EQ(run.out, c.out) << c.words[1] << "\nstderr: " << run.err;
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.words[1];
        // Each library found is removed, so the checks after the loop see only what the failing
        // cases left behind.
        if (!c.library.empty()) {
            EXPECT_TRUE(installation.Exists("work/" + c.library)) << c.library;
            installation.Remove("work/" + c.library);
        }
    }
    // The failed compiles must leave no partial library.
    EXPECT_FALSE(installation.Exists("work/broken.gsl"));
    EXPECT_FALSE(installation.Exists("work/lonely.gsl"));
}

TEST_F(CompileCommands, CompileSwitchesReachTheCompiler)
{
    // -s alone is no source: the usage, and the compiler's 1 becomes -1.
    E2E::RunResult usage = Run({"compile", "-s"});
    // The -1 shows up as 255 because the shell sees only the low 8 bits of the exit status.
    EXPECT_EQ(usage.exitStatus, 255);
    EXPECT_EQ(usage.err, "");
    // rfind with position 0 matches only at the start, so this checks that the output begins with
    // the usage banner.
    EXPECT_EQ(usage.out.rfind("QUELM DudoRazuzu Compiler V1.02\n\nKorvelUtil returns number of compile errors\n", 0),
              0u)
        << usage.out;

    // -d prints the compiler's manual and counts as a success.
    E2E::RunResult manual = Run({"compile", "-d"});
    EXPECT_EQ(manual.exitStatus, 0);
    EXPECT_EQ(manual.out.rfind("QUELM GAME SCRIPT COMPILER\n", 0), 0u);
    EXPECT_NE(manual.out.find("9.0 Using QUELM DudoRazuzu"), std::string::npos);

    // -b appends the log to a file in the caller's folder; -s keeps it off the screen.
    for (int i = 0; i < 2; ++i) {
        E2E::RunResult logged = Run({"compile", "lonely.gs", "-s", "-bbuild.log"});
        EXPECT_EQ(logged.exitStatus, 255);
        EXPECT_EQ(logged.out, NoErrors);
        EXPECT_EQ(logged.err, "");
    }
    // Silenced with nowhere to keep its lines, a failure still says how it ended.
    const std::string silenced =
        "The compile failed with 1 error; -s kept its lines off the screen and no build log took them.\n";
    // With -s and no -b, the failure is reported on stderr alone, while stdout keeps the usual
    // summary.
    E2E::RunResult quiet = Run({"compile", "lonely.gs", "-s"});
    EXPECT_EQ(quiet.exitStatus, 255);
    EXPECT_EQ(quiet.out, NoErrors);
    EXPECT_EQ(quiet.err, silenced);
    // When the log cannot be opened, the open error comes first and is followed by the same
    // silenced-failure line.
    E2E::RunResult unwritable = Run({"compile", "lonely.gs", "-s", "-b../no/such/build.log"});
    EXPECT_EQ(unwritable.exitStatus, 255);
    EXPECT_EQ(unwritable.err,
              "The build log ../no/such/build.log cannot be opened: No such file or directory.\n" + silenced);
    EXPECT_EQ(installation.ReadFile("work/build.log"),
              "Could not read file (searched \".\") nowhere.gs.\nCould not read file (searched \".\") nowhere.gs.\n");
}

// A plain file named blocked makes ../blocked/ unusable as a folder, so opening the output fails.
TEST_F(CompileCommands, AnOutputFolderThatCannotBeWrittenLeavesNoFile)
{
    installation.WriteFile("blocked", "a file where a folder should be");
    E2E::RunResult run = Run({"compile", "train.gs", "-p../blocked/"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.out, std::string("Unable to open output file.\n\n") + NoErrors);
    // The installed script API libraries aside.
    std::vector<std::string> left;
    // Scans the whole tree for any library outside libraries/ and for any .part file; either one
    // counts as a leftover.
    for (const std::string& path : installation.ListTree())
        if ((path.find(".gsl") != std::string::npos && path.rfind("libraries/", 0) != 0) ||
            path.find(".part") != std::string::npos)
            left.push_back(path);
    // gtest builds the failure message only when the expectation fails, so front() is read only
    // when the list is non-empty.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(CompileCommands, EncryptedSourcesCompileToTheSameLibraryId)
{
    ASSERT_EQ(Run({"encrypt", "vehicle.gs"}).out, NoErrors);
    ASSERT_EQ(Run({"encrypt", "train.gs"}).exitStatus, 0);
    ASSERT_TRUE(installation.Exists("work/vehicle.gse"));
    ASSERT_TRUE(installation.Exists("work/train.gse"));
    // The protected file must not contain the keyword from the plain source.
    EXPECT_EQ(installation.ReadFile("work/train.gse").find("isclass"), std::string::npos);

    // Beside the plain sources, the plain ones are compiled.
    ASSERT_EQ(Run({"compile", "train.gse"}).exitStatus, 0);
    const std::string beside = installation.ReadFile("work/train.gsl");

    // Alone: the plain sources gone, the compiler finds both protected files.
    installation.Remove("work/train.gs");
    installation.Remove("work/vehicle.gs");
    installation.Remove("work/train.gsl");
    E2E::RunResult alone = Run({"compile", "train.gse"});
    EXPECT_EQ(alone.out, NoErrors);
    ASSERT_EQ(alone.exitStatus, 0);
    const std::string protectedImage = installation.ReadFile("work/train.gsl");
    // Both images must be at least 20 bytes long, so the words read at offsets 12 and 16 (bytes 12
    // to 19) stay in range.
    ASSERT_GE(beside.size(), 20u);
    ASSERT_GE(protectedImage.size(), 20u);
    // Both routes must give the same words at offsets 12 and 16.
    EXPECT_EQ(WordAt(protectedImage, 12), WordAt(beside, 12));
    EXPECT_EQ(WordAt(protectedImage, 16), WordAt(beside, 16));
}

// A library or protected source is written under the name the source gives
// it: a file whose name differs only in letter case is another file, and
// stays as it was.
TEST_F(CompileCommands, OutputsNeverReplaceAFileOfAnotherSpelling)
{
    // These files differ from the outputs only in letter case, so they must come through both
    // commands untouched.
    installation.WriteFile("work/TRAIN.GSL", "theirs");
    installation.WriteFile("work/Train.GSE", "theirs");
    E2E::RunResult compiled = Run({"compile", "train.gs"});
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.out << compiled.err;
    E2E::RunResult encrypted = Run({"encrypt", "train.gs"});
    ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.out << encrypted.err;
    EXPECT_EQ(installation.ReadFile("work/TRAIN.GSL"), "theirs");
    EXPECT_EQ(installation.ReadFile("work/Train.GSE"), "theirs");
    // The outputs are written under the lowercase names the source gives.
    EXPECT_GE(installation.ReadFile("work/train.gsl").size(), 20u);
    const std::string protectedSource = installation.ReadFile("work/train.gse");
    EXPECT_GE(protectedSource.size(), 16u);
    EXPECT_EQ(protectedSource.find("isclass"), std::string::npos);
}

TEST_F(CompileCommands, EncryptRefusesWhatItCannotReadOrWrite)
{
    installation.WriteFile("work/notes.txt", "class A {};");
    // A folder named taken.gse sits where the output file would go, so writing it fails.
    std::filesystem::create_directories(installation.PathOf("work/taken.gse"));
    installation.WriteFile("work/taken.gs", "class Taken {};");
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Having no argument, a source that is not .gs, and a missing source all give the same
    // message; only the write failure is reported differently.
    const Case cases[] = {
        {{"encrypt"}, "Invalid file path."},
        {{"encrypt", "notes.txt"}, "Invalid file path."},
        {{"encrypt", "missing.gs"}, "Invalid file path."},
        {{"encrypt", "taken.gs"}, "Unable to write file."},
    };
    for (const Case& c : cases) {
        E2E::RunResult run = Run(c.words);
        EXPECT_EQ(run.out, ErrorLine(c.message)) << c.words.back();
        EXPECT_EQ(run.exitStatus, 255);
    }
    // A refused input leaves no output file.
    EXPECT_FALSE(installation.Exists("work/missing.gse"));
    EXPECT_FALSE(installation.Exists("work/notes.gse"));
}

}  // namespace
