// The lstr* string calls over UTF-8 text.
#include "internal.h"

#include <cstring>

using namespace posix_win32;

int lstrlenA(LPCSTR text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

int lstrlenW(LPCWSTR text) {
    if (text == nullptr) return 0;
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int size) {
    if (dest == nullptr || source == nullptr) return nullptr;
    if (size <= 0) return dest;
    const std::size_t limit = static_cast<std::size_t>(size) - 1;
    std::size_t length = strnlen(source, limit + 1);
    // Never leave half a character behind when the text does not fit.
    if (length > limit) length = Utf8BoundaryBefore(source, limit);
    std::memmove(dest, source, length);
    dest[length] = '\0';
    return dest;
}

// Compares by folded code point; Windows would order by the user's collation, which agrees on
// equality, the only thing callers here ask.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    return CompareUtf8IgnoringCase(reinterpret_cast<const unsigned char*>(a),
                                   reinterpret_cast<const unsigned char*>(b));
}
