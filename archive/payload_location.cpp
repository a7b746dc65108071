#include "archive/payload_location.h"

#include "settings/archive_settings.h"
#include "common/records.h"
#include "common/file_io.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLastSignatureIndex = static_cast<int>(kSignatureLength) - 1;

// One signature's backward match: the index of the next byte expected, counting down.
struct BackwardMatch {
    const char* signature;
    int counter = kLastSignatureIndex;

    // True when b completes the signature. A byte that breaks a partial match restarts it and is
    // not compared again.
    bool Take(std::uint8_t b) {
        if (b != static_cast<std::uint8_t>(signature[counter])) {
            counter = kLastSignatureIndex;
            return false;
        }
        return --counter < 0;
    }
};

bool FileSize64(HANDLE file, std::uint64_t& size) {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

// Seeks to position and returns the position the system reports, or false.
bool SeekReported(HANDLE file, std::uint64_t position, std::uint64_t& reported) {
    LONG high = static_cast<LONG>(position >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    reported = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return true;
}

} // namespace

std::uint64_t FindSignature(HANDLE file, std::uint8_t* buffer, std::uint32_t bufferSize, ResultCode* kind) {
    ResultCode ignoredKind = 0;
    if (kind == nullptr) kind = &ignoredKind;
    *kind = 0;
    std::uint64_t remaining = 0;
    if (file == INVALID_HANDLE_VALUE || buffer == nullptr || bufferSize == 0 || !FileSize64(file, remaining))
        return 0;

    // Not reset between pieces, so a signature that straddles two pieces is still found.
    BackwardMatch archive{kArchiveSignature};
    BackwardMatch entry{kEntrySignature};
    const std::uint32_t maxPiece = std::min(bufferSize, kSignatureSearchPiece);
    while (remaining > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, maxPiece));
        std::uint64_t start = 0;
        if (!SeekReported(file, remaining - piece, start)) return 0;
        std::memset(buffer, 0, bufferSize);
        DWORD read = 0;
        if (!ReadFile(file, buffer, piece, &read, nullptr)) return 0;

        bool completed = false;
        std::uint64_t result = 0;
        for (std::uint32_t i = piece; i-- > 0 && !completed;) {
            if (archive.Take(buffer[i])) {
                *kind = SigArchive;
                completed = true;
            } else if (entry.Take(buffer[i])) {
                *kind = SigFile;
                completed = true;
            }
            if (completed) result = start + i;
        }
        // A signature at offset 0 gives 0, which counts as not found.
        if (completed && result != 0) return result;
        remaining -= piece;
    }
    return 0;
}

namespace {

// Whether the file begins with the "MZ" of an executable's header; the position is back at 0.
bool BeginsAsExecutable(HANDLE file) {
    char header[2] = {};
    DWORD read = 0;
    const bool executable = ReadFile(file, header, sizeof header, &read, nullptr) && read == sizeof header &&
                            header[0] == 'M' && header[1] == 'Z';
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return executable;
}

} // namespace

ResultCode OpenArchiveHost(ArchiveSettings& settings, const char* ansiPath, HostRule rule) {
    if (settings.archiveFile != INVALID_HANDLE_VALUE) {
        CloseHandle(settings.archiveFile);
        settings.archiveFile = INVALID_HANDLE_VALUE;
    }
    if (ansiPath == nullptr) return ErrFailed;
    char path[MAX_PATH + 1] = {};
    lstrcpynA(path, ansiPath, MAX_PATH + 1);

    settings.archiveFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (settings.archiveFile == INVALID_HANDLE_VALUE) return ErrFailed;

    if (rule == HostRule::ByContent)
        return BeginsAsExecutable(settings.archiveFile) ? 0 : CheckArchiveMagic(settings.archiveFile);

    // Sized for the whole path, so no extension can overrun it.
    char extension[MAX_PATH + 1] = {};
    _splitpath(path, nullptr, nullptr, nullptr, extension);
    if (_mbsicmp(reinterpret_cast<const unsigned char*>(extension),
                 reinterpret_cast<const unsigned char*>(".exe")) != 0)
        return CheckArchiveMagic(settings.archiveFile);
    return 0;
}
