// Reading, writing, seeking and sizing open files.
#include "file_object.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <fcntl.h>

using namespace posix_win32;

namespace {

// Errors on an open descriptor: a descriptor opened without the needed right gives EBADF, which
// Windows reports as access denied.
DWORD ErrorOnHandle(int error) {
    return error == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(error);
}

// Caps each read or write at 1 GiB: a DWORD request of 3 GiB takes three passes of the loop.
constexpr std::size_t kMaxChunk = 1u << 30;

} // namespace

// *read is zeroed before anything else, so every early return leaves a defined count.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED /*overlapped*/) {
    if (read) *read = 0;
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    if (buffer == nullptr && toRead > 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto* bytes = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    // A regular file is read at the kept position with pread until toRead bytes or end of file; a
    // pipe or device takes one read and returns what has arrived.
    while (done < toRead) {
        const std::size_t chunk = std::min<std::size_t>(toRead - done, kMaxChunk);
        const ssize_t got = object->regular ? ::pread(object->fd, bytes + done, chunk, object->position)
                                            : ::read(object->fd, bytes + done, chunk);
        if (got < 0) {
            // An interrupted call is retried without counting anything.
            if (errno == EINTR) continue;
            // On failure the bytes already read are still reported, although FALSE is returned.
            if (read) *read = done;
            return Fail(ErrorOnHandle(errno), FALSE);
        }
        if (got == 0) break; // end of file: success with what was read
        done += static_cast<DWORD>(got);
        // Only a regular file moves the kept position; pread never moves the descriptor's own
        // offset.
        if (object->regular) object->position += got;
        if (!object->regular) break;
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED /*overlapped*/) {
    if (written) *written = 0;
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    if (buffer == nullptr && toWrite > 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    // Unlike ReadFile, both kinds of file loop until every byte is written.
    while (done < toWrite) {
        const std::size_t chunk = std::min<std::size_t>(toWrite - done, kMaxChunk);
        const ssize_t put = object->regular ? ::pwrite(object->fd, bytes + done, chunk, object->position)
                                            : ::write(object->fd, bytes + done, chunk);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return Fail(ErrorOnHandle(errno), FALSE);
        }
        // A write that takes nothing would loop forever, so it counts as a full disk.
        if (put == 0) {
            if (written) *written = done;
            return Fail(ERROR_DISK_FULL, FALSE);
        }
        done += static_cast<DWORD>(put);
        if (object->regular) object->position += put;
    }
    if (written) *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method) {
    const auto object = LookupFile(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    // With a high word the two halves form one signed 64-bit distance: high -1 and low 0xFFFFFFF0
    // give -16. Without one, distanceLow alone is sign-extended, so -16 stays -16.
    const std::int64_t distance =
        distanceHigh ? static_cast<std::int64_t>(
                           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                           static_cast<std::uint32_t>(distanceLow))
                     : static_cast<std::int64_t>(distanceLow);
    std::int64_t base = 0;
    switch (method) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT:
        // For a regular file the position kept in the object is the file pointer; the descriptor's
        // offset is not used.
        base = object->regular ? object->position.load() : lseek(object->fd, 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat info {};
        // A failed fstat gives -1 with errno set; the check below reports it.
        base = fstat(object->fd, &info) == 0 ? info.st_size : -1;
        break;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    if (base < 0) return Fail(ErrorOnHandle(errno), INVALID_SET_FILE_POINTER);
    // Rejects overflow and any target before the start: base 10 and distance -20 would give -10,
    // so the call fails with ERROR_NEGATIVE_SEEK.
    if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0)
        return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
    const std::int64_t target = base + distance;
    // Without a high word the caller can only take a 32-bit position; refuse rather than wrap.
    if (!distanceHigh && target > 0xFFFFFFFELL)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    // A regular file's seek only stores the new position; other descriptors move their offset with
    // lseek.
    if (object->regular)
        object->position = target;
    else if (lseek(object->fd, target, SEEK_SET) < 0)
        return Fail(ErrorOnHandle(errno), INVALID_SET_FILE_POINTER);
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    SetLastError(NO_ERROR); // tells a real position 0xFFFFFFFF from a failure
    // Returns the low 32 bits: target 0x100000010 returns 0x10, with 1 written to *distanceHigh.
    return static_cast<DWORD>(target);
}

BOOL SetEndOfFile(HANDLE file) {
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    // Truncates or extends the file to the current position.
    const off_t position = object->regular ? object->position.load() : lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd, position) != 0)
        return Fail(errno == EINVAL ? ERROR_ACCESS_DENIED : ErrorOnHandle(errno), FALSE);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    const auto object = LookupFile(file);
    if (!object) return INVALID_FILE_SIZE;
    struct stat info {};
    if (fstat(object->fd, &info) != 0) return Fail(ErrorOnHandle(errno), INVALID_FILE_SIZE);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // Lets a caller tell a size whose low word equals INVALID_FILE_SIZE from a failure.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    // The check is against the access requested at open, not the descriptor's mode.
    if ((object->access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // EINVAL and EROFS from fsync mean the descriptor cannot be synced, and count as success.
    if (fsync(object->fd) != 0 && errno != EINVAL && errno != EROFS) return Fail(ErrorOnHandle(errno), FALSE);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    struct stat info {};
    FILETIME created{};
    if (!StatWithCreation(object->fd, "", AT_EMPTY_PATH, info, created))
        return Fail(ErrorOnHandle(errno), FALSE);
    if (creation) *creation = created;
    if (lastAccess) *lastAccess = FileTimeFromTimespec(info.st_atim);
    if (lastWrite) *lastWrite = FileTimeFromTimespec(info.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    const auto object = LookupFile(file);
    if (!object) return FALSE;
    // Windows needs write access for this; POSIX would let the owner do it on any descriptor.
    if ((object->access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Null, zero and all-ones times leave a time as it is, as on Windows. There is no creation time
    // to set on POSIX file systems.
    const auto toTimespec = [](const FILETIME* time) {
        const bool keep = time == nullptr || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
                          (time->dwLowDateTime == 0xFFFFFFFFu && time->dwHighDateTime == 0xFFFFFFFFu);
        return keep ? timespec{0, UTIME_OMIT} : TimespecFromFileTime(*time);
    };
    // futimens takes the access time first and the modification time second.
    const timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (futimens(object->fd, times) != 0) return Fail(ErrorOnHandle(errno), FALSE);
    return TRUE;
}
