// FindFirstFileA for one exact name. Wildcards are not supported: such a name fails with
// ERROR_INVALID_NAME (Windows would match it; no caller here needs that).
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using namespace posix_win32;

namespace {

struct FindObject : HandleObject {
    FindObject() : HandleObject(Kind::Find) {}
};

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
    if (stat(path.c_str(), &info) != 0) {
        SetErrorForPath(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    const std::string bareName = path.substr(path.rfind('/') + 1);
    if (bareName.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);

    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesFromMode(info.st_mode);
    data->ftCreationTime = CreationTimeOf(AT_FDCWD, path.c_str(), 0, info);
    data->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data->cFileName, bareName.c_str(), bareName.size() + 1);
    return RegisterHandle(std::make_shared<FindObject>());
}

BOOL FindClose(HANDLE find) {
    return ReleaseHandle(find, true) ? TRUE : FALSE;
}
