// The list of what goes into an archive, gathered and checked before anything is written:
// files and folders in extraction order (a folder before its contents), with their stored names.
#pragma once

#include "archiver/entry_name.h"
#include "archiver/source_file.h"
#include "common/status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class CancelSignal;

struct InputItem {
    std::filesystem::path path; // where to read it
    WideString name;            // stored name: relative to the input's parent, backslash-separated
    SourceInfo info;
};

// What the caller asks of the scan besides the inputs.
struct ScanRules {
    // Whether an input is left out, by its stored name; null: nothing is. A folder left out is
    // not entered.
    std::function<bool(const WideString& storedName)> excluded;
    // Names must survive this code page (see code_page.h); CP_UTF8: any name.
    UINT codePage = CP_UTF8;
};

struct InputScan {
    std::vector<InputItem> items;
    std::vector<std::string> warnings; // skipped links and special files, unreadable inputs
    std::uint64_t unreadable = 0;      // inputs left out because they could not be read
    // Inputs whose own name the code page cannot hold, as paths for messages.
    std::vector<std::string> unrepresentable;
    std::uint64_t totalBytes = 0; // file sizes at scan time, the scale of the progress
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
};

// Walks the inputs (command-line texts in the ANSI code page) recursively. An input that is a
// symbolic link is followed and stored under its own name; links inside folders are not followed
// but skipped with a warning, as are pipes, sockets and devices wherever they are; the file at
// archivePath (the archive being replaced) is never listed. What rules.excluded names is left
// out unexamined. An input that cannot be examined, a folder that cannot be read and anything
// that disappears during the walk is left out with a warning and counted as unreadable. Names
// the code page cannot hold are all collected. Refuses (ErrFailed, a one-line reason) a name that
// is not valid text or not allowed on Windows, a stored name longer than 259 units, two inputs
// with the same stored name. cancel (may be null) is polled per folder.
Status ScanInputs(const std::vector<std::string>& inputs, const std::filesystem::path& archivePath,
                  const ScanRules& rules, CancelSignal* cancel, InputScan& scan);
