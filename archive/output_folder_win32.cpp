// The entry folders on Windows: every folder and file opened is checked to lie below the
// destination by its final path before anything is written, and a file made outside is deleted
// through its handle; a link on the way is refused as it is found. The final path and the
// deletion through a handle are looked up at run time: without them (before Vista) the looks
// for links by path are all there is.
#include "archive/output_folder.h"

#include "archive/destination_paths.h"

#include <cstring>

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

bool IsLinkHandle(HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(opened, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

// The normalised final path of an open file or folder ("\\?\C:\..."); 0 when unknown.
DWORD OutputFolder::FinalPathOf(HANDLE opened, WCHAR* out, DWORD units) const {
    if (finalPathCall == nullptr) return 0;
    // Through the generic function-pointer type: the looked-up address has its real signature.
    const auto finalPath = reinterpret_cast<FinalPathFn>(reinterpret_cast<void (*)()>(finalPathCall));
    const DWORD length = finalPath(opened, out, units, 0);
    return length < units ? length : 0;
}

// Marks an open file (opened with DELETE access) to be deleted when its handle is closed.
bool OutputFolder::DeleteThroughHandle(HANDLE opened) const {
    if (setInformationCall == nullptr) return false;
    const auto setInformation =
        reinterpret_cast<SetInformationFn>(reinterpret_cast<void (*)()>(setInformationCall));
    constexpr int kFileDispositionInfo = 4;
    BOOLEAN deleteFile = TRUE;
    return setInformation(opened, kFileDispositionInfo, &deleteFile, sizeof deleteFile) != FALSE;
}

void OutputFolder::DestinationOpened() {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    finalPathCall = GetProcAddress(kernel, "GetFinalPathNameByHandleW");
    setInformationCall = GetProcAddress(kernel, "SetFileInformationByHandle");
    if (FinalPathOf(destination, destinationFinal, kFinalPathUnits) == 0) destinationFinal[0] = 0;
}

bool OutputFolder::IsBelowDestination(HANDLE opened) const {
    if (destinationFinal[0] == 0) return true;
    WCHAR final[kFinalPathUnits];
    if (FinalPathOf(opened, final, kFinalPathUnits) == 0) return false;
    const int length = lstrlenW(destinationFinal);
    if (std::memcmp(final, destinationFinal, length * sizeof(WCHAR)) != 0) return false;
    return final[length] == 0 || final[length] == '\\' || destinationFinal[length - 1] == '\\';
}

bool OutputFolder::PathOf(const char* name, char (&path)[MAX_PATH + 1]) const {
    const std::size_t folderLength = std::strlen(reachedPath);
    const bool separator = folderLength > 0 && reachedPath[folderLength - 1] != '\\' && name[0] != 0;
    if (folderLength + (separator ? 1 : 0) + std::strlen(name) >= sizeof path) return false;
    std::strcpy(path, reachedPath);
    if (separator) std::strcat(path, "\\");
    std::strcat(path, name);
    return true;
}

OutputFolder::Walk OutputFolder::Reach(const char* folder, bool create) {
    const char* relative = RelativePart(folder);
    if (relative == nullptr) return Walk::Failed;
    if (reachedValid && std::strcmp(reachedPath + destinationLength, relative) == 0) return Walk::Ready;
    if (destinationLength + std::strlen(relative) + 1 >= sizeof reachedPath) return Walk::Failed;

    CloseReached();
    char path[MAX_PATH + 2] = {};
    std::memcpy(path, reachedPath, destinationLength);
    std::strcpy(path + destinationLength, relative);
    // Every level that exists: never a link (without the final path, the only look there is).
    for (std::size_t i = destinationLength; path[i] != 0; ++i) {
        const char next = path[i + 1];
        if (next != '\\' && next != 0) continue;
        path[i + 1] = 0;
        const DWORD level = GetFileAttributesA(path);
        path[i + 1] = next;
        if (level == INVALID_FILE_ATTRIBUTES) break;
        if ((level & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Walk::Link;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Walk::Failed;
        if (!create) return Walk::Missing;
        std::strcat(path, "\\");
        if (EnsureFolder(path) != 0) return Walk::Failed;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Walk::Failed;
    }
    // A link on the way leads the final path elsewhere; one at the last level is seen as such
    // (also where the final path is unknown).
    const HANDLE opened = CreateFileA(path, 0, kShareReadWrite, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return Walk::Failed;
    if (IsLinkHandle(opened) || !IsBelowDestination(opened)) {
        CloseHandle(opened);
        return Walk::Link;
    }
    reached = opened;
    std::strcpy(reachedPath + destinationLength, relative);
    reachedValid = true;
    return Walk::Ready;
}

bool OutputFolder::Find(const char* name, WIN32_FIND_DATAA& found) {
    char path[MAX_PATH + 1];
    if (!reachedValid || !PathOf(name, path)) return false;
    const HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

HANDLE OutputFolder::Open(const char* name, DWORD access, DWORD disposition) {
    char path[MAX_PATH + 1];
    if (!reachedValid || !PathOf(name, path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    // DELETE, so that a file that turns out to lie elsewhere is removed through this handle.
    const HANDLE opened =
        CreateFileA(path, access != 0 ? access | DELETE : 0, kShareReadWrite, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return opened;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS || disposition == OPEN_EXISTING;
    if (IsLinkHandle(opened) || !IsBelowDestination(opened)) {
        if (!existed) DeleteThroughHandle(opened);
        CloseHandle(opened);
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return opened;
}

bool OutputFolder::Remove(const char* name) {
    char path[MAX_PATH + 1];
    if (!reachedValid || !PathOf(name, path)) return false;
    const HANDLE opened = CreateFileA(path, DELETE, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    } else {
        const bool ours = !IsLinkHandle(opened) && IsBelowDestination(opened);
        const bool deleted = ours && DeleteThroughHandle(opened);
        CloseHandle(opened);
        if (deleted) return true;
        if (!ours) return false;
    }
    // Read-only, or no deletion through a handle on this system: by name, as before.
    if (DeleteFileA(path)) return true;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool OutputFolder::SetAttributes(const char* name, DWORD attributes) {
    char path[MAX_PATH + 1];
    return reachedValid && PathOf(name, path) && SetFileAttributesA(path, attributes) != FALSE;
}
