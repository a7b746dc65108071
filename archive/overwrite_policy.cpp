// The overwrite decision for a file that already exists, by mode or by the user's answer.
#include "archive/overwrite_policy.h"

#include "settings/archive_settings.h"
#include "archive/file_writer.h"

#include <cstring>

void FillFindData(const EntryHeader& header, WIN32_FIND_DATAA* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = header.attributes;
    data->ftCreationTime = header.creationTime;
    data->ftLastWriteTime = header.lastWriteTime;
    const std::uint64_t size = header.fileSize;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    // The name is only shown: a name too long for the field is shortened (never mid-character).
    int units = 0;
    while (units < static_cast<int>(kRelativePathUnits) && header.relativePath[units] != 0) ++units;
    char name[4 * kRelativePathUnits + 1] = {};
    if (WideCharToMultiByte(CP_ACP, 0, header.relativePath, units, name, sizeof name - 1, nullptr, nullptr) >
        0)
        lstrcpynA(data->cFileName, name, MAX_PATH);
}

int TargetFileCheck::CheckExistingFile(const char* path, WIN32_FIND_DATAA* existing,
                                       WIN32_FIND_DATAA* incoming, std::uint64_t options) {
    bool overwrite = false;
    switch (OverwriteModeOf(options)) {
    case OverwriteMode::SkipExisting:
        overwrite = false;
        break;
    case OverwriteMode::OverwriteAll:
        overwrite = true;
        break;
    case OverwriteMode::Ask:
        // The question shows the existing file with its full path.
        WIN32_FIND_DATAA shown = *existing;
        lstrcpynA(shown.cFileName, path, MAX_PATH);
        overwrite = AskOverwrite(path, &shown, incoming);
        break;
    }
    return overwrite ? 0 : ErrFailed;
}

bool TargetFileCheck::AskOverwrite(const char* path, WIN32_FIND_DATAA* existing, WIN32_FIND_DATAA* incoming) {
    const int answer = QueryOverwrite(path, existing, incoming);
    if (settings != nullptr) {
        if (answer == AnswerYesAll) settings->options |= kOptionOverwriteAll;
        if (answer == AnswerNoAll) settings->options |= kOptionSkipExisting;
    }
    return answer == AnswerYes || answer == AnswerYesAll;
}
