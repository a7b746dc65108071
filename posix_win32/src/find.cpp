// FindFirstFileA for one exact name, and FindFirstFileAtA for a name in an open folder. Wildcards
// are not supported: such a name fails with ERROR_INVALID_NAME (Windows would match it; no caller
// here needs that).
#include "file_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using namespace posix_win32;

namespace {

struct FindObject : HandleObject {
    FindObject() : HandleObject(Kind::Find) {}
};

// The find data of what stat found at dirFd/path, path's last component being its name.
HANDLE FoundEntry(int dirFd, const std::string& path, const struct stat& info, const FILETIME& creation,
                  LPWIN32_FIND_DATAA data) {
    const std::string bareName = path.substr(path.rfind('/') + 1);
    if (bareName.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);

    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesFromMode(info.st_mode);
    if (S_ISLNK(info.st_mode)) {
        // As Windows reports its links: a reparse point, and a folder when it leads to one.
        struct stat target {};
        const bool toFolder = fstatat(dirFd, path.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        data->dwFileAttributes =
            FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    }
    data->ftCreationTime = creation;
    data->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data->cFileName, bareName.c_str(), bareName.size() + 1);
    return RegisterHandle(std::make_shared<FindObject>());
}

} // namespace

HANDLE FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
    if (name != nullptr && std::strpbrk(name, "*?") != nullptr)
        return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    std::string path;
    if (!ToPosixPath(name, path)) return INVALID_HANDLE_VALUE;
    if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // A trailing separator or the bare root names no entry of a folder.
    if (path.back() == '/') return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

    struct stat info {};
    FILETIME creation{};
    if (!StatWithCreation(AT_FDCWD, path.c_str(), 0, info, creation)) {
        SetErrorForPath(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    return FoundEntry(AT_FDCWD, path, info, creation, data);
}

HANDLE FindFirstFileAtA(HANDLE folder, LPCSTR name, LPWIN32_FIND_DATAA data) {
    if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::string component;
    const auto object = LookupFolderName(folder, name, component);
    if (!object) return INVALID_HANDLE_VALUE;
    struct stat info {};
    FILETIME creation{};
    if (!StatWithCreation(object->fd, component.c_str(), AT_SYMLINK_NOFOLLOW, info, creation))
        return Fail(ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    return FoundEntry(object->fd, component, info, creation, data);
}

BOOL FindClose(HANDLE find) {
    return ReleaseHandle(find, true) ? TRUE : FALSE;
}
