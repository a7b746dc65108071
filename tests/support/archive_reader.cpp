/*
 * Reads and edits produced archives from the test side. Open reads the trailer from the end of the
 * file and checks its signature, format version and password verifier. It then decodes the
 * catalogue into fixed-size records. Decode runs any stored stream through an EntryStageChain
 * configured from the trailer and password, with a VectorSink collecting the output, and ReadEntry
 * adds size and CRC checks for one entry. Decode and ReadEntry depend on the path, password, file
 * size and trailer left by a successful Open. DamageEntry, FlipEntryByte and EditCatalogue each
 * open the archive the same way and then rewrite bytes of the file in place. They return an empty
 * string or a description of what went wrong.
 */
#include "archive_reader.h"

#include "settings/archive_settings.h"
#include "crypto/cipher_table.h"
#include "crypto/password_key.h"
#include "pipeline/block_sink.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"

#include <cstring>
#include <fstream>
#include <zlib.h>

namespace vntest {
namespace {

// Sink at the end of the stage chain. Open does nothing, and DoWrite appends each block's bytes to
// the caller's vector and reports success.
class VectorSink : public BlockSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out(out) {}
    ResultCode Open() override { return 0; }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        out.insert(out.end(), data, data + length);
        return 0;
    }

private:
    std::vector<std::uint8_t>& out;
};

// zlib's crc32 takes a uInt length, so the data is fed in pieces of at most 1 GiB. Each piece
// continues the running value that crc32(0, Z_NULL, 0) starts.
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes.data() + offset, piece));
        offset += piece;
    }
    return crc;
}

} // namespace

// Converts the UTF-16 relative path to UTF-8 so names can be compared with plain strings. It stops
// at the first NUL or after kRelativePathUnits units.
std::string StoredName(const CatalogueRecord& record) {
    std::string text;
    const WCHAR* units = record.header.relativePath;
    for (std::size_t i = 0; i < kRelativePathUnits && units[i] != 0; ++i) {
        char32_t c = static_cast<std::uint16_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < kRelativePathUnits) {
            // A high surrogate is joined with the unit after it. For example, D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last slot is not
            // joined and is encoded on its own.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(units[++i]) - 0xDC00);
        }
        // The UTF-8 length grows with the code point: one byte below 0x80, two below 0x800 (0xE9
        // becomes C3 A9), three below 0x10000, otherwise four.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Uses a fresh stream on each call. If the file ends early, the result is cut to the bytes
// actually read, so callers check its size.
std::vector<std::uint8_t> ArchiveReader::RawBytes(std::uint64_t offset, std::size_t length) const {
    std::vector<std::uint8_t> bytes(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string ArchiveReader::Open(const std::filesystem::path& file, const WCHAR* pw) {
    path = file;
    password.clear();
    // The password is kept as UTF-16 units for each later Decode; a null pw leaves it empty.
    for (const WCHAR* p = pw; p != nullptr && *p != 0; ++p) password += static_cast<char16_t>(*p);
    records.clear();
    if (EnsureCipherTable() != 0) return "no cipher table";

    std::error_code ec;
    fileSize = std::filesystem::file_size(path, ec);
    // The file must hold at least the magic and the trailer, and the trailer occupies the file's
    // last bytes.
    if (ec || fileSize < sizeof(ArchiveMagic) + sizeof(PayloadTrailer)) return "file too small or missing";
    const auto tail = RawBytes(fileSize - sizeof(PayloadTrailer), sizeof(PayloadTrailer));
    if (tail.size() != sizeof(PayloadTrailer)) return "trailer unreadable";
    std::memcpy(&trailer, tail.data(), sizeof trailer);
    if (std::memcmp(trailer.signature, kArchiveSignature, kSignatureLength) != 0)
        return "no trailer signature";
    if (trailer.formatVersion != kFormatVersion)
        return "format version " + std::to_string(trailer.formatVersion);

    std::uint8_t digest[16] = {};
    // The verifier is recomputed from the given password and the archive's format version, then
    // compared byte for byte with the stored one. A wrong password is therefore reported before
    // any stream is decoded.
    if (!ComputePasswordDigest(pw, trailer.formatVersion, digest)) return "no memory for the verifier";
    if (std::memcmp(digest, trailer.passwordVerifier, sizeof digest) != 0) return "wrong password";

    std::vector<std::uint8_t> catalogue;
    const std::string error = Decode(trailer.catalogueOffset, trailer.catalogueStoredSize, catalogue);
    if (!error.empty()) return "catalogue: " + error;
    // The decoded catalogue is a bare array of CatalogueRecord; any remainder means it is damaged.
    if (catalogue.size() % sizeof(CatalogueRecord) != 0) return "catalogue length not a multiple of 632";
    // A stored CRC of zero skips the check. Otherwise the CRC must match the decoded catalogue
    // bytes.
    if (trailer.catalogueCrc != 0 && trailer.catalogueCrc != Crc32(catalogue))
        return "catalogue CRC mismatch";
    records.resize(catalogue.size() / sizeof(CatalogueRecord));
    if (!records.empty()) std::memcpy(records.data(), catalogue.data(), catalogue.size());
    return {};
}

std::string ArchiveReader::Decode(std::uint64_t offset, std::uint64_t storedSize,
                                  std::vector<std::uint8_t>& out) {
    out.clear();
    // Refuses a stream that would reach past the file size measured in Open.
    if (offset + storedSize > fileSize) return "stream beyond the end of the file";
    // Each call builds a fresh settings record from the trailer copy, its cipher id and the
    // password, so the chain is configured from the archive's own trailer.
    ArchiveSettings settings(true, false);
    settings.trailerCopy = trailer;
    settings.cipherId = static_cast<std::int32_t>(trailer.cipherId);
    std::u16string pw = password;
    // The reinterpret_cast to WCHAR on the next line relies on both types being 16 bits wide.
    static_assert(sizeof(WCHAR) == sizeof(char16_t));
    settings.SetPassword(reinterpret_cast<const WCHAR*>(pw.c_str()));
    EntryStageChain chain(nullptr);
    if (chain.Configure(&settings) != 0) return "chain configuration failed";
    VectorSink sink(out);
    sink.Open();
    ResultCode result = chain.Begin(&sink, 0, 0);
    if (result != 0) return "Begin: " + std::to_string(result);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> block(1048576);
    std::uint64_t left = storedSize;
    while (left > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, block.size()));
        in.read(reinterpret_cast<char*>(block.data()), piece);
        // A file that ends before the stored size is an error, not a shorter result.
        if (static_cast<std::uint32_t>(in.gcount()) != piece) return "short read";
        left -= piece;
        // The last piece is pushed with flag 1 and all earlier ones with 0. A 2.5 MiB stream
        // becomes two 1 MiB pushes, then a final 0.5 MiB push. An empty stream pushes nothing and
        // goes straight to End.
        result = chain.Push(block.data(), piece, left == 0 ? 1 : 0);
        if (result != 0) return "Push: " + std::to_string(result);
    }
    result = chain.End();
    if (result != 0) return "End: " + std::to_string(result);
    return {};
}

std::string ArchiveReader::ReadEntry(const CatalogueRecord& record, std::vector<std::uint8_t>& content) {
    const EntryHeader& header = record.header;
    const std::string error = Decode(record.streamOffset, header.storedSize, content);
    if (!error.empty()) return error;
    // The decoded length must equal the entry's recorded file size.
    if (content.size() != header.fileSize)
        return "size " + std::to_string(content.size()) + " instead of " + std::to_string(header.fileSize);
    // The CRC is compared only for entries whose flags mark it as valid.
    if ((header.entryFlags & kEntryCrcValid) != 0 && Crc32(content) != header.crc) return "CRC mismatch";
    return {};
}

std::string DamageEntry(const std::filesystem::path& archive, const WCHAR* password,
                        const std::string& name) {
    ArchiveReader reader;
    const std::string error = reader.Open(archive, password);
    if (!error.empty()) return error;
    for (const auto& record : reader.Records()) {
        // Only the first record whose UTF-8 name equals name is changed.
        if (StoredName(record) != name) continue;
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        // The byte changed is the stream's second one, one past its start offset.
        const auto at = static_cast<std::streamoff>(std::uint64_t{record.streamOffset}) + 1;
        file.seekg(at);
        const int stored = file.get();
        // A flipped bit, not a byte written over: in an encrypted stream this is the chaining
        // vector, whose random byte a fixed value could leave as it was or turn into another
        // valid zlib header. Flipped, the header's check always fails.
        file.seekp(at);
        file.put(static_cast<char>(stored ^ 0x20));
        return file ? "" : "cannot write to the archive";
    }
    return name + " not found";
}

std::string EditCatalogue(const std::filesystem::path& archive, const WCHAR* password,
                          const std::function<void(std::vector<CatalogueRecord>&)>& edit) {
    ArchiveReader reader;
    const std::string error = reader.Open(archive, password);
    if (!error.empty()) return error;
    PayloadTrailer trailer = reader.Trailer();
    std::vector<CatalogueRecord> records = reader.Records();
    // Encrypted archives are refused, because the rewritten catalogue is stored only plain or
    // zlib-compressed, never encrypted.
    if ((trailer.archiveFlags & kArchiveEncrypted) != 0) return "the archive is encrypted";
    edit(records);
    std::vector<std::uint8_t> plain(records.size() * sizeof(CatalogueRecord));
    if (!plain.empty()) std::memcpy(plain.data(), records.data(), plain.size());
    std::vector<std::uint8_t> stored = plain;
    // When the archive is marked compressed, the catalogue is stored as zlib's compress output;
    // otherwise it is stored as the plain bytes.
    if ((trailer.archiveFlags & kArchiveCompressed) != 0) {
        uLongf length = compressBound(static_cast<uLong>(plain.size()));
        stored.resize(length);
        if (compress(stored.data(), &length, plain.data(), static_cast<uLong>(plain.size())) != Z_OK)
            return "zlib failed";
        stored.resize(length);
    }
    // The CRC covers the plain records, matching the check Open makes after decoding.
    trailer.catalogueCrc = Crc32(plain);
    trailer.catalogueStoredSize = stored.size();
    // The catalogue is the last stream: the new one and the trailer replace the file's end.
    const std::uint64_t end = trailer.catalogueOffset + stored.size() + sizeof trailer;
    {
        // The stream closes at the end of this block, so the writes are flushed to the file before
        // it is resized.
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(std::uint64_t{trailer.catalogueOffset}));
        file.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
        file.write(reinterpret_cast<const char*>(&trailer), sizeof trailer);
        if (!file) return "cannot write to the archive";
    }
    std::error_code ec;
    // Truncation drops whatever followed an older, longer catalogue. With catalogue offset 1000
    // and 500 stored bytes, the file ends at 1500 plus the trailer size.
    std::filesystem::resize_file(archive, end, ec);
    return ec ? "cannot cut the archive: " + ec.message() : "";
}

// Flips bits of one stored byte of the named entry's stream: position counts from the stream's
// start, or from its end when negative (-1 is the last byte). "" or what went wrong.
std::string FlipEntryByte(const std::filesystem::path& archive, const WCHAR* password,
                          const std::string& name, std::int64_t position, std::uint8_t mask) {
    ArchiveReader reader;
    const std::string error = reader.Open(archive, password);
    if (!error.empty()) return error;
    for (const auto& record : reader.Records()) {
        if (StoredName(record) != name) continue;
        const std::int64_t storedSize = static_cast<std::int64_t>(std::uint64_t{record.header.storedSize});
        // Negative positions count from the end. With 10 stored bytes, -1 is byte 9 and -10 is
        // byte 0, while 10 or -11 is rejected.
        const std::int64_t at = position < 0 ? storedSize + position : position;
        if (at < 0 || at >= storedSize) return "no such byte in the stream";
        const std::uint64_t offset = record.streamOffset + static_cast<std::uint64_t>(at);
        // The old byte is read before the file is opened for writing, then replaced by its XOR
        // with mask. A mask of 0 writes the byte back unchanged.
        const auto bytes = reader.RawBytes(offset, 1);
        if (bytes.size() != 1) return "cannot read the archive";
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(bytes[0] ^ mask));
        return file ? "" : "cannot write to the archive";
    }
    return name + " not found";
}

// Clears the whole path field, then copies at most kRelativePathUnits - 1 units. A terminating NUL
// always remains, and longer names are cut.
void SetStoredName(CatalogueRecord& record, const std::u16string& name) {
    std::memset(record.header.relativePath, 0, sizeof record.header.relativePath);
    for (std::size_t i = 0; i < name.size() && i + 1 < kRelativePathUnits; ++i)
        record.header.relativePath[i] = static_cast<WCHAR>(name[i]);
}

} // namespace vntest
