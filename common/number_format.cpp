#include "common/number_format.h"

#include <bit>
#include <cstring>

namespace {

// Copies text into the buffer, cut to size - 1 characters, always terminated.
void CopyCut(char* buffer, std::size_t size, const char* text, std::size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Decimal digits of value, least significant first; returns their count.
std::size_t DigitsReversed(std::uint64_t value, char* digits) {
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return count;
}

// The digits of mantissa * 2^shift, least significant first, through long division of a
// number held in 32-bit words. Covers every finite double (shift at most 971).
std::size_t LargeDigitsReversed(std::uint64_t mantissa, int shift, char* digits) {
    constexpr int kWords = 36; // 53 + 971 bits
    std::uint32_t words[kWords] = {};
    const int wordShift = shift / 32;
    const int bitShift = shift % 32;
    const std::uint64_t low = mantissa << bitShift; // mantissa < 2^53, bitShift < 32: 85 bits at most
    const std::uint32_t high = bitShift == 0 ? 0 : static_cast<std::uint32_t>(mantissa >> (64 - bitShift));
    words[wordShift] = static_cast<std::uint32_t>(low);
    words[wordShift + 1] = static_cast<std::uint32_t>(low >> 32);
    if (wordShift + 2 < kWords) words[wordShift + 2] = high;

    std::size_t count = 0;
    int top = kWords - 1;
    while (top > 0 && words[top] == 0) --top;
    do {
        std::uint64_t remainder = 0;
        for (int i = top; i >= 0; --i) {
            const std::uint64_t current = (remainder << 32) | words[i];
            words[i] = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits[count++] = static_cast<char>('0' + remainder);
        while (top > 0 && words[top] == 0) --top;
    } while (top > 0 || words[0] != 0);
    return count;
}

// A finite value with 0 or 2 decimals (the sign only as printf shows -0), rounded as printf's %.0f and %.2f
// round: to the nearest, a tie to the even last digit, from the value's exact binary expansion.
void FormatFixed(char* buffer, std::size_t size, double value, int decimals) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponentField != 0) mantissa |= std::uint64_t{1} << 52;
    // value = mantissa / 2^fractionBits
    const int fractionBits = 1075 - (exponentField == 0 ? 1 : exponentField);
    const std::uint64_t scale = decimals == 2 ? 100 : 1;

    char digits[400];
    std::size_t count = 0;
    std::uint64_t fraction = 0; // the decimals, as an integer below scale
    if (fractionBits <= 0) {
        count = LargeDigitsReversed(mantissa, -fractionBits, digits);
    } else {
        std::uint64_t whole = 0;
        if (fractionBits <= 60) {
            whole = mantissa >> fractionBits;
            const std::uint64_t mask = (std::uint64_t{1} << fractionBits) - 1;
            // (mantissa & mask) < 2^53, so the scaled part stays below 2^60.
            const std::uint64_t scaled = (mantissa & mask) * scale;
            fraction = scaled >> fractionBits;
            const std::uint64_t rest = scaled & mask;
            const std::uint64_t half = std::uint64_t{1} << (fractionBits - 1);
            const std::uint64_t lastDigit = decimals == 0 ? whole : fraction;
            if (rest > half || (rest == half && (lastDigit & 1) != 0)) ++fraction;
            if (fraction == scale) {
                fraction = 0;
                ++whole;
            }
        } // else: value < 2^-8, which rounds to 0 in both forms
        count = DigitsReversed(whole, digits);
    }

    char text[sizeof digits + 5];
    std::size_t length = 0;
    if ((bits >> 63) != 0) text[length++] = '-';
    while (count != 0) text[length++] = digits[--count];
    if (decimals == 2) {
        text[length++] = '.';
        text[length++] = static_cast<char>('0' + fraction / 10);
        text[length++] = static_cast<char>('0' + fraction % 10);
    }
    CopyCut(buffer, size, text, length);
}

} // namespace

void FormatGrouped(char* buffer, std::size_t size, std::uint64_t value) {
    if (buffer == nullptr || size == 0) return;
    std::memset(buffer, 0, size);
    char digits[20];
    std::size_t count = DigitsReversed(value, digits);
    char grouped[27];
    std::size_t length = 0;
    while (count != 0) {
        grouped[length++] = digits[--count];
        if (count != 0 && count % 3 == 0) grouped[length++] = ' ';
    }
    CopyCut(buffer, size, grouped, length);
}

double FormatRatio(char* buffer, std::size_t size, std::uint64_t stored, std::uint64_t total) {
    double ratio = 0.0;
    if (total != 0)
        ratio = static_cast<double>(static_cast<std::int64_t>(stored)) * 100.0 /
                static_cast<double>(static_cast<std::int64_t>(total));
    if (ratio < 0.0) ratio = 0.0;
    if (buffer != nullptr && size != 0) FormatFixed(buffer, size, ratio, ratio > 0.0 && ratio < 1.0 ? 2 : 0);
    return ratio;
}
