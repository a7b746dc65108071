// create --files-from: the names of inputs read from a file or standard input, one per line
// (or NUL-separated), in the form names take on the command line.
#pragma once

#include "common/status.h"

#include <functional>
#include <string>
#include <vector>

// Reads all of standard input as bytes; ErrRead when it fails.
Status ReadStandardInput(std::string& bytes);

// Reads the list at path ("-": through readInput) and appends its names to names. Lines end in
// LF or CR LF; with nulSeparated, names end in NUL and are taken exactly. Empty names are
// skipped. A UTF-8 byte-order mark at the start says the list is UTF-8 (on Windows the names
// are then converted to the ANSI code page, failing for a character it lacks). Fails with a
// one-line reason: ErrRead when the list cannot be read, ErrFailed when it cannot be used.
Status ReadInputList(const std::string& path, bool nulSeparated,
                     const std::function<Status(std::string& bytes)>& readInput,
                     std::vector<std::string>& names);
