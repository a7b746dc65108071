#include "archive/extraction_job.h"

#include "settings/archive_settings.h"
#include "settings/text_services.h"
#include "common/archive_entry.h"
#include "archive/destination_paths.h"
#include "common/number_format.h"
#include "archive/payload_location.h"
#include "archive/entry_stage_chain.h"
#include "archive/stream_prefetch.h"
#include "pipeline/stage_chain.h"
#include "common/text_format.h"
#include "string_ids.h"

#include <cstring>
#include <memory>
#include <new>

namespace {
// ANSI form of a UTF-16 path, cut to MAX_PATH bytes.
void ToAnsiPath(const WCHAR* wide, char (&ansi)[MAX_PATH + 1]) {
    std::memset(ansi, 0, sizeof ansi);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, MAX_PATH, nullptr, nullptr);
    ansi[MAX_PATH] = 0;
}

// Whether path names the archive being read. Names equal but for case are one file on Windows;
// elsewhere only the same name is taken for it here, and a file that is the archive under
// another name (another case, a hard link) is found by its identity when it is to be written.
bool IsArchiveItself(const char* path, const char* self) {
#ifdef _WIN32
    return lstrcmpiA(path, self) == 0;
#else
    return std::strcmp(path, self) == 0;
#endif
}

// Whether an entry's output path, which begins with the destination, can name the archive at all:
// elsewhere only names equal byte for byte are taken for it, so it must begin with the destination
// too. (Windows compares as the system does, which no prefix can tell.)
bool MayNameTheArchive(const ArchiveSettings& settings, const char* self) {
#ifdef _WIN32
    (void)settings;
    (void)self;
    return true;
#else
    char destination[MAX_PATH + 1];
    ToAnsiPath(settings.destination, destination);
    return std::strncmp(self, destination, std::strlen(destination)) == 0;
#endif
}
} // namespace

EntryExtractor::EntryExtractor(HANDLE eventHandle, ArchiveSettings* given)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), ArchiveTask(eventHandle, given),
      FileWriter(eventHandle, given) {}

ResultCode EntryExtractor::ExtractEntry(ArchiveEntry* entry, const char* outputPath) {
    if (entry == nullptr || settings == nullptr) return ErrFailed;
    const EntryHeader& header = entry->record.header;
    const bool isFolder = entry->IsFolder();

    char path[MAX_PATH + 1] = {};
    const bool belowDestination = outputPath == nullptr;
    if (!belowDestination) {
        lstrcpynA(path, outputPath, sizeof path);
    } else {
        // A name that would leave the destination is refused before anything is touched.
        const ResultCode result = BuildOutputPath(*settings, header.relativePath, path, isFolder);
        if (result != 0) return RefuseEntryName(entry, result);
    }
    lstrcpynA(record.currentPath, path, sizeof record.currentPath);
    LoadUiText(kTextDecryptingAction, record.action, sizeof record.action);
    Report(nullptr);

    char folder[MAX_PATH + 1]; // EntryFolderOf writes it whole, terminator included
    EntryFolderOf(path, isFolder, folder);
    // A path the caller gives is reached from its drive's root.
    OutputFolder ownFolders;
    OutputFolder& folders = belowDestination ? outputs : ownFolders;
    if (!belowDestination) {
        char root[4] = {path[0], path[1], '\\', 0};
        ownFolders.OpenDestination(root);
    }
    bool reached = false;
    const ResultCode result = ReachEntryFolder(entry, folders, folder, reached);
    if (!reached) return result;
    if (isFolder) {
        folders.SetAttributes("", header.attributes);
        return 0;
    }
    outputFolder = &folders;
    const ResultCode written = ExtractFile(entry, path);
    outputFolder = nullptr;
    return written;
}

ResultCode EntryExtractor::ReachEntryFolder(ArchiveEntry* entry, OutputFolder& folders, const char* folder,
                                            bool& reached) {
    reached = false;
    OutputFolder::Walk walk = folders.Reach(folder, false);
    if (walk == OutputFolder::Walk::Missing) {
        // Declined: the entry is skipped.
        if (!DecideCreateFolder(*this, *settings, folder)) return 0;
        walk = folders.Reach(folder, true);
    }
    switch (walk) {
    case OutputFolder::Walk::Ready:
        reached = true;
        return 0;
    case OutputFolder::Walk::Link:
        // A link on the way is refused like a name that leaves the destination: it could lead
        // anywhere.
        return RefuseEntryName(entry, ErrFailed);
    default:
        // Without its folder the entry cannot be written: the extraction ends, without a question.
        lstrcpynA(failedFolder, folder, sizeof failedFolder);
        record.stopped = 1;
        return ErrFailed;
    }
}

ResultCode EntryExtractor::RefuseEntryName(ArchiveEntry* entry, ResultCode code) {
    // A stored name that would land outside the destination, or does not fit: never written.
    // Retrying cannot change the name, so only Ignore (skip it) lets the extraction go on.
    char name[MAX_PATH + 1];
    ToAnsiPath(entry->record.header.relativePath, name);
    lastEntryError = code;
    lastEntryNameRefused = true;
    ResultCode answer;
    do {
        answer = AskOnError(errorToTextId(code), kTextBracketedName, name);
    } while (answer == ResultRetry);
    record.stopped = 1;
    if (answer == ResultIgnore) {
        entry->MarkSkipped();
        return 0;
    }
    return answer == ResultAborted ? ResultAborted : code;
}

ResultCode EntryExtractor::ExtractFile(ArchiveEntry* entry, const char* path) {
    const EntryHeader& header = entry->record.header;
    ResultCode result;
    for (;;) {
        result = WriteEntry(path, entry->record.streamOffset, &header);
        if (result == 0) return 0;
        // A link in the file's place, or a file that turned out to lie outside: never written.
        if (lastOutputRefused) return RefuseEntryName(entry, result);
        if (result == ResultAborted) break;
        int titleId = errorToTextId(result);
        int textId = kTextBracketedName;
        if (result == ErrCrc) {
            titleId = kTextCrcError;
        } else if (result == ErrCreate) {
            titleId = kTextCannotOpenFile;
            textId = kTextCannotOpenFileMessage;
        }
        lastEntryError = result;
        lastEntryNameRefused = false;
        result = AskOnError(titleId, textId, path);
        if (result == ResultRetry) {
            // The damaged file is our own: remove it, so the retry is not mistaken for an
            // existing file that the overwrite policy might keep.
            RemoveCreatedOutput(path);
            continue;
        }
        if (result == ResultIgnore) entry->MarkSkipped();
        break;
    }

    if (result == ResultAborted) {
        LoadUiText(kTextInterrupting, record.heading, sizeof record.heading);
        Report(nullptr);
    }
    record.stopped = 1;
    // Only a file this attempt created is removed: an existing file that was to be replaced
    // stays when the new one could not even be started.
    RemoveCreatedOutput(path);
    return entry->IsSkipped() ? 0 : result;
}

ExtractionJob::ExtractionJob(HANDLE eventHandle, ArchiveSettings* given, bool)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), CatalogueSource(eventHandle),
      CatalogueReader(eventHandle), ArchiveTask(eventHandle, given), SettingsHolder(eventHandle, given),
      FileWriter(eventHandle, given), EntryExtractor(eventHandle, given) {}

ExtractionJob::~ExtractionJob() {
    DestroyChain();
}

void ExtractionJob::DestroyChain() {
    chain.reset();
}

int ExtractionJob::prepare() {
    LoadUiText(kTextDecryptingCaption, record.caption, sizeof record.caption);
    Report(nullptr);
    if (settings == nullptr || transferBuffer == nullptr) return ErrFailed;
    DestroyChain();
    auto* entryChain = new (std::nothrow) EntryStageChain(GetEventHandle());
    chain.reset(entryChain);
    if (entryChain == nullptr) return ErrFailed;
    try {
        return PrepareSteps();
    } catch (...) {
        return ErrException;
    }
}

int ExtractionJob::PrepareSteps() {
    if (settings->sources == nullptr || settings->sources->Empty()) return ErrFailed;
    const ArchiveEntry* host = settings->sources->FirstValue();
    if (host == nullptr) return ErrFailed;
    std::memset(archivePath, 0, sizeof archivePath);
    for (std::size_t i = 0; i + 1 < MAX_PATH && host->record.header.relativePath[i] != 0; ++i)
        archivePath[i] = host->record.header.relativePath[i];

    char hostPath[MAX_PATH + 1];
    ToAnsiPath(archivePath, hostPath);
    ResultCode result = OpenArchiveHost(*settings, hostPath, hostRule);
    if (result != 0) return result;
    result = LocatePayload(&settings->trailerCopy, INVALID_HANDLE_VALUE);
    if (result != 0) return result;

    const PayloadTrailer& trailer = settings->trailerCopy;
    if (!Verify(trailer.passwordVerifier, trailer.formatVersion)) return ErrBadPassword;

    settings->options |= trailer.archiveFlags & (kOptionCompressed | kOptionEncrypted);
    settings->cipherId = static_cast<std::int32_t>(trailer.cipherId);
    result = chain->Configure(settings);
    if (result != 0) return result;

    result = Prepare(nullptr, nullptr);
    if (result != 0) return result;
    result = ReadCatalogue(settings, chain.get());
    if (result != 0) return result;
    return PollCancel(nullptr, nullptr);
}

unsigned ExtractionJob::MarkSelfAndCountFiles() {
    char self[MAX_PATH + 1];
    ToAnsiPath(archivePath, self);
    const bool mayBeBelow = MayNameTheArchive(*settings, self);
    unsigned files = 0;
    for (ArchiveEntry* entry : *settings->sources) {
        if (entry == nullptr) continue;
        char path[MAX_PATH + 1] = {};
        if (mayBeBelow &&
            BuildOutputPath(*settings, entry->record.header.relativePath, path, entry->IsFolder()) == 0 &&
            IsArchiveItself(path, self))
            entry->MarkSkipped();
        else if (!entry->IsFolder() && !entry->IsSkipped())
            ++files;
    }
    return files;
}

int ExtractionJob::extract() {
    int result = ErrFailed;
    if (settings != nullptr) {
        try {
            result = ExtractSteps();
        } catch (...) {
            result = ErrException;
        }
    }
    if (result == 0) {
        record.action[0] = 0;
        record.currentPath[0] = 0;
    }
    Report(nullptr);
    return result;
}

int ExtractionJob::ExtractSteps() {
    LoadUiText(kTextExtractingHeading, record.heading, sizeof record.heading);
    LoadUiText(kTextRatioLabel, record.label3, sizeof record.label3);
    Report(nullptr);
    if (settings->sources == nullptr) return ErrFailed;

    const PayloadTrailer& trailer = settings->trailerCopy;
    const std::uint64_t trailerTotal = trailer.totalStoredSize; // a copy: the record is packed
    SetTotal(storedTotal.value_or(trailerTotal));

    char number[64];
    FormatGrouped(number, sizeof number, MarkSelfAndCountFiles());
    FormatText(record.value1, sizeof record.value1, "%s", number);
    char format[256] = {};
    LoadUiText(kTextBytesFormat, format, sizeof format);
    FormatGrouped(number, sizeof number, trailer.totalFileSize);
    FormatText(record.value2, sizeof record.value2, format, number);
    FormatRatio(number, sizeof number, trailer.totalStoredSize, trailer.totalFileSize);
    FormatText(record.value3, sizeof record.value3, "%s %%", number);
    Report(nullptr);

    outputs.Close();
    switch (EnsureDestinationFolder(*this, *settings)) {
    case FolderCheck::Declined:
        return 0;
    case FolderCheck::Failed:
        return ErrFailed;
    case FolderCheck::Ready:
        break;
    }
    char destination[MAX_PATH + 1];
    ToAnsiPath(settings->destination, destination);
    if (!outputs.OpenDestination(destination)) return ErrFailed;
    struct CloseOutputs {
        OutputFolder& outputs;
        ~CloseOutputs() { outputs.Close(); }
    } closeOutputs{outputs};

    // The small files' streams are decoded ahead on a second core while this thread writes.
    StreamPrefetch ahead;
    if (StartPrefetch(ahead)) prefetch = &ahead;
    struct Detach {
        StreamPrefetch*& prefetch;
        ~Detach() { prefetch = nullptr; }
    } detach{prefetch};

    for (ArchiveEntry* entry : *settings->sources) {
        ResultCode result = CheckCancel();
        if (result != 0) return result;
        LoadUiText(kTextSearchingAction, record.action, sizeof record.action);
        record.currentPath[0] = 0;
        Report(nullptr);
        if (entry == nullptr || entry->IsSkipped()) continue;
        result = ExtractEntry(entry, nullptr);
        if (result != 0) return result;
    }
    return 0;
}

bool ExtractionJob::StartPrefetch(StreamPrefetch& ahead) {
    const std::size_t listed = settings->sources->Count();
    std::unique_ptr<StreamPrefetch::Stream[]> streams(new (std::nothrow) StreamPrefetch::Stream[listed]);
    if (streams == nullptr) return false;
    std::size_t filled = 0;
    for (ArchiveEntry* entry : *settings->sources) {
        if (entry == nullptr || entry->IsSkipped() || entry->IsFolder() || filled == listed) continue;
        const EntryHeader& header = entry->record.header;
        if (StreamPrefetch::Fits(header.storedSize, header.fileSize))
            streams[filled++] = {entry->record.streamOffset, header.storedSize, header.fileSize};
    }
    char hostPath[MAX_PATH + 1];
    ToAnsiPath(archivePath, hostPath);
    return ahead.Start(settings, GetEventHandle(), hostPath, settings->archiveFile, std::move(streams),
                       filled, aheadDecoder);
}

int ExtractionJob::finish(int) {
    Complete();
    int result = ErrFailed;
    if (settings != nullptr) {
        if (settings->archiveFile != INVALID_HANDLE_VALUE) {
            CloseHandle(settings->archiveFile);
            settings->archiveFile = INVALID_HANDLE_VALUE;
        }
        result = 0;
    }
    DestroyChain();
    return result;
}
