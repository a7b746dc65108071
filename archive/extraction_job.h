// The job behind the progress dialog: opens the archive, checks the password, reads the
// catalogue and extracts every entry into the destination folder. One object, composed of the
// job's components around the shared cancel signal and operation context.
#pragma once

#include "archive/catalogue_reader.h"
#include "archive/file_writer.h"
#include "archive/output_folder.h"
#include "archive/settings_holder.h"

#include <cstdint>
#include <optional>

class ArchiveEntry;
class StreamPrefetch;

// Drives one entry: its output path, its folder, the writer and the error questions.
class EntryExtractor : public virtual FileWriter {
public:
    EntryExtractor(HANDLE eventHandle, ArchiveSettings* settings);

    // outputPath null: destination followed by the entry's relative path.
    ResultCode ExtractEntry(ArchiveEntry* entry, const char* outputPath);

    WCHAR archivePath[MAX_PATH] = {}; // the archive's own path, never overwritten by an entry

    // Why the last entry failed, for hosts that say more than the question's heading: the code
    // behind the last error question, whether it was the stored name that was refused, and the
    // folder that could not be made to exist ("" when none).
    ResultCode lastEntryError = 0;
    bool lastEntryNameRefused = false;
    char failedFolder[MAX_PATH + 1] = {};

protected:
    // The destination, opened once per run; entries below it are written through it, and the
    // folder of the last entry stays open for the next ones (entries come folder by folder). A
    // link that another program puts on the way meanwhile changes nothing for a folder held open.
    OutputFolder outputs;

private:
    ResultCode ExtractFile(ArchiveEntry* entry, const char* path);
    ResultCode RefuseEntryName(ArchiveEntry* entry, ResultCode code);
    // Reaches the folder of an entry below the destination (made when missing and allowed);
    // reached false: the entry ends with the result (declined, refused or failed).
    ResultCode ReachEntryFolder(ArchiveEntry* entry, OutputFolder& folders, const char* folder,
                                bool& reached);
};

class ExtractionJob : public virtual CatalogueReader,
                      public virtual SettingsHolder,
                      public virtual FileWriter,
                      public virtual EntryExtractor {
public:
    ExtractionJob(HANDLE eventHandle, ArchiveSettings* settings, bool mostDerived = true);
    ~ExtractionJob() override;

    int prepare() override;
    int extract() override;
    int finish(int code) override;

    // The progress total of extract: the trailer's total stored size, unless a tool that
    // extracts only some entries sets the stored size of those.
    std::optional<std::uint64_t> storedTotal;

private:
    int PrepareSteps();
    int ExtractSteps();
    // Starts decoding the small files' streams ahead on a second core; false when it is not worth it.
    bool StartPrefetch(StreamPrefetch& ahead);
    void DestroyChain();
    unsigned MarkSelfAndCountFiles();
};
