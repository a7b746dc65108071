// What the file named as ARCHIVE is, so that each kind of file that holds no readable archive
// gets a message of its own.
#pragma once

#include <string>

enum class HostKind {
    Unreadable, // cannot be opened (the reason is given)
    Folder,
    NotAFile, // a pipe, socket or device: an archive is read from its end
    Empty,
    Standalone, // begins with the archive magic
    Executable, // begins with "MZ"
    Other,
};

// Looks at path (as the user typed it, in the ANSI code page) and its first bytes. reason: the
// system's words (UTF-8) when the file cannot be opened.
HostKind InspectHost(const std::string& path, std::string& reason);
