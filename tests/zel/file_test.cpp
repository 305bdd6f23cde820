// Zel::File I/O: open modes, ReadLine terminators and cut, Eof, seeking, writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/child_within.h"
#include "support/temp_folder.h"
#include "zel/file.h"

using Zel::File;

namespace {

// Reads the file line by line the way batch code does, with the given buffer size, so each test
// can compare the whole sequence of lines against what it expects. An empty file has to report Eof
// before its first ReadLine, otherwise it would get an empty phantom line.
std::vector<std::string> ReadAllLines(const std::string& path, int bufferSize = File::kLineBufferSize)
{
    File file;
    EXPECT_EQ(file.Open(path.c_str(), File::ModeRead), 0);
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    // The batch loop's shape: read, use, stop when the file reports its end.
    while (!file.Eof()) {
        // The returned length is the number of bytes placed in the buffer, terminator included, so
        // the string is built from the length and not from a NUL search.
        int length = file.ReadLine(buffer.data(), bufferSize);
        lines.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    return lines;
}

}  // namespace

TEST(FileTest, ReadLineKeepsTerminatorsAndEofHasNoPhantomLine)
{
    struct Case {
        const char* content;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\ntwo\n", {"one\n", "two\n"}},
        {"one\r\ntwo", {"one\r\n", "two"}},
        {"\r\n\n", {"\r\n", "\n"}},
        {"", {}},
        {"last-without-newline", {"last-without-newline"}},
    };
    KorvelTest::TempFolder tree;
    for (const Case& c : cases) {
        tree.MakeFile("lines.txt", c.content);
        EXPECT_EQ(ReadAllLines(tree / "lines.txt"), c.lines) << c.content;
    }
}

TEST(FileTest, ReadLineCutsAt511Bytes)
{
    KorvelTest::TempFolder tree;
    // Worked cut: 600 bytes in one line come out as 511, then the remaining 600 - 511 = 89 with
    // their newline, then "next\n", which makes three lines.
    std::string longLine(600, 'x');
    tree.MakeFile("long.txt", longLine + "\nnext\n");
    std::vector<std::string> lines = ReadAllLines(tree / "long.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(511, 'x'));
    EXPECT_EQ(lines[1], std::string(89, 'x') + "\n");
    EXPECT_EQ(lines[2], "next\n");
}

TEST(FileTest, ReadLineOnTinyBuffers)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("t.txt", "ab\n");
    File file;
    ASSERT_EQ(file.Open((tree / "t.txt").c_str(), File::ModeRead), 0);
    char buffer[2];
    // A buffer of one byte only has room for the terminating NUL, so nothing is read from the
    // file.
    EXPECT_EQ(file.ReadLine(buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(file.ReadLine(buffer, 2), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(file.ReadLine(nullptr, 10), 0);
}

TEST(FileTest, WriteModesCreateAndTruncate)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("out.txt", "old content that is long");
    // All three write modes are expected to truncate the longer old content, and WriteLine adds
    // the newline.
    for (int mode : {File::ModeWrite, File::ModeWriteCreate, File::ModeWriteContent}) {
        File file;
        ASSERT_EQ(file.Open((tree / "out.txt").c_str(), mode), 0) << mode;
        EXPECT_TRUE(file.WriteLine("fresh"));
        file.Close();
        EXPECT_EQ(tree.ReadFile("out.txt"), "fresh\n") << mode;
    }
    File created;
    EXPECT_EQ(created.Open((tree / "New.bin").c_str(), File::ModeWrite), 0);
    // Bytes are written as they sit in memory on a little-endian host, so 0x04030201 lands as 01
    // 02 03 04 and 1.0f as 00 00 80 3f.
    EXPECT_TRUE(created.Write(uint32_t{0x04030201}));
    EXPECT_TRUE(created.Write(1.0f));
    // The count-based Write returns the number of elements written, here 2 of size 1.
    EXPECT_EQ(created.Write("ab", 1, 2), 2);
    created.Close();
    // The explicit length of 10 is needed because the expected bytes contain NULs, and a plain C
    // string would stop at the first one.
    EXPECT_EQ(tree.ReadFile("New.bin"), std::string("\x01\x02\x03\x04\x00\x00\x80\x3f"
                                                    "ab",
                                                    10));
}

TEST(FileTest, OpenFailures)
{
    KorvelTest::TempFolder tree;
    tree.MakeFolder("folder");
    File file;
    EXPECT_NE(file.Open((tree / "missing.txt").c_str(), File::ModeRead), 0);
    EXPECT_NE(file.Open((tree / "folder").c_str(), File::ModeRead), 0);  // a folder is not a file
    EXPECT_NE(file.Open((tree / "nofolder/x.txt").c_str(), File::ModeWrite), 0);
    EXPECT_NE(file.Open("", File::ModeRead), 0);
    EXPECT_NE(file.Open(nullptr, File::ModeRead), 0);
    // After every failed Open the object must behave as closed: not open, at end, and reading
    // nothing.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Eof());
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0);
}

TEST(FileTest, ReadSeekTellAcrossTheLineBuffer)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("data.bin", "0123456789");
    File file;
    ASSERT_EQ(file.Open((tree / "data.bin").c_str(), File::ModeRead), 0);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_FALSE(file.Eof());  // fills the buffer; the position must not move
    EXPECT_EQ(file.Tell(), 0);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(file.Tell(), 3);
    // Seek returns the new absolute position: 3 - 1 = 2, so the following read returns the 8 bytes
    // from offset 2 to 9.
    EXPECT_EQ(file.Seek(-1, File::SeekCur), 2);
    EXPECT_EQ(file.Read(buffer, 16), 8);
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(file.Seek(-2, File::SeekEnd), 8);
    EXPECT_EQ(file.Read(buffer, 16), 2);
}

TEST(FileTest, DescriptorsAreCloseOnExec)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("x.txt", "x");
    File file;
    ASSERT_EQ(file.Open((tree / "x.txt").c_str(), File::ModeRead), 0);
    // With FD_CLOEXEC set, the descriptor is closed in any program the process execs, so children
    // do not inherit open asset files.
    EXPECT_TRUE(fcntl(file.Handle(), F_GETFD) & FD_CLOEXEC);
}

// A FIFO nobody writes to (a stray one in an asset folder) opens at once and
// reads as empty instead of waiting for a writer; one a writer fills reads
// what was written.
TEST(FileTest, AFifoWithoutAWriterReadsAsEmptyInsteadOfWaiting)
{
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    const std::string path = folder / "texture.tga";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The work runs in a child with a limit. A result of -1 means the child did not finish in
    // time, and codes 1 to 3 name the stage that failed.
    const int exit = KorvelTest::ExitOfChildWithin(20, [&path] {
        File file;
        char byte = 0;
        if (file.Open(path.c_str(), File::ModeRead) != 0 || file.Read(&byte, 1) != 0 || !file.Eof())
            return 1;
        // The non-blocking open for writing succeeds only while a reader has the FIFO open, which
        // is why the first File must still be open here.
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0 || write(writer, "ok", 2) != 2)
            return 2;
        File filled;
        char text[3] = {};
        return filled.Open(path.c_str(), File::ModeRead) == 0 && filled.Read(text, 2) == 2 && std::string(text) == "ok"
                   ? 0
                   : 3;
    });
    EXPECT_NE(exit, -1) << "the open or read waited for a writer";
    EXPECT_EQ(exit, 0);
}
