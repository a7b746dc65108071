/*
 * Decides whether one component of a stored name can be created as a Windows file name. It rejects
 * forbidden characters, backslashes, a trailing dot or space, and reserved device names, which are
 * judged after any extension is dropped.
 */
#include "archive/stored_names.h"

bool IsForbiddenNameUnit(WCHAR c) {
    if (c < 0x20) return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

namespace {
WCHAR Upper(WCHAR c) {
    return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 'a' + 'A') : c;
}

// Whether text is name (upper-case ASCII), ignoring the case of the letters a-z.
bool EqualsIgnoringCase(StoredTextView text, const char* name) {
    std::size_t i = 0;
    for (; name[i] != 0; ++i)
        if (i == text.size() || Upper(text[i]) != static_cast<WCHAR>(name[i])) return false;
    return i == text.size();
}
} // namespace

bool IsDeviceName(StoredTextView component) {
    StoredTextView base = component;
    // Example: "com1 .txt" is cut to "com1 ", loses its trailing space, and then matches COM with
    // the digit 1.
    const std::size_t dot = base.find(static_cast<WCHAR>('.'));
    if (dot != StoredTextView::npos) base.remove_suffix(base.size() - dot);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsIgnoringCase(base, name)) return true;
    if (base.size() == 4 && (EqualsIgnoringCase(StoredTextView(base.data(), 3), "COM") ||
                             EqualsIgnoringCase(StoredTextView(base.data(), 3), "LPT"))) {
        const WCHAR digit = base[3];
        // 0xB9, 0xB2 and 0xB3 are the superscript one, two and three.
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool IsSafeNameComponent(StoredTextView component) {
    if (component.empty()) return false;
    // This check also rejects "." and "..".
    if (component.back() == '.' || component.back() == ' ') return false;
    for (const WCHAR c : component)
        if (c == '\\' || IsForbiddenNameUnit(c)) return false;
    return !IsDeviceName(component);
}
