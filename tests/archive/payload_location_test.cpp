// Finding the trailer: the backward signature search, reading and checking the trailer, and
// opening the host with its extension test.
#include "reader_fixtures.h"

#include "settings/archive_settings.h"
#include "archive/payload_location.h"
#include "archive/settings_holder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace readertest {
namespace {

// The settings and the holder that reads the trailer into them; closes the archive at the end.
struct Locator {
    // Open leaves settings.archiveFile open even when it refuses the host, so the destructor
    // closes any valid handle whatever Open returned.
    ~Locator() {
        if (settings.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(settings.archiveFile);
    }
    ResultCode Open(const std::string& path) { return OpenArchiveHost(settings, path.c_str()); }
    // With INVALID_HANDLE_VALUE as the handle, the holder falls back to settings.archiveFile and
    // copies the trailer it finds into settings.trailerCopy.
    ResultCode Locate() { return holder.LocatePayload(&settings.trailerCopy, INVALID_HANDLE_VALUE); }

    ArchiveSettings settings{true, false};
    // The holder keeps a pointer to settings, so settings must be declared first and therefore
    // built first.
    SettingsHolder holder{nullptr, &settings};
};

Bytes SignatureBytes(const char* signature) {
    // Copies exactly kSignatureLength bytes of the signature, without any terminator.
    return Bytes(signature, signature + kSignatureLength);
}

void Place(Bytes& file, std::uint64_t offset, const Bytes& what) {
    // There is no bounds check: each case must keep offset plus the signature's length within the
    // file's size.
    std::memcpy(file.data() + offset, what.data(), what.size());
}

TEST(FindSignature, FindsTheSignatureNearestToTheEndAcrossPieces) {
    const std::uint64_t twoPieces = 2 * MiB + 100;
    // With a 1 MiB buffer the backward search reads the last MiB first, starting at 1 MiB + 100. A
    // signature at boundary - 13 therefore has 13 bytes before that start and the rest after it.
    const std::uint64_t boundary = twoPieces - MiB; // where the last piece starts
    // offset and kind are what FindSignature reports, and located is LocatePayload's result.
    // Offset 0 is also the not-found answer, so in the last case only kind SigArchive shows that a
    // signature was found, which LocatePayload then refuses with ErrFailed. An entry signature
    // nearer the end is reported as SigFile and makes the file not an archive.
    const struct {
        const char* name;
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, const char*>> placed;
        std::uint64_t offset;
        ResultCode kind;
        ResultCode located;
    } kCases[] = {
        {"empty file", 0, {}, 0, 0, ErrNotArchive},
        {"no signature", 5000, {}, 0, 0, ErrNotArchive},
        {"13 bytes in the earlier piece",
         twoPieces,
         {{boundary - 13, kArchiveSignature}},
         boundary - 13,
         SigArchive,
         0},
        {"1 byte in the earlier piece",
         twoPieces,
         {{boundary - 1, kArchiveSignature}},
         boundary - 1,
         SigArchive,
         0},
        {"near the start of three pieces", 3 * MiB, {{10, kArchiveSignature}}, 10, SigArchive, 0},
        {"two trailers",
         3 * MiB,
         {{500, kArchiveSignature}, {3 * MiB - 100, kArchiveSignature}},
         3 * MiB - 100,
         SigArchive,
         0},
        {"entry signature nearer the end",
         6000,
         {{100, kArchiveSignature}, {5000, kEntrySignature}},
         5000,
         SigFile,
         ErrNotArchive},
        {"entry signature farther from the end",
         6000,
         {{100, kEntrySignature}, {5000, kArchiveSignature}},
         5000,
         SigArchive,
         0},
        {"signature at offset 0", 200, {{0, kArchiveSignature}}, 0, SigArchive, ErrFailed},
    };
    vntest::TempDir dir;
    // A single 1 MiB search buffer is reused by every case; it is on the heap because of its size.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[MiB]);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes file(c.size, 0);
        for (const auto& [offset, signature] : c.placed) Place(file, offset, SignatureBytes(signature));
        // Every case rewrites the same path. The previous case's Locator has already closed its
        // handle at the end of its loop body.
        const std::string path = dir.file("host.exe");
        WriteFileBytes(path, file);

        Locator locator;
        ASSERT_EQ(locator.Open(path), 0);
        // The sentinel shows that FindSignature writes kind even when it finds nothing; those
        // cases expect 0.
        ResultCode kind = 12345;
        EXPECT_EQ(FindSignature(locator.settings.archiveFile, buffer.get(), MiB, &kind), c.offset);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(locator.Locate(), c.located);
        // On success the trailer copy must equal, byte for byte, the file's bytes at the found
        // offset.
        if (c.located == 0) {
            const auto* copy = reinterpret_cast<const std::uint8_t*>(&locator.settings.trailerCopy);
            EXPECT_EQ(std::memcmp(copy, file.data() + c.offset, sizeof(PayloadTrailer)), 0);
        }
    }
}

TEST(FindSignature, SearchesInPiecesNoLargerThanTheBuffer) {
    // A small buffer makes many pieces; the signature straddles two of them.
    vntest::TempDir dir;
    Bytes file(1000, 0);
    Place(file, 95, SignatureBytes(kArchiveSignature));
    WriteFileBytes(dir.file("a.exe"), file);
    Locator locator;
    ASSERT_EQ(locator.Open(dir.file("a.exe")), 0);
    std::uint8_t buffer[100] = {};
    ResultCode kind = 0;
    EXPECT_EQ(FindSignature(locator.settings.archiveFile, buffer, sizeof buffer, &kind), 95u);
    EXPECT_EQ(kind, SigArchive);
    // An invalid handle finds nothing: the result is offset 0 with kind reset to 0.
    EXPECT_EQ(FindSignature(INVALID_HANDLE_VALUE, buffer, sizeof buffer, &kind), 0u);
    EXPECT_EQ(kind, 0);
}

TEST(LocatePayload, AcceptsFormatVersionsUpTo0x0101) {
    const struct {
        std::uint16_t version;
        ResultCode expected;
    } kCases[] = {{0x0000, 0}, {0x0100, 0}, {0x0101, 0}, {0x0102, ErrVersion}, {0xFFFF, ErrVersion}};
    vntest::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.version);
        PayloadTrailer trailer = MakeTrailer(sizeof(ArchiveMagic), 0, 0, 0);
        trailer.formatVersion = c.version;
        Bytes file = MagicBytes();
        // A .vna host must begin with the magic. The padding up to 300 bytes sits between the
        // magic and the trailer.
        file.resize(300, 0);
        Append(file, &trailer, sizeof trailer);
        WriteFileBytes(dir.file("a.vna"), file);
        Locator locator;
        ASSERT_EQ(locator.Open(dir.file("a.vna")), 0);
        EXPECT_EQ(locator.Locate(), c.expected);
        EXPECT_EQ(locator.settings.trailerCopy.formatVersion, c.version);
    }
}

// A trailer the file cannot hold whole belongs to a damaged archive: never an empty, intact one.
TEST(LocatePayload, ATrailerCutShortIsADamagedArchive) {
    vntest::TempDir dir;
    // The three cuts keep only the signature, 40 bytes, or all but the last byte. The search still
    // finds the signature, but the full trailer cannot be read.
    for (const std::size_t kept : {kSignatureLength, std::size_t{40}, sizeof(PayloadTrailer) - 1}) {
        SCOPED_TRACE(kept);
        PayloadTrailer trailer = MakeTrailer(16, 123, 3, 0xABCDEF01u);
        // A .exe host needs no magic, so 64 filler bytes are enough before the truncated trailer.
        Bytes file(64, 0x77);
        Append(file, &trailer, kept);
        WriteFileBytes(dir.file("a.exe"), file);

        Locator locator;
        ASSERT_EQ(locator.Open(dir.file("a.exe")), 0);
        EXPECT_EQ(locator.Locate(), ErrRead);
    }
}

TEST(LocatePayload, UsesTheGivenHandleOrElseTheOpenArchive) {
    vntest::TempDir dir;
    Bytes file(200, 0);
    const PayloadTrailer trailer = MakeTrailer(16, 0, 0, 0);
    Append(file, &trailer, sizeof trailer);
    WriteFileBytes(dir.file("a.exe"), file);

    Locator locator;
    // Before Open, settings.archiveFile is invalid, so falling back to it gives ErrFailed.
    EXPECT_EQ(locator.Locate(), ErrFailed); // nothing open
    const HANDLE other = CreateFileA(dir.file("a.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // A catalogue offset of 16 can only have come from reading through the given handle, since
    // settings still holds no open file.
    EXPECT_EQ(locator.holder.LocatePayload(&locator.settings.trailerCopy, other), 0);
    EXPECT_EQ(std::uint64_t{locator.settings.trailerCopy.catalogueOffset}, 16u);
    CloseHandle(other);
}

TEST(OpenArchiveHost, OnlyHostsNotNamedExeMustBeginWithTheMagic) {
    const struct {
        const char* name;
        bool withMagic;
        ResultCode opened;
    } kCases[] = {
        {"host.exe", false, 0},
        {"HOST.EXE", false, 0},
        {"host.eXe", false, 0},
        {"archive.vna", false, ErrFailed},
        {"archive", false, ErrFailed},
        {"host.exe.vna", false, ErrFailed},
        {"host.exe1", false, ErrFailed},
        {"archive.vna", true, 0},
        {"archive", true, 0},
    };
    vntest::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Without the magic the file starts with 'M', 'Z'. Only names whose last extension is exe,
        // in any letter case, are opened without the magic; "host.exe.vna" and "host.exe1" are
        // refused.
        Bytes file = c.withMagic ? MagicBytes() : Bytes{'M', 'Z'};
        file.resize(500, 0);
        const PayloadTrailer trailer = MakeTrailer(16, 0, 0, 0);
        Append(file, &trailer, sizeof trailer);
        WriteFileBytes(dir.file(c.name), file);

        Locator locator;
        EXPECT_EQ(locator.Open(dir.file(c.name)), c.opened);
        // The handle stays open on refusal; the Locator's destructor closes it.
        EXPECT_NE(locator.settings.archiveFile, INVALID_HANDLE_VALUE); // open even when refused
        if (c.opened == 0) {
            EXPECT_EQ(locator.Locate(), 0);
        }
    }
}

TEST(OpenArchiveHost, ShortEmptyAndMissingFiles) {
    vntest::TempDir dir;
    // Ten bytes are too few for a .vna file to hold the magic, giving ErrFailed. An empty .vna
    // gives ErrRead, and an empty .exe opens but holds no trailer. A missing file leaves no
    // handle, so Locate also fails with ErrFailed.
    WriteFileBytes(dir.file("short.vna"), Bytes(10, 0x37));
    WriteFileBytes(dir.file("empty.vna"), Bytes{});
    WriteFileBytes(dir.file("empty.exe"), Bytes{});
    const struct {
        const char* name;
        ResultCode opened;
        ResultCode located;
    } kCases[] = {
        {"short.vna", ErrFailed, ErrNotArchive},
        {"empty.vna", ErrRead, ErrNotArchive},
        {"empty.exe", 0, ErrNotArchive},
        {"missing.vna", ErrFailed, ErrFailed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Locator locator;
        EXPECT_EQ(locator.Open(dir.file(c.name)), c.opened);
        EXPECT_EQ(locator.Locate(), c.located);
    }
}

} // namespace
} // namespace readertest
