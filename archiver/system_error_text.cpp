/*
 * Turns a Win32 error code into a one-line message. Off Windows, a code that maps to an errno
 * value is rendered by strerror, so the text is the host system's own. Every other code, and every
 * code on Windows, goes through FormatMessageA. Its trailing line break and spaces are trimmed,
 * and "error N" stands in when the system returns no text.
 */
#include "archiver/system_error_text.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#endif

namespace {

#ifndef _WIN32
// The errno value behind a Win32 code that the platform layer made of one (0: none), so that the
// text is the system's own ("No such file or directory"), not a Windows phrase.
int ErrnoOf(DWORD code) {
    // Several Win32 codes can share one errno value. Any code not listed gives 0, which sends the
    // caller on to FormatMessageA.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_SEEK_ON_DEVICE:
        return ESPIPE;
    case ERROR_IO_DEVICE:
        return EIO;
    default:
        return 0;
    }
}
#endif

} // namespace

std::string SystemErrorText(DWORD code) {
#ifndef _WIN32
    if (const int error = ErrnoOf(code); error != 0) return std::strerror(error);
#endif
    // FormatMessageA returns the number of characters written, or 0 when it fails. With 0, result
    // starts empty and ends as "error N".
    char text[512] = {};
    // IGNORE_INSERTS keeps any %1 placeholders literal, since no arguments are passed. Language 0
    // lets the system choose the language.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, text, sizeof text, nullptr);
    std::string result(text, length);
    // System messages end in "\r\n", and sometimes a space before it. Those characters are trimmed
    // from the end until other text is reached.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // For example, a code with no system text, such as 12345, becomes "error 12345".
    if (result.empty()) result = "error " + std::to_string(code);
    return result;
}
