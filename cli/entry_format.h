// How the tool shows an archive entry: its stored name in UTF-8 with '/' between folders (control
// characters escaped), its last-write time and its attributes.
#pragma once

#include "common/records.h"

#include <string>

std::string DisplayName(const EntryHeader& header);
// The stored name in UTF-8 with '/' between folders, nothing escaped.
std::string EntryPath(const EntryHeader& header);
// "2024-05-01 10:00:00" (UTC).
std::string DisplayTime(const FILETIME& time);
// "2024-05-01T10:00:00Z" (ISO 8601, UTC), or "" for a time that is no valid date.
std::string IsoTime(const FILETIME& time);
// "RHSA" with '-' for each attribute that is not set.
std::string DisplayAttributes(std::uint32_t attributes);
