// Fixtures of the reader tests: files written through the Win32 calls the reader uses, catalogue
// records with recognisable fields, and hand-made archives (magic, catalogue stream, trailer).
#pragma once

#include "common/records.h"
#include "support/stage_fixtures.h"
#include "win32_platform.h"

#include <cstdint>
#include <string>
#include <vector>

class ArchiveEntry;
template <typename T> class NodeList;

namespace readertest {

using stagetest::Bytes;
using stagetest::MiB;

inline const WCHAR* const kPassword = WIDE_TEXT("Heslo \u017elu\u0165ou\u010dk\u00e9");
inline constexpr stagetest::Iv kIv = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// Creates (or replaces) a file with exactly these bytes.
void WriteFileBytes(const std::string& path, const Bytes& bytes);
// The file-system path of a Win32-form path (the same text on Windows, "/..." for "Z:\...").
std::string NativePath(const std::string& win32Path);
// UTF-16 text in the ANSI code page.
std::string Ansi(const WCHAR* text);

Bytes MagicBytes();
// A trailer of format 0x0101 for a catalogue stream.
PayloadTrailer MakeTrailer(std::uint64_t catalogueOffset, std::uint64_t storedSize, std::uint32_t flags,
                           std::uint32_t crc);
void Append(Bytes& bytes, const void* data, std::size_t size);

// Record number index: streamOffset, name, sizes, flags, attributes and times all derived from it.
CatalogueRecord MakeRecord(std::uint32_t index);
// count records as they lie in a decoded catalogue, followed by extra bytes of a filler.
Bytes CatalogueBytes(std::uint32_t count, std::uint32_t extra = 0);
// What the archiver stores for data under the archive flags (fixed chaining vector).
Bytes Encode(const Bytes& data, std::uint32_t archiveFlags);

// A standalone archive whose catalogue decodes to catalogue: magic, stream, trailer with the
// catalogue's true CRC-32. Returns the trailer written.
PayloadTrailer WriteArchiveFile(const std::string& path, const Bytes& catalogue, std::uint32_t archiveFlags);

// The records of a list, in order.
std::vector<CatalogueRecord> Records(NodeList<ArchiveEntry>& entries);
// True when the records are byte for byte the same.
bool SameRecord(const CatalogueRecord& a, const CatalogueRecord& b);

} // namespace readertest
