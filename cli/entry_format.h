// How the tool shows an archive entry: its stored name in UTF-8 with '/' between folders (control
// characters escaped), its last-write time and its attributes.
#pragma once

#include "common/records.h"

#include <string>

std::string DisplayName(const EntryHeader& header);
// "2024-05-01 10:00:00" (UTC).
std::string DisplayTime(const FILETIME& time);
// "RHSA" with '-' for each attribute that is not set.
std::string DisplayAttributes(std::uint32_t attributes);
