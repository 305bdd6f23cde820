// Running a batch file line by line: blocks, results, long lines and unreadable files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/application.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class BatchRunnerTest : public testing::Test {
protected:
    KorvelTest::TempFolder scratch_;
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.Root().empty());
        folder_ = scratch_.Root();
    }

    std::string Write(const std::string& content)
    {
        std::string path = folder_ + "/batch.txt";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs the batch and returns its standard output.
    std::string Run(const std::string& path, int& result, std::string* errors = nullptr)
    {
        AppContext context;
        char program[] = "KorvelUtil";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        result = RunBatchFile(context, program, path.c_str());
        std::fflush(stdout);
        std::string err = testing::internal::GetCapturedStderr();
        if (errors)
            *errors = err;
        return testing::internal::GetCapturedStdout();
    }

    std::string folder_;
};

TEST_F(BatchRunnerTest, EachLineGetsItsBlockAndAnEmptyLine)
{
    int result = -7;
    std::string out = Run(Write("echo a\n\necho b\r\n"), result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "a \nOK (0 Errors, 0 Warnings)\n\nb \nOK (0 Errors, 0 Warnings)\n\n");
}

TEST_F(BatchRunnerTest, AByteOrderMarkBeforeTheFirstLineIsNotPartOfIt)
{
    int result = -7;
    std::string out = Run(Write("\xEF\xBB\xBF"
                                "echo a\r\n\xEF\xBB\xBF"
                                "echo b\r\n"),
                          result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out.substr(0, out.find("\n\n") + 2), "a \nOK (0 Errors, 0 Warnings)\n\n");
    // Only the file's start holds a mark: one further down is a word's own.
    EXPECT_NE(out.find("Invalid argument"), std::string::npos) << out;
}

TEST_F(BatchRunnerTest, AFailingLineMakesTheResultMinusOneAndTheBatchGoesOn)
{
    int result = 0;
    std::string out = Run(Write("nosuchcommand\necho after"), result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("after \nOK (0 Errors, 0 Warnings)\n\n"), std::string::npos);
}

TEST_F(BatchRunnerTest, EmptyFileRunsNothing)
{
    int result = -7;
    EXPECT_EQ(Run(Write(""), result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(BatchRunnerTest, LongLineRunsNoneOfItsPiecesAndFails)
{
    int result = 0;
    std::string tail(200, 'y');
    std::string out = Run(Write("echo " + std::string(700, 'x') + " echo " + tail + "\necho next\n"), result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "- <NULL> : Line too long.\nOK (1 Errors, 0 Warnings)\n\nnext \nOK (0 Errors, 0 Warnings)\n\n");
}

TEST_F(BatchRunnerTest, LineFillingTheBufferExactlyStillRuns)
{
    // 511 bytes including LF, and 510 content bytes with a CR LF split by
    // the buffer's edge: neither is a long line.
    std::string word510(505, 'z');
    int result = -7;
    std::string out = Run(Write("echo " + std::string(505, 'z') + "\n" + "echo " + word510 + "\r\n"), result);
    EXPECT_EQ(result, 0);
    std::string block = "z" + std::string(504, 'z') + " \nOK (0 Errors, 0 Warnings)\n\n";
    EXPECT_EQ(out, block + block);
}

// The limit is 511 bytes counting the line end, as the README states: 510
// bytes and an LF run, 511 and an LF do not; a CR before the LF is not
// counted.
TEST_F(BatchRunnerTest, TheLineLimitIs511BytesCountingTheLineEnd)
{
    const struct {
        std::size_t bytes;  // before the line end
        const char* end;
        bool runs;
    } cases[] = {
        {510, "\n", true}, {511, "\n", false}, {510, "\r\n", true}, {511, "\r\n", false}, {600, "\n", false},
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(std::to_string(line.bytes) + (line.end[0] == '\r' ? " CR LF" : " LF"));
        std::string word(line.bytes - 5, 'z');
        int result = -7;
        std::string out = Run(Write("echo " + word + line.end + "echo next\n"), result);
        std::string next = "next \nOK (0 Errors, 0 Warnings)\n\n";
        if (line.runs) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, word + " \nOK (0 Errors, 0 Warnings)\n\n" + next);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out, "- <NULL> : Line too long.\nOK (1 Errors, 0 Warnings)\n\n" + next);
        }
    }
}

TEST_F(BatchRunnerTest, FolderOrMissingFileIsReportedAsMissing)
{
    for (std::string path : {folder_, folder_ + "/absent.txt"}) {
        int result = 0;
        std::string errors;
        EXPECT_EQ(Run(path, result, &errors), "");
        EXPECT_EQ(result, -1);
        // Only a path that is not there at all is named as tried.
        const std::string tried = path == folder_ ? "" : "Path tried: " + path + "\n";
        EXPECT_EQ(errors, "-The file \"" + path + "\" does not exist, please specify a valid filename\n" + tried);
    }
}

}  // namespace
