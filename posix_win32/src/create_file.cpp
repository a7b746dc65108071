// CreateFileA: the five dispositions over open(2), with the Windows rules that POSIX lacks: a
// folder is never opened as a file, and the read-only attribute blocks writing even for root.
#include "file_object.h"

#include <cerrno>
#include <fcntl.h>

using namespace posix_win32;

namespace {

int OpenFlags(DWORD access) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    int flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Non-blocking only while opening, so that a FIFO cannot hang the caller.
    return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// Opens an existing file for the disposition, or returns -1 with errno set.
int OpenExisting(const std::string& path, int flags, bool truncate, bool wantsWrite) {
    struct stat info {};
    const int found = (flags & O_NOFOLLOW) != 0 ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
    if (found != 0) return -1;
    if (S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if ((wantsWrite || truncate) && IsReadOnlyMode(info.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return open(path.c_str(), flags | (truncate ? O_TRUNC : 0));
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
    std::string path;
    if (!ToPosixPath(name, path)) return INVALID_HANDLE_VALUE;
    const bool wantsWrite = (access & GENERIC_WRITE) != 0;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !wantsWrite))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

    if (path.size() > 1 && path.back() == '/') {
        // A name ending in a separator can only be a folder, which is not opened as a file.
        const std::string bare = path.substr(0, path.find_last_not_of('/') + 1);
        struct stat info {};
        if (stat(bare.c_str(), &info) == 0)
            return Fail(S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME,
                        INVALID_HANDLE_VALUE);
        SetErrorForPath(errno, bare);
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const int openFlags = OpenFlags(access) | ((flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0);
    const mode_t createMode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = -1;
    bool existed = false;
    bool created = false; // a new regular file: nothing about it needs checking
    switch (disposition) {
    case CREATE_NEW:
        fd = open(path.c_str(), openFlags | O_CREAT | O_EXCL, createMode);
        created = fd >= 0;
        break;
    case OPEN_EXISTING:
        fd = OpenExisting(path, openFlags, false, wantsWrite);
        break;
    case TRUNCATE_EXISTING:
        fd = OpenExisting(path, openFlags, true, wantsWrite);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Create first, so that "did it exist" has one answer; retry when the file vanishes between.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = open(path.c_str(), openFlags | O_CREAT | O_EXCL, createMode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST) break;
            fd = OpenExisting(path, openFlags, disposition == CREATE_ALWAYS, wantsWrite);
            existed = fd >= 0;
            if (fd < 0 && errno != ENOENT) break;
        }
        break;
    }
    if (fd < 0) {
        SetErrorForPath(errno, path);
        return INVALID_HANDLE_VALUE;
    }

    struct stat info {};
    if (created) {
        // O_NONBLOCK means nothing for a regular file; extracting many small files saves three calls.
        info.st_mode = S_IFREG;
    } else {
        if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            close(fd);
            return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Overwriting with CREATE_ALWAYS takes on the requested read-only attribute, as on Windows.
    if (existed && disposition == CREATE_ALWAYS && (flags & FILE_ATTRIBUTE_READONLY))
        fchmod(fd, info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);

    HANDLE handle = RegisterHandle(std::make_shared<FileObject>(fd, access, S_ISREG(info.st_mode)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}
