// The free-space allowance files written side by side share: together they stop where one file would.
#include <gtest/gtest.h>

#include <cstdint>

#include "soup/free_space_allowance.h"

namespace {

// A disk whose free count drops only when a write lands, as a real one's does.
struct FakeDisk {
    std::uint64_t free = 0;
    int queries = 0;
    FreeSpaceAllowance::FreeBytes Query()
    {
        return [this](int, std::uint64_t& bytes) {
            ++queries;
            bytes = free;
            return true;
        };
    }
};

// Two files written at once: the second asks the disk again while the
// first one's bytes are taken but not yet written, so the disk still counts
// them as free. They must not be handed out twice.
TEST(FreeSpaceAllowance, BytesTakenButNotYetWrittenAreNotHandedOutAgain)
{
    const struct {
        std::uint64_t keepFree;
        std::size_t first, second;
        bool secondFits;
    } cases[] = {
        {0, 60, 60, false},   // 120 of 100 free
        {0, 60, 40, true},    // exactly what is free
        {10, 60, 30, true},   // up to the bytes kept free
        {10, 60, 31, false},  // one past them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keepFree) + ", " + std::to_string(c.first) + " then " +
                     std::to_string(c.second));
        FakeDisk disk{100};
        FreeSpaceAllowance allowance(c.keepFree, disk.Query());
        ASSERT_TRUE(allowance.Take(3, c.first));
        EXPECT_EQ(allowance.Take(4, c.second), c.secondFits);
    }
}

// Once a write has ended the disk's own count holds its bytes: they are
// not held back a second time.
TEST(FreeSpaceAllowance, AWriteEndedCountsOnlyInTheDisksFreeBytes)
{
    FakeDisk disk{100};
    FreeSpaceAllowance allowance(0, disk.Query());
    ASSERT_TRUE(allowance.Take(3, 60));
    disk.free -= 60;
    allowance.Ended(60);
    EXPECT_TRUE(allowance.Take(3, 40));
    disk.free -= 40;
    allowance.Ended(40);
    EXPECT_FALSE(allowance.Take(3, 1));
}

// A file system that cannot say leaves the bound to write(2); the disk is
// asked again only when what it had free at the last look is used up.
TEST(FreeSpaceAllowance, AsksTheDiskOnlyWhenTheLastLookIsUsedUp)
{
    FakeDisk disk{1000};
    FreeSpaceAllowance allowance(0, disk.Query());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(allowance.Take(3, 100));
        allowance.Ended(100);
    }
    EXPECT_EQ(disk.queries, 1);
    FreeSpaceAllowance unknown(1 << 20, [](int, std::uint64_t&) { return false; });
    EXPECT_TRUE(unknown.Take(3, std::size_t(1) << 40));
}

}  // namespace
