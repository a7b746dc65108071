/*
 * Keeps the shared progress record and hands it, and the job's questions, to the host callbacks.
 * Until SetCallbacks stores them, Report returns ErrFailed and the questions return 0 or ErrFailed
 * without asking. SetTotal derives the scale that AddProgress multiplies the done count by to get
 * a bar position, and Complete fills the bar. QueryOverwrite formats two file descriptions only
 * when both find records are given.
 */
#include "pipeline/operation_context.h"

#include "settings/text_services.h"
#include "common/number_format.h"
#include "common/text_format.h"
#include "string_ids.h"

#include <cstring>

OperationContext::OperationContext(std::uint32_t size) : transferMemory(size) {
    // Zeroing leaves every text field empty, and done, total, scale and position at 0, before any
    // callback sees the record.
    std::memset(&record, 0, sizeof record);
    // A failed allocation is not reported here: every later read into the buffer fails.
    transferBuffer = transferMemory.Data();
    transferBufferSize = static_cast<std::uint32_t>(transferMemory.Size());
}

OperationContext::~OperationContext() {
    transferBuffer = nullptr;
    transferBufferSize = 0;
}

int OperationContext::Report(ProgressInfo* progress) {
    if (progressFn == nullptr) return ErrFailed;
    return progressFn(progress != nullptr ? progress : &record, progressUser);
}

ResultCode OperationContext::SetCallbacks(ProgressFn progress, void* progressUserData, PromptFn prompt,
                                          void* promptUserData) {
    progressFn = progress;
    progressUser = progressUserData;
    promptFn = prompt;
    promptUser = promptUserData;
    // Both callbacks are stored even when one is null; ErrFailed only tells the caller that one is
    // missing.
    return (progress == nullptr || prompt == nullptr) ? ErrFailed : 0;
}

void OperationContext::SetTotal(std::uint64_t total) {
    record.total = total;
    // A real quotient: an integer one is 0 above the bar's range, leaving the bar empty.
    record.scale = total == 0 ? 0.0 : static_cast<double>(kProgressMax) / static_cast<double>(total);
    // Done and position restart so a new total begins with an empty bar, which is then shown once.
    record.done = 0;
    record.position = 0;
    if (progressFn != nullptr) progressFn(&record, progressUser);
}

int OperationContext::AddProgress(std::uint64_t delta, ProgressInfo* progress) {
    // SetTotal only sets the scale of the own record, so a caller's record must carry its own
    // scale.
    ProgressInfo& target = progress != nullptr ? *progress : record;
    target.done += delta;
    // With a total of 1,000 the scale is about 2,147,483.6, so 500 done gives 1,073,741,823.5,
    // truncated to 1,073,741,823.
    const double position = static_cast<double>(target.done) * target.scale;
    // Clamped so that a done count beyond the total cannot wrap the bar.
    target.position = position >= kProgressMax ? kProgressMax : static_cast<std::int32_t>(position);
    return Report(&target);
}

int OperationContext::Complete() {
    record.position = kProgressMax;
    // Unlike Report, a missing callback gives 0 here, so finishing without a host is not an error.
    if (progressFn == nullptr) return 0;
    return progressFn(&record, progressUser);
}

namespace {
constexpr std::size_t kFileLineSize = 388;

// One line of the overwrite question: name, grouped size and local last-write time.
void DescribeFile(char* line, unsigned formatId, const char* name, const WIN32_FIND_DATAA& file) {
    char format[1024] = {};
    LoadUiText(formatId, format, sizeof format);
    char size[64];
    // The find record splits the 64-bit size into two 32-bit halves.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
    FormatGrouped(size, sizeof size, bytes);
    FILETIME local = {};
    SYSTEMTIME time = {};
    // The stored write time is UTC; it is shifted to local time before being split into date and
    // clock fields.
    FileTimeToLocalFileTime(&file.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &time);
    FormatText(line, kFileLineSize, format, name, size, time.wDay, time.wMonth, time.wYear, time.wHour,
               time.wMinute, time.wSecond);
}
} // namespace

int OperationContext::QueryOverwrite(const char* path, const WIN32_FIND_DATAA* existingFile,
                                     const WIN32_FIND_DATAA* incomingFile) {
    if (promptFn == nullptr) return 0;
    // Without both descriptions, the simple question naming only the path is asked.
    if (incomingFile == nullptr || existingFile == nullptr)
        return promptFn(ButtonSetYesNoAll, kTextProductCaption, kTextOverwriteHeading,
                        kTextFileExistsQuestion, promptUser, path);
    char existingLine[kFileLineSize] = {};
    char incomingLine[kFileLineSize] = {};
    DescribeFile(existingLine, kTextReplaceDescription, existingFile->cFileName, *existingFile);
    DescribeFile(incomingLine, kTextWithDescription, incomingFile->cFileName, *incomingFile);
    return promptFn(ButtonSetYesNoAll, kTextProductCaption, kTextOverwriteHeading, kTextTwoParagraphs,
                    promptUser, existingLine, incomingLine);
}

ResultCode OperationContext::AskOnError(int titleId, int textId, const char* name) {
    if (promptFn == nullptr) return ErrFailed;
    // The chosen button maps to a result code; any other answer becomes ErrFailed.
    switch (promptFn(ButtonSetAbortRetryIgnore, kTextProductCaption, titleId, textId, promptUser, name)) {
    case AnswerAbort:
        return ResultAborted;
    case AnswerRetry:
        return ResultRetry;
    case AnswerIgnore:
        return ResultIgnore;
    default:
        return ErrFailed;
    }
}

int OperationContext::QueryCreateFolder(const char* path) {
    if (promptFn == nullptr) return 0;
    return promptFn(ButtonSetYesNoAll, kTextProductCaption, kTextCreateFolderHeading,
                    kTextCreateFolderQuestion, promptUser, path);
}
