// CreateFileA and CreateFileAtA: the five dispositions over openat(2), with the Windows rules that
// POSIX lacks: a folder is opened only with FILE_FLAG_BACKUP_SEMANTICS and never as a file to read
// or write, and the read-only attribute blocks writing even for root.
#include "file_object.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>

namespace posix_win32 {
namespace {

std::atomic<std::uint64_t> g_modeEpoch{0};
// Read before any thread runs: reading the mask means setting it for a moment.
const mode_t g_creationMask = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}();

} // namespace

std::uint64_t ModeEpoch() {
    return g_modeEpoch.load();
}

void BumpModeEpoch() {
    g_modeEpoch.fetch_add(1);
}

mode_t CreationMask() {
    return g_creationMask;
}

} // namespace posix_win32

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
int OpenExisting(int dirFd, const std::string& path, int flags, bool truncate, bool wantsWrite) {
    struct stat info {};
    if (fstatat(dirFd, path.c_str(), &info, (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return -1;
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
    return openat(dirFd, path.c_str(), flags | (truncate ? O_TRUNC : 0));
}

// A folder opened for the handle-relative calls; it cannot be read or written.
HANDLE OpenFolder(int dirFd, const std::string& path, DWORD flags) {
    const int noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
    const int fd = openat(dirFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ENOTDIR && fstatat(dirFd, path.c_str(), &info, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0)
            return Fail(S_ISLNK(info.st_mode) ? ERROR_CANT_RESOLVE_FILENAME : ERROR_DIRECTORY,
                        INVALID_HANDLE_VALUE);
        if (dirFd == AT_FDCWD)
            SetErrorForPath(error, path);
        else
            SetLastError(ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = RegisterHandle(std::make_shared<FileObject>(fd, 0, false, true));
    SetLastError(NO_ERROR);
    return handle;
}

// Both calls: path is absolute (dirFd AT_FDCWD) or one name in the folder dirFd. A regular file
// this call made anew is told through createdMode (its mode), else createdMode stays 0.
HANDLE CreateFileIn(int dirFd, const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                    mode_t& createdMode) {
    const bool wantsWrite = (access & GENERIC_WRITE) != 0;
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !wantsWrite))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if ((flags & FILE_FLAG_BACKUP_SEMANTICS) && disposition == OPEN_EXISTING && !wantsWrite) {
        const HANDLE folder = OpenFolder(dirFd, path, flags);
        if (folder != INVALID_HANDLE_VALUE || GetLastError() != ERROR_DIRECTORY) return folder;
    }

    if (path.size() > 1 && path.back() == '/') {
        // A name ending in a separator can only be a folder, which is not opened as a file.
        const std::string bare = path.substr(0, path.find_last_not_of('/') + 1);
        struct stat info {};
        if (fstatat(dirFd, bare.c_str(), &info, 0) == 0)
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
        fd = openat(dirFd, path.c_str(), openFlags | O_CREAT | O_EXCL, createMode);
        created = fd >= 0;
        break;
    case OPEN_EXISTING:
        fd = OpenExisting(dirFd, path, openFlags, false, wantsWrite);
        break;
    case TRUNCATE_EXISTING:
        fd = OpenExisting(dirFd, path, openFlags, true, wantsWrite);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Create first, so that "did it exist" has one answer; retry when the file vanishes between.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = openat(dirFd, path.c_str(), openFlags | O_CREAT | O_EXCL, createMode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST) break;
            fd = OpenExisting(dirFd, path, openFlags, disposition == CREATE_ALWAYS, wantsWrite);
            existed = fd >= 0;
            if (fd < 0 && errno != ENOENT) break;
        }
        break;
    }
    if (fd < 0) {
        if (dirFd == AT_FDCWD)
            SetErrorForPath(errno, path);
        else
            SetLastError(ErrorFromErrno(errno));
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
    if (existed && disposition == CREATE_ALWAYS && (flags & FILE_ATTRIBUTE_READONLY)) {
        fchmod(fd, info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
        BumpModeEpoch();
    }
    if (created) createdMode = S_IFREG | (createMode & ~CreationMask());

    HANDLE handle = RegisterHandle(std::make_shared<FileObject>(fd, access, S_ISREG(info.st_mode)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
    std::string path;
    if (!ToPosixPath(name, path)) return INVALID_HANDLE_VALUE;
    mode_t createdMode = 0;
    return CreateFileIn(AT_FDCWD, path, access, disposition, flags, createdMode);
}

HANDLE CreateFileAtA(HANDLE folder, LPCSTR name, DWORD access, DWORD /*share*/, DWORD disposition,
                     DWORD flags) {
    std::string component;
    const auto object = LookupFolderName(folder, name, component);
    if (!object) return INVALID_HANDLE_VALUE;
    mode_t createdMode = 0;
    const HANDLE file = CreateFileIn(object->fd, component, access, disposition,
                                     flags | FILE_FLAG_OPEN_REPARSE_POINT, createdMode);
    if (createdMode != 0) object->NoteCreated(component, createdMode);
    return file;
}
