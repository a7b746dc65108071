// What both platforms' entry folders do alike: the destination, and closing.
#include "archive/output_folder.h"

#include <cstring>

// Close comes first, so calling again releases the previous destination's handles before the new
// one is opened.
bool OutputFolder::OpenDestination(const char* path) {
    Close();
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length == 0 || length >= MAX_PATH || path[length - 1] != '\\') return false;
    destination = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (destination == INVALID_HANDLE_VALUE) return false;
    std::memcpy(reachedPath, path, length + 1);
    destinationLength = static_cast<unsigned>(length);
    // The destination doubles as the folder reached, so Reach of the destination itself is ready
    // without any walk.
    reached = destination;
    reachedValid = true;
    DestinationOpened();
    return true;
}

void OutputFolder::CloseReached() {
    // When reached is the destination it stays open here, so Close never closes the same handle
    // twice.
    if (reached != INVALID_HANDLE_VALUE && reached != destination) CloseHandle(reached);
    reached = INVALID_HANDLE_VALUE;
    reachedValid = false;
}

void OutputFolder::Close() {
    CloseReached();
    if (destination != INVALID_HANDLE_VALUE) CloseHandle(destination);
    destination = INVALID_HANDLE_VALUE;
}

const char* OutputFolder::RelativePart(const char* folder) const {
    if (destination == INVALID_HANDLE_VALUE || folder == nullptr ||
        std::strncmp(folder, reachedPath, destinationLength - 1) != 0)
        return nullptr;
    // With destination "C:\out\" (length 7), "C:\out\a" gives "a" and "C:\out" gives "", but
    // "C:\outer" gives null: the character after the six shared ones is neither a backslash nor
    // the end.
    const char* relative = folder + destinationLength - 1;
    if (*relative == '\\') return relative + 1;
    return *relative == 0 ? relative : nullptr;
}
