// File attributes kept in POSIX permission bits: read-only is "no write bit at all", the folder bit
// comes from the file type; hidden, system and archive have no place to live, and every file that is
// not a folder reports archive, as freshly written files do on Windows.
#include "internal.h"

#include <cerrno>

using namespace posix_win32;

DWORD GetFileAttributesA(LPCSTR name) {
    std::string path;
    if (!ToPosixPath(name, path)) return INVALID_FILE_ATTRIBUTES;
    // "link/" names the folder the link leads to, as "link\" does on Windows.
    const bool followLast = path.size() > 1 && path.back() == '/';
    struct stat info {};
    if ((followLast ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        SetErrorForPath(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        const bool toFolder = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    }
    return AttributesFromMode(info.st_mode);
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    std::string path;
    if (!ToPosixPath(name, path)) return FALSE;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        SetErrorForPath(errno, path);
        return FALSE;
    }
    // Folders keep their permissions: on Windows a read-only folder still takes new files, which
    // clearing its write bits would prevent.
    if (S_ISDIR(info.st_mode)) return TRUE;
    mode_t mode = info.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR; // the owner gets writing back; group and others stay as they were
    if (mode != (info.st_mode & 07777)) BumpModeEpoch();
    if (mode != (info.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
        SetErrorForPath(errno, path);
        return FALSE;
    }
    return TRUE;
}
