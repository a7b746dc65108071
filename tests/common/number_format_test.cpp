// Sizes and ratios as the progress dialog and the overwrite question show them.
#include "common/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(NumberFormat, GroupsDigitsByThree) {
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1 000"},
                 {123456, "123 456"},
                 {403456, "403 456"},
                 {1234567, "1 234 567"},
                 {18446744073709551615ull, "18 446 744 073 709 551 615"}};
    for (const auto& c : cases) {
        char buffer[40];
        // Filling with 'x' means a missing terminator or a leftover byte would show up in the
        // checks below.
        std::memset(buffer, 'x', sizeof buffer);
        FormatGrouped(buffer, sizeof buffer, c.value);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[sizeof buffer - 1], 0); // the whole buffer is cleared first
    }
}

TEST(NumberFormat, RatioTakesTwoDecimalsOnlyBelowOne) {
    const struct {
        std::uint64_t stored, total;
        const char* text;
    } cases[] = {{99744, 403456, "25"}, {1, 1000, "0.10"}, {5, 0, "0"}, {0, 10, "0"}, {10, 10, "100"}};
    for (const auto& c : cases) {
        char buffer[32];
        FormatRatio(buffer, sizeof buffer, c.stored, c.total);
        EXPECT_STREQ(buffer, c.text) << c.stored << "/" << c.total;
    }
}

} // namespace
