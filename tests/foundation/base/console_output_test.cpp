// Console output: the console-text conversions, the line writer and the UTF-16 pipe.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "foundation/base/console_output.h"
#include "foundation/base/console_pipe.h"
#include "support/console_pipe_listener.h"

namespace {

// One wide character and the single console byte WideToConsoleText is expected to give for it.
struct WideCase {
    char16_t wide;
    unsigned char narrow;
};

// Printable ASCII, tab, line feed, carriage return and 0x7F pass through, and control 0x01 becomes
// '?'. Three marks keep their byte value, the dashes, curly quotes and ellipsis map to bytes 0x85
// to 0x96, and anything else becomes '?'.
const WideCase wideCases[] = {
    {u' ', ' '},       {u'~', '~'},       {u'\x7F', 0x7F},   {u'\t', '\t'},     {u'\n', '\n'},
    {u'\r', '\r'},     {u'\x01', '?'},    {u'\u00AB', 0xAB}, {u'\u00B0', 0xB0}, {u'\u00BB', 0xBB},
    {u'\u2013', 0x96}, {u'\u2018', 0x91}, {u'\u2019', 0x92}, {u'\u201C', 0x93}, {u'\u201D', 0x94},
    {u'\u2026', 0x85}, {u'\u00E9', '?'},  {u'\u00A0', '?'},  {u'\u4E2D', '?'},
};

TEST(ConsoleText, WideToConsoleTextTable)
{
    for (const WideCase& c : wideCases) {
        std::u16string input(1, c.wide);
        // The wide character is printed as an int, so a failing case names its code point.
        EXPECT_EQ(WideToConsoleText(input), std::string(1, static_cast<char>(c.narrow))) << int(c.wide);
    }
    // A null pointer is expected to give an empty string.
    EXPECT_EQ(WideToConsoleText(static_cast<const char16_t*>(nullptr)), "");
}

TEST(ConsoleText, ConsoleTextToWideKeepsMarksAndWidensOtherHighBytesSigned)
{
    EXPECT_EQ(ConsoleTextToWide("A\x85\x93\xB0"), u"A\u2026\u201C\u00B0");
    // Bytes with no mark mapping widen as signed chars, so 0xE9 becomes 0xFFE9 and 0x80 becomes
    // 0xFF80.
    EXPECT_EQ(ConsoleTextToWide("\xE9"), std::u16string(1, char16_t(0xFFE9)));
    EXPECT_EQ(ConsoleTextToWide("\x80"), std::u16string(1, char16_t(0xFF80)));
    // The explicit length keeps the embedded NUL on both sides.
    EXPECT_EQ(ConsoleTextToWide(std::string_view("\0x", 2)), std::u16string(u"\0x", 2));
}

// Runs write with stdout captured and returns what it printed; only captureless lambdas convert to
// this function pointer.
std::string CaptureLine(void (*write)())
{
    testing::internal::CaptureStdout();
    write();
    return testing::internal::GetCapturedStdout();
}

TEST(ConsoleOutput, LinesEndInLineFeedOnly)
{
    EXPECT_EQ(CaptureLine([] { WriteConsoleLine("plain"); }), "plain\n");
    EXPECT_EQ(CaptureLine([] { ConsolePrintf("%s=%d", "x", 3); }), "x=3\n");
    // An empty formatted result still gives its line feed.
    EXPECT_EQ(CaptureLine([] { ConsolePrintf("%s", ""); }), "\n");
}

TEST(ConsoleOutput, WideFormatIsNarrowedToConsoleText)
{
    // é narrows to '?', and the curly quotes to 0x93 and 0x94.
    EXPECT_EQ(CaptureLine([] { ConsolePrintfW(u"caf\u00e9 %s %d", u"\u201Cq\u201D", 5); }), "caf? \x93q\x94 5\n");
    EXPECT_EQ(CaptureLine([] { ConsolePrintfW(u"narrow %s", "arg"); }), "narrow arg\n");
}

TEST(ConsoleOutput, FormattedTextIsWrittenWholeUpTo65535Characters)
{
    EXPECT_EQ(CaptureLine([] { ConsolePrintf("%s", std::string(4096, 'a').c_str()); }).size(), 4097u);
    // 4096 characters plus the line feed give 4097; 70000 are cut to 65535, which with the line
    // feed gives 65536.
    EXPECT_EQ(CaptureLine([] { ConsolePrintf("%s", std::string(70000, 'b').c_str()); }).size(), 65536u);
}

TEST(ConsoleOutput, LogFileSinkGetsEachLineFirst)
{
    // Static, so the captureless lambda can reach it.
    static std::string seen;
    SetConsoleLogFileSink([](const std::string& line) { seen += line + "|"; });
    CaptureLine([] { WriteConsoleLine("one"); });
    // Clearing the sink keeps "two" out of seen.
    SetConsoleLogFileSink(nullptr);
    CaptureLine([] { WriteConsoleLine("two"); });
    EXPECT_EQ(seen, "one|");
}

// The parent listens on the pipe named after the child's pid before the
// child execs; the child's writer finds it at load and sends UTF-16LE.
TEST(ConsolePipe, ChildFindsPipeNamedAfterItsPidAtLoad)
{
    if (std::getenv("KORVEL_CONSOLE_PIPE_CHILD"))
        GTEST_SKIP() << "child side";
    // The child waits on this pipe before it execs, so the listener is up before the child's
    // writer looks for the pipe at load.
    int sync[2];
    ASSERT_EQ(pipe(sync), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(sync[1]);
        char go;
        if (read(sync[0], &go, 1) != 1)
            _exit(2);
        setenv("KORVEL_CONSOLE_PIPE_CHILD", "1", 1);
        // The run may be one shard of the binary's tests; the child's one
        // test is none of its shard's.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        // Runs this same binary, filtered to the child entry point; the line after it runs only if
        // exec fails.
        execl("/proc/self/exe", "console_child", "--gtest_filter=ConsolePipeChild.*", nullptr);
        _exit(3);
    }
    close(sync[0]);
    KorvelTest::ConsolePipeListener listener(child);
    ASSERT_TRUE(listener.Listening());
    ASSERT_EQ(write(sync[1], "g", 1), 1);
    close(sync[1]);
    listener.ReadToEnd();
    std::string bytes = listener.Bytes();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // "hi" as UTF-16LE, then 0x93 widened to U+201C (bytes 1C 20), then the line feed; sizeof
    // minus 1 drops the literal's own NUL.
    const char expected[] = "h\0i\0\x1C\x20\n\0";
    EXPECT_EQ(bytes, std::string(expected, sizeof expected - 1));
}

TEST(ConsolePipeChild, WritesOneLineThroughThePipe)
{
    // Only the child ConsolePipe.ChildFindsPipeNamedAfterItsPidAtLoad starts
    // does anything; a skip would put this entry point on every run's list
    // of skipped cases.
    if (!std::getenv("KORVEL_CONSOLE_PIPE_CHILD"))
        return;
    // The child must see its output as the pipe, not stdout.
    ASSERT_TRUE(ConsoleOutputIsPipe());
    ConsolePrintf("hi\x93");
}

}  // namespace
