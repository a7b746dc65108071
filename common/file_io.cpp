/*
 * Positions the archive file with SetFilePointer, giving the 64-bit offset as high and low words.
 * Compares 16 bytes read at the current position with the archive magic.
 */
#include "common/file_io.h"

#include "common/records.h"

#include <cstring>

bool SeekFile(HANDLE file, std::uint64_t position) {
    if (file == INVALID_HANDLE_VALUE) return true;
    LONG high = static_cast<LONG>(position >> 32);
    // A low word of all ones is a valid position; the error code tells it from a failure.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
    const DWORD error = GetLastError();
    // Fails only when the low word is all ones and the error code was set.
    return !(low == INVALID_SET_FILE_POINTER && error != NO_ERROR);
}

ResultCode CheckArchiveMagic(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return ErrFailed;
    std::uint8_t bytes[sizeof(ArchiveMagic)] = {};
    DWORD read = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr) || read == 0) {
        GetLastError();
        return ErrRead;
    }
    // A short read of 1 to 15 bytes means the file is no archive, not that the read failed.
    if (read < sizeof bytes) return ErrFailed;
    ArchiveMagic magic;
    std::memcpy(&magic, bytes, sizeof magic);
    for (int i = 0; i < 4; ++i)
        if (magic.words[i] != kArchiveMagicWords[i]) return ErrFailed;
    return 0;
}
