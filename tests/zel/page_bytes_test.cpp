// PageBytes: a byte array that grows by moving its pages, as large request payloads arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zel/page_bytes.h"

namespace {

// Bytes vary with position and, through i >> 12, with each 4096-byte block: byte 0 is seed while
// byte 4096 is seed + 1, so a block moved to the wrong place shows.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 12));
    return bytes;
}

}  // namespace

// Growth by doubling, as a payload grows while it arrives: from an ordinary
// block under the threshold into pages and on through several moves, every
// byte stays where it was written.
TEST(PageBytes, GrowingKeepsEveryByteAcrossTheThresholdAndPageMoves)
{
    // Just over 9 MiB, not a whole number of pages.
    const std::vector<std::uint8_t> source = Pattern(9 * 1024 * 1024 + 123, 5);
    Zel::PageBytes bytes;
    std::size_t room = 1000;
    std::size_t written = 0;
    while (written < source.size()) {
        if (bytes.size() == bytes.capacity()) {
            // Room doubles from 1000 (2000, 4000, and on) until capped at the source size, and
            // capacity must equal exactly what was reserved.
            room = std::min(source.size(), 2 * room);
            ASSERT_TRUE(bytes.Reserve(room));
            EXPECT_EQ(bytes.capacity(), room);
        }
        // Pieces of at most 4099 bytes, so appends do not line up with 4096-byte boundaries.
        std::size_t piece = std::min<std::size_t>(bytes.capacity() - bytes.size(), 4099);
        piece = std::min(piece, source.size() - written);
        ASSERT_TRUE(bytes.Append(source.data() + written, piece));
        written += piece;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), source);
    // Reserving what is already there changes nothing.
    const std::uint8_t* before = bytes.data();
    EXPECT_TRUE(bytes.Reserve(100));
    EXPECT_EQ(bytes.data(), before);
    EXPECT_EQ(bytes.capacity(), source.size());
}

TEST(PageBytes, AppendsOnlyWithinTheRoomReserved)
{
    Zel::PageBytes bytes;
    const std::uint8_t some[4] = {1, 2, 3, 4};
    // With nothing reserved, one byte is refused but zero bytes succeed.
    EXPECT_FALSE(bytes.Append(some, 1));
    EXPECT_TRUE(bytes.Append(some, 0));
    ASSERT_TRUE(bytes.Reserve(Zel::PageBytes::PageThreshold));
    std::vector<std::uint8_t> full(Zel::PageBytes::PageThreshold - 2, 9);
    ASSERT_TRUE(bytes.Append(full.data(), full.size()));
    // Two bytes of room are left: three are refused whole with the size unchanged, and two then
    // fill it exactly.
    EXPECT_FALSE(bytes.Append(some, 3));
    EXPECT_EQ(bytes.size(), full.size());
    EXPECT_TRUE(bytes.Append(some, 2));
    EXPECT_EQ(bytes.size(), bytes.capacity());
    // Clear empties the bytes but keeps the reserved capacity.
    bytes.Clear();
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.capacity(), Zel::PageBytes::PageThreshold);
}

TEST(PageBytes, MovesAndReleasesWhatItHolds)
{
    // One size under the page threshold and one of three thresholds, so both storage forms are
    // moved.
    for (std::size_t size : {std::size_t(100), Zel::PageBytes::PageThreshold * 3}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> source = Pattern(size, 1);
        Zel::PageBytes first;
        ASSERT_TRUE(first.Reserve(size));
        ASSERT_TRUE(first.Append(source.data(), size));
        Zel::PageBytes second(std::move(first));
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(first.data(), nullptr);
        Zel::PageBytes third;
        third = std::move(second);
        EXPECT_EQ(std::vector<std::uint8_t>(third.begin(), third.end()), source);
        Zel::PageBytes fourth;
        // Swapping with an empty object leaves the other with no capacity.
        fourth.Swap(third);
        EXPECT_EQ(third.capacity(), 0u);
        EXPECT_EQ(fourth.size(), size);
        fourth.Release();
        EXPECT_EQ(fourth.capacity(), 0u);
        EXPECT_EQ(fourth.data(), nullptr);
        // Usable again after its release.
        ASSERT_TRUE(fourth.Reserve(8));
        EXPECT_TRUE(fourth.Append(source.data(), 8));
    }
}
