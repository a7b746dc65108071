// Writing one file entry: overwrite decision, free-space check, the decoded stream into the
// output file, CRC comparison, times and attributes. Also the password check of the job.
#pragma once

#include "common/records.h"
#include "pipeline/archive_task.h"

#include <cstdint>

class AheadDecoder;
class BlockSink;
class LargeFileSinks;
class MissingFileCreator;
class OutputFolder;
class StreamPrefetch;

// The checks made on the target before a file is written.
class TargetFileCheck : public virtual ArchiveTask {
public:
    TargetFileCheck(HANDLE eventHandle, ArchiveSettings* settings)
        : CancelSignal(eventHandle), OperationContext(kTransferBufferSize),
          ArchiveTask(eventHandle, settings) {}
    ~TargetFileCheck() override = default;

    // The overwrite decision for the file existing at path: 0 write it, ErrFailed keep it.
    // options carries the overwrite mode.
    int CheckExistingFile(const char* path, WIN32_FIND_DATAA* existing, WIN32_FIND_DATAA* incoming,
                          std::uint64_t options);
    // Asks about replacing an existing file; Yes to all and No to all change the settings' mode.
    bool AskOverwrite(const char* path, WIN32_FIND_DATAA* existing, WIN32_FIND_DATAA* incoming);
    // 0 when the volume of folder has at least needed bytes free to the caller; ErrNoSpace, or
    // ErrFailed when not even the old free-space call answers.
    ResultCode CheckFreeSpace(const char* folder, std::uint64_t needed);
};

// Creates the files that are not there yet at once (the tool has one; the self-extractor looks
// every name up first). Whatever it cannot create new, the writer takes the whole way (look-up,
// overwrite policy, free space, open), so the results stay the same.
class MissingFileCreator {
public:
    // A file made new at name in the folder reached, or invalid: the name is taken (a link
    // included), space may be short, or anything else stands in the way.
    virtual HANDLE CreateMissing(OutputFolder& folder, const char* name, const char* folderPath,
                                 std::uint64_t fileSize) = 0;

protected:
    ~MissingFileCreator() = default;
};

class FileWriter : public TargetFileCheck {
public:
    FileWriter(HANDLE eventHandle, ArchiveSettings* settings)
        : CancelSignal(eventHandle), OperationContext(kTransferBufferSize),
          ArchiveTask(eventHandle, settings), TargetFileCheck(eventHandle, settings) {}
    ~FileWriter() override = default;

    // True when the verifier digest of the settings' password equals the 16 expected bytes.
    virtual bool Verify(const std::uint8_t* expected, std::uint16_t formatVersion);

    // Writes the entry whose stored stream starts at streamOffset of the archive file to path
    // (full ANSI path): in outputFolder, whose folder reached must be path's, when that is set,
    // else in path's folder as it is named. 0 when written or skipped by the overwrite policy
    // (or because the file there is the archive itself, under another name), else the first
    // error. A file it created is always closed with the entry's times, also after an error; the
    // stored attributes only follow a success. Removing a failed file is the caller's decision.
    ResultCode WriteEntry(const char* path, std::uint64_t streamOffset, const EntryHeader* header);

    // Borrowed; null: WriteEntry opens the folder of the path it is given.
    OutputFolder* outputFolder = nullptr;

    // Whether the last WriteEntry created (and so replaced) the output file: only such a file
    // may be removed after a failure; a file kept by the overwrite policy or never reached is not.
    bool lastOutputCreated = false;
    // Whether the last WriteEntry refused the file's name (ErrFailed): a link is there, or the
    // file opened lies outside the destination. Nothing was written or left there.
    bool lastOutputRefused = false;
    // Existing files the overwrite policy kept so far (for a tool's summary).
    std::uint64_t keptFiles = 0;

    // Removes the file the last WriteEntry created at path, whatever attributes it has now.
    // True when it is gone (or was never created).
    bool RemoveCreatedOutput(const char* path);

    // Streams decoded ahead on another thread, taken by DecodeStream when it has them (borrowed;
    // null: every stream is decoded where it is written).
    StreamPrefetch* prefetch = nullptr;
    // Sinks that write large files on another thread (borrowed; null: every file is written here).
    LargeFileSinks* largeFileSinks = nullptr;
    // Creates files that are not there yet before any look-up (borrowed; null: every name is
    // looked up first).
    MissingFileCreator* missingFileCreator = nullptr;
    // Decodes streams ahead in its own way, for the thread of `prefetch` (borrowed; null: that
    // thread decodes each stream through its chain).
    AheadDecoder* aheadDecoder = nullptr;

protected:
    // The stored stream of storedSize bytes at streamOffset of the archive file, decoded through
    // the job's chain into sink (opened here): read in blocks of at most the transfer buffer's
    // size with a cancel test before each, progress added per block. 0 or the first error;
    // ErrRead when the archive ends before the stream does.
    ResultCode DecodeStream(std::uint64_t streamOffset, std::uint64_t storedSize, BlockSink& sink);
};
