// Writes an archive of format version 0x0101, standalone or behind an extractor stub: the magic,
// one stored stream per file, the catalogue in extraction order and the trailer.
#pragma once

#include "archiver/entry_name.h"
#include "common/status.h"

#include <cstdint>
#include <functional>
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
    // Whether an input is left out, by its stored name (a backslash between folders); null: none is.
    std::function<bool(const WideString& storedName)> excluded;
    // Stored names must survive this Windows code page (CP_UTF8: any name may be stored).
    UINT codePage = CP_UTF8;
    // An input that cannot be read refuses the archive instead of being left out with a warning.
    bool strict = false;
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
    std::uint64_t unreadable = 0;  // inputs left out (each named in a warning) as they could not be read
    bool namesRefused = false;     // also on failure: the refusal was for names the code page lacks
};

// Writes the archive through a temporary file beside the target, renamed at the end. Everything
// the request can be refused for is checked before the file is created. An input that cannot be
// read, when the inputs are listed or when it is opened, is left out with a warning (refused
// with request.strict); a file whose reading fails part way refuses the archive. cancel is
// polled between blocks. On failure the message is the reason (ResultAborted "cancelled" after a
// cancel, "nothing to archive" when every input was skipped; one line, except for names the code
// page lacks, which are listed one per line), and neither the archive nor a temporary file is
// left behind and an existing target is untouched.
Status WriteArchive(const ArchiveRequest& request, CancelSignal& cancel, ArchiveObserver* observer,
                    ArchiveSummary* summary);
