// MultiByteToWideChar and WideCharToMultiByte between UTF-16 and UTF-8 (the ANSI code page here)
// or one of the single-byte code pages 1250 and 1252.
#include "internal.h"

#include <climits>
#include <cstring>

using namespace posix_win32;

namespace {

// Only the single-byte pages take their own path. CP_ACP, CP_OEMCP and CP_THREAD_ACP all go
// through the UTF-8 code, the same as CP_UTF8.
bool IsSupportedCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8 || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           IsSingleByteCodePage(codePage);
}

// U+FFFD is the character that stands in for input that cannot be decoded or encoded.
constexpr char32_t kReplacement = 0xFFFD;

// Each byte becomes exactly one UTF-16 unit, so the result equals the input length. When destUnits
// is 0, only that count is returned.
int SingleByteToWideChars(UINT codePage, const unsigned char* bytes, std::size_t length, LPWSTR dest,
                          int destUnits) {
    if (length > INT_MAX) return Fail(ERROR_INVALID_PARAMETER, 0);
    if (destUnits > 0) {
        // The size is checked before anything is written, so on failure the destination is left
        // untouched.
        if (length > static_cast<std::size_t>(destUnits)) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
        for (std::size_t i = 0; i < length; ++i)
            dest[i] = static_cast<WCHAR>(SingleByteToWide(codePage, bytes[i]));
    }
    return static_cast<int>(length);
}

// Each unit becomes one byte. A unit the page cannot represent is written as the substitute and
// sets the usedDefault report.
int WideCharsToSingleByte(UINT codePage, LPCWSTR source, std::size_t length, LPSTR dest, int destBytes,
                          LPCSTR defaultChar, LPBOOL usedDefault) {
    if (length > INT_MAX) return Fail(ERROR_INVALID_PARAMETER, 0);
    if (destBytes > 0 && length > static_cast<std::size_t>(destBytes))
        return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
    // Only the first byte of defaultChar is used; if defaultChar is null, the substitute is '?'.
    const char substitute = defaultChar != nullptr ? *defaultChar : '?';
    bool defaulted = false;
    for (std::size_t i = 0; i < length; ++i) {
        const int byte = WideToSingleByte(codePage, static_cast<char16_t>(source[i]));
        if (byte < 0) defaulted = true;
        if (destBytes > 0) dest[i] = byte < 0 ? substitute : static_cast<char>(byte);
    }
    // usedDefault is filled in during a size query too, because the mapping loop runs whether or
    // not bytes are written.
    if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    return static_cast<int>(length);
}

// `out` needs room for four bytes. Example: U+20AC takes the three-byte branch and gives E2 82 AC.
int EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

// UTF-8 is reported as the ANSI code page, which matches how CP_ACP is handled above.
UINT GetACP() {
    return CP_UTF8;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destUnits) {
    if (!IsSupportedCodePage(codePage)) return Fail(ERROR_INVALID_PARAMETER, 0);
    // The flag limit applies only to an explicit CP_UTF8; the other pages accept any flags.
    if (codePage == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS, 0);
    // A length of 0 is rejected, and -1 means the input is terminated. A null dest is only allowed
    // in a size query, where destUnits is 0.
    if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destUnits < 0 ||
        (destUnits > 0 && dest == nullptr))
        return Fail(ERROR_INVALID_PARAMETER, 0);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // With -1 the terminator is converted and counted, so "ab" yields 3 units.
    const std::size_t length =
        sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceBytes);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    // The single-byte path ignores MB_ERR_INVALID_CHARS, because every byte there has a mapping.
    if (IsSingleByteCodePage(codePage))
        return SingleByteToWideChars(codePage, bytes, length, dest, destUnits);

    std::size_t produced = 0;
    for (std::size_t i = 0; i < length;) {
        char32_t c = 0;
        // A negative step marks an invalid sequence, and its magnitude is the number of bytes to
        // skip past it.
        int step = DecodeUtf8(bytes + i, length - i, c);
        if (step < 0) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
            c = kReplacement;
            step = -step;
        }
        i += static_cast<std::size_t>(step);
        // Code points from 0x10000 up need a surrogate pair, which is two units.
        const std::size_t units = c >= 0x10000 ? 2 : 1;
        if (destUnits > 0) {
            // Units written before the overflow stay in dest, but the call returns 0.
            if (produced + units > static_cast<std::size_t>(destUnits))
                return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
            if (units == 2) {
                // Example: U+1F600 becomes D83D followed by DE00.
                dest[produced] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
                dest[produced + 1] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                dest[produced] = static_cast<WCHAR>(c);
            }
        }
        produced += units;
        // Stops the count from overflowing the int return value.
        if (produced > INT_MAX) return Fail(ERROR_INVALID_PARAMETER, 0);
    }
    return static_cast<int>(produced);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!IsSupportedCodePage(codePage)) return Fail(ERROR_INVALID_PARAMETER, 0);
    if (codePage == CP_UTF8) {
        // For CP_UTF8, defaultChar and usedDefault must be null, even though the loop below can
        // still substitute a lone surrogate.
        if (defaultChar != nullptr || usedDefault != nullptr) return Fail(ERROR_INVALID_PARAMETER, 0);
        if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS, 0);
    }
    if (source == nullptr || sourceUnits == 0 || sourceUnits < -1 || destBytes < 0 ||
        (destBytes > 0 && dest == nullptr))
        return Fail(ERROR_INVALID_PARAMETER, 0);
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    // With -1, the terminator is counted and converted along with the text.
    const std::size_t length = sourceUnits == -1 ? static_cast<std::size_t>(lstrlenW(source)) + 1
                                                 : static_cast<std::size_t>(sourceUnits);
    if (IsSingleByteCodePage(codePage))
        return WideCharsToSingleByte(codePage, source, length, dest, destBytes, defaultChar, usedDefault);

    bool defaulted = false;
    std::size_t produced = 0;
    for (std::size_t i = 0; i < length;) {
        char32_t c = source[i++];
        char encoded[8];
        int count = 0;
        // A high surrogate followed by a low one is combined into one code point, and `i` moves
        // past both units.
        if (c >= 0xD800 && c <= 0xDBFF && i < length && source[i] >= 0xDC00 && source[i] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (source[i++] - 0xDC00);
            count = EncodeUtf8(c, encoded);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form.
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
            defaulted = true;
            // The caller's default is copied raw, up to 4 bytes. When there is none, U+FFFD is
            // used, which encodes as EF BF BD.
            if (defaultChar != nullptr && *defaultChar != '\0') {
                count = static_cast<int>(strnlen(defaultChar, 4));
                std::memcpy(encoded, defaultChar, static_cast<std::size_t>(count));
            } else {
                count = EncodeUtf8(kReplacement, encoded);
            }
        } else {
            count = EncodeUtf8(c, encoded);
        }
        if (destBytes > 0) {
            // As in the other direction, bytes already written stay in dest when this check fails.
            if (produced + static_cast<std::size_t>(count) > static_cast<std::size_t>(destBytes))
                return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
            std::memcpy(dest + produced, encoded, static_cast<std::size_t>(count));
        }
        produced += static_cast<std::size_t>(count);
        if (produced > INT_MAX) return Fail(ERROR_INVALID_PARAMETER, 0);
    }
    if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    return static_cast<int>(produced);
}
