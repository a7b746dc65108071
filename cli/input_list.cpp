/*
 * Reads a list of input names into one byte buffer, from a file through the Win32 read calls or
 * through the supplied reader for "-", and splits it on LF or NUL. A leading UTF-8 byte-order mark
 * is removed. On Windows it marks the names for conversion to the ANSI code page, and the
 * conversion must be exact. Each error names the list, and a name problem also gives the name's
 * 1-based position.
 */
#include "cli/input_list.h"

#include "archiver/entry_name.h"
#include "archiver/system_error_text.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// "cannot read the list": the system's reason for the last error.
Status ListReadError(const std::string& path) {
    // Taken first, before building the message, so later calls cannot overwrite the error.
    const DWORD code = GetLastError();
    return Status::Error(ErrRead, "cannot read the list '" + path + "': " + SystemErrorText(code));
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ListReadError(path);
    // Reads in 64 KiB pieces until ReadFile reports zero bytes. A failed read ends the loop with
    // status set to ErrRead.
    char buffer[65536];
    Status status;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            status = ListReadError(path);
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return status;
}

#ifdef _WIN32
// A UTF-8 name in the ANSI code page, exactly or not at all.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
    WideString wide;
    if (!AnsiToWide(utf8.data(), utf8.size(), wide, CP_UTF8)) return false;
    ansi.clear();
    if (wide.empty()) return true;
    // WC_NO_BEST_FIT_CHARS together with the usedDefault check makes any character without an
    // exact counterpart fail, instead of becoming a look-alike or the default character. The first
    // call gives the size and the second writes the bytes.
    BOOL usedDefault = FALSE;
    const int units = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                          nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    ansi.resize(static_cast<std::size_t>(bytes));
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, ansi.data(), bytes, nullptr,
                               &usedDefault) == bytes &&
           !usedDefault;
}
#endif

} // namespace

Status ReadStandardInput(std::string& bytes) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY); // a NUL-separated list holds bytes, not text
#endif
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, got);
        // A short read ends the loop both at end of input and on an error; ferror below tells the
        // two apart.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(stdin)) return Status::Error(ErrRead, "cannot read the list from standard input");
    return Status::Ok();
}

Status ReadInputList(const std::string& path, bool nulSeparated,
                     const std::function<Status(std::string& bytes)>& readInput,
                     std::vector<std::string>& names) {
    std::string bytes;
    const Status read = path == "-" ? readInput(bytes) : ReadWholeFile(path, bytes);
    if (!read.ok()) return read;
    const std::string shown = path == "-" ? std::string("standard input") : "'" + path + "'";
    bool utf8 = false;
    // rfind from position 0 only matches the mark at the very start.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
        utf8 = true;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    std::size_t line = 0;
    // A final separator adds no empty name, because the loop stops once start reaches the end.
    // Empty names are skipped but still counted. Example: "a\r\n\r\nb" gives "a" and "b", and "b"
    // is name 3.
    while (start < bytes.size()) {
        std::size_t end = bytes.find(separator, start);
        if (end == std::string::npos) end = bytes.size();
        std::string name = bytes.substr(start, end - start);
        start = end + 1;
        ++line;
        if (!nulSeparated) {
            // Only one CR is removed, the one from a CR LF ending.
            if (!name.empty() && name.back() == '\r') name.pop_back();
            if (name.find('\0') != std::string::npos)
                return Status::Failure("the list in " + shown + " holds a NUL byte (name " +
                                       std::to_string(line) + "); give --null for a NUL-separated list");
        }
        if (name.empty()) continue;
#ifdef _WIN32
        // Converts in place; any failure names the name's position and the list.
        if (utf8 && !Utf8ToAnsi(name, name))
            return Status::Failure("name " + std::to_string(line) + " of the list in " + shown +
                                   " cannot be given in this system's code page");
#else
        (void)utf8; // names are bytes here, UTF-8 as they stand
#endif
        names.push_back(std::move(name));
    }
    return Status::Ok();
}
