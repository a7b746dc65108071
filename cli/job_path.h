// Paths typed on the command line in the form the extraction job expects: absolute Win32 paths
// in the ANSI code page ("C:\dir\file"; on Linux "Z:\home\dir\file", the root named as Wine does).
#pragma once

#include "archiver/entry_name.h"

#include <string>

// Relative paths are taken from the current folder. A folder gets its trailing backslash. False
// with a one-line reason when the path is empty, not text, or longer than MAX_PATH - 1 bytes.
bool ToJobPath(const std::string& typed, bool folder, WideString& jobPath, std::string& error);
