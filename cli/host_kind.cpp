/*
 * Classifies the path named as ARCHIVE in a fixed order: folder attribute first, then a special
 * file, then it opens the file and reads up to sizeof(ArchiveMagic) bytes from its start. Folders
 * and special files are told apart before any open, because opening a FIFO would block. The bytes
 * read decide between an empty file, an archive, an executable and anything else.
 */
#include "cli/host_kind.h"

#include "archiver/system_error_text.h"
#include "cli/text_encoding.h"
#include "common/records.h"
#include "win32_platform.h"

#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

namespace {

// Neither a regular file nor a folder, asked before anything is opened: opening a FIFO for
// reading would wait for a writer.
bool IsSpecialFile(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false; // told by the open handle's type below
#else
    struct stat info {};
    // A failed stat counts as not special, so a missing path falls through to the open, which
    // reports the system's reason.
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
#endif
}

} // namespace

HostKind InspectHost(const std::string& path, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return HostKind::Folder;
    if (IsSpecialFile(path)) return HostKind::NotAFile;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = AnsiToUtf8(SystemErrorText(GetLastError()));
        return HostKind::Unreadable;
    }
#ifdef _WIN32
    // On Windows a pipe or device is recognised only after opening, and before any read.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return HostKind::NotAFile;
    }
#endif
    std::uint8_t start[sizeof(ArchiveMagic)] = {};
    DWORD read = 0;
    const bool ok = ReadFile(file, start, sizeof start, &read, nullptr) != FALSE;
    // GetLastError is read before CloseHandle, which could change it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        reason = AnsiToUtf8(SystemErrorText(error));
        return HostKind::Unreadable;
    }
    // The magic needs every byte and "MZ" needs two. Example: a one-byte file is Other.
    if (read == 0) return HostKind::Empty;
    if (read == sizeof start && std::memcmp(start, kArchiveMagicWords, sizeof start) == 0)
        return HostKind::Standalone;
    if (read >= 2 && start[0] == 'M' && start[1] == 'Z') return HostKind::Executable;
    return HostKind::Other;
}
