/*
 * Converts names between code-page or UTF-8 bytes and UTF-16, and formats paths for messages. Each
 * conversion to UTF-16 sizes the result with a first MultiByteToWideChar call, converts with a
 * second, and then rejects unpaired surrogates through IsWellFormedUtf16. On Linux, DisplayPath
 * uses Utf8SequenceLength to keep valid UTF-8 and escape the rest.
 */
#include "archiver/entry_name.h"

#include "archive/stored_names.h"

#include <algorithm>
#include <cstdio>

namespace {

// A high surrogate must be followed by a low one, and the pair is skipped together. D83D DE00
// passes, while a lone DC00 or a D83D at the end fails.
bool IsWellFormedUtf16(const WCHAR* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= length) return false;
            const auto next = static_cast<std::uint16_t>(text[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

#ifndef _WIN32
// Length of the well-formed UTF-8 sequence at text[0..length), or 0.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t length) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t size = 0;
    char32_t minimum = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        // Continuation bytes 80 to BF and bytes F8 to FF cannot lead a sequence.
        return 0;
    }
    if (size > length) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are refused. C0 80 decodes to 0, below
    // the 2-byte minimum of 0x80, so it gives 0.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return size;
}
#endif

} // namespace

bool AnsiToWide(const char* text, std::size_t length, WideString& wide, UINT codePage) {
    wide.clear();
    if (length == 0) return true;
    // MultiByteToWideChar takes an int length, so longer input is refused rather than cut short.
    if (length > 0x7FFFFFFF) return false;
    const int bytes = static_cast<int>(length);
    // MB_ERR_INVALID_CHARS makes bytes that are invalid in the code page fail the conversion
    // instead of becoming replacement characters.
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0);
    if (units <= 0) return false;
    wide.resize(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, bytes, wide.data(), units) != units)
        return false;
    return IsWellFormedUtf16(wide.data(), wide.size());
}

bool NameComponentToWide(const std::filesystem::path& component, WideString& wide) {
#ifdef _WIN32
    // Windows names are already UTF-16, but they may hold unpaired surrogates.
    wide = component.native();
    return IsWellFormedUtf16(wide.data(), wide.size());
#else
    // Linux names are bytes; only UTF-8 text can become a stored name.
    const std::string& bytes = component.native();
    wide.clear();
    if (bytes.empty()) return true;
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (units <= 0) return false;
    wide.resize(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), units) != units)
        return false;
    return IsWellFormedUtf16(wide.data(), wide.size());
#endif
}

bool HasForbiddenCharacter(const WideString& name) {
    return std::any_of(name.begin(), name.end(), [](WCHAR c) { return c == '\\' || IsForbiddenNameUnit(c); });
}

bool PathFromAnsi(const std::string& text, std::filesystem::path& path) {
#ifdef _WIN32
    WideString wide;
    if (!AnsiToWide(text, wide)) return false;
    path = std::filesystem::path(wide);
#else
    // Linux paths keep the typed bytes, so this branch never fails.
    path = std::filesystem::path(text);
#endif
    return true;
}

std::string DisplayPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    // Characters the ANSI code page lacks become "?". A failed conversion gives an empty string.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, "?", nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), length, text.data(), bytes, "?", nullptr);
    return text;
#else
    const std::string& raw = path.native();
    std::string text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t size = Utf8SequenceLength(bytes + i, raw.size() - i);
        // Bytes that start no valid sequence, and control bytes, are shown escaped one byte at a
        // time. A tab becomes \x09, and the rest of the name continues after it.
        if (size == 0 || bytes[i] < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            text += escaped;
            ++i;
        } else {
            text.append(raw, i, size);
            i += size;
        }
    }
    return text;
#endif
}

std::string QuotedPath(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += DisplayPath(path);
    text += '\'';
    return text;
}
