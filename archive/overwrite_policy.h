// The stored file's description for the overwrite question.
#pragma once

#include "common/records.h"
#include "win32_platform.h"

// Attributes, creation and last-write times, size and the relative path (ANSI, at most 259
// bytes) of the stored file; every other field zero.
void FillFindData(const EntryHeader& header, WIN32_FIND_DATAA* data);
