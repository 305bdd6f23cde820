// Text, tree and binary forms of one soup agree with each other.
#include <gtest/gtest.h>

#include <string>

#include "soup/soup_handle.h"
#include "soup_test_support.h"

namespace {

using namespace SoupTest;

// Covers a quoted text holding a line break, a name with no value, a blank line, a three-number
// float list, nested soups with an indented blank line, and both asset id forms. Each name is
// padded to column 40 at every depth, because the tests compare the writer's output with this text
// byte for byte.
const char* const kConfig = "\xEF\xBB\xBF\r\n"
                            "kuid                                    <kuid:12345:678>\r\n"
                            "kind                                    \"traincar\"\r\n"
                            "username                                \"Blue wagon\"\r\n"
                            "korvel-build                            4.6\r\n"
                            "light                                   1\r\n"
                            "camera                                  0.5,-1.25,3\r\n"
                            "description                             \"two\r\nlines\"\r\n"
                            "empty                                   \r\n"
                            "\r\n"
                            "mesh-table\r\n"
                            "{\r\n"
                            "  default\r\n"
                            "  {\r\n"
                            "    mesh                                \"body.im\"\r\n"
                            "    auto-create                         1\r\n"
                            "  }\r\n"
                            "  \r\n"
                            "  bogey\r\n"
                            "  {\r\n"
                            "    kuid                                <kuid2:1:2:3>\r\n"
                            "  }\r\n"
                            "}\r\n";

TEST(RoundTrip, TextToTreeToTextIsTheSameText)
{
    SoupHandle soup = ReadText(kConfig);
    // Byte equality means that the text the writer makes from the tree is exactly this input. Any
    // change to padding, indentation, line ends or blank lines in the reader or the writer breaks
    // this test.
    EXPECT_EQ(WriteText(soup), kConfig);
}

TEST(RoundTrip, TreeToBinaryToTreeKeepsEveryTag)
{
    SoupHandle soup = ReadText(kConfig);
    SoupHandle loaded;
    // ASSERT stops the test when the read fails, so the checks below never run on an empty soup.
    ASSERT_TRUE(ReadBinary(WriteBinary(soup), loaded));
    EXPECT_EQ(WriteText(loaded), kConfig);
    // And the loaded soup writes the same binary bytes again.
    EXPECT_EQ(WriteBinary(loaded), WriteBinary(soup));
    // The plain kuid form reads back with version 0. The kuid inside the nested bogey soup does
    // not hide or replace the top-level one.
    EXPECT_EQ(loaded.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID), KUID(12345, 678, 0));
    EXPECT_FLOAT_EQ(loaded.GetNamedTagAsFloat(Zel::PString("korvel-build"), 0), 4.6f);
}

TEST(RoundTrip, CopyOfALoadedSoupWritesTheSame)
{
    SoupHandle loaded;
    // This goes from text to tree to binary to tree in one line, so the copy below starts from a
    // soup rebuilt from bytes, not one parsed from text.
    ASSERT_TRUE(ReadBinary(WriteBinary(ReadText(kConfig)), loaded));
    SoupHandle copy;
    copy.Copy(loaded);
    EXPECT_EQ(WriteText(copy), kConfig);
}

// One asset-id tag "k" as the text form writes it.
std::string KuidLine(const std::string& value)
{
    // The name plus 39 spaces puts the value at column 40, the same padding kConfig uses, so
    // WriteText can be compared byte for byte.
    return "\xEF\xBB\xBF\r\nk" + std::string(39, ' ') + value + "\r\n";
}

// An asset id keeps its user across the text form, the tree, the binary form
// (against hand-written bytes: first word version << 25 | low 25 bits of the
// user, then content) and its tag text. Ids that 25 bits cannot hold without
// reading back as another asset's become the null id at once.
TEST(RoundTrip, AssetIdsKeepTheirUserInEveryForm)
{
    // first is the expected first binary word. For example, kuid2 16777216:5:3 gives 3 << 25 =
    // 0x06000000, and OR 0x1000000 makes 0x07000000. Plain kuid -1:5 is held with version 127, and
    // its low 25 bits are 0x1FFFFFF, so 0xFE000000 OR 0x1FFFFFF = 0xFFFFFFFF.
    const struct {
        const char* text;
        KUID id;
        uint32_t first;
    } Cases[] = {
        {"<kuid:0:5>", {0, 5, 0}, 0u},
        {"<kuid:1:5>", {1, 5, 0}, 1u},
        {"<kuid:16777215:5>", {16777215, 5, 0}, 0xFFFFFFu},
        {"<kuid:16777216:5>", {16777216, 5, 0}, 0x1000000u},
        {"<kuid:33554431:5>", {33554431, 5, 0}, 0x1FFFFFFu},
        {"<kuid2:16777216:5:3>", {16777216, 5, 3}, 0x07000000u},
        {"<kuid2:33554431:5:126>", {33554431, 5, 126}, 0xFDFFFFFFu},
        {"<kuid2:16777215:5:127>", {16777215, 5, 127}, 0xFEFFFFFFu},
        {"<kuid:-1:5>", {-1, 5, 127}, 0xFFFFFFFFu},
        {"<kuid:-16777216:5>", {-16777216, 5, 127}, 0xFF000000u},
        {"<kuid2:0:-5:127>", {0, -5, 127}, 0xFE000000u},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.text);
        const std::string text = KuidLine(c.text);
        const SoupHandle soup = ReadText(text);
        EXPECT_EQ(soup.GetNamedTagAsKUID(Zel::PString("k"), NullKUID), c.id);
        EXPECT_EQ(WriteText(soup), text);
        // The second word is the content's unsigned bit pattern, so a content of -5 is stored as
        // 0xFFFFFFFB.
        const std::string binary = File(Entry("k", 13, U32(c.first) + U32(uint32_t(c.id.content))));
        EXPECT_EQ(WriteBinary(soup), binary);
        SoupHandle loaded;
        ASSERT_TRUE(ReadBinary(binary, loaded));
        EXPECT_EQ(loaded.GetNamedTagAsKUID(Zel::PString("k"), NullKUID), c.id);
        EXPECT_EQ(WriteText(loaded), text);
        // The tag text reproduces the input form, so a negative user held with version 127 still
        // prints in the plain kuid form.
        EXPECT_STREQ(loaded.GetNamedTag(Zel::PString("k")).c_str(), c.text);
    }
    // Each of these would collide with another id. Version 127 with user 16777216 gives
    // 0xFF000000, the word for -16777216. 33554431 with version 127 gives 0xFFFFFFFF, the word for
    // -1. -16777217 keeps the low bits 0xFFFFFF, the word for kuid2 16777215:5:127. -33554432
    // keeps no low bits at all.
    for (const char* text :
         {"<kuid2:16777216:5:127>", "<kuid2:33554431:5:127>", "<kuid:-16777217:5>", "<kuid:-33554432:5>"}) {
        SCOPED_TRACE(text);
        const SoupHandle soup = ReadText(KuidLine(text));
        // A non-null default shows that the tag was found and reads as the null id, not that it is
        // missing.
        EXPECT_EQ(soup.GetNamedTagAsKUID(Zel::PString("k"), KUID(1, 1, 0)), NullKUID);
        EXPECT_EQ(WriteText(soup), KuidLine("<NULL>"));
        // The null id is written as two all-ones words.
        EXPECT_EQ(WriteBinary(soup), File(Entry("k", 13, U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu))));
    }
}

}  // namespace
