/*
 * Checks Crc32Update against a check value, on empty input and across block splits: the value
 * returned by one call is passed into the next, so data fed in any pieces must give the one-pass
 * result.
 */
#include "codec/crc_check.h"
#include "support/stage_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace stagetest;

const std::uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32, PublishedCheckValue) {
    EXPECT_EQ(Crc32Update(kCrc32Initial, kDigits, 9), 0xCBF43926u);
    std::uint32_t crc = kCrc32Initial;
    for (const std::uint8_t& digit : kDigits) crc = Crc32Update(crc, &digit, 1);
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(Crc32, NoDataLeavesTheRunningValue) {
    EXPECT_EQ(Crc32Update(kCrc32Initial, nullptr, 0), 0u); // the value of an empty stream
    EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
    EXPECT_EQ(Crc32Update(0x12345678u, kDigits, 0), 0x12345678u);
}

TEST(Crc32, BlockwiseEqualsOnePass) {
    const Bytes data = RandomData(3 * MiB + 5, 77);
    const std::uint32_t onePass =
        Crc32Update(kCrc32Initial, data.data(), static_cast<std::uint32_t>(data.size()));
    // With blocks of MiB, the 3 MiB + 5 bytes go as three full blocks and a 5-byte tail; the
    // second list cycles and includes an empty block.
    const std::vector<std::vector<std::uint32_t>> splits = {{MiB}, {7, 65536, 999983, 0, 3}};
    for (const auto& sizes : splits) {
        std::uint32_t crc = kCrc32Initial;
        std::size_t offset = 0;
        for (std::size_t i = 0; offset < data.size(); ++i) {
            // Sizes repeat by i modulo their count, and min clips the last block to what is left.
            const std::size_t n = std::min<std::size_t>(sizes[i % sizes.size()], data.size() - offset);
            crc = Crc32Update(crc, data.data() + offset, static_cast<std::uint32_t>(n));
            offset += n;
        }
        EXPECT_EQ(crc, onePass) << "first block size " << sizes[0];
    }
}

} // namespace
