// GetFileInformationByHandle: what fstat knows, in the Windows record.
#include "file_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using namespace posix_win32;

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (information == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    struct stat info {};
    FILETIME creation{};
    // With AT_EMPTY_PATH and an empty name the descriptor itself is examined, so a handle opened
    // on a folder is read the same way as a file.
    if (!StatWithCreation(object->fd, "", AT_EMPTY_PATH, info, creation))
        return Fail(ErrorFromErrno(errno), FALSE);
    // Zeroing first means every field not filled below reads as 0.
    std::memset(information, 0, sizeof *information);
    information->dwFileAttributes = AttributesFromMode(info.st_mode);
    information->ftCreationTime = creation;
    information->ftLastAccessTime = FileTimeFromTimespec(info.st_atim);
    information->ftLastWriteTime = FileTimeFromTimespec(info.st_mtim);
    const auto device = static_cast<std::uint64_t>(info.st_dev);
    // XORs the two halves of the 64-bit device number into 32 bits: device 0x100000803 gives
    // 0x100000802, which the cast cuts to 0x00000802.
    information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    // A folder's size is reported as 0, whatever st_size says.
    const auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    // The inode number is split across the two index words; together with the volume serial it
    // tells one file from another.
    const auto index = static_cast<std::uint64_t>(info.st_ino);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}
