// The extractor's own printf-style and ratio formatting against the C library's printf.
#include "common/number_format.h"
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// printf's text cut to size - 1 characters, as snprintf into a buffer of that size cuts it.
template <typename... Args> void ExpectLikePrintf(std::size_t size, const char* format, Args... args) {
    char expected[128];
    std::snprintf(expected, sizeof expected, format, args...);
    // Cuts the reference text at size - 1 characters. For size 1, that is index 0, which leaves an
    // empty string.
    expected[std::min(size - 1, std::strlen(expected))] = '\0';
    char actual[128];
    // The 'x' fill makes any byte FormatText fails to terminate visible in the comparison.
    std::memset(actual, 'x', sizeof actual);
    const std::size_t length = FormatText(actual, size, format, args...);
    EXPECT_STREQ(actual, expected) << "format \"" << format << "\", size " << size;
    // The returned length is the length of the text actually written, after the cut, unlike
    // snprintf, which returns the uncut length.
    EXPECT_EQ(length, std::strlen(expected)) << format;
}

TEST(FormatText, MatchesPrintfForTheDirectivesItKnows) {
    ExpectLikePrintf(128, "Verze %d.%d.%d.%d", 2, 0, 0, 315);
    ExpectLikePrintf(128, "%s\n%s bytes, %02d.%02d.%04d %02d:%02d:%02d", "a.txt", "1 234", 5, 12, 2024, 7, 0,
                     59);
    ExpectLikePrintf(128, "%s %%", "25");
    ExpectLikePrintf(128, "[%5s|%-5s|%.2s|%-6.3s]", "ab", "cd", "efgh", "ijklm");
    ExpectLikePrintf(128, "[%d|%d|%d|%d]", 0, -1, INT_MIN, INT_MAX);
    ExpectLikePrintf(128, "[%02d|%02d|%02d|%05d|%-5d|%5d]", 5, 123, -5, -42, 42, -42);
    ExpectLikePrintf(128, "[%+d|% d|%+d|% d|%i]", 7, 7, -7, -7, 9);
    ExpectLikePrintf(128, "[%.0d|%.3d|%6.3d|%06.3d|%-6.3d]", 0, 7, -7, 7, 7);
    ExpectLikePrintf(128, "[%u|%x|%X|%08x]", UINT_MAX, 0xBEEFu, 0xBEEFu, 0x2Au);
    ExpectLikePrintf(128, "[%ld|%lu|%lld|%llu|%zu]", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX,
                     std::size_t{12345});
    // The length modifiers must narrow as printf does: 70000 as %hd is 70000 - 65536 = 4464, and
    // 300 as %hhd is 44.
    ExpectLikePrintf(128, "[%hd|%hu|%hhd|%hhu]", 70000, 70000, 300, 300);
    ExpectLikePrintf(128, "[%c|%3c|%-3c]", 'a', 'b', 'c');
}

TEST(FormatText, CutsAtTheBufferAndAlwaysTerminates) {
    ExpectLikePrintf(1, "%s", "abcdef");
    ExpectLikePrintf(4, "%s", "abcdef");
    // "00042" cut to three characters leaves "000".
    ExpectLikePrintf(4, "%05d", 42);
    // "1234-5678" cut to six characters leaves "1234-5".
    ExpectLikePrintf(7, "%d-%d", 1234, 5678);

    char untouched = 'x';
    // With a size of 0, FormatText writes nothing at all, not even a terminator, and returns 0.
    EXPECT_EQ(FormatText(&untouched, 0, "%s", "abc"), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(FormatRatio, RoundsLikePrintf) {
    // Ties (12.5, 37.5, 0.125, 0.375) go to the even digit; a value just under 1 becomes "1.00";
    // huge ratios, negative (as signed) sizes and a -0 from a "negative" total come out as printf
    // shows them.
    const struct {
        std::uint64_t stored, total;
    } cases[] = {{99744, 403456},
                 {1, 8},
                 {3, 8},
                 {1, 800},
                 {3, 800},
                 {5, 200},
                 {7, 200},
                 {999, 1000},
                 {9999, 1000000},
                 {1, 3},
                 {1, 300},
                 {2, 3},
                 {1, 1ull << 60},
                 {1ull << 62, 1},
                 {(1ull << 63) - 1, 1},
                 {(1ull << 63) - 1, 3},
                 {0, 1ull << 63},
                 {(1ull << 63) + 5, (1ull << 63) + 7},
                 {5, (1ull << 63) + 7}};
    for (const auto& c : cases) {
        char actual[64];
        // FormatRatio returns the ratio it printed, so the reference text can be built from the
        // same double using the same rule: two decimals only strictly between 0 and 1.
        const double ratio = FormatRatio(actual, sizeof actual, c.stored, c.total);
        char expected[64];
        std::snprintf(expected, sizeof expected, ratio > 0.0 && ratio < 1.0 ? "%.2f" : "%.0f", ratio);
        EXPECT_STREQ(actual, expected) << c.stored << "/" << c.total;
    }

    // Many ordinary sizes, from a fixed pseudo-random sequence.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // A 64-bit linear congruential step. Shifting right by 24 keeps the top 40 bits, which are the
    // better-mixed ones.
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 24;
    };
    for (int i = 0; i < 5000; ++i) {
        // The total ranges from 1 to 5000000, so it is never zero.
        const std::uint64_t total = next() % 5000000 + 1;
        // Even rounds keep stored at most about 2 % of total, so many ratios fall below one and
        // take decimals. Odd rounds go up to three times total.
        const std::uint64_t stored = i % 2 == 0 ? next() % (total / 50 + 1) : next() % (total * 3);
        char actual[64];
        const double ratio = FormatRatio(actual, sizeof actual, stored, total);
        char expected[64];
        std::snprintf(expected, sizeof expected, ratio > 0.0 && ratio < 1.0 ? "%.2f" : "%.0f", ratio);
        // ASSERT stops the loop at the first mismatch, so one fault does not produce 5000
        // failures.
        ASSERT_STREQ(actual, expected) << stored << "/" << total;
    }
}

TEST(FormatRatio, CutsAtTheBuffer) {
    char buffer[3];
    // 1 / 800 is 0.125 %, which prints as "0.12" because the tie goes to the even digit. A 3-byte
    // buffer keeps only "0.".
    FormatRatio(buffer, sizeof buffer, 1, 800);
    EXPECT_STREQ(buffer, "0.");
}

} // namespace
