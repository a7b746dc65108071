// The thread's last error and the translation of errno values into Win32 codes.
#include "internal.h"

#include <cerrno>

namespace {
thread_local DWORD lastError = NO_ERROR;
// A missing path whose error (missing file or missing folder on the way) is told only when asked:
// most callers only test for existence, and telling the two apart costs a look at the parent.
thread_local bool missingPending = false;
thread_local std::string missingParent;

DWORD MissingPathError() {
    struct stat info {};
    const bool parentIsFolder =
        stat(missingParent.empty() ? "." : missingParent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}
} // namespace

DWORD GetLastError() {
    if (missingPending) {
        missingPending = false;
        lastError = MissingPathError();
    }
    return lastError;
}

void SetLastError(DWORD code) {
    missingPending = false;
    lastError = code;
}

namespace posix_win32 {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return NO_ERROR;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case ESPIPE:
        return ERROR_SEEK_ON_DEVICE;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

void SetErrorForPath(int error, const std::string& posixPath) {
    if (error != ENOENT) {
        SetLastError(ErrorFromErrno(error));
        return;
    }
    // Windows tells a missing file (2) from a missing folder on the way to it (3).
    std::size_t end = posixPath.size();
    while (end > 1 && posixPath[end - 1] == '/') --end;
    const auto slash = posixPath.rfind('/', end - 1);
    missingParent.assign(posixPath, 0, slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
    lastError = ERROR_FILE_NOT_FOUND;
    missingPending = true;
}

} // namespace posix_win32
