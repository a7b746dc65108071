// The archive's on-disk records. Numbers are little-endian; both builds run on little-endian
// machines, so the records are read and written as they lie in memory.
#pragma once

#include "win32_platform.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kArchiveMagicWords[4] = {0x10000037u, 0x10003A12u, 0x101F53C6u, 0x4EFC4A74u};
inline constexpr char kArchiveSignature[] = "OMRA-SIGNATURE"; // trailer, 14 bytes without terminator
inline constexpr char kEntrySignature[] = "OMRF-SIGNATURE";   // entry header, 14 bytes without terminator
inline constexpr std::size_t kSignatureLength = 14;

inline constexpr std::uint32_t kArchiveCompressed = 0x1; // archiveFlags bit 0
inline constexpr std::uint32_t kArchiveEncrypted = 0x2;  // archiveFlags bit 1

inline constexpr std::uint32_t kEntryCrcValid = 0x4;  // entryFlags bit 2
inline constexpr std::uint32_t SkipMark = 0x10000000; // entryFlags bit 28: not to be extracted
inline constexpr std::uint32_t kDefaultCipherId = 5;
inline constexpr std::size_t kRelativePathUnits = 260; // 259 code units and the terminator

// Packing to 4 keeps the 64-bit fields at their stored offsets (572 is not a multiple of 8), so
// they may be misaligned: copy them (std::uint64_t{field}) rather than bind references to them.
#pragma pack(push, 4)

struct ArchiveMagic {
    std::uint32_t words[4];
};

struct PayloadTrailer {
    char signature[14];
    std::uint16_t formatVersion;
    std::uint8_t passwordVerifier[16];
    std::uint64_t catalogueOffset;
    std::uint32_t ignored40;
    std::uint32_t ignored44;
    std::uint64_t catalogueStoredSize;
    std::uint32_t archiveFlags;
    std::uint32_t cipherId;
    std::uint64_t totalFileSize;
    std::uint64_t totalStoredSize;
    std::uint32_t ignored80;
    std::uint32_t catalogueCrc;
    std::uint8_t reserved[12];
};

struct EntryHeader {
    char signature[14];
    std::uint8_t ignored14[18];
    std::uint32_t crc;
    std::uint32_t entryFlags;
    std::uint8_t ignored40[8];
    WCHAR relativePath[kRelativePathUnits];
    std::uint8_t ignored568[4];
    std::uint64_t fileSize;
    std::uint64_t storedSize;
    std::uint32_t attributes;
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    std::uint8_t ignored616[8];
};

struct CatalogueRecord {
    std::uint64_t streamOffset;
    EntryHeader header;
};

#pragma pack(pop)

static_assert(sizeof(ArchiveMagic) == 16);
static_assert(sizeof(PayloadTrailer) == 100);
static_assert(offsetof(PayloadTrailer, catalogueOffset) == 32);
static_assert(offsetof(PayloadTrailer, catalogueStoredSize) == 48);
static_assert(offsetof(PayloadTrailer, archiveFlags) == 56);
static_assert(offsetof(PayloadTrailer, totalFileSize) == 64);
static_assert(offsetof(PayloadTrailer, catalogueCrc) == 84);
static_assert(sizeof(EntryHeader) == 624);
static_assert(offsetof(EntryHeader, crc) == 32);
static_assert(offsetof(EntryHeader, relativePath) == 48);
static_assert(offsetof(EntryHeader, fileSize) == 572);
static_assert(offsetof(EntryHeader, attributes) == 588);
static_assert(offsetof(EntryHeader, creationTime) == 592);
static_assert(offsetof(EntryHeader, lastWriteTime) == 608);
static_assert(sizeof(CatalogueRecord) == 632);
static_assert(offsetof(CatalogueRecord, header) == 8);
