// Finding the archive in its host file: opening the host, the magic test for hosts that are not
// executables, and the backward search for the trailer signature.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

class ArchiveSettings;

// The largest piece the search reads at once.
inline constexpr std::uint32_t kSignatureSearchPiece = 1048576;

// Searches file from its end towards its start, in pieces of at most 1 MiB read into buffer, for
// the trailer signature or the entry signature. Returns the offset of the first byte of the
// signature nearest to the end of the file, and sets kind to SigArchive or SigFile for it; 0 when
// none was found (kind then stays 0). A signature at offset 0 is reported as 0 as well, with its
// kind set. buffer is cleared before every read; nothing is allocated.
std::uint64_t FindSignature(HANDLE file, std::uint8_t* buffer, std::uint32_t bufferSize, ResultCode* kind);

// How a host that is an executable, and so carries no magic, is recognised.
enum class HostRule { ByName, ByContent };

// Opens the host file read-only and keeps its handle in settings.archiveFile (closing a handle left
// open by an earlier run). A host that is not an executable must begin with the archive magic; an
// executable is one whose extension is ".exe" (in any case), or with ByContent one that begins
// with "MZ". 0, ErrFailed (cannot be opened, no magic) or ErrRead (nothing readable).
ResultCode OpenArchiveHost(ArchiveSettings& settings, const char* ansiPath, HostRule rule = HostRule::ByName);
