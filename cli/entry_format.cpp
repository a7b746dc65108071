/*
 * Renders the fields of an entry header as text: the stored UTF-16 name as UTF-8 with '/'
 * separators, the FILETIME as UTC calendar text in two layouts, and four attribute flags.
 */
#include "cli/entry_format.h"

#include "cli/terminal_text.h"

#include <cstdio>

std::string EntryPath(const EntryHeader& header) {
    // The copy stops at the first NUL or at kRelativePathUnits, and the extra zeroed unit always
    // terminates it.
    WCHAR name[kRelativePathUnits + 1] = {};
    for (std::size_t i = 0; i < kRelativePathUnits && header.relativePath[i] != 0; ++i)
        name[i] = header.relativePath[i];
    // Three bytes per unit covers every case (a surrogate pair's two units become four bytes); the
    // last byte is never written, so the text stays terminated.
    char utf8[kRelativePathUnits * 3 + 1] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    std::string text = utf8;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string DisplayName(const EntryHeader& header) {
    return EscapeControls(EntryPath(header));
}

std::string DisplayTime(const FILETIME& time) {
    SYSTEMTIME utc = {};
    // A FILETIME beyond what the conversion accepts gives this text instead of a date.
    if (!FileTimeToSystemTime(&time, &utc)) return "(no valid time)";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond);
    return text;
}

std::string IsoTime(const FILETIME& time) {
    SYSTEMTIME utc = {};
    if (!FileTimeToSystemTime(&time, &utc)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond);
    return text;
}

std::string DisplayAttributes(std::uint32_t attributes) {
    // Each position is a fixed flag, e.g. read-only plus archive gives "R--A".
    std::string text = "----";
    if (attributes & FILE_ATTRIBUTE_READONLY) text[0] = 'R';
    if (attributes & FILE_ATTRIBUTE_HIDDEN) text[1] = 'H';
    if (attributes & FILE_ATTRIBUTE_SYSTEM) text[2] = 'S';
    if (attributes & FILE_ATTRIBUTE_ARCHIVE) text[3] = 'A';
    return text;
}
