// Positioning the archive file and recognising a standalone archive by its magic.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

// Moves file to an absolute 64-bit position. True when positioned or when file is
// INVALID_HANDLE_VALUE (the caller's next read then fails).
bool SeekFile(HANDLE file, std::uint64_t position);

// Reads 16 bytes from the current position: 0 when they are the archive magic, ErrFailed for
// other bytes or no handle, ErrRead when nothing could be read.
ResultCode CheckArchiveMagic(HANDLE file);
