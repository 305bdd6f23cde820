// DynamicBuffer growth and positions; memory slaves, cursors and the compress block helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zel/alloc.h"
#include "zel/compress.h"
#include "zel/dynamic_buffer.h"
#include "zel/ioslave.h"
#include "zel/protected_long.h"
#include "zel/reference_count.h"

TEST(DynamicBufferTest, WriteReadAndPositions)
{
    Zel::DynamicBuffer buffer(0, 512);
    EXPECT_EQ(buffer.GetAllocatedSize(), 0u);
    EXPECT_EQ(buffer.Write("hello", 5), 5u);
    EXPECT_EQ(buffer.GetLength(), 5u);
    EXPECT_GE(buffer.GetAllocatedSize(), 512u);
    buffer.SetPosition(0);
    char out[16] = {};
    EXPECT_EQ(buffer.Read(out, 16), 5u);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(buffer.Read(out, 1), 0u);
    buffer.SetPosition(8);  // past the data: the gap reads as zeros
    EXPECT_EQ(buffer.Write("!", 1), 1u);
    EXPECT_EQ(buffer.GetLength(), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), 9), std::string("hello\0\0\0!", 9));
    buffer.SetPosition(1u << 30);
    EXPECT_EQ(buffer.GetPosition(), buffer.GetAllocatedSize());
    buffer.Clean();
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_EQ(buffer.GetPosition(), 0u);
    buffer.SetPosition(3);
    buffer.Write("x", 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), 4), std::string("\0\0\0x", 4));
}

TEST(DynamicBufferTest, AddLengthAndLargeWrites)
{
    Zel::DynamicBuffer buffer;
    std::vector<char> big(100000, 'q');
    EXPECT_EQ(buffer.Write(big.data(), big.size()), big.size());
    size_t allocated = buffer.GetAllocatedSize();
    EXPECT_TRUE(buffer.AddLength(0x10000));
    EXPECT_EQ(buffer.GetAllocatedSize(), allocated + 0x10000);
    EXPECT_EQ(buffer.Write(nullptr, 0), 0u);
    EXPECT_FALSE(buffer.AddLength(SIZE_MAX));
    EXPECT_TRUE(buffer.SetLength(10));
    EXPECT_EQ(buffer.GetLength(), 10u);
}

namespace {

// Stores its input unchanged behind a 0 byte, like the stored form of a real coder.
class StoringCompress : public Zel::Compress {
public:
    bool CompressStream(Zel::IOSlave& output, Zel::IOSlave& input, size_t length, int) override
    {
        Zel::IOWriteCursor out(output, 4);
        Zel::IOReadCursor in(input, length, 3);
        if (!out.Put(0))
            return false;
        for (int c = in.Get(); c >= 0; c = in.Get()) {
            if (!out.Put(static_cast<uint8_t>(c)))
                return false;
        }
        return out.Flush();
    }
    bool DecompressStream(Zel::IOSlave& output, Zel::IOSlave& input, size_t length) override
    {
        if (length < 1)
            return false;
        Zel::IOReadCursor in(input, length);
        if (in.Get() != 0)
            return false;
        std::vector<uint8_t> rest(length - 1);
        if (in.Read(rest.data(), rest.size()) != rest.size())
            return false;
        Zel::IOWriteCursor out(output);
        out.Write(rest.data(), rest.size());
        return out.Flush();
    }
};

}  // namespace

// Borrowed bytes are read and written where they lie; a growth past them
// moves the data into the buffer's own memory and leaves them as they were.
TEST(DynamicBufferTest, BorrowedBytesAreUsedInPlaceUntilTheBufferGrows)
{
    std::vector<uint8_t> received = {1, 2, 3, 4, 5, 6, 7, 8};
    Zel::DynamicBuffer buffer(64);
    buffer.Borrow(received.data(), received.size());
    EXPECT_EQ(buffer.GetData(), received.data());
    EXPECT_EQ(buffer.GetLength(), 8u);
    EXPECT_EQ(buffer.GetPosition(), 0u);
    uint8_t word[4] = {};
    ASSERT_EQ(buffer.Read(word, 4), 4u);
    EXPECT_EQ(word[3], 4);
    const uint8_t nine = 9;
    buffer.SetPosition(0);
    ASSERT_EQ(buffer.Write(&nine, 1), 1u);
    EXPECT_EQ(received[0], 9);

    buffer.SetPosition(8);
    const uint8_t more[3] = {10, 11, 12};
    ASSERT_EQ(buffer.Write(more, 3), 3u);
    EXPECT_NE(buffer.GetData(), received.data());
    EXPECT_EQ(buffer.GetLength(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + 11),
              (std::vector<uint8_t>{9, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}));
    EXPECT_EQ(received.size(), 8u);
    // The buffer frees its own memory, never the borrowed bytes (the
    // sanitizer build reports either mistake).
    Zel::DynamicBuffer borrowing;
    borrowing.Borrow(received.data(), received.size());
}

TEST(CompressTest, BlockHelpersReportBytesAndFailures)
{
    StoringCompress coder;
    const char text[] = "abcdefgh";
    uint8_t packed[16] = {};
    EXPECT_EQ(coder.CompressBlock(packed, sizeof(packed), text, 8), 9u);
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(coder.CompressBlock(packed, 5, text, 8), 0u);  // the output fills up
    char unpacked[16] = {};
    EXPECT_EQ(coder.DecompressBlock(unpacked, sizeof(unpacked), packed, 0), 0u);
    coder.CompressBlock(packed, sizeof(packed), text, 8);
    EXPECT_EQ(coder.DecompressBlock(unpacked, sizeof(unpacked), packed, 9), 8u);
    EXPECT_EQ(std::string(unpacked), "abcdefgh");
    EXPECT_EQ(coder.DecompressBlock(unpacked, 4, packed, 9), 0u);
}

TEST(MemoryIOSlaveTest, SeekBackAndLimits)
{
    uint8_t block[4] = {};
    Zel::MemoryIOSlave slave(block, sizeof(block), 0);
    EXPECT_EQ(slave.Write("abcdef", 6), 4u);
    EXPECT_TRUE(slave.Seek(1));
    EXPECT_FALSE(slave.Seek(5));
    EXPECT_FALSE(slave.Seek(-1));
    char out[8] = {};
    EXPECT_EQ(slave.Read(out, 8), 3u);
    EXPECT_STREQ(out, "bcd");
    Zel::MemoryIOSlave readOnly("xyz", 3);
    EXPECT_EQ(readOnly.Write("a", 1), 0u);
}

namespace {

// A source that hands out at most `most` bytes a call, as a pipe may, and
// notes the largest request and how far it was read.
class TricklingSource : public Zel::IOSlave {
public:
    TricklingSource(const std::vector<uint8_t>& bytes, size_t most) : bytes_(bytes), most_(most) {}
    size_t Read(void* buffer, size_t count) override
    {
        largestRequest = std::max(largestRequest, count);
        size_t take = std::min({count, most_, bytes_.size() - position});
        memcpy(buffer, bytes_.data() + position, take);
        position += take;
        return take;
    }
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Tell() const override { return int64_t(position); }
    bool Seek(int64_t) override { return false; }

    size_t position = 0;
    size_t largestRequest = 0;

private:
    const std::vector<uint8_t>& bytes_;
    size_t most_;
};

}  // namespace

// Reads of a buffer's worth or more bypass the cursor's buffer once it is
// spent; mixed with single bytes and short reads, and with a source that
// gives less than asked, every byte still comes once, in order, and none
// past the cursor's limit is taken from the source.
TEST(IOReadCursorTest, LargeReadsGoStraightToTheCallerWithinTheLimit)
{
    std::vector<uint8_t> source(200);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + 1);
    constexpr size_t kLimit = 150;
    constexpr size_t kBuffer = 8;
    struct Case {
        const char* name;
        size_t most;             // the source's bytes per call
        std::vector<int> steps;  // 0: one Get; n: a Read of n bytes
        bool direct;             // some request was larger than the buffer
    };
    const Case cases[] = {
        {"one large read", 1000, {100, 100}, true},
        {"byte then large", 1000, {0, 60, 0, 3, 200}, true},
        {"trickling source", 5, {0, 40, 1, 120}, true},
        {"all small", 1000, {3, 3, 0, 7, 0}, false},
        {"exactly a buffer", 1000, {kBuffer, kBuffer, 0, 500}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TricklingSource input(source, c.most);
        Zel::IOReadCursor in(input, kLimit, kBuffer);
        std::vector<uint8_t> got;
        size_t asked = 0;
        for (int step : c.steps) {
            asked += step == 0 ? 1 : size_t(step);
            if (step == 0) {
                const int byte = in.Get();
                if (byte >= 0)
                    got.push_back(uint8_t(byte));
                continue;
            }
            std::vector<uint8_t> part(size_t(step), 0xEE);
            const size_t n = in.Read(part.data(), part.size());
            ASSERT_LE(n, part.size());
            got.insert(got.end(), part.begin(), part.begin() + long(n));
        }
        EXPECT_EQ(in.Consumed(), got.size());
        ASSERT_EQ(got.size(), std::min(asked, kLimit));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin()));
        EXPECT_LE(input.position, kLimit);
        EXPECT_EQ(input.largestRequest > kBuffer, c.direct);
    }
}

TEST(CountingTest, ProtectedLongAndReferenceCount)
{
    Zel::ProtectedLong count;
    EXPECT_EQ(count.Increment(), 1);
    EXPECT_EQ(++count, 2);
    EXPECT_EQ(count.Decrement(), 1);
    static int destroyed = 0;
    struct Counted : Zel::ReferenceCount {
        ~Counted() override { ++destroyed; }
    };
    auto* object = new Counted();
    EXPECT_EQ(object->AddReference(), 2);
    EXPECT_EQ(object->ReleaseReference(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->ReleaseReference(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(AllocTest, HeapsAreNamedAndCount)
{
    Zel::PackedHeap* heap = Zel::PackedHeap::Get("#GSMachine");
    EXPECT_EQ(heap, Zel::PackedHeap::Get("#GSMachine"));
    EXPECT_STREQ(heap->Name(), "#GSMachine");
    long before = heap->LiveBlocks();
    void* block = heap->Alloc(24);
    EXPECT_EQ(heap->LiveBlocks(), before + 1);
    heap->Free(block);
    heap->Free(nullptr);
    EXPECT_EQ(heap->LiveBlocks(), before);
    void* plain = Zel::Alloc::New(0);
    EXPECT_NE(plain, nullptr);
    Zel::Alloc::Delete(plain);
    Zel::Alloc::Delete(nullptr);
}
