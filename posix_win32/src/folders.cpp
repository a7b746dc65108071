// Deleting, moving and creating files and folders, and the current folder.
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace posix_win32;

namespace {

// Reads errno, so it must come straight after the failing call; a missing path's exact error is
// worked out only when GetLastError asks.
bool FailForPath(const std::string& path) {
    SetErrorForPath(errno, path);
    return false;
}

// The read-only attribute of an existing file protects it from deletion and replacement.
bool IsProtectedFile(const struct stat& info) {
    // A folder or a link is never protected; a file with no write bit for anyone is.
    return !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && IsReadOnlyMode(info.st_mode);
}

} // namespace

BOOL DeleteFileA(LPCSTR name) {
    std::string path;
    if (!ToPosixPath(name, path)) return FALSE;
    struct stat info {};
    // lstat judges a link itself, not what it leads to.
    if (lstat(path.c_str(), &info) != 0) return FailForPath(path);
    if (S_ISDIR(info.st_mode) || IsProtectedFile(info)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // The epoch is raised before the unlink, so a mode noted earlier is no longer trusted for this
    // name.
    BumpModeEpoch();
    if (unlink(path.c_str()) != 0) return FailForPath(path);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string source, target;
    if (!ToPosixPath(from, source) || !ToPosixPath(to, target)) return FALSE;
    struct stat info {};
    if (lstat(source.c_str(), &info) != 0) return FailForPath(source);
    if (lstat(target.c_str(), &info) == 0) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return Fail(ERROR_ALREADY_EXISTS, FALSE);
        // Windows replaces files only, and never a read-only one.
        if (S_ISDIR(info.st_mode) || IsProtectedFile(info)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    BumpModeEpoch();
    // Without MOVEFILE_REPLACE_EXISTING, RENAME_NOREPLACE keeps the no-replace rule even for a
    // target that appears after the check above.
    const unsigned renameFlags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    int result = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), renameFlags);
    if (result != 0 && errno == EINVAL && renameFlags != 0) // file system without RENAME_NOREPLACE
        result = rename(source.c_str(), target.c_str());
    if (result != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
        // The source was found, so a missing entry points at the target's path.
        if (errno == ENOENT) return FailForPath(target);
        return Fail(ErrorFromErrno(errno), FALSE);
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES /*security*/) {
    std::string path;
    if (!ToPosixPath(name, path)) return FALSE;
    // The folder gets mode 0777 less the process's creation mask.
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
        // For mkdir, ENOENT means a folder on the way is missing, so there is no need to look at
        // the parent.
        if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
        return FailForPath(path);
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
    std::string path;
    if (!ToPosixPath(name, path)) return FALSE;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return FailForPath(path);
    if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
    if (rmdir(path.c_str()) != 0) {
        // POSIX lets rmdir report a non-empty folder as ENOTEMPTY or as EEXIST.
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY, FALSE);
        return FailForPath(path);
    }
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    // Starts at 4096 bytes and doubles on each ERANGE until getcwd fits.
    std::string current(4096, '\0');
    while (getcwd(current.data(), current.size()) == nullptr) {
        if (errno != ERANGE) return Fail(ErrorFromErrno(errno), DWORD{0});
        current.resize(current.size() * 2);
    }
    // Trims the string to the length getcwd wrote.
    current.resize(std::strlen(current.c_str()));
    return CopyPathOut(ToWindowsPath(current), size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
    std::string path;
    if (!ToPosixPath(name, path)) return FALSE;
    if (chdir(path.c_str()) != 0) {
        // errno is saved because the stat below may change it.
        const int error = errno;
        struct stat info {};
        // ENOTDIR while the path itself exists means it names a file, so the error is
        // ERROR_DIRECTORY; otherwise something on the way is missing or is not a folder.
        if (error == ENOTDIR && stat(path.c_str(), &info) == 0) return Fail(ERROR_DIRECTORY, FALSE);
        SetErrorForPath(error, path);
        return FALSE;
    }
    return TRUE;
}
