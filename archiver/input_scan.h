// The list of what goes into an archive, gathered and checked before anything is written:
// files and folders in extraction order (a folder before its contents), with their stored names.
#pragma once

#include "archiver/entry_name.h"
#include "archiver/source_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CancelSignal;

struct InputItem {
    std::filesystem::path path; // where to read it
    WideString name;            // stored name: relative to the input's parent, backslash-separated
    SourceInfo info;
};

struct InputScan {
    std::vector<InputItem> items;
    std::vector<std::string> warnings; // skipped links and special files
    std::uint64_t totalBytes = 0;      // file sizes at scan time, the scale of the progress
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
};

// Walks the inputs (command-line texts in the ANSI code page) recursively. An input that is a
// symbolic link is followed and stored under its own name; links inside folders are not followed
// but skipped with a warning, as are pipes, sockets and devices wherever they are; the file at
// archivePath (the archive being replaced) is never listed. Returns "" or the one-line reason
// for refusing: a missing input, a name that is not valid text or not allowed on Windows, a
// stored name longer than 259 units, two inputs with the same stored name. cancel (may be
// null) is polled per folder.
std::string ScanInputs(const std::vector<std::string>& inputs, const std::filesystem::path& archivePath,
                       CancelSignal* cancel, InputScan& scan);
