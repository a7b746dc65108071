// A window decrypted on two cores equals one CBC pass over it: the same plaintext, the same
// vector afterwards, the same undecrypted ragged tail.
#include "crypto/cbc_decrypt_helper.h"
#include "crypto/cipher_table.h"
#include "crypto/des.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(CbcDecryptHelper, SplitWindowsDecryptLikeOnePass) {
    ASSERT_EQ(EnsureCipherTable(), 0);
    CbcDecryptHelper::SetSmallestSplitWindow(8192); // split even small windows
    std::mt19937 random(77);
    std::uint8_t key[8], schedule[kDesScheduleSize] = {};
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    DesSetKey(key, schedule);
    CbcDecryptHelper helper;
    // Reused across windows and runs, as a stage reuses it.
    for (const std::int32_t length : {8192, 8192 + 8, 3 * 4096 + 5, 1048576, 1048576 + 13, 100, 0}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        std::uint8_t vector[8], expectedVector[8];
        for (int i = 0; i < 8; ++i) vector[i] = expectedVector[i] = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> expected = data;
        Ciphers().cryptBuffer(schedule, expectedVector, expected.data(), length, 1);
        helper.Decrypt(schedule, vector, 8, data.data(), length);
        EXPECT_TRUE(data == expected) << length;
        EXPECT_EQ(std::vector<std::uint8_t>(vector, vector + 8),
                  std::vector<std::uint8_t>(expectedVector, expectedVector + 8))
            << length;
    }
    CbcDecryptHelper::SetSmallestSplitWindow(0);
}

} // namespace
