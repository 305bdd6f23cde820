// GSSourceFile: plain and protected sources, their limits, the one-shot prefix, whole-file saves.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "script/common/source_file.h"
#include "support/lzss_test_support.h"
#include "support/temp_folder.h"

namespace {

std::string U32(uint32_t value)
{
    std::string bytes(4, '\0');
    // The value is written low byte first, the order the protected file's header words use.
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

uint32_t ReadU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Script-like text, repetitive enough to compress.
std::string ScriptText(size_t size)
{
    static const char* words[] = {"class ", "Train",  " isclass ", "GameObject", " {\r\n",  "  int ",
                                  "speed",  " = ",    "0",         ";\r\n",      "  void ", "Init",
                                  "()",     " }\r\n", "if (",      "me.",        "return ", "\"x\""};
    std::string text;
    uint32_t state = 7;
    while (text.size() < size) {
        // A fixed-seed step, so every run builds the same text. The word is picked from the upper
        // bits of the state.
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % (sizeof words / sizeof words[0])];
    }
    // The last word is cut so the length is exact, since the cases depend on sizes such as 255 and
    // 256.
    text.resize(size);
    return text;
}

std::string Noise(size_t size)
{
    const LZSSTest::Bytes bytes = LZSSTest::Noise(size);
    return std::string(bytes.begin(), bytes.end());
}

// A protected file of this payload (given in plain form, scrambled here).
std::string ProtectedFile(std::string plainPayload, uint32_t payloadLengthField)
{
    // Scramble works in place. PlainPayload applies it a second time to read a saved payload,
    // which the tests rely on to undo it.
    GSSourceFile::Scramble(reinterpret_cast<uint8_t*>(plainPayload.data()), plainPayload.size());
    // The header is four words: 1, 0, the payload length, 0. Header and payload together make up
    // the file.
    return U32(1) + U32(0) + U32(payloadLengthField) + U32(0) + plainPayload;
}

// The plain payload of a protected file made by Save.
std::string PlainPayload(const std::string& file)
{
    std::string payload = file.substr(GSSourceFile::kHeaderSize);
    GSSourceFile::Scramble(reinterpret_cast<uint8_t*>(payload.data()), payload.size());
    return payload;
}

class SourceFileTest : public ::testing::Test {
protected:
    // LoadPrefix is static. Clearing it after each test keeps a prefix that one test set but never
    // used from showing up in the next.
    void TearDown() override { GSSourceFile::LoadPrefix = Zel::PString(); }
    KorvelTest::TempFolder tree;
};

TEST_F(SourceFileTest, ProtectedRoundTripGivesBackTheBytesAtEdgeSizes)
{
    struct Case {
        const char* what;
        std::string text;
        // Low nibble of the stream's first byte: 0 stored, 6 flag words, 9 Huffman.
        int level;
    };
    const Case cases[] = {
        {"one byte", "x", 0},
        {"six bytes", "abcabc", 0},
        {"seven bytes", "aaaaaaa", 6},
        {"255 bytes", ScriptText(255), 6},
        {"256 bytes", ScriptText(256), 9},
        {"incompressible 256 bytes", Noise(256), 0},
        {"CR LF and NUL bytes", std::string("a\r\n\0b\r\n", 7) + ScriptText(300), 9},
        {"large", ScriptText(3 * 1024 * 1024 + 17), 9},
        {"large incompressible", Noise(700 * 1024), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.MakeFile("s.gs", c.text);
        GSSourceFile plain;
        ASSERT_TRUE(plain.Load(nullptr, (tree / "s.gs").c_str()));
        EXPECT_FALSE(plain.IsProtected());
        ASSERT_TRUE(plain.Save(nullptr, (tree / "s.gse").c_str()));

        const std::string file = tree.ReadFile("s.gse");
        // 21 bytes are the 16-byte header, the payload's 4-byte text length and at least one byte
        // of coded stream.
        ASSERT_GE(file.size(), 21u);
        EXPECT_EQ(ReadU32(file, 0), 1u);
        EXPECT_EQ(ReadU32(file, 4), 0u);
        EXPECT_EQ(ReadU32(file, 8), file.size() - 16);
        EXPECT_EQ(ReadU32(file, 12), 0u);
        const std::string payload = PlainPayload(file);
        EXPECT_EQ(ReadU32(payload, 0), c.text.size());
        EXPECT_EQ(uint8_t(payload[4]) & 0x0F, c.level);
        // The payload is never more than the length word, one more byte and the text's own size.
        // So even incompressible text grows by at most 5 bytes.
        EXPECT_LE(payload.size(), c.text.size() + 5);

        GSSourceFile loaded;
        ASSERT_TRUE(loaded.Load(nullptr, (tree / "s.gse").c_str()));
        EXPECT_TRUE(loaded.IsProtected());
        EXPECT_EQ(loaded.TextLength(), c.text.size());
        // Asking for the text is what unprotects it. So the file reads as protected up to this
        // point and no longer afterwards.
        const char* text = loaded.Text();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(std::string(text, loaded.Length()) == c.text);
        EXPECT_FALSE(loaded.IsProtected());

        // And back to plain text under another name.
        ASSERT_TRUE(loaded.Save(nullptr, (tree / "back.gs").c_str()));
        EXPECT_TRUE(tree.ReadFile("back.gs") == c.text);
    }
}

TEST_F(SourceFileTest, ALoadedHeaderWordIsKeptAndWrittenBack)
{
    GSSourceFile source;
    tree.MakeFile("h.gs", "class A {};");
    ASSERT_TRUE(source.Load(nullptr, (tree / "h.gs").c_str()));
    ASSERT_TRUE(source.Save(nullptr, (tree / "h.gse").c_str()));
    std::string file = tree.ReadFile("h.gse");
    // The first header word is set to 7 while the rest of the file stays valid.
    file.replace(0, 4, U32(7));
    tree.MakeFile("h7.gse", file);
    GSSourceFile seven;
    ASSERT_TRUE(seven.Load(nullptr, (tree / "h7.gse").c_str()));
    EXPECT_EQ(seven.HeaderWord(), 7u);
    ASSERT_TRUE(seven.Save(nullptr, (tree / "again.gse").c_str()));
    EXPECT_EQ(ReadU32(tree.ReadFile("again.gse"), 0), 7u);
}

TEST_F(SourceFileTest, CorruptProtectedFilesAreRefused)
{
    // A good payload to damage: the text "class A {};" at level 9.
    tree.MakeFile("good.gs", ScriptText(600));
    GSSourceFile good;
    ASSERT_TRUE(good.Load(nullptr, (tree / "good.gs").c_str()));
    ASSERT_TRUE(good.Save(nullptr, (tree / "good.gse").c_str()));
    const std::string payload = PlainPayload(tree.ReadFile("good.gse"));
    const std::string stream = payload.substr(4);
    // n is the payload length, used as the header's length field wherever the payload itself is
    // intact.
    const uint32_t n = uint32_t(payload.size());

    struct Case {
        const char* what;
        std::string file;
        bool loads;  // the raw payload is accepted; unprotecting then fails
    };
    std::string flipped = stream;
    flipped[0] = char(0x30 | 9);  // window code 3 does not exist
    // 0x2000001 is one byte above the payload limit, and 0x4000001 one above the 64 MB text limit.
    // Only cases with a damaged header or payload length fail at load; the rest fail only when
    // unprotected.
    const Case cases[] = {
        {"empty file", "", false},
        {"header cut short", U32(1) + U32(0) + U32(n), false},
        {"payload length 0", ProtectedFile("", 0), false},
        {"payload length above the limit", ProtectedFile(payload, 0x2000001), false},
        {"payload length below a length word and one byte", ProtectedFile(U32(1), 4), false},
        {"payload cut short", ProtectedFile(payload.substr(0, n - 1), n), false},
        {"text length 0", ProtectedFile(U32(0) + stream, n), true},
        {"text length above the limit", ProtectedFile(U32(0x4000001) + stream, n), true},
        {"text length one too large", ProtectedFile(U32(601) + stream, n), true},
        {"text length one too small", ProtectedFile(U32(599) + stream, n), true},
        {"stream cut in half",
         ProtectedFile(U32(600) + stream.substr(0, stream.size() / 2), uint32_t(4 + stream.size() / 2)), true},
        {"unknown window code", ProtectedFile(U32(600) + flipped, n), true},
        {"unscrambled payload", U32(1) + U32(0) + U32(n) + U32(0) + payload, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.MakeFile("bad.gse", c.file);
        GSSourceFile source;
        ASSERT_EQ(source.Load(nullptr, (tree / "bad.gse").c_str()), c.loads);
        if (!c.loads)
            continue;
        // A failed unprotect clears the text. Save then has nothing to write and refuses.
        EXPECT_FALSE(source.Unprotect());
        EXPECT_EQ(source.Text(), nullptr);
        EXPECT_EQ(source.TextLength(), 0u);
        EXPECT_EQ(source.Length(), 0u);  // cleared, nothing half-converted left
        EXPECT_FALSE(source.Save(nullptr, (tree / "out.gs").c_str()));
    }
    // Not one case left an output file behind.
    EXPECT_FALSE(tree.Has("out.gs"));
}

TEST_F(SourceFileTest, OnlyTheTwoExtensionsOfExistingFilesLoad)
{
    tree.MakeFile("a.txt", "class A {};");
    tree.MakeFile("Mixed.GS", "class B {};");
    struct Case {
        const char* name;
        bool loads;
    };
    // Mixed.GS on disk is found as both mixed.gs and MIXED.gs, so names and extensions are matched
    // without regard to case. Only .gs and .gse load, and an empty name does not.
    const Case cases[] = {{"a.txt", false},   {"missing.gs", false}, {"missing.gse", false},
                          {"mixed.gs", true}, {"MIXED.gs", true},    {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GSSourceFile source;
        EXPECT_EQ(source.Load(nullptr, (tree / c.name).c_str()), c.loads);
    }
    // A plain text above 64 MB (sparse, so the test stays cheap).
    tree.MakeFile("huge.gs");
    // One byte above the text limit is enough to be refused.
    std::filesystem::resize_file(tree / "huge.gs", GSSourceFile::kMaxTextLength + 1);
    GSSourceFile huge;
    EXPECT_FALSE(huge.Load(nullptr, (tree / "huge.gs").c_str()));

    GSSourceFile source;
    ASSERT_TRUE(source.Load(nullptr, (tree / "mixed.gs").c_str()));
    // Saving under an extension other than the two refuses and creates nothing.
    EXPECT_FALSE(source.Save(nullptr, (tree / "out.txt").c_str()));
    EXPECT_FALSE(tree.Has("out.txt"));
}

TEST_F(SourceFileTest, ThePrefixIsPutInFrontOnceAndLeftOutOfTheFile)
{
    tree.MakeFile("ten.gs", "0123456789");
    GSSourceFile::LoadPrefix = Zel::PString("include \"x.gs\"\r\n");
    GSSourceFile first;
    ASSERT_TRUE(first.Load(nullptr, (tree / "ten.gs").c_str()));
    // The prefix is 16 bytes: 7 for "include", one space, 6 for the quoted name and 2 for CR LF.
    // With the 10 file bytes, that gives 26.
    EXPECT_EQ(first.PrefixLength(), 16u);
    EXPECT_EQ(first.TextLength(), 26u);
    EXPECT_STREQ(first.Text(), "include \"x.gs\"\r\n0123456789");
    // Loading consumes the prefix, so only the first load after it is set gets it.
    EXPECT_TRUE(GSSourceFile::LoadPrefix.IsEmpty());

    GSSourceFile second;
    ASSERT_TRUE(second.Load(nullptr, (tree / "ten.gs").c_str()));
    EXPECT_EQ(second.PrefixLength(), 0u);
    EXPECT_STREQ(second.Text(), "0123456789");

    // An unprotect consumes it too.
    ASSERT_TRUE(second.Save(nullptr, (tree / "ten.gse").c_str()));
    // For a protected file, the prefix is put in front when the text is unprotected. That happens
    // on the Text() call below.
    GSSourceFile::LoadPrefix = Zel::PString("P;");
    GSSourceFile prot;
    ASSERT_TRUE(prot.Load(nullptr, (tree / "ten.gse").c_str()));
    EXPECT_STREQ(prot.Text(), "P;0123456789");
    EXPECT_EQ(prot.PrefixLength(), 2u);
    EXPECT_TRUE(GSSourceFile::LoadPrefix.IsEmpty());
}

TEST_F(SourceFileTest, AFailedSaveLeavesNoFileAndKeepsTheOldOne)
{
    tree.MakeFile("s.gs", ScriptText(1000));
    GSSourceFile source;
    ASSERT_TRUE(source.Load(nullptr, (tree / "s.gs").c_str()));
    // A folder where the file should go, and a folder that does not exist.
    tree.MakeFolder("taken.gse");
    // A folder in the way makes the save fail, and the folder is left standing.
    EXPECT_FALSE(source.Save(nullptr, (tree / "taken.gse").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(tree / "taken.gse"));
    EXPECT_FALSE(source.Save(nullptr, (tree / "no/such/s.gse").c_str()));

    // An existing file is replaced whole.
    tree.MakeFile("old.gse", "old bytes");
    // The protected save replaces the old bytes completely; it starts with the header word 1.
    ASSERT_TRUE(source.Save(nullptr, (tree / "old.gse").c_str()));
    EXPECT_EQ(ReadU32(tree.ReadFile("old.gse"), 0), 1u);

    // Only the three expected names remain. Neither failed save, nor the replacing one, left a
    // temporary or partial file in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Root()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.gse", "s.gs", "taken.gse"}));
}

TEST_F(SourceFileTest, AnEmptyTextIsNeverProtected)
{
    // Its length word would be 0, which no load accepts.
    tree.MakeFile("empty.gs", "");
    GSSourceFile source;
    ASSERT_TRUE(source.Load(nullptr, (tree / "empty.gs").c_str()));
    EXPECT_EQ(source.TextLength(), 0u);
    // The refusal comes before any file is created.
    EXPECT_FALSE(source.Save(nullptr, (tree / "empty.gse").c_str()));
    EXPECT_FALSE(tree.Has("empty.gse"));
}

// Random bytes do not compress: the stored form of a text of the payload
// limit is more than a loader accepts, so saving it must fail rather than
// write a file nothing can load.
TEST_F(SourceFileTest, ATextThatCodesBeyondTheLoadLimitIsNotProtected)
{
#ifdef KORVEL_TEST_HOOKS
    // Coding the real limit's 32 MB takes half a minute in a checked build;
    // the refusal is the same at a lower limit.
    struct LowerLimit {
        // Lowering the payload limit while a test runs. The destructor puts back 0 when the test
        // ends, even after a failed assertion.
        LowerLimit() { GSSourceFile::testMaxPayloadLength = 0x10000; }
        ~LowerLimit() { GSSourceFile::testMaxPayloadLength = 0; }
    } lowerLimit;
    const uint32_t limit = GSSourceFile::testMaxPayloadLength;
#else
    const uint32_t limit = GSSourceFile::kMaxPayloadLength;
#endif
    // The text is exactly the limit long. Random bytes cannot be coded any smaller, so the payload
    // would come to more than the limit.
    std::string text(limit, '\0');
    uint64_t state = 99;
    for (char& c : text) {
        // A fixed-seed 64-bit step whose top byte gives each character, so the bytes are the same
        // on every run.
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = char(state >> 56);
    }
    GSSourceFile source;
    source.SetText(text.data(), uint32_t(text.size()));
    EXPECT_FALSE(source.Save(nullptr, (tree / "big.gse").c_str()));
    EXPECT_FALSE(tree.Has("big.gse"));
    // The text itself is untouched and still saves as plain text.
    EXPECT_EQ(source.TextLength(), text.size());
    ASSERT_TRUE(source.Save(nullptr, (tree / "big.gs").c_str()));
    EXPECT_EQ(tree.ReadFile("big.gs"), text);
}

}  // namespace
