// LogFile: unique names, lazy opening, repeated lines, time stamps, folder failures and console lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/code_page.h"
#include "foundation/base/console_output.h"
#include "foundation/base/log_file.h"
#include "foundation/base/numbered_file_name.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"

namespace {

// Converts UTF-8 text to the UTF-16 strings LogFile takes, through CodePageToUtf16 with CP_UTF8,
// so tests can give folder and file names with accented letters.
std::u16string Wide(const std::string& utf8)
{
    std::u16string out;
    CodePageToUtf16(utf8, CP_UTF8, out);
    return out;
}

// Converts a UTF-16 path back to UTF-8 through Utf16ToCodePage, so it can be compared with paths
// built as folder_ / "..." strings.
std::string Narrow(const std::u16string& wide)
{
    std::string out;
    Utf16ToCodePage(wide, CP_UTF8, out);
    return out;
}

// Fixture that points every log at a fresh temporary folder and puts the settings back to their
// defaults before and after each test.
class LogFileTest : public KorvelTest::TempFolderTest {
protected:
    void SetUp() override
    {
        KorvelTest::TempFolderTest::SetUp();
        // GetLogFileSettings hands back the settings object by reference, so assigning through it
        // changes what every LogFile reads; starting from defaults keeps one test's switches out
        // of the next.
        GetLogFileSettings() = LogFileSettings();
        // The trailing slash is kept because the base folder is given with its separator.
        GetLogFileSettings().baseFolder = Wide(folder_.Root() + "/");
    }
    // Resetting here as well keeps a switch such as overwrite or highResolutionTimeStamp from
    // lasting past this test into code outside the fixture.
    void TearDown() override { GetLogFileSettings() = LogFileSettings(); }

    void WriteLine(LogFile& log, const std::string& text)
    {
        // Write takes raw bytes and a length, so the line terminator is added here; the expected
        // file contents show each line ending in CRLF.
        std::string line = text + "\r\n";
        log.Write(line.data(), line.size());
    }
};

TEST(NumberedFileName, CandidatesKeepTheStemAndExtension)
{
    struct Case {
        const char* path;
        int number;
        const char* expected;
    } cases[] = {
        {"logs/log.txt", 1, "logs/log.txt"},
        {"logs/log.txt", 2, "logs/log_2.txt"},
        {"logs/log.txt", 13, "logs/log_13.txt"},
        {"logs/name", 2, "logs/name_2."},
        {"a.b/name", 3, "a.b/name_3."},
        {"a\\b.c\\name", 2, "a\\b.c\\name_2."},
        {"Korvel-44088.dmp", 2, "Korvel-44088_2.dmp"},
        {"x.tar.gz", 2, "x.tar_2.gz"},
    };
    // Number 1 gives the path unchanged; higher numbers put "_N" before the last dot of the file
    // name, or add "_N." when the name has none. Dots in folder names, whether separated by '/' or
    // '\\', do not count as the extension dot.
    for (const Case& c : cases) {
        char out[64];
        ASSERT_TRUE(FormatNumberedFileName(out, sizeof out, c.path, c.number)) << c.path;
        EXPECT_STREQ(out, c.expected);
    }
    // "log_2.txt" needs 9 characters plus the terminator, 10 bytes, so an 8-byte buffer is refused
    // and left holding an empty string.
    char small[8];
    EXPECT_FALSE(FormatNumberedFileName(small, sizeof small, "log.txt", 2));
    EXPECT_STREQ(small, "");
}

TEST_F(LogFileTest, PathBuilderSkipsNamesThatExist)
{
    // With log.txt and log_2.txt already present, the next free numbered name is log_3.txt.
    folder_.MakeFile("logs/log.txt");
    folder_.MakeFile("logs/log_2.txt");
    folder_.MakeFile("logs/name");
    std::u16string path;
    ASSERT_TRUE(LogFile::MakeFilePath(u"logs", u"log.txt", path));
    EXPECT_EQ(Narrow(path), folder_ / "logs/log_3.txt");
    // A folder given with a trailing backslash gives the same path as one without; the existing
    // "name" moves the choice on to "name_2.".
    ASSERT_TRUE(LogFile::MakeFilePath(u"logs\\", u"name", path));
    EXPECT_EQ(Narrow(path), folder_ / "logs/name_2.");
    // The default sub-folder is used when none is given, and made when missing.
    GetLogFileSettings().defaultSubFolder = Wide("défaut/tief");
    // A null folder takes defaultSubFolder from the settings, and the call creates both of its
    // levels.
    ASSERT_TRUE(LogFile::MakeFilePath(nullptr, Wide("journal été.txt"), path));
    EXPECT_EQ(Narrow(path), folder_ / "défaut/tief/journal été.txt");
    EXPECT_TRUE(folder_.Has("défaut/tief"));
    // Longer than a path may be: refused, not cut.
    EXPECT_FALSE(LogFile::MakeFilePath(u"logs", std::u16string(300, u'x'), path));
}

TEST_F(LogFileTest, OverwriteDeletesTheExistingFile)
{
    folder_.MakeFile("logs/log.txt", "old");
    // With overwrite set, the first name is chosen even though it exists, and the old file is
    // deleted rather than skipped.
    GetLogFileSettings().overwrite = true;
    std::u16string path;
    ASSERT_TRUE(LogFile::MakeFilePath(u"logs", u"log.txt", path));
    EXPECT_EQ(Narrow(path), folder_ / "logs/log.txt");
    EXPECT_FALSE(folder_.Has("logs/log.txt"));
}

TEST_F(LogFileTest, MakeDirectoryTreeRefusesAFileInTheWay)
{
    folder_.MakeFile("plain");
    // A plain file where the folder should go is a failure, and LastMakeDirectoryError gives back
    // code 80.
    EXPECT_FALSE(MakeDirectoryTree(Wide(folder_ / "plain")));
    EXPECT_EQ(LastMakeDirectoryError(), 80);
    EXPECT_FALSE(MakeDirectoryTree(Wide(folder_ / "plain/below")));
    // Empty paths and paths below a plain file are refused; mixed separators and a trailing slash
    // are accepted, and each missing level is created.
    EXPECT_FALSE(MakeDirectoryTree(u""));
    EXPECT_TRUE(MakeDirectoryTree(Wide(folder_ / "a\\b/c/")));
    EXPECT_TRUE(folder_.Has("a/b/c"));
}

TEST(LogTimeStamp, DaysAndTimeOfDay)
{
    struct Case {
        std::uint32_t date;
        double seconds;
        const char* expected;
    } cases[] = {
        {20200101, 3723.5, "20.01.01  01:02:03.50| "},        {20200101, -10.0, "19.12.31  23:59:50.00| "},
        {20200101, -86400.0, "19.12.31  00:00:00.00| "},      {20200228, 86400.0 + 59.99, "20.02.29  00:00:59.99| "},
        {20231231, 86400.0 * 366, "24.12.31  00:00:00.00| "},
    };
    // The date is yyyymmdd and the seconds are an offset from its midnight that may be negative or
    // span days. 3723.5 s is 1 h 2 min 3.5 s; -10 s falls on the day before at 23:59:50; one day
    // after 2020-02-28 is the 29th; 366 days after 2023-12-31 is 2024-12-31.
    for (const Case& c : cases)
        EXPECT_EQ(FormatLogTimeStamp(c.date, c.seconds), c.expected) << c.seconds;
}

TEST_F(LogFileTest, RepeatedLinesAreCountedAndReportedBeforeTheNextText)
{
    // The clock stays at 3723.5 s, so with baseDate 20200101 each stamp reads "20.01.01
    // 01:02:03.50".
    ManualClock clock(3723.5);
    GetLogFileSettings().baseDate = 20200101;
    {
        // The last argument is taken as the line already written, so even the first "same" counts
        // as a repeat and all three are suppressed.
        LogFile log(u"logs", u"log.txt", clock, "same\r\n");
        for (int i = 0; i < 3; ++i)
            WriteLine(log, "same");
        // A new line first writes the count of the lines held back, then itself; its own repeat is
        // counted again.
        WriteLine(log, "other");
        WriteLine(log, "other");
        // From here on the suppression reports carry the clock stamp; the lines themselves are
        // written as given.
        GetLogFileSettings().highResolutionTimeStamp = true;
        WriteLine(log, "last");
        WriteLine(log, "last");
    }
    // Each file begins with an empty CRLF line, and the count still pending when the log is
    // destroyed is written as the last line.
    EXPECT_EQ(folder_.ReadFile("logs/log.txt"),
              "\r\n[3 lines suppressed]\r\nother\r\n"
              "20.01.01  01:02:03.50| [1 lines suppressed]\r\nlast\r\n20.01.01  01:02:03.50| [1 lines suppressed]\r\n");
}

TEST_F(LogFileTest, FlushEachLineWritesRepeatsAndReachesTheDisk)
{
    LogFile log(u"logs", u"log.txt");
    // With flushing on, repeats are written instead of counted, and each line is on disk before
    // the next call.
    log.SetFlushEachLine(true);
    for (int i = 0; i < 3; ++i)
        WriteLine(log, "again");
    // Read while the log is still open: each line is on disk already.
    EXPECT_EQ(folder_.ReadFile("logs/log.txt"), "\r\nagain\r\nagain\r\nagain\r\n");
}

TEST_F(LogFileTest, EachWriterGetsAFreshFileAndKeepsAppendingToIt)
{
    // The existing file belongs to nobody here and must be left alone, so both writers move on to
    // numbered names.
    folder_.MakeFile("logs/log.txt", "someone else's\r\n");
    std::string big(4 << 20, 'x');
    {
        LogFile first(u"logs", u"log.txt");
        LogFile second(u"logs", u"log.txt");
        WriteLine(first, "one");
        WriteLine(second, "two");
        // A 4 MiB block written without a terminator goes out whole, and "three" follows straight
        // after it in the file.
        first.Write(big.data(), big.size());
        WriteLine(first, "three");
        // Each writer takes the next free name as it opens, then keeps appending to that file
        // only.
        EXPECT_EQ(Narrow(first.FilePath()), folder_ / "logs/log_2.txt");
        EXPECT_EQ(Narrow(second.FilePath()), folder_ / "logs/log_3.txt");
    }
    EXPECT_EQ(folder_.ReadFile("logs/log.txt"), "someone else's\r\n");
    EXPECT_EQ(folder_.ReadFile("logs/log_2.txt"), "\r\none\r\n" + big + "three\r\n");
    EXPECT_EQ(folder_.ReadFile("logs/log_3.txt"), "\r\ntwo\r\n");
}

TEST_F(LogFileTest, DisabledWriterTouchesNothing)
{
    LogFile log(u"logs", u"log.txt");
    log.SetEnabled(false);
    WriteLine(log, "nothing");
    // Opening happens only on the first enabled write, so a disabled writer never creates even the
    // logs folder.
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(folder_.Has("logs"));
}

TEST_F(LogFileTest, FolderThatCannotBeMadeDropsLinesAndReportsWhy)
{
    // A 1 MiB tmpfs turned read-only makes folder creation fail; where it cannot be mounted, the
    // test is skipped.
    KorvelTest::ScratchTmpfs disk(folder_ / "disk", 1 << 20);
    if (!disk.Mounted() || !disk.MakeReadOnly())
        GTEST_SKIP() << disk.Reason();
    GetLogFileSettings().baseFolder = Wide(disk.Folder() + "/");
    // The console line reporting the failure comes back to the log writer,
    // which must not try to open again inside its own opening.
    static std::vector<std::string> lines;
    // The vector is static so the lambda below can reach it without a capture; it is cleared
    // because it outlives a single run.
    lines.clear();
    SetProcessLogFile(std::make_unique<LogFile>(u"logs", u"log.txt"));
    // Every console line is recorded and then sent to the process log, so the writer's own failure
    // report comes back into Write while it is opening.
    SetConsoleLogFileSink([](const std::string& line) {
        lines.push_back(line);
        if (LogFile* file = ProcessLogFile())
            file->Write((line + "\r\n").data(), line.size() + 2);
    });
    // This line makes the writer try to open; the failure reports follow it in the recorded lines.
    ConsolePrintf("first line");
    ConsolePrintf("second line");
    // No file could be made, so both lines are dropped and the writer is still not open.
    EXPECT_FALSE(ProcessLogFile()->IsOpen());
    // Releasing the process log keeps later tests from writing into this writer.
    SetProcessLogFile(nullptr);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first line");
    EXPECT_EQ(lines[1], "MakeDirectory> CreateDirectoryW returned err 30");
    // Five attempts at a fresh name, each reported once; later lines try
    // the chosen path again without a report.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 5);
    // The retry made for the second line adds no report, so that line is the last one recorded.
    EXPECT_EQ(lines.back(), "second line");
}

// The crash entry: the buffered lines and the suppressed count go out first
// when nobody holds the lock; nothing before the file is open; afterwards
// every line is flushed and a repeat of the last line is written again.
TEST_F(LogFileTest, CrashLinesFollowWhatWasBufferedAndSwitchOnFlushing)
{
    LogFile unopened(u"logs", u"unopened.txt");
    // No file is open yet, so the crash line is dropped and does not cause an opening.
    unopened.WriteCrashLine("before any file");
    EXPECT_FALSE(unopened.IsOpen());
    EXPECT_FALSE(folder_.Has("logs/unopened.txt"));
    LogFile log(u"logs", u"crash.txt");
    WriteLine(log, "first");
    WriteLine(log, "again");
    WriteLine(log, "again");
    // The pending count of one repeated "again" is written before the crash line, and the file can
    // be read at once because the crash line is flushed.
    log.WriteCrashLine("CreateMiniDump: x.dmp");
    EXPECT_EQ(folder_.ReadFile("logs/crash.txt"),
              "\r\nfirst\r\nagain\r\n[1 lines suppressed]\r\nCreateMiniDump: x.dmp\r\n");
    // Flushing stays on after the crash line, so both lines reach the disk and the repeat is
    // written rather than counted.
    WriteLine(log, "again");
    WriteLine(log, "again");
    EXPECT_EQ(folder_.ReadFile("logs/crash.txt"),
              "\r\nfirst\r\nagain\r\n[1 lines suppressed]\r\nCreateMiniDump: x.dmp\r\nagain\r\nagain\r\n");
}

TEST_F(LogFileTest, ConsoleLinesReachTheProcessLogWithCrLf)
{
    SetProcessLogFile(std::make_unique<LogFile>(u"logs", u"console.txt"));
    // Console output from this thread and another one ends up in the process log, each with CRLF
    // added.
    ConsolePrintf("hello %d", 1);
    std::thread other([] { ConsolePrintf("from another thread"); });
    other.join();
    // The file is closed before it is read so everything written is on disk.
    ProcessLogFile()->Close();
    SetProcessLogFile(nullptr);
    EXPECT_EQ(folder_.ReadFile("logs/console.txt"), "\r\nhello 1\r\nfrom another thread\r\n");
}

TEST(OSMutex, ReleaseByAThreadThatDoesNotHoldItThrows)
{
    OS::Mutex mutex;
    // The mutex is recursive: two locks by one thread need two unlocks.
    mutex.Lock();
    mutex.Lock();
    mutex.Unlock();
    std::thread other([&] {
        try {
            // Unlocking from a thread that does not hold the mutex throws OSException with this
            // message.
            mutex.Unlock();
            ADD_FAILURE() << "no exception";
        } catch (const OSException& error) {
            EXPECT_STREQ(error.what(), "Failed to release the mutex");
        }
    });
    other.join();
    // The main thread still holds one level, so this unlock succeeds and one more throws.
    mutex.Unlock();
    EXPECT_THROW(mutex.Unlock(), OSException);
}

// The crash entry's try: it takes a lock nobody holds, and refuses one held
// by another thread or by the caller itself, without waiting.
TEST(OSMutex, TryLockFreeTakesOnlyALockNobodyHolds)
{
    OS::Mutex mutex;
    // TryLockFree takes the mutex only when no thread holds it, and it never waits.
    ASSERT_TRUE(mutex.TryLockFree());
    // Unlike Lock, it refuses a mutex the calling thread already holds.
    EXPECT_FALSE(mutex.TryLockFree());
    bool takenElsewhere = true;
    std::thread([&] { takenElsewhere = mutex.TryLockFree(); }).join();
    EXPECT_FALSE(takenElsewhere);
    mutex.Unlock();
    EXPECT_THROW(mutex.Unlock(), OSException);
    mutex.Lock();
    // The same refusal applies to a mutex taken with Lock.
    EXPECT_FALSE(mutex.TryLockFree());
    mutex.Unlock();
}

}  // namespace
