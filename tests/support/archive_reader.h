// A small archive reader for tests, built only from the extraction side: trailer at the end of
// the file, password verifier, the entry stage chain (decrypt, inflate, pass-through) and zlib's
// CRC-32. It shares no code with the archive writer, so round trips check the writer against
// the reader that extraction uses.
#pragma once

#include "common/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vntest {

class ArchiveReader {
public:
    // Reads the trailer (the last 100 bytes), checks signature and version, checks the password
    // against the verifier, decodes the catalogue and checks its CRC. "" or what is wrong.
    std::string Open(const std::filesystem::path& file, const WCHAR* password);

    // Decodes a file entry's stream, checks its size and (when flagged) its CRC-32 with zlib's
    // crc32. "" or what is wrong.
    std::string ReadEntry(const CatalogueRecord& record, std::vector<std::uint8_t>& content);

    const PayloadTrailer& Trailer() const { return trailer; }
    const std::vector<CatalogueRecord>& Records() const { return records; }
    std::uint64_t FileSize() const { return fileSize; }

    // Bytes [offset, offset + length) of the archive file as stored.
    std::vector<std::uint8_t> RawBytes(std::uint64_t offset, std::size_t length) const;

private:
    // Runs the stored stream at offset through a fresh chain into out.
    std::string Decode(std::uint64_t offset, std::uint64_t storedSize, std::vector<std::uint8_t>& out);

    std::filesystem::path path;
    std::u16string password;
    PayloadTrailer trailer{};
    std::vector<CatalogueRecord> records;
    std::uint64_t fileSize = 0;
};

// Flips a bit of one stored byte (the second) of the named entry's stream: a compressed stream's
// header then fails its check, encrypted or not. In an archive that is neither compressed nor
// encrypted only the CRC can notice. "" or what went wrong.
std::string DamageEntry(const std::filesystem::path& archive, const WCHAR* password, const std::string& name);

// Rewrites the catalogue records of an archive that is not encrypted: the catalogue is stored
// again (compressed with zlib when the archive is) with its new CRC and size in the trailer, so
// hand-made names and fields reach the extractor unchanged. "" or what went wrong.
std::string EditCatalogue(const std::filesystem::path& archive, const WCHAR* password,
                          const std::function<void(std::vector<CatalogueRecord>&)>& edit);

// Flips bits of one stored byte of the named entry's stream: position counts from the stream's
// start, or from its end when negative (-1 is the last byte). "" or what went wrong.
std::string FlipEntryByte(const std::filesystem::path& archive, const WCHAR* password,
                          const std::string& name, std::int64_t position, std::uint8_t mask);

// Sets the stored name of a record (UTF-16 units, terminated).
void SetStoredName(CatalogueRecord& record, const std::u16string& name);

// A stored name as UTF-8 (backslashes kept).
std::string StoredName(const CatalogueRecord& record);

} // namespace vntest
