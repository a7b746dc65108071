// The folder of a file named by its full path made to exist, by path: for callers outside the
// extraction job, which reaches its folders through handles (output_folder.h). An object of its
// own, so that the stub does not carry it.
#include "archive/destination_paths.h"

#include "pipeline/operation_context.h"

#include <cstring>

bool AskCreateFolder(OperationContext& context, const char* folder) {
    const int answer = context.QueryCreateFolder(folder);
    return answer == AnswerYes || answer == AnswerYesAll;
}

FolderCheck EnsureEntryFolder(OperationContext& context, ArchiveSettings& settings, const char* folder) {
    if (folder == nullptr || folder[0] == 0) return FolderCheck::Failed;
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(folder, &found);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        // A file of that name is in the way: nothing can be written below it.
        return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderCheck::Ready
                                                                        : FolderCheck::Failed;
    }
    // A drive's root is never found by the look-up, yet it exists.
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FolderCheck::Ready;
    if (!DecideCreateFolder(context, settings, folder)) return FolderCheck::Declined;
    char path[MAX_PATH + 2] = {};
    const std::size_t length = std::strlen(folder);
    if (length > MAX_PATH) return FolderCheck::Failed;
    std::memcpy(path, folder, length);
    if (path[length - 1] != '\\') path[length] = '\\';
    return EnsureFolder(path) == 0 ? FolderCheck::Ready : FolderCheck::Failed;
}
