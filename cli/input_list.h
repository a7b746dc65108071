// create --files-from: the names of inputs read from a file or standard input, one per line
// (or NUL-separated), in the form names take on the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Reads all of standard input as bytes; false with the reason.
bool ReadStandardInput(std::string& bytes, std::string& error);

// Reads the list at path ("-": through readInput) and appends its names to names. Lines end in
// LF or CR LF; with nulSeparated, names end in NUL and are taken exactly. Empty names are
// skipped. A UTF-8 byte-order mark at the start says the list is UTF-8 (on Windows the names
// are then converted to the ANSI code page, failing for a character it lacks). False with a
// one-line reason.
bool ReadInputList(const std::string& path, bool nulSeparated,
                   const std::function<bool(std::string& bytes, std::string& error)>& readInput,
                   std::vector<std::string>& names, std::string& error);
