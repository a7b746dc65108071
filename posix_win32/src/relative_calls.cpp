// The handle-relative calls: a name in a folder held open, never reached through a link, so that
// what was checked is what is used even while another program renames folders on the way.
#include "file_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace posix_win32 {

std::shared_ptr<FileObject> LookupFolderName(HANDLE folder, LPCSTR name, std::string& component,
                                             bool emptyIsFolder) {
    const auto object = LookupFile(folder);
    if (!object) return nullptr;
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER, nullptr);
    component = name;
    if (component.empty() && emptyIsFolder) return object;
    if (component.empty() || component == "." || component == ".." || component.size() >= MAX_PATH)
        return Fail(ERROR_INVALID_NAME, nullptr);
    for (const char c : component)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*\\/", c) != nullptr)
            return Fail(ERROR_INVALID_NAME, nullptr);
    return object;
}

} // namespace posix_win32

using namespace posix_win32;

BOOL CreateDirectoryAtA(HANDLE folder, LPCSTR name) {
    std::string component;
    const auto object = LookupFolderName(folder, name, component);
    if (!object) return FALSE;
    if (mkdirat(object->fd, component.c_str(), 0777) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL DeleteFileAtA(HANDLE folder, LPCSTR name) {
    std::string component;
    const auto object = LookupFolderName(folder, name, component);
    if (!object) return FALSE;
    struct stat info {};
    if (!object->NotedMode(component, info.st_mode) &&
        fstatat(object->fd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(ErrorFromErrno(errno), FALSE);
    // As DeleteFileA: never a folder, never a read-only file.
    if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && IsReadOnlyMode(info.st_mode)))
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    BumpModeEpoch();
    if (unlinkat(object->fd, component.c_str(), 0) != 0) return Fail(ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL SetFileAttributesAtA(HANDLE folder, LPCSTR name, DWORD attributes) {
    std::string component;
    const auto object = LookupFolderName(folder, name, component, true);
    if (!object) return FALSE;
    // A folder keeps its permissions: one opened as such needs no look.
    if (component.empty() && object->folder) return TRUE;
    struct stat info {};
    const int found = component.empty() ? fstat(object->fd, &info)
                      : object->NotedMode(component, info.st_mode)
                          ? 0
                          : fstatat(object->fd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    if (found != 0) return Fail(ErrorFromErrno(errno), FALSE);
    // Folders keep their permissions (as SetFileAttributesA); a link is not changed, nor what it leads to.
    if (S_ISDIR(info.st_mode)) return TRUE;
    if (S_ISLNK(info.st_mode)) return Fail(ERROR_CANT_RESOLVE_FILENAME, FALSE);
    mode_t mode = info.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnlyMode(mode))
        mode |= S_IWUSR;
    // AT_SYMLINK_NOFOLLOW: a link put there since the look is refused, not followed.
    if (mode == (info.st_mode & 07777)) return TRUE;
    BumpModeEpoch();
    if (fchmodat(object->fd, component.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno == EOPNOTSUPP ? ERROR_CANT_RESOLVE_FILENAME : ErrorFromErrno(errno), FALSE);
    return TRUE;
}
