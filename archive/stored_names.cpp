#include "archive/stored_names.h"

#include <algorithm>
#include <cstring>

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
} // namespace

bool IsDeviceName(const StoredText& component) {
    StoredText base = component.substr(0, component.find(static_cast<WCHAR>('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (WCHAR& c : base) c = Upper(c);
    const auto is = [&](const char* name) {
        return base.size() == std::strlen(name) && std::equal(base.begin(), base.end(), name);
    };
    if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$")) return true;
    if (base.size() == 4 && (base.compare(0, 3, StoredText{'C', 'O', 'M'}) == 0 ||
                             base.compare(0, 3, StoredText{'L', 'P', 'T'}) == 0)) {
        const WCHAR digit = base[3];
        return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool IsSafeNameComponent(const StoredText& component) {
    if (component.empty()) return false;
    if (component.back() == '.' || component.back() == ' ') return false;
    for (const WCHAR c : component)
        if (c == '\\' || IsForbiddenNameUnit(c)) return false;
    return !IsDeviceName(component);
}
