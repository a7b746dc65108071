#include "archiver/code_page.h"

#include <string>

bool CodePageAvailable(UINT codePage) {
    if (codePage == kAnyTextCodePage) return true;
    // CP_ACP and its kin name no particular code page.
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) return false;
    const WCHAR letter[1] = {static_cast<WCHAR>('A')};
    char byte[8] = {};
    return WideCharToMultiByte(codePage, 0, letter, 1, byte, sizeof byte, nullptr, nullptr) > 0;
}

bool RepresentableInCodePage(const WideString& text, UINT codePage) {
    if (codePage == kAnyTextCodePage || text.empty()) return true;
    const int units = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), units, nullptr, 0,
                                          nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), units, narrow.data(), bytes, nullptr,
                            &usedDefault) != bytes ||
        usedDefault)
        return false;
    // Back again: a code page may map a character to bytes that read as another one.
    WideString back;
    return AnsiToWide(narrow.data(), narrow.size(), back, codePage) && back == text;
}
