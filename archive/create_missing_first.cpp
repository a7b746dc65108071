#include "archive/create_missing_first.h"

#include "archive/output_folder.h"

#include <cstring>

bool CreateMissingFirst::SpaceCovers(const char* folderPath, std::uint64_t needed) {
    // Files take whole clusters and some room in their folder: counted generously, so that the
    // count errs towards asking again.
    constexpr std::uint64_t kCluster = 64 * 1024;
    const std::uint64_t charged = (needed + 2 * kCluster - 1) / kCluster * kCluster;
    if (std::strcmp(folderPath, spaceFolder) != 0 || charged > spaceLeft) {
        ULARGE_INTEGER toCaller = {}, total = {}, totalFree = {};
        spaceFolder[0] = 0;
        // (A size near 2^64 wraps the charge: such a file goes the whole way.)
        if (needed > charged || !GetDiskFreeSpaceExA(folderPath, &toCaller, &total, &totalFree) ||
            charged > toCaller.QuadPart)
            return false;
        lstrcpynA(spaceFolder, folderPath, sizeof spaceFolder);
        spaceLeft = toCaller.QuadPart;
    }
    spaceLeft -= charged;
    return true;
}

HANDLE CreateMissingFirst::CreateMissing(OutputFolder& folder, const char* name, const char* folderPath,
                                         std::uint64_t fileSize) {
    // Too little space by the count goes the whole way too: the exact check decides there.
    if (!SpaceCovers(folderPath, fileSize)) return INVALID_HANDLE_VALUE;
    const HANDLE file = folder.Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    // Made new: nothing was there for the writer to tell apart.
    if (file != INVALID_HANDLE_VALUE) SetLastError(NO_ERROR);
    return file;
}
