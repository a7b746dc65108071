#include "cli/text_encoding.h"

#include <climits>

bool Utf8ToWide(std::string_view text, WideString& wide) {
    return AnsiToWide(text.data(), text.size(), wide, CP_UTF8);
}

std::string WideToUtf8(const WCHAR* text, std::size_t units) {
    if (units == 0 || units > INT_MAX / 4) return {};
    const int length = static_cast<int>(units);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::string AnsiToUtf8(std::string_view ansi) {
    if (GetACP() == CP_UTF8 || ansi.empty() || ansi.size() > INT_MAX / 4) return std::string(ansi);
    const int length = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    if (units <= 0) return std::string(ansi);
    WideString wide(static_cast<std::size_t>(units), 0);
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, wide.data(), units);
    return WideToUtf8(wide.data(), wide.size());
}

bool WideToAnsiExactly(const WideString& wide, std::string& ansi) {
    ansi.clear();
    if (wide.empty()) return true;
    if (wide.size() > INT_MAX / 4) return false;
    const int units = static_cast<int>(wide.size());
    const UINT codePage = GetACP();
    // Neither the flag nor the default-character report is allowed for UTF-8, which has a form
    // for every character (a lone surrogate fails the round trip below).
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* usedDefault = codePage == CP_UTF8 ? nullptr : &defaulted;
    const int bytes =
        WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, usedDefault);
    if (bytes <= 0 || defaulted) return false;
    ansi.assign(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), units, ansi.data(), bytes, nullptr, usedDefault) !=
            bytes ||
        defaulted)
        return false;
    // Some code pages still map a character to one of another; only the round trip tells.
    WideString back;
    if (!AnsiToWide(ansi.data(), ansi.size(), back, codePage == CP_UTF8 ? CP_UTF8 : CP_ACP) || back != wide) {
        ansi.clear();
        return false;
    }
    return true;
}

Status NotInAnsiCodePage(const std::string& text) {
    return Status::Failure("'" + text + "': the name cannot be written in the ANSI code page " +
                           std::to_string(GetACP()));
}

Status Utf8ToAnsiExactly(const std::string& text, std::string& ansi) {
    // There is nothing to convert; the bytes go on as typed, valid text or not.
    if (GetACP() == CP_UTF8) {
        ansi = text;
        return Status::Ok();
    }
    WideString wide;
    if (!Utf8ToWide(text, wide)) return Status::Failure("'" + text + "': not valid text");
    if (WideToAnsiExactly(wide, ansi)) return Status::Ok();
    return NotInAnsiCodePage(text);
}
