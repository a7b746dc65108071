/*
 * These helpers build the inputs for the reader tests. Files are written through the same Win32
 * calls the reader uses, and trailers and catalogue records are made with fields derived from
 * their arguments or an index. WriteArchiveFile puts these together: the magic, the catalogue
 * encoded under the archive flags, and a trailer whose offset is the magic's length and whose
 * CRC-32 covers the decoded catalogue. Any failure to create or fully write a file throws
 * std::runtime_error.
 */
#include "reader_fixtures.h"

#include "settings/archive_settings.h"
#include "codec/crc_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace readertest {

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    std::size_t done = 0;
    // Writes in chunks of at most 16 MiB so each count fits a DWORD. A failed or zero-byte write
    // ends the loop, and the size check after it throws.
    while (done < bytes.size()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 16 * MiB));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    CloseHandle(file);
    if (done != bytes.size()) throw std::runtime_error("cannot write " + path);
}

std::string NativePath(const std::string& win32Path) {
#ifdef _WIN32
    return win32Path;
#else
    // Drops the drive letter and colon and turns backslashes into slashes, so "Z:\tmp\x" becomes
    // "/tmp/x".
    std::string posix = win32Path.substr(2);
    for (char& c : posix)
        if (c == '\\') c = '/';
    return posix;
#endif
}

std::string Ansi(const WCHAR* text) {
    char buffer[MAX_PATH * 2] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so even truncated text stays
    // terminated. If conversion fails the buffer stays zeroed and the result is "".
    WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer - 1, nullptr, nullptr);
    return buffer;
}

void Append(Bytes& bytes, const void* data, std::size_t size) {
    // Returns early for zero bytes so memcpy is never reached with an empty request.
    if (size == 0) return;
    const std::size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
}

Bytes MagicBytes() {
    Bytes bytes;
    Append(bytes, kArchiveMagicWords, sizeof kArchiveMagicWords);
    return bytes;
}

PayloadTrailer MakeTrailer(std::uint64_t catalogueOffset, std::uint64_t storedSize, std::uint32_t flags,
                           std::uint32_t crc) {
    PayloadTrailer trailer{};
    std::memcpy(trailer.signature, kArchiveSignature, kSignatureLength);
    trailer.formatVersion = 0x0101;
    trailer.catalogueOffset = catalogueOffset;
    trailer.catalogueStoredSize = storedSize;
    trailer.archiveFlags = flags;
    trailer.cipherId = kDefaultCipherId;
    trailer.catalogueCrc = crc;
    return trailer;
}

CatalogueRecord MakeRecord(std::uint32_t index) {
    CatalogueRecord record{};
    // The offset's high 32 bits are set; for example, index 3 gives 0x1'0000'0000 + 3000.
    record.streamOffset = 0x1'0000'0000ull + index * 1000ull;
    EntryHeader& header = record.header;
    std::memcpy(header.signature, kEntrySignature, kSignatureLength);
    header.crc = 0xC0DE0000u + index;
    header.entryFlags = kEntryCrcValid;
    // For example, index 27 gives letter 'B' (27 % 26 = 1) and digit '7'. The name's units are
    // copied into the zero-initialised record, so the units after it stay zero.
    const std::u16string name = u"slo\u017eka\\soubor " + std::u16string(1, u'A' + index % 26) +
                                std::u16string(1, u'0' + index % 10) + u".bin";
    for (std::size_t i = 0; i < name.size(); ++i) header.relativePath[i] = static_cast<WCHAR>(name[i]);
    header.fileSize = index * 7ull;
    header.storedSize = index * 5ull;
    // Indices 0, 4, 8 and so on become folders; all others become plain files.
    header.attributes = index % 4 == 0 ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    header.creationTime = FILETIME{index, 0x01D00000u};
    header.lastAccessTime = FILETIME{index + 1, 0x01D00000u};
    header.lastWriteTime = FILETIME{index + 2, 0x01D00000u};
    return record;
}

Bytes CatalogueBytes(std::uint32_t count, std::uint32_t extra) {
    Bytes bytes;
    bytes.reserve(count * sizeof(CatalogueRecord) + extra);
    for (std::uint32_t i = 0; i < count; ++i) {
        const CatalogueRecord record = MakeRecord(i);
        Append(bytes, &record, sizeof record);
    }
    // Filler bytes of 0x5A follow the records when extra is non-zero.
    bytes.insert(bytes.end(), extra, 0x5A);
    return bytes;
}

Bytes Encode(const Bytes& data, std::uint32_t archiveFlags) {
    // Compression comes first and encryption is applied to its output, so a stream with both flags
    // is the encrypted compressed data.
    Bytes stream = (archiveFlags & kArchiveCompressed) != 0 ? stagetest::ZlibCompress(data) : data;
    if ((archiveFlags & kArchiveEncrypted) != 0) stream = stagetest::EncryptStream(kPassword, kIv, stream);
    return stream;
}

PayloadTrailer WriteArchiveFile(const std::string& path, const Bytes& catalogue, std::uint32_t archiveFlags) {
    Bytes file = MagicBytes();
    const Bytes stream = Encode(catalogue, archiveFlags);
    // The CRC is taken over the decoded catalogue, not over the stored stream.
    const std::uint32_t crc =
        Crc32Update(kCrc32Initial, catalogue.data(), static_cast<std::uint32_t>(catalogue.size()));
    // The stream follows the magic directly, so its offset is the magic's length.
    const PayloadTrailer trailer = MakeTrailer(file.size(), stream.size(), archiveFlags, crc);
    file.insert(file.end(), stream.begin(), stream.end());
    Append(file, &trailer, sizeof trailer);
    WriteFileBytes(path, file);
    return trailer;
}

std::vector<CatalogueRecord> Records(NodeList<ArchiveEntry>& entries) {
    std::vector<CatalogueRecord> records;
    for (ArchiveEntry* entry : entries) records.push_back(entry->record);
    return records;
}

bool SameRecord(const CatalogueRecord& a, const CatalogueRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace readertest
