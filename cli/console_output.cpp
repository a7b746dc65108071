/*
 * Turns the tool's UTF-8 output into what a standard handle takes. StandardHandleBuffer collects
 * bytes in a fixed buffer; on overflow, sync or destruction it hands them to WriteOut. For a
 * console, WriteOut passes them through ConsoleTextDecoder into UTF-16 and WriteConsoleW;
 * otherwise it writes them unchanged with WriteFile. The decoder keeps an incomplete trailing
 * sequence between calls, so a buffer boundary may split a character anywhere, and the destructor
 * calls Finish to flush what is left.
 */
#include "cli/console_output.h"

#include <algorithm>

namespace {

// The UTF-8 sequence that lead starts: its length (0: lead starts none), the code point bits
// that lead carries, and the smallest code point that needs that length (longer forms of smaller
// ones are not valid).
struct SequenceStart {
    std::size_t length;
    char32_t bits;
    char32_t least;
};

SequenceStart StartOf(unsigned char lead) {
    // Leads 0xF5 to 0xF7 are also given length 4 here; Decode refuses them because their code
    // points exceed 0x10FFFF.
    if (lead < 0x80) return {1, lead, 0};
    if ((lead & 0xE0) == 0xC0) return {2, lead & 0x1Fu, 0x80};
    if ((lead & 0xF0) == 0xE0) return {3, lead & 0x0Fu, 0x800};
    if ((lead & 0xF8) == 0xF0) return {4, lead & 0x07u, 0x10000};
    return {0, 0, 0};
}

void AppendCodePoint(char32_t code, WideString& units) {
    if (code >= 0x10000) {
        // Splits a supplementary code point into a surrogate pair, e.g. U+1F600: 0xF600 >> 10 =
        // 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        units += static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
        units += static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        units += static_cast<WCHAR>(code);
    }
}

void AppendAnsiByte(char byte, WideString& units) {
    WCHAR unit = 0;
    // Converts a single byte through the ANSI code page, and uses U+FFFD if that conversion yields
    // no unit.
    if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1)
        units += unit;
    else
        units += static_cast<WCHAR>(0xFFFD);
}

} // namespace

void ConsoleTextDecoder::Decode(std::string_view bytes, WideString& units) {
    pending.append(bytes);
    std::size_t at = 0;
    while (at < pending.size()) {
        const SequenceStart start = StartOf(static_cast<unsigned char>(pending[at]));
        const std::size_t length = start.length;
        const char32_t least = start.least;
        char32_t code = start.bits;
        // A lead that starts no sequence counts zero valid bytes; otherwise the lead itself is the
        // first.
        std::size_t valid = length == 0 ? 0 : 1; // bytes of the sequence that fit so far
        while (valid > 0 && valid < length && at + valid < pending.size() &&
               (static_cast<unsigned char>(pending[at + valid]) & 0xC0) == 0x80) {
            code = (code << 6) | (static_cast<unsigned char>(pending[at + valid]) & 0x3Fu);
            ++valid;
        }
        // Only an incomplete sequence that reaches the end of pending waits. E.g. E2 82 at the end
        // stays pending, and once AC arrives in the next call it becomes 0x20AC.
        if (valid > 0 && valid < length && at + valid == pending.size()) break; // the rest comes later
        // Rejected here: a stray or bad byte, a sequence cut short by a non-continuation byte, an
        // overlong form (C0 80 gives 0, below 0x80), values above 0x10FFFF and surrogates. Only
        // the first byte goes out as ANSI; the bytes after it are examined again.
        if (valid == 0 || valid < length || code < least || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            AppendAnsiByte(pending[at], units);
            ++at;
            continue;
        }
        AppendCodePoint(code, units);
        at += length;
    }
    // Only the waiting tail remains, and it is never longer than three bytes.
    pending.erase(0, at);
}

void ConsoleTextDecoder::Finish(WideString& units) {
    for (const char byte : pending) AppendAnsiByte(byte, units);
    pending.clear();
}

#ifdef _WIN32

StandardHandleBuffer::StandardHandleBuffer(HANDLE handle) : handle(handle) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so pipes and files take the WriteFile
    // path.
    console = handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
    setp(buffer, buffer + sizeof buffer);
}

StandardHandleBuffer::~StandardHandleBuffer() {
    // The bytes still buffered are flushed first, so that any character they leave incomplete is
    // in the decoder before Finish writes it out.
    sync();
    if (!console) return;
    WideString rest;
    decoder.Finish(rest);
    WriteUnits(rest);
}

StandardHandleBuffer::int_type StandardHandleBuffer::overflow(int_type c) {
    // The buffer is emptied first; the character is then stored in the now empty put area, and at
    // end of file nothing is stored.
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int StandardHandleBuffer::sync() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before writing, whether the write succeeds or not.
    setp(buffer, buffer + sizeof buffer);
    return size == 0 || WriteOut(buffer, size) ? 0 : -1;
}

bool StandardHandleBuffer::WriteOut(const char* bytes, std::size_t size) {
    if (console) {
        WideString units;
        decoder.Decode(std::string_view(bytes, size), units);
        return WriteUnits(units);
    }
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool StandardHandleBuffer::WriteUnits(const WideString& units) {
    // Old consoles refuse very long writes; a pair of surrogates stays together.
    constexpr std::size_t kMostUnits = 8192;
    for (std::size_t at = 0; at < units.size();) {
        std::size_t count = std::min(kMostUnits, units.size() - at);
        // When a high surrogate would be the last unit of a chunk and more units follow, it is
        // held back for the next chunk, so a pair is never split.
        if (count < units.size() - at && units[at + count - 1] >= 0xD800 && units[at + count - 1] <= 0xDBFF)
            --count;
        DWORD written = 0;
        if (!WriteConsoleW(handle, units.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
            written == 0)
            return false;
        // The loop advances by the count the console reports, which may be less than requested.
        at += written;
    }
    return true;
}

#endif
