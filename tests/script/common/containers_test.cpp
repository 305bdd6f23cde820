// The toolchain containers: frame and block memory, hash tables, queue, buffer, literals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/common/block_memory.h"
#include "script/common/byte_buffer.h"
#include "script/common/frame_memory.h"
#include "script/common/hash_table.h"
#include "script/common/keyed_hash_table.h"
#include "script/common/path_buffer.h"
#include "script/common/queue.h"
#include "script/common/script_hash.h"
#include "script/common/string_literal.h"

namespace {

TEST(FrameMemory, FrameSizeBoundsOneAllocation)
{
    Utils::FrameMemory memory;
    // A frame holds 2048 bytes, so a request of exactly that size at alignment 1 fits. The same
    // size at alignment 4 is counted with room for padding, so it fails with null instead of being
    // spread over two frames.
    EXPECT_NE(memory.Alloc(2048, 1), nullptr);
    EXPECT_EQ(memory.Alloc(2048, 4), nullptr);  // needs 2051
}

TEST(FrameMemory, RestOfAFrameIsNeverHandedOut)
{
    Utils::FrameMemory memory;
    char* a = static_cast<char*>(memory.Alloc(2000, 1));
    char* b = static_cast<char*>(memory.Alloc(100, 1));
    // After a takes 2000 bytes, only 48 are left in the first frame, so b opens a second frame. c
    // follows b there even though it would fit in the 48 bytes: allocation only moves forward in
    // the newest frame.
    char* c = static_cast<char*>(memory.Alloc(10, 1));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c, b + 100);  // the next frame, not the 48 bytes left in the first
    EXPECT_FALSE(c > a && c < a + 2048);
}

TEST(FrameMemory, LongTextsGetABlockOfTheirOwn)
{
    Utils::FrameMemory memory;
    std::string text(5000, 'x');
    const char* copy = memory.StrdupAnyLength(text.c_str(), text.size());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    // The 5000-byte copy above gets a block of its own. Plain Strdup has no such path for a text
    // longer than a frame and gives null.
    EXPECT_EQ(memory.Strdup(text.c_str()), nullptr);
}

TEST(FrameMemory, AResetStartsAgainAtTheFirstFrame)
{
    Utils::FrameMemory memory;
    char* first = static_cast<char*>(memory.Alloc(16, 1));
    ASSERT_NE(memory.Alloc(2040, 1), nullptr);  // a second frame
    ASSERT_NE(memory.StrdupAnyLength(std::string(5000, 'x').c_str(), 5000), nullptr);
    // The memory now holds two frames and one long-text block.
    memory.Reset();
    EXPECT_EQ(memory.AllocationCount(), 0u);
    EXPECT_EQ(memory.TotalBytes(), 0u);
    EXPECT_EQ(memory.FrameSize(), 2048u);
    // Getting the very address of the first allocation back shows that the first frame survives
    // the reset and is handed out again from its start.
    EXPECT_EQ(memory.Alloc(16, 1), first);
    EXPECT_NE(memory.Alloc(2040, 1), nullptr);
    // An empty memory resets to empty; its first frame is made on first use.
    Utils::FrameMemory unused;
    // A reset before any allocation must not fail on the missing first frame.
    unused.Reset();
    EXPECT_NE(unused.Alloc(8, 1), nullptr);
}

TEST(BlockMemory, DoubleFreeAndForeignAddress)
{
    Utils::BlockMemory pool;
    // The element size is 12 and a page holds 32 elements, with a slack of 0.
    ASSERT_TRUE(pool.Init(0, 12, 32));
    void* a = pool.Alloc();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(pool.Free(a));
    // A second free of the same element is refused. So is an address that never came from the
    // pool.
    EXPECT_FALSE(pool.Free(a));
    int local = 0;
    EXPECT_FALSE(pool.Free(&local));
}

TEST(BlockMemory, EmptiedSecondPageIsReleasedWithoutSlack)
{
    Utils::BlockMemory pool;
    ASSERT_TRUE(pool.Init(0, 8, 32));
    std::vector<void*> elements;
    // 33 elements on 32-element pages: the last one opens a second page.
    for (int i = 0; i < 33; ++i)
        elements.push_back(pool.Alloc());
    EXPECT_EQ(pool.PageCount(), 2u);
    EXPECT_TRUE(pool.Free(elements.front()));
    EXPECT_EQ(pool.PageCount(), 2u);
    // The first page now has a free element, more than the slack of 0.
    EXPECT_TRUE(pool.Free(elements.back()));
    EXPECT_EQ(pool.PageCount(), 1u);
    EXPECT_EQ(pool.LiveCount(), 31u);
}

TEST(BlockMemory, ElementsAreDistinctAndReusable)
{
    Utils::BlockMemory pool;
    ASSERT_TRUE(pool.Init(4096, sizeof(int) * 3, 256));
    std::vector<void*> elements;
    // 600 elements at 256 a page fill two pages and put 88 on a third. Each element is written
    // over its full 12 bytes as it is taken.
    for (int i = 0; i < 600; ++i) {
        void* e = pool.Alloc();
        ASSERT_NE(e, nullptr);
        std::memset(e, i & 0xFF, 12);
        elements.push_back(e);
    }
    EXPECT_EQ(pool.PageCount(), 3u);
    for (void* e : elements)
        EXPECT_TRUE(pool.Free(e));
    EXPECT_EQ(pool.LiveCount(), 0u);
}

TEST(KeyedHashTable, IntegerKeysShareBucketsByHalf)
{
    Utils::IntHashTable table;
    ASSERT_TRUE(table.Make(4));
    // With 4 buckets, 7 and 6 both land in bucket 3, as halving the key before taking it modulo 4
    // gives (7/2 = 6/2 = 3). A second insert of 7 is refused. 6 was inserted second but heads the
    // chain.
    ASSERT_TRUE(table.Insert(7, nullptr));
    ASSERT_TRUE(table.Insert(6, nullptr));
    EXPECT_FALSE(table.Insert(7, nullptr));
    Utils::KeyedNode* chain = table.Bucket(3);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->key, 6u);
    ASSERT_NE(chain->next, nullptr);
    EXPECT_EQ(chain->next->key, 7u);
}

TEST(KeyedHashTable, StringKeysIterateInBucketThenByteOrder)
{
    Utils::StringHashTable table;
    ASSERT_TRUE(table.Make(61));
    for (const char* key : {"b", "a", "::A()", "A", "zz"})
        ASSERT_TRUE(table.Insert(key, nullptr));
    EXPECT_FALSE(table.Insert("a", nullptr));
    std::vector<std::pair<uint32_t, std::string>> seen;
    Utils::KeyedIterator it;
    // Iteration goes bucket by bucket in rising index and, inside a bucket, in byte order of the
    // keys. That is why each (bucket, key) pair must be no smaller than the one before.
    for (table.Begin(&it); it.Node() != nullptr; table.Next(&it)) {
        const char* key = Utils::StringHashTable::KeyText(it.Node());
        seen.push_back({Utils::ScriptHash(key) % 61, key});
    }
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1], seen[i]);
}

TEST(ScriptHash, UsesSignedBytes)
{
    // "ab" hashes to 3*97 + 98 = 389, which fits multiplying by 3 before adding each byte. The
    // byte 0xFF counts as the signed char -1, which as a 32-bit unsigned value is 0xFFFFFFFF.
    // Taken unsigned, it would give 255.
    EXPECT_EQ(Utils::ScriptHash("ab"), 3u * 'a' + 'b');
    EXPECT_EQ(Utils::ScriptHash("\xff"), 0xFFFFFFFFu);
}

TEST(Queue, GrowsKeepingOrder)
{
    // The queue starts with room for 2, so the third append grows it. The two appends after a take
    // go in behind a freed front slot. Items must still come out in the order they went in, and an
    // empty queue refuses a take.
    Utils::Queue<char*, 1> queue(2);
    char items[5] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Append(&items[i]));
    char* taken = nullptr;
    ASSERT_TRUE(queue.Take(&taken));
    EXPECT_EQ(taken, &items[0]);
    ASSERT_TRUE(queue.Append(&items[3]));
    ASSERT_TRUE(queue.Append(&items[4]));
    for (int i = 1; i < 5; ++i) {
        ASSERT_TRUE(queue.Take(&taken));
        EXPECT_EQ(taken, &items[i]);
    }
    EXPECT_FALSE(queue.Take(&taken));
}

TEST(ByteBuffer, ShortReadSetsTheFlag)
{
    Utils::ByteBuffer buffer;
    ASSERT_TRUE(buffer.Init(16));
    buffer.WriteU8(1);
    buffer.WriteU8(2);
    buffer.WriteU8(3);
    ASSERT_TRUE(buffer.Seek(0));
    uint32_t value = 77;
    // Only 3 bytes lie past the cursor, so the 4-byte read fails. It leaves the output untouched
    // and records the overrun in the flags.
    EXPECT_FALSE(buffer.ReadU32(&value));
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(buffer.Flags() & Utils::ByteBuffer::kReadPastEnd);
}

TEST(ByteBuffer, GrowsAndPatches)
{
    Utils::ByteBuffer buffer;
    // Starting at 4 bytes, 100 words force several growths. Writing at position 0 afterwards
    // overwrites in place and keeps the length at 400.
    ASSERT_TRUE(buffer.Init(4));
    for (uint32_t i = 0; i < 100; ++i)
        buffer.WriteU32(i);
    ASSERT_TRUE(buffer.Seek(0));
    buffer.WriteU32(0xDEADBEEF);
    ASSERT_TRUE(buffer.Seek(0));
    uint32_t value = 0;
    ASSERT_TRUE(buffer.ReadU32(&value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(buffer.Length(), 400u);
    // Word 1 starts at byte 4 and its low byte comes first.
    EXPECT_EQ(buffer.Data()[4], 1);
}

TEST(ByteBuffer, PatchInPlaceNeverGrows)
{
    Utils::ByteBuffer buffer;
    ASSERT_TRUE(buffer.Init(16));
    buffer.WriteU32(0);
    buffer.WriteU32(0);
    // The patch writes bytes 4 to 7 low byte first, without moving the cursor from 8 and without
    // setting a flag.
    EXPECT_TRUE(buffer.PatchU32(4, 0x11223344u));
    EXPECT_EQ(buffer.Data()[4], 0x44);
    EXPECT_EQ(buffer.Data()[7], 0x11);
    EXPECT_EQ(buffer.Cursor(), 8u);
    EXPECT_EQ(buffer.Flags(), 0u);
    // Each of these positions needs bytes past the length of 8. SIZE_MAX - 1 is there because
    // position plus 4 would wrap around. Every refusal leaves the length as it is but sets
    // kReadPastEnd.
    const size_t beyond[] = {5, 8, 100, SIZE_MAX - 1};
    for (size_t position : beyond) {
        EXPECT_FALSE(buffer.PatchU32(position, 1)) << position;
        EXPECT_EQ(buffer.Length(), 8u);
    }
    EXPECT_NE(buffer.Flags() & Utils::ByteBuffer::kReadPastEnd, 0u);
    // A buffer that was never initialised has no bytes to patch.
    Utils::ByteBuffer empty;
    EXPECT_FALSE(empty.PatchU32(0, 1));
}

struct LiteralCase {
    const char* token;
    bool escapes;
    std::string expected;
};

TEST(DecodeStringLiteral, Table)
{
    // The cases cover: the surrounding quotes and an L prefix are dropped, and single quotes work
    // too. Text without an opening quote gives nothing. \0 ends the text, and an unknown escape
    // keeps only its letter. With escapes off, backslash sequences are copied as they are.
    const LiteralCase cases[] = {
        {"\"a\\n\"", true, "a\n"},   {"a\\n\"", true, ""},
        {"L\"w\"", true, "w"},       {"'x'", true, "x"},
        {"\"a\\0b\"", true, "a"},    {"\"a\\qb\"", true, "aqb"},
        {"\"a\\n\"", false, "a\\n"}, {"\"\\t\\v\\f\\a\\b\\r\"", true, "\t\v\f\a\b\r"},
    };
    for (const LiteralCase& c : cases) {
        EXPECT_EQ(Utils::DecodeStringLiteral(c.token, std::strlen(c.token), c.escapes), c.expected) << c.token;
    }
    // A literal longer than a frame is decoded whole.
    std::string longLiteral = "\"" + std::string(5000, 'y') + "\"";
    EXPECT_EQ(Utils::DecodeStringLiteral(longLiteral.c_str(), longLiteral.size(), true).size(), 5000u);
}

TEST(PathBuffer, StripAndAppend)
{
    // The compiler path buffer is shared state that these calls read and change. Stripping keeps
    // what follows the last separator of either kind.
    Utils::CompilerPathBuffer() = "c:\\dir/sub\\file.gs";
    Utils::PathStripDirectory();
    EXPECT_EQ(Utils::CompilerPathBuffer(), "file.gs");
    Utils::CompilerPathBuffer() = "dir";
    // A '/' is put between folder and name. Where the buffer already ends in a backslash, nothing
    // is added.
    Utils::PathAppend("x.gs");
    EXPECT_EQ(Utils::CompilerPathBuffer(), "dir/x.gs");
    Utils::CompilerPathBuffer() = "dir\\";
    Utils::PathAppend("x.gs");
    EXPECT_EQ(Utils::CompilerPathBuffer(), "dir\\x.gs");
}

}  // namespace
