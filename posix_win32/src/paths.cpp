// Windows-form paths on a POSIX file system: drive Z: is the root, either slash separates, and
// "." and ".." are resolved by name as Windows does before the file system sees the path.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <string_view>

namespace posix_win32 {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Characters that Windows never accepts in a file name.
bool IsForbiddenInName(unsigned char c) {
    return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

// Appends the components of text to a POSIX path ("/a/b"), resolving "." and ".." by name.
void AppendComponents(std::string_view text, std::string& path) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            path.resize(path.empty() ? 0 : path.rfind('/')); // ".." at the root stays at the root
        } else if (!part.empty() && part != ".") {
            path += '/';
            path += part;
        }
        start = end + 1;
    }
}

} // namespace

bool ToPosixPath(LPCSTR name, std::string& posixPath) {
    if (name == nullptr || *name == '\0') return Fail(ERROR_PATH_NOT_FOUND, false);
    const std::size_t length = std::strlen(name);
    if (length >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, false);

    std::string rest(name);
    if (IsSeparator(rest[0]) && length > 1 && IsSeparator(rest[1])) return Fail(ERROR_BAD_NETPATH, false);
    if (length >= 2 && rest[1] == ':') {
        const char drive = rest[0];
        if (drive != 'z' && drive != 'Z') {
            const bool isLetter = (drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z');
            return Fail(isLetter ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME, false);
        }
        rest.erase(0, 2); // "Z:name" is relative to the current folder, which is always on Z:
    }
    for (const char c : rest)
        if (IsForbiddenInName(static_cast<unsigned char>(c))) return Fail(ERROR_INVALID_NAME, false);

    posixPath.clear();
    if (rest.empty() || !IsSeparator(rest[0])) {
        std::string current(4096, '\0');
        while (getcwd(current.data(), current.size()) == nullptr) {
            if (errno != ERANGE) return Fail(ErrorFromErrno(errno), false);
            current.resize(current.size() * 2);
        }
        current.resize(std::strlen(current.c_str()));
        AppendComponents(current, posixPath);
    }
    AppendComponents(rest, posixPath);

    if (posixPath.empty())
        posixPath.assign(1, '/');
    else if (IsSeparator(rest.empty() ? '\0' : rest.back()))
        posixPath += '/'; // keeps "must be a folder" for the file system to check
    return true;
}

std::string ToWindowsPath(const std::string& posixPath) {
    std::string result = "Z:";
    if (posixPath.empty() || posixPath[0] != '/') result += '\\';
    for (const char c : posixPath) result += c == '/' ? '\\' : c;
    return result;
}

DWORD CopyPathOut(const std::string& text, DWORD size, LPSTR buffer) {
    const auto length = static_cast<DWORD>(text.size());
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return length;
}

DWORD AttributesFromMode(mode_t mode) {
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(mode)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

} // namespace posix_win32
