// The extraction job as the tool drives it: Ctrl+C reaches it through its own cancel polls, and
// the test command decodes file entries through its chain without writing them.
#pragma once

#include "archive/batched_stream_decoder.h"
#include "archive/create_missing_first.h"
#include "archive/extraction_job.h"
#include "archive/write_behind.h"

#include <cstdint>
#include <ostream>

struct EntryDecodeResult {
    ResultCode code = 0;               // of the decoding; 0 when the whole stream went through the chain
    std::uint64_t size = 0;            // decoded bytes
    std::uint32_t crc = 0;             // CRC-32 of the decoded bytes
    bool exceededDeclaredSize = false; // decoding stopped at the entry's file size
};

class CliJob : public ExtractionJob {
public:
    // interrupt: the tool's cancel flag, raised by the signal handlers (may be null).
    CliJob(HANDLE eventHandle, ArchiveSettings* settings, CancelSignal* interrupt);

    // The job's own polls also look at the tool's flag; once it is up the job's event is raised,
    // so that the chain's stages, which poll the event directly, stop as well.
    ResultCode CheckCancel() override;

    // Decodes the stored stream of a file entry (after prepare) into a sink that only keeps the
    // size and the CRC-32; nothing is written.
    // copyTo: where the decoded bytes also go (standard output of extract --stdout), as far as the
    // declared size.
    EntryDecodeResult DecodeEntry(const ArchiveEntry& entry, std::ostream* copyTo = nullptr);

private:
    CancelSignal* interrupt;
    // Large files are written on a second core while this thread inflates.
    WriteBehind writeBehind;
    CreateMissingFirst createMissing;
    // Small streams are decoded ahead many at a time.
    BatchedStreamDecoder batchedStreams;
};
