// UTF-8 decoding, boundaries and case folding: the ANSI code page of this layer is UTF-8.
#include "internal.h"

namespace posix_win32 {

int DecodeUtf8(const unsigned char* text, std::size_t length, char32_t& codePoint) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int count = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < count; ++i) {
        if (static_cast<std::size_t>(i) >= length) return -i;
        const unsigned char next = text[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    return count;
}

std::size_t Utf8BoundaryBefore(const char* text, std::size_t limit) {
    // text[limit] is readable: the caller cuts a longer text.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t start = limit;
    for (int k = 0; k < 3 && start > 0 && (bytes[start] & 0xC0) == 0x80; ++k) --start;
    if (start == limit || bytes[start] < 0xC0) return limit;
    const std::size_t sequence = bytes[start] >= 0xF0 ? 4 : bytes[start] >= 0xE0 ? 3 : 2;
    return start + sequence > limit ? start : limit;
}

char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
    if (c >= 0x100 && c <= 0x12F) return c | 1;
    if (c >= 0x132 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

int CompareUtf8IgnoringCase(const unsigned char* a, const unsigned char* b) {
    // A NUL is never a continuation byte, so decoding cannot run past the end of either text.
    constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
    for (;;) {
        char32_t x = 0, y = 0;
        int stepA = DecodeUtf8(a, kUnbounded, x);
        int stepB = DecodeUtf8(b, kUnbounded, y);
        // Bytes that are not UTF-8 sort after every character, by their value.
        if (stepA < 0) x = 0x110000 + *a, stepA = 1;
        if (stepB < 0) y = 0x110000 + *b, stepB = 1;
        x = FoldCase(x);
        y = FoldCase(y);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
        a += stepA;
        b += stepB;
    }
}

} // namespace posix_win32
