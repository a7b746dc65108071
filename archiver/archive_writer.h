// Writes an archive of format version 0x0101, standalone or behind an extractor stub: the magic,
// one stored stream per file, the catalogue in extraction order and the trailer.
#pragma once

#include "archiver/entry_name.h"

#include <cstdint>
#include <string>
#include <vector>

class CancelSignal;

inline constexpr int kDefaultCompressionLevel = 9;

struct ArchiveRequest {
    std::string archivePath;         // as typed (ANSI code page)
    std::vector<std::string> inputs; // files and folders, as typed
    WideString password;             // at most 256 UTF-16 units; checked on extraction
    bool compress = true;
    bool encrypt = true;
    int level = kDefaultCompressionLevel; // zlib level 0-9 when compressing
    std::string stubPath;                 // not empty: a self-extracting archive behind this stub
    unsigned threads = 0;                 // compressing threads; 0: one per core
};

// Receives what the writer reports while it works; both calls come from the writing thread.
class ArchiveObserver {
public:
    virtual ~ArchiveObserver() = default;
    virtual void Warning(const std::string& /*text*/) {}
    // Plain bytes read so far, and the total the inputs had when they were scanned.
    virtual void Progress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

struct ArchiveSummary {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t totalFileSize = 0;
    std::uint64_t totalStoredSize = 0;
    std::uint64_t archiveSize = 0; // of the whole output file, stub included
};

// Writes the archive through a temporary file beside the target, renamed at the end. Everything
// the request can be refused for is checked before the file is created. cancel is polled between
// blocks. Returns "" on success, else a one-line reason ("cancelled" after a cancel, "nothing to
// archive" when every input was skipped); on failure
// neither the archive nor a temporary file is left behind and an existing target is untouched.
std::string WriteArchive(const ArchiveRequest& request, CancelSignal& cancel, ArchiveObserver* observer,
                         ArchiveSummary* summary);
