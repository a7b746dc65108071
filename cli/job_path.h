// Paths typed on the command line (UTF-8) in the form the extraction job expects: absolute Win32
// paths in the ANSI code page ("C:\dir\file"; on Linux "Z:\home\dir\file", the root named as
// Wine does).
#pragma once

#include "archiver/entry_name.h"
#include "common/status.h"

#include <string>

// Relative paths are taken from the current folder. A folder gets its trailing backslash. Fails
// (ErrFailed) with a one-line reason when the path is empty, not text, not written exactly in the
// ANSI code page, or longer than MAX_PATH - 1 bytes.
Status ToJobPath(const std::string& typed, bool folder, WideString& jobPath);

// Shows the job's paths as the user wrote them: the destination folder as typed (nothing for the
// current folder), and on Linux '/' between folders and no "Z:" drive.
class PathDisplay {
public:
    PathDisplay() = default;
    // jobDestination: the destination as the job has it (ANSI, ending in a backslash); typed: as
    // given with -o ("" or "." for the current folder).
    PathDisplay(const std::string& jobDestination, const std::string& typed);

    // The job's text (ANSI) in UTF-8 with every job path in it (up to the end of its line) shown
    // the user's way.
    std::string Show(const std::string& jobText) const;
    // Bytes of the job's destination in the ANSI code page (0 when there is none).
    std::size_t JobDestinationLength() const { return jobDestinationBytes; }

private:
    std::string jobDestination; // in UTF-8
    std::size_t jobDestinationBytes = 0;
    std::string shownDestination;
};
