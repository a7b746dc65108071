// Output paths below the destination folder, and making the folders on the way exist.
#include "archive/destination_paths.h"

#include "archive/stored_names.h"

#include "settings/archive_settings.h"
#include "pipeline/operation_context.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kMaxPathBytes = MAX_PATH - 1; // the terminator fills the 260th byte

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

enum class PathState { Folder, Missing, Other };

// What lies at path. Asked of the file system directly rather than by entering the folder: the
// current directory belongs to the whole process, and a current directory longer than the path
// limit could neither be read back nor restored.
PathState StateOf(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathState::Folder : PathState::Other;
    return IsNotFound(GetLastError()) ? PathState::Missing : PathState::Other;
}

// Wide text as ANSI (at most MAX_PATH - 1 bytes) that converts back to exactly the same text:
// no character replaced by a default or a look-alike (a "best fit" could turn a full-width
// dot into "." or a full-width backslash into a separator).
bool ToAnsiExactly(StoredTextView text, char* out) {
    out[0] = 0;
    if (text.empty()) return false;
    // Only what the conversions write is read: the buffers need no clearing.
    char ansi[4 * (MAX_PATH + kRelativePathUnits) + 1];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi,
                                          sizeof ansi - 1, nullptr, nullptr);
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > kMaxPathBytes) return false;
    WCHAR back[MAX_PATH + 1];
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi, bytes, back, MAX_PATH);
    if (units != static_cast<int>(text.size()) || std::memcmp(back, text.data(), units * sizeof(WCHAR)) != 0)
        return false;
    std::memcpy(out, ansi, static_cast<std::size_t>(bytes));
    out[bytes] = 0;
    return true;
}

// Text of at most maxUnits code units before its terminator; false when there is none.
bool BoundedText(const WCHAR* text, std::size_t maxUnits, StoredTextView& out) {
    for (std::size_t i = 0; i < maxUnits; ++i) {
        if (text[i] == 0) {
            out = StoredTextView(text, i);
            return true;
        }
    }
    return false;
}

bool IsSafeRelativePath(StoredTextView path) {
    while (true) {
        const std::size_t end = path.find(static_cast<WCHAR>('\\'));
        if (end == StoredTextView::npos) return IsSafeNameComponent(path);
        if (!IsSafeNameComponent(StoredTextView(path.data(), end))) return false;
        path.remove_prefix(end + 1);
    }
}

void CopyPath(char* out, const char* text) {
    lstrcpynA(out, text, MAX_PATH + 1);
}

} // namespace

bool DecideCreateFolder(OperationContext& context, ArchiveSettings& settings, const char* folder) {
    if ((settings.options & kOptionCreateFolders) != 0) return true;
    if ((settings.options & kOptionNeverCreateFolders) != 0) return false;
    const int answer = context.QueryCreateFolder(folder);
    if (answer == AnswerYesAll) settings.options |= kOptionCreateFolders;
    if (answer == AnswerNoAll) settings.options |= kOptionNeverCreateFolders;
    return answer == AnswerYes || answer == AnswerYesAll;
}

ResultCode EnsureFolder(const char* pathEndingWithBackslash) {
    if (pathEndingWithBackslash == nullptr) return ErrFailed;
    char drive[_MAX_DRIVE] = {};
    char dir[_MAX_DIR] = {};
    _splitpath(pathEndingWithBackslash, drive, dir, nullptr, nullptr);

    char working[MAX_PATH + 2] = {};
    if (drive[0] != 0) {
        std::strcat(std::strcpy(working, drive), "\\");
    } else if (dir[0] == '\\') {
        std::strcpy(working, dir[1] == '\\' ? "\\\\" : "\\");
    } else {
        return ErrFailed; // relative: would depend on the current directory
    }

    std::size_t length = std::strlen(working);
    for (const char* part = dir; *part != 0;) {
        const char* end = std::strchr(part, '\\');
        const std::size_t partLength =
            end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
        if (partLength != 0) {
            if (length + partLength + 1 >= sizeof working) return ErrFailed;
            std::memcpy(working + length, part, partLength);
            length += partLength;
            working[length] = 0;
            if (StateOf(working) == PathState::Missing && !CreateDirectoryA(working, nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return ErrFailed;
            working[length++] = '\\';
            working[length] = 0;
        }
        if (end == nullptr) break;
        part = end + 1;
    }

    // Proof that files can be made here; the temporary file never stays.
    char temp[MAX_PATH + 1] = {};
    if (GetTempFileNameA(working, "VNX", 0, temp) == 0) return ErrFailed;
    const HANDLE file = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(file);
    const bool deleted = DeleteFileA(temp) != FALSE;
    return opened && deleted ? 0 : ErrFailed;
}

FolderCheck EnsureDestinationFolder(OperationContext& context, ArchiveSettings& settings) {
    StoredTextView wide;
    char destination[MAX_PATH + 1] = {};
    if (!BoundedText(settings.destination, kDestinationUnits, wide) || !ToAnsiExactly(wide, destination))
        return FolderCheck::Failed;
    switch (StateOf(destination)) {
    case PathState::Folder:
        return FolderCheck::Ready;
    case PathState::Other:
        return FolderCheck::Failed;
    case PathState::Missing:
        break;
    }
    if (!DecideCreateFolder(context, settings, destination)) return FolderCheck::Declined;
    // One level only: a destination whose parent is missing is refused.
    return CreateDirectoryA(destination, nullptr) ? FolderCheck::Ready : FolderCheck::Failed;
}

ResultCode BuildOutputPath(const ArchiveSettings& settings, const WCHAR* relativePath, char* out,
                           bool isFolder) {
    out[0] = 0;
    StoredTextView destination;
    StoredTextView relative;
    if (relativePath == nullptr || !BoundedText(settings.destination, kDestinationUnits, destination) ||
        !BoundedText(relativePath, kRelativePathUnits, relative))
        return ErrFailed;
    // The destination ends in its separator; anything else would join into a different name.
    if (destination.empty() || destination.back() != '\\') return ErrFailed;
    // Some archivers store folders as "sub\"; the folder is the same without the separator.
    if (isFolder && !relative.empty() && relative.back() == '\\') relative.remove_suffix(1);
    if (relative.empty() || !IsSafeRelativePath(relative)) return ErrFailed;
    WCHAR joined[kDestinationUnits + kRelativePathUnits]; // only its first units are read
    std::copy(relative.begin(), relative.end(), std::copy(destination.begin(), destination.end(), joined));
    return ToAnsiExactly(StoredTextView(joined, destination.size() + relative.size()), out) ? 0 : ErrFailed;
}

void EntryFolderOf(const char* outputPath, bool isFolder, char* folder) {
    if (isFolder) {
        CopyPath(folder, outputPath);
        return;
    }
    char drive[_MAX_DRIVE] = {};
    char dir[_MAX_DIR] = {};
    _splitpath(outputPath, drive, dir, nullptr, nullptr);
    _makepath(folder, drive, dir, nullptr, nullptr);
    const std::size_t length = std::strlen(folder);
    const bool isRoot = std::strcmp(dir, "\\") == 0;
    if (length > 0 && folder[length - 1] == '\\' && !isRoot) folder[length - 1] = 0;
}
