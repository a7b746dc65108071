// The entry folders on POSIX systems: each level opened relative to the one above, never through
// a link, and every file made, changed or removed relative to the folder reached.
#include "archive/output_folder.h"

#include <atomic>
#include <cstring>

namespace {

// On POSIX the destination needs nothing learned once it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A folder in parent; a file of its name fails with ERROR_DIRECTORY, a link with
// ERROR_CANT_RESOLVE_FILENAME.
HANDLE OpenLevel(HANDLE parent, const char* name) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to; a level
    // whose information cannot be read counts as no folder.
    const HANDLE level = CreateFileAtA(parent, name, 0, kShareAll, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (level == INVALID_HANDLE_VALUE ||
        (GetFileInformationByHandle(level, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
        return level;
    CloseHandle(level);
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
}

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A temporary "VNX<hex>.TMP" file, made and removed in folder.
bool ProveWritable(HANDLE folder) {
    // Shared by every call and thread, so concurrent proofs start from different numbers; they run
    // from 1 to 0xFFFF.
    static std::atomic<unsigned> next{0};
    for (unsigned tries = 0; tries < 0xFFFFu; ++tries) {
        unsigned number = next.fetch_add(1) % 0xFFFFu + 1;
        char name[16] = "VNX";
        char digits[8];
        int count = 0;
        // Hex digits are gathered lowest first and copied out reversed: 26 gives "1A" and the name
        // "VNX1A.TMP"; four digits at most keep the name within 12 bytes, terminator included.
        do {
            digits[count++] = "0123456789ABCDEF"[number % 16];
            number /= 16;
        } while (number != 0);
        char* out = name + 3;
        while (count > 0) *out++ = digits[--count];
        std::strcpy(out, ".TMP");
        const HANDLE file =
            CreateFileAtA(folder, name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return DeleteFileAtA(folder, name) != FALSE;
        }
        const DWORD error = GetLastError();
        // CREATE_NEW never touches an existing file; a taken or denied name moves on to the next
        // number, while any other error ends the proof.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ACCESS_DENIED) return false;
    }
    return false;
}

} // namespace

void OutputFolder::DestinationOpened() {}

OutputFolder::Walk OutputFolder::Reach(const char* folder, bool create) {
    const char* relative = RelativePart(folder);
    if (relative == nullptr) return Walk::Failed;
    // The folder already reached is reused as it is, with no new walk.
    if (reachedValid && std::strcmp(reachedPath + destinationLength, relative) == 0) return Walk::Ready;
    // This bound keeps every copied component, and the final strcpy into reachedPath, inside the
    // buffers.
    if (destinationLength + std::strlen(relative) >= sizeof reachedPath) return Walk::Failed;

    CloseReached();
    HANDLE at = destination;
    bool made = false;
    Walk result = Walk::Ready;
    // Each component between backslashes is one level: "a\b" opens "a" in the destination, then
    // "b" in "a"; "" walks nothing and reaches the destination itself.
    for (const char* part = relative; *part != 0;) {
        const char* end = std::strchr(part, '\\');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        char name[MAX_PATH] = {};
        std::memcpy(name, part, length);
        part += length + (end != nullptr ? 1 : 0);

        HANDLE next = OpenLevel(at, name);
        if (next == INVALID_HANDLE_VALUE && IsNotFound(GetLastError())) {
            if (!create) {
                result = Walk::Missing;
                break;
            }
            // ERROR_ALREADY_EXISTS is accepted because another creator may make the level between
            // the look and the creation; the level is opened again either way.
            if (!CreateDirectoryAtA(at, name) && GetLastError() != ERROR_ALREADY_EXISTS) {
                result = Walk::Failed;
                break;
            }
            made = true;
            next = OpenLevel(at, name);
        }
        if (next == INVALID_HANDLE_VALUE) {
            // A link met on the way is refused as such; anything else that is no folder fails.
            result = GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? Walk::Link : Walk::Failed;
            break;
        }
        // Each level's handle is closed once the next is open, but the destination stays open
        // throughout.
        if (at != destination) CloseHandle(at);
        at = next;
    }
    // Writability is proved only when this walk made, or found just made, a level.
    if (result == Walk::Ready && made && !ProveWritable(at)) result = Walk::Failed;
    if (result != Walk::Ready) {
        // A failed walk leaves nothing reached: reachedValid stays false from CloseReached.
        if (at != destination) CloseHandle(at);
        return result;
    }
    reached = at;
    std::strcpy(reachedPath + destinationLength, relative);
    reachedValid = true;
    return Walk::Ready;
}

bool OutputFolder::Find(const char* name, WIN32_FIND_DATAA& found) {
    const HANDLE find = FindFirstFileAtA(reached, name, &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

HANDLE OutputFolder::Open(const char* name, DWORD access, DWORD disposition) {
    return CreateFileAtA(reached, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                         FILE_ATTRIBUTE_NORMAL);
}

bool OutputFolder::Remove(const char* name) {
    // A name already gone counts as removed.
    if (DeleteFileAtA(reached, name) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    // Something (another program, a former attribute) left it read-only: clear that and retry.
    SetFileAttributesAtA(reached, name, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileAtA(reached, name) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool OutputFolder::SetAttributes(const char* name, DWORD attributes) {
    return SetFileAttributesAtA(reached, name, attributes) != FALSE;
}
