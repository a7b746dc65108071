// Pieces of the Microsoft C runtime: path splitting and joining, multibyte (here UTF-8) strings.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

using namespace posix_win32;

namespace {

// Copies text[0..length) into out, cut to fit `capacity` bytes with the terminator.
void CopyPart(char* out, std::size_t capacity, const char* text, std::size_t length) {
    if (out == nullptr) return;
    if (length > capacity - 1) length = Utf8BoundaryBefore(text, capacity - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

} // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (path == nullptr) path = "";
    if (path[0] != '\0' && path[1] == ':') {
        CopyPart(drive, _MAX_DRIVE, path, 2);
        path += 2;
    } else {
        CopyPart(drive, _MAX_DRIVE, path, 0);
    }
    const char* name = path; // after the last separator
    const char* dot = nullptr;
    for (const char* p = path; *p; ++p) {
        if (IsSlash(*p))
            name = p + 1;
        else if (*p == '.')
            dot = p;
    }
    if (dot == nullptr || dot < name) dot = name + std::strlen(name);
    CopyPart(dir, _MAX_DIR, path, static_cast<std::size_t>(name - path));
    CopyPart(fname, _MAX_FNAME, name, static_cast<std::size_t>(dot - name));
    CopyPart(ext, _MAX_EXT, dot, std::strlen(dot));
}

// Writes at most _MAX_PATH bytes with the terminator; Microsoft's version trusts the caller.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    if (path == nullptr) return;
    // Room for what is kept and the bytes that tell whether the last character kept is whole.
    char result[_MAX_PATH + 8];
    std::size_t length = 0;
    const auto append = [&](const char* text, std::size_t size) {
        size = std::min(size, sizeof result - length);
        std::memcpy(result + length, text, size);
        length += size;
    };
    if (drive && *drive) {
        const char letter[2] = {drive[0], ':'};
        append(letter, 2);
    }
    if (dir && *dir) {
        const std::size_t size = std::strlen(dir);
        append(dir, size);
        if (!IsSlash(dir[size - 1])) append("\\", 1);
    }
    if (fname) append(fname, std::strlen(fname));
    if (ext && *ext) {
        if (*ext != '.') append(".", 1);
        append(ext, std::strlen(ext));
    }
    CopyPart(path, _MAX_PATH, result, length);
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return INT_MAX; // _NLSCMPERROR
    }
    return CompareUtf8IgnoringCase(a, b);
}

// Copies `count` bytes, padding with NULs after a shorter source; a character cut by the limit is
// dropped whole (Microsoft's drops a trailing lead byte).
unsigned char* _mbsnbcpy(unsigned char* dest, const unsigned char* source, std::size_t count) {
    if (dest == nullptr || source == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const auto* text = reinterpret_cast<const char*>(source);
    std::size_t length = strnlen(text, count);
    if (length == count && source[count] != '\0') length = Utf8BoundaryBefore(text, count);
    std::memmove(dest, source, length);
    std::memset(dest + length, 0, count - length);
    return dest;
}
