// Free space of the file system that holds a folder.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>

using namespace posix_win32;

namespace {

bool StatFolder(LPCSTR directory, struct statvfs& info) {
    std::string path;
    if (!ToPosixPath(directory ? directory : ".", path)) return false;
    // The trailing slash makes the file system refuse a path that is not a folder, in the same call.
    if (path.back() != '/') path += '/';
    if (statvfs(path.c_str(), &info) != 0) {
        if (errno == ENOTDIR) {
            // A file on the way gives ENOTDIR too: only a file at the end is "not a folder".
            struct stat entry {};
            path.pop_back();
            if (stat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
                return Fail(ERROR_DIRECTORY, false);
            return Fail(ERROR_PATH_NOT_FOUND, false);
        }
        SetErrorForPath(errno, path);
        return false;
    }
    return true;
}

} // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    struct statvfs info {};
    if (!StatFolder(directory, info)) return FALSE;
    const ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(info.f_bavail) * unit;
    if (total) total->QuadPart = static_cast<ULONGLONG>(info.f_blocks) * unit;
    if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(info.f_bfree) * unit;
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
    struct statvfs info {};
    if (!StatFolder(root, info)) return FALSE;
    // Clusters are file-system blocks, described as 512-byte sectors; counts saturate at 32 bits.
    const ULONGLONG unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const ULONGLONG sector = unit >= 512 && unit % 512 == 0 ? 512 : unit;
    const auto clamp = [](ULONGLONG value) {
        return static_cast<DWORD>(std::min<ULONGLONG>(value, 0xFFFFFFFFu));
    };
    if (sectorsPerCluster) *sectorsPerCluster = clamp(unit / sector);
    if (bytesPerSector) *bytesPerSector = clamp(sector);
    if (freeClusters) *freeClusters = clamp(info.f_bavail);
    if (totalClusters) *totalClusters = clamp(info.f_blocks);
    return TRUE;
}
