// The owners of wiped memory: every block they hold starts zeroed and goes back through
// WipeAndFree, wiped over its whole length, exactly once, however it is moved or grown.
#include "common/secure_block.h"
#include "common/secure_bytes.h"
#include "support/stage_release_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool AllZero(const std::uint8_t* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

TEST(SecureBlock, StartsZeroedMovesOwnershipAndIsWipedOnceWhenReleased) {
    stagetest::ScopedReleaseLog log;
    {
        SecureBlock first(1000);
        ASSERT_TRUE(first.Valid());
        EXPECT_TRUE(AllZero(first.Data(), first.Size()));
        std::memset(first.Data(), 0xA5, first.Size());

        SecureBlock moved(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_EQ(first.Size(), 0u);
        EXPECT_EQ(moved.Size(), 1000u);

        SecureBlock other(300);
        std::memset(other.Data(), 0x5A, other.Size());
        other = std::move(moved); // the 300 bytes go now
        ASSERT_EQ(log.Blocks().size(), 1u);
        EXPECT_EQ(log.Blocks()[0].size, 300u);
        EXPECT_EQ(other.Data()[999], 0xA5);
    }
    // The moved-from owners release nothing.
    ASSERT_EQ(log.Blocks().size(), 2u);
    EXPECT_EQ(log.Blocks()[1].size, 1000u);
    EXPECT_TRUE(log.AllZero());
}

// Large blocks are wiped where they were written, however little of them that was: bytes at both
// ends, across page boundaries, and a run several megabytes in.
TEST(SecureBlock, ALargeBlockWrittenHereAndThereIsWipedWhereverItWasWritten) {
    stagetest::ScopedReleaseLog log;
    {
        constexpr std::size_t kSize = 5 * 1024 * 1024 + 123;
        SecureBlock block(kSize);
        ASSERT_TRUE(block.Valid());
        std::uint8_t* data = block.Data();
        for (const std::size_t at : {std::size_t{0}, kSize - 1, std::size_t{4095}, std::size_t{4096},
                                     std::size_t{1} << 20, (std::size_t{9} << 19) + 7})
            data[at] = 0xA5;
        std::memset(data + (std::size_t{17} << 18) + 17, 0x5A, 3 * 4096);
    }
    ASSERT_EQ(log.Blocks().size(), 1u);
    EXPECT_TRUE(log.AllZero());
}

TEST(SecureBytes, GrowingDroppingAndClearingLeaveNothingUnwiped) {
    stagetest::ScopedReleaseLog log;
    {
        SecureBytes bytes;
        const std::uint8_t piece[100] = {1, 2, 3};
        ASSERT_TRUE(bytes.Append(piece, sizeof piece));
        const std::size_t first = bytes.Capacity();
        while (bytes.Capacity() == first) ASSERT_TRUE(bytes.Append(piece, sizeof piece));
        // Grown: the old block went, wiped whole; the contents came along.
        ASSERT_EQ(log.Blocks().size(), 1u);
        EXPECT_EQ(log.Blocks()[0].size, first);
        EXPECT_EQ(bytes.Data()[bytes.Size() - 100], 1);

        // Bytes dropped or cleared are wiped at once, and the room past the contents is zero,
        // so the contents grow back as zeros.
        const std::size_t size = bytes.Size();
        ASSERT_TRUE(bytes.Resize(50));
        EXPECT_TRUE(AllZero(bytes.Data() + 50, bytes.Capacity() - 50));
        ASSERT_TRUE(bytes.Resize(size));
        EXPECT_TRUE(AllZero(bytes.Data() + 50, size - 50));

        // A writer's room: what it commits is kept, what it gives up is wiped.
        ASSERT_TRUE(bytes.Reserve(size + 64));
        ASSERT_EQ(log.Blocks().size(), 2u);
        std::memset(bytes.Room(), 7, 10);
        bytes.Commit(4);
        EXPECT_EQ(bytes.Size(), size + 4);
        bytes.WipeRoom();
        bytes.Clear();
        EXPECT_TRUE(AllZero(bytes.Data(), bytes.Capacity()));
        EXPECT_EQ(log.Blocks().size(), 2u); // the block stays for the next use

        SecureBytes taken(std::move(bytes));
        EXPECT_EQ(bytes.Capacity(), 0u);
    }
    EXPECT_EQ(log.Blocks().size(), 3u);
    EXPECT_TRUE(log.AllZero());
}

} // namespace
