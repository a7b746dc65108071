// Writing entries of real archives: contents, times and attributes under every archive flag
// combination, CRC handling, free space, cancellation, and the password check.
#include "writer_test_util.h"

#include "archive/destination_paths.h"
#include "archive/file_sinks.h"
#include "archive/write_behind.h"

#include "archive/create_missing_first.h"

#include <gtest/gtest.h>

#include <cstring>

namespace writertest {
namespace {

// The six items cover sizes 0, 1, 8, MiB and MiB + 1. The backslashed names put files in the
// subfolders d and d\e. The third field marks the one item whose output must carry the read-only
// bit.
std::vector<SourceItem> SampleItems() {
    return {
        {"empty.bin", {}},
        {"one.bin", Pattern(1, 1)},
        {"d\\eight.bin", Pattern(8, 2)},
        {"d\\exact.bin", Pattern(MiB, 3)},       // one full block carrying the last-block bit
        {"d\\e\\over.bin", Pattern(MiB + 1, 4)}, // two blocks
        {"read-only.txt", Pattern(9, 5), true},
    };
}

// One parameter set for the round trip. compress and encrypt have no defaults, so every
// instantiated case spells them out, while the last two fields stay false unless given.
struct FlagCase {
    bool compress;
    bool encrypt;
    bool writeBehind = false; // every non-empty file written on the second thread
    bool createFirst = false; // the tool's way: each missing file created at once
};

class WriterRoundTrip : public testing::TestWithParam<FlagCase> {};

// Extracts every record, including folder records, then checks each item's output file: its write
// and access times against the stored header, its read-only bit against the item, and its bytes
// against the original content.
TEST_P(WriterRoundTrip, FilesEqualTheOriginalsWithTimesAndAttributes) {
    vntest::TempDir dir;
    const auto items = SampleItems();
    ArchiveFixture archive(dir, GetParam().compress, GetParam().encrypt, items);
    ASSERT_EQ(archive.error, "");
    WriteBehind behind;
    if (GetParam().writeBehind) {
        // The least size is shared state outside this test. Lowering it to 1 sends even the
        // one-byte file to the second thread.
        WriteBehind::SetLeastFileSize(1);
        archive.writer->largeFileSinks = &behind;
    }
    CreateMissingFirst creator;
    if (GetParam().createFirst) archive.writer->missingFileCreator = &creator;
    // The guard resets the least size to 0 on every way out, including an ASSERT that returns
    // early, so later tests do not inherit the lowered threshold.
    struct RestoreLeastSize {
        ~RestoreLeastSize() { WriteBehind::SetLeastFileSize(0); }
    } restore;
    // Only file records are summed, because folder records are skipped when the total is built for
    // the progress check below.
    std::uint64_t storedTotal = 0;
    for (const CatalogueRecord& record : archive.reader.Records()) {
        SCOPED_TRACE(vntest::StoredName(record));
        // ASSERT stops at the first failing record, so the file checks below never run against
        // outputs that were not written.
        ASSERT_EQ(archive.Extract(record), 0);
        if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            storedTotal += record.header.storedSize;
        // After each entry the output handle in the settings must be INVALID_HANDLE_VALUE again,
        // on the write-behind path as well.
        EXPECT_EQ(archive.settings.outputFile, INVALID_HANDLE_VALUE);
    }
    // Progress counts stored bytes, block by block.
    EXPECT_EQ(archive.writer->record.done, storedTotal);

    for (const SourceItem& item : items) {
        SCOPED_TRACE(item.name);
        const std::string path = archive.OutputPath(item.name);
        const EntryHeader header = archive.Record(item.name).header;
        // Times before contents: reading may move the last-access time.
        FILETIME access{}, write{};
        ASSERT_TRUE(GetTimes(path, access, write));
        EXPECT_EQ(Ticks(write), Ticks(header.lastWriteTime));
        EXPECT_EQ(Ticks(access), Ticks(header.lastAccessTime));
        const DWORD attributes = GetFileAttributesA(path.c_str());
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, item.readOnly);
        EXPECT_EQ(ReadWholeFile(path), item.content);
    }
    // Only the plain, clear case asserts a zero stored size for the empty file; the other flag
    // cases make no claim about it.
    if (!GetParam().compress && !GetParam().encrypt) {

        EXPECT_EQ(std::uint64_t{archive.Record("empty.bin").header.storedSize}, 0u);
    }
}

// Six cases: the four compress/encrypt combinations, then compressed and encrypted with
// write-behind, then with create-first. The lambda joins the names, so FlagCase{true, true, true}
// becomes "CompressedEncryptedWrittenBehind".
INSTANTIATE_TEST_SUITE_P(ArchiveFlags, WriterRoundTrip,
                         testing::Values(FlagCase{false, false}, FlagCase{true, false}, FlagCase{false, true},
                                         FlagCase{true, true}, FlagCase{true, true, true},
                                         FlagCase{true, true, false, true}),
                         [](const auto& info) {
                             return std::string(info.param.compress ? "Compressed" : "Plain") +
                                    (info.param.encrypt ? "Encrypted" : "Clear") +
                                    (info.param.writeBehind ? "WrittenBehind" : "") +
                                    (info.param.createFirst ? "CreatedFirst" : "");
                         });

// Writes one entry with a changed header into the output folder.
ResultCode WriteWithHeader(ArchiveFixture& archive, const std::string& name, const EntryHeader& header,
                           std::uint64_t streamOffset) {
    const std::string path = archive.OutputPath(name);
    // WriteEntry gets the caller's header in place of the stored one, and the stream offset tells
    // it where the entry's data starts in the archive; the tests below change either to force one
    // failure.
    return archive.writer->WriteEntry(path.c_str(), streamOffset, &header);
}

TEST(FileWriter, CrcIsComparedOnlyWhenTheEntrySaysSo) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, true, true, {{"a.bin", Pattern(5000, 7)}});
    ASSERT_EQ(archive.error, "");
    // WriteEntry is called directly rather than through extraction of the folder record, so the
    // out and out\src folders that OutputPath places the file in are made by hand.
    ASSERT_TRUE(CreateDirectoryA((dir.file("out")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir.file("out") + "\\src").c_str(), nullptr));
    const CatalogueRecord record = archive.Record("a.bin");
    const std::string path = archive.OutputPath("a.bin");

    EntryHeader header = record.header;
    // One CRC bit is flipped while the valid flag is cleared. The write still returns 0 with the
    // right bytes, which shows the stored CRC is not consulted without the flag.
    header.crc ^= 0x00010000u;
    header.entryFlags &= ~kEntryCrcValid;
    EXPECT_EQ(WriteWithHeader(archive, "a.bin", header, record.streamOffset), 0);
    EXPECT_EQ(ReadWholeFile(path), Pattern(5000, 7));

    // A mismatch leaves the complete file in place with its times; the stored attributes (here
    // read-only) belong to a good file only, so that the damaged one can be removed.
    archive.settings.options |= kOptionOverwriteAll;
    // Setting the flag again makes the flipped CRC count. Overwrite-all was needed because the
    // first write left a.bin in place.
    header.entryFlags |= kEntryCrcValid;
    header.attributes = FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(WriteWithHeader(archive, "a.bin", header, record.streamOffset), ErrCrc);
    // lastOutputCreated stays true after the CRC error, because the file was created and filled
    // before the mismatch showed.
    EXPECT_TRUE(archive.writer->lastOutputCreated);
    FILETIME access{}, write{};
    ASSERT_TRUE(GetTimes(path, access, write));
    EXPECT_EQ(Ticks(write), Ticks(record.header.lastWriteTime));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadWholeFile(path), Pattern(5000, 7));
}

TEST(FileWriter, TooLittleFreeSpaceStopsBeforeTheFileIsCreated) {
    // Both ways of creating files must refuse at the same point.
    for (const bool createFirst : {false, true}) {
        SCOPED_TRACE(createFirst);
        vntest::TempDir dir;
        ArchiveFixture archive(dir, false, false, {{"a.bin", Pattern(10, 7)}, {"b.bin", Pattern(10, 8)}});
        ASSERT_EQ(archive.error, "");
        CreateMissingFirst creator;
        if (createFirst) archive.writer->missingFileCreator = &creator;
        ASSERT_TRUE(CreateDirectoryA((dir.file("out")).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((dir.file("out") + "\\src").c_str(), nullptr));
        // A file written first leaves the create-first way a count of the folder's free space.
        ASSERT_EQ(archive.Extract(archive.Record("b.bin")), 0);
        // The progress after b.bin is kept so the check can show the refused a.bin added nothing
        // to it.
        const std::uint64_t doneBefore = archive.writer->record.done;
        const CatalogueRecord record = archive.Record("a.bin");
        EntryHeader header = record.header;
        // 1 << 62 bytes is 4 EiB, beyond any volume, so the free-space check must fail. The test
        // requires no file to be created and no progress to be added.
        header.fileSize = 1ull << 62;
        EXPECT_EQ(WriteWithHeader(archive, "a.bin", header, record.streamOffset), ErrNoSpace);
        EXPECT_FALSE(archive.writer->lastOutputCreated);
        EXPECT_FALSE(Exists(archive.OutputPath("a.bin")));
        EXPECT_EQ(archive.writer->record.done, doneBefore);
    }
}

TEST(FileWriter, FreeSpaceExactlyEnoughPassesOneByteMoreFails) {
    vntest::TempDir dir;
    // Two null arguments are enough for a writer that only calls CheckFreeSpace.
    FileWriter writer(nullptr, nullptr);
    const std::string folder = dir.path() + "\\";
    // Other processes change the free space: measure until it holds still around the check.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ULARGE_INTEGER before{}, after{}, total{}, totalFree{};
        ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &before, &total, &totalFree));
        // The boundary is inclusive: a need equal to the measured free space passes, and one byte
        // more gives ErrNoSpace.
        const ResultCode equal = writer.CheckFreeSpace(folder.c_str(), before.QuadPart);
        const ResultCode oneMore = writer.CheckFreeSpace(folder.c_str(), before.QuadPart + 1);
        ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &after, &total, &totalFree));
        // A changed count means something wrote or freed space between the measurements, so both
        // results are discarded and measured again. After 20 unsteady attempts the test is
        // skipped, not failed.
        if (before.QuadPart != after.QuadPart) continue;
        EXPECT_EQ(equal, 0);
        EXPECT_EQ(oneMore, ErrNoSpace);
        return;
    }
    GTEST_SKIP() << "the free space never held still";
}

TEST(FileWriter, CancelBetweenBlocksLeavesAClosedPartialFile) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, false, {{"big.bin", Pattern(2 * MiB + 1, 9)}});
    ASSERT_EQ(archive.error, "");
    ASSERT_TRUE(CreateDirectoryA((dir.file("out")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir.file("out") + "\\src").c_str(), nullptr));
    // cancelAt = 1 cancels at the progress report after the first block. The 2 MiB + 1 file needs
    // three blocks, so one MiB is on disk when the writer stops.
    archive.progress.cancelAt = 1; // the report after the first block
    const CatalogueRecord record = archive.Record("big.bin");
    EXPECT_EQ(WriteWithHeader(archive, "big.bin", record.header, record.streamOffset), ResultAborted);
    EXPECT_EQ(archive.settings.outputFile, INVALID_HANDLE_VALUE);
    // Progress shows exactly the one block written, and the partial file must equal the first MiB
    // of the source byte for byte.
    EXPECT_EQ(archive.writer->record.done, MiB);
    const std::string path = archive.OutputPath("big.bin");
    FILETIME access{}, write{};
    ASSERT_TRUE(GetTimes(path, access, write));
    // The stored write time is applied even to the cancelled, partial file.
    EXPECT_EQ(Ticks(write), Ticks(record.header.lastWriteTime));
    const Bytes partial = ReadWholeFile(path);
    const Bytes whole = Pattern(2 * MiB + 1, 9);
    ASSERT_EQ(partial.size(), MiB);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), whole.begin()));
    // Closed: it can be removed at once.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(FileWriter, StreamCutShortInTheArchiveIsAnError) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, false, {{"a.bin", Pattern(100, 3)}});
    ASSERT_EQ(archive.error, "");
    ASSERT_TRUE(CreateDirectoryA((dir.file("out")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir.file("out") + "\\src").c_str(), nullptr));
    const CatalogueRecord record = archive.Record("a.bin");
    EntryHeader header = record.header;
    // The CRC flag is cleared so the result comes from the short read alone, not from a CRC
    // mismatch.
    header.entryFlags &= ~kEntryCrcValid;
    // The stream runs past the end of the archive file.
    EXPECT_EQ(WriteWithHeader(archive, "a.bin", header, archive.reader.FileSize() - 10), ErrRead);
}

// The declared size bounds what is written, whatever the stream or the CRC flag says: a stream
// that decodes to more stops at the declared size, one that decodes to less is short; both are
// data errors.
TEST(FileWriter, TheDeclaredSizeIsEnforced) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        vntest::TempDir dir;
        ArchiveFixture archive(dir, compress, false, {{"a.bin", Pattern(260, 4)}});
        ASSERT_EQ(archive.error, "");
        ASSERT_TRUE(CreateDirectoryA((dir.file("out")).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((dir.file("out") + "\\src").c_str(), nullptr));
        // Overwrite-all lets each of the repeated writes replace the previous output.
        archive.settings.options |= kOptionOverwriteAll;
        const CatalogueRecord record = archive.Record("a.bin");
        const std::string path = archive.OutputPath("a.bin");
        // The declared sizes are 1, 259 and 261 around the real 260: far below, one below and one
        // above. Each must give ErrData, with or without the CRC flag.
        for (const std::uint64_t declared : {std::uint64_t{1}, std::uint64_t{259}, std::uint64_t{261}}) {
            SCOPED_TRACE(declared);
            for (const bool crcFlag : {false, true}) {
                EntryHeader header = record.header;
                header.fileSize = declared;
                if (!crcFlag) header.entryFlags &= ~kEntryCrcValid;
                EXPECT_EQ(WriteWithHeader(archive, "a.bin", header, record.streamOffset), ErrData);
                // Even a failed write must not leave more bytes than the header declared.
                EXPECT_LE(ReadWholeFile(path).size(), declared);
            }
        }
        // The untouched header must still extract correctly over the leftovers of the failed
        // attempts.
        EXPECT_EQ(WriteWithHeader(archive, "a.bin", record.header, record.streamOffset), 0);
        EXPECT_EQ(ReadWholeFile(path), Pattern(260, 4));
    }
}

// Three refusals: a null header, an output handle already in use, and a null chain. None of them
// may create the file.
TEST(FileWriter, NothingIsCreatedWithoutChainOrWhileAnotherOutputIsOpen) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, false, {{"a.bin", Pattern(10, 1)}});
    ASSERT_EQ(archive.error, "");
    const CatalogueRecord record = archive.Record("a.bin");
    const std::string path = dir.file("a.bin");
    EXPECT_EQ(archive.writer->WriteEntry(path.c_str(), record.streamOffset, nullptr), ErrEntryFailed);
    // Putting the archive's handle in outputFile makes an output look open. The writer must refuse
    // and leave that handle as it found it.
    archive.settings.outputFile = archive.settings.archiveFile; // someone else's handle
    EXPECT_EQ(archive.writer->WriteEntry(path.c_str(), record.streamOffset, &record.header), ErrEntryFailed);
    EXPECT_EQ(archive.settings.outputFile, archive.settings.archiveFile); // not closed
    // The handle is reset first so that only the missing chain causes the third refusal.
    archive.settings.outputFile = INVALID_HANDLE_VALUE;
    archive.writer->chain = nullptr;
    EXPECT_EQ(archive.writer->WriteEntry(path.c_str(), record.streamOffset, &record.header), ErrEntryFailed);
    EXPECT_FALSE(Exists(path));
}

TEST(FileWriter, VerifyComparesTheDigestOfTheSettingsPassword) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, true, {{"a.bin", Pattern(10, 1)}});
    ASSERT_EQ(archive.error, "");
    const PayloadTrailer trailer = archive.reader.Trailer();
    // The verifier stored in the trailer matches the password the fixture encrypted with.
    EXPECT_TRUE(archive.writer->Verify(trailer.passwordVerifier, trailer.formatVersion));
    archive.settings.SetPassword(WIDE_TEXT("heslo 123")); // case matters
    EXPECT_FALSE(archive.writer->Verify(trailer.passwordVerifier, trailer.formatVersion));

    // Up to version 0x0100 the digest covers N bytes of the UTF-16LE text, later all 2N:
    // MD5("a\0b") and MD5("a\0b\0c\0") (computed independently).
    const std::uint8_t half[16] = {0x70, 0x35, 0x0f, 0x60, 0x27, 0xbc, 0xe3, 0x71,
                                   0x3f, 0x6b, 0x76, 0x47, 0x30, 0x84, 0x30, 0x9b};
    const std::uint8_t whole[16] = {0xce, 0x14, 0x73, 0xcf, 0x80, 0xc6, 0xb3, 0xfd,
                                    0xa8, 0xe3, 0xdf, 0xc0, 0x06, 0xad, 0xc3, 0x15};
    archive.settings.SetPassword(WIDE_TEXT("abc"));
    // The version decides how much of the text is hashed: 0x0100 and below take the half digest,
    // 0x0101 and above take the whole one.
    EXPECT_TRUE(archive.writer->Verify(half, 0x0100));
    EXPECT_TRUE(archive.writer->Verify(half, 0x00FF));
    EXPECT_FALSE(archive.writer->Verify(half, 0x0101));
    EXPECT_TRUE(archive.writer->Verify(whole, 0x0101));
    EXPECT_FALSE(archive.writer->Verify(whole, 0x0100));

    // Without settings there is no password, so Verify returns false even for a matching digest.
    FileWriter withoutSettings(nullptr, nullptr);
    EXPECT_FALSE(withoutSettings.Verify(whole, 0x0101));
}

TEST(FileSinks, CrcCoversEveryByteOfferedEvenWhenWritingFails) {
    vntest::TempDir dir;
    const std::string path = dir.file("sink.bin");
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        // The sink sits in its own scope so it is gone before the test closes the handle itself
        // and reads the file back.
        CrcFileSink sink(file);
        EXPECT_EQ(sink.Open(), 0);
        EXPECT_EQ(sink.Write(digits, 4), 0);
        // A zero-length write succeeds and sets lastWritten to 0, so lastWritten reflects only the
        // latest call.
        EXPECT_EQ(sink.Write(digits, 0), 0);
        EXPECT_EQ(sink.lastWritten, 0u);
        EXPECT_EQ(sink.Write(digits + 4, 5), 0);
        EXPECT_EQ(sink.lastWritten, 5u);
        EXPECT_EQ(sink.crc, 0xCBF43926u); // the published CRC-32 check value
        // Nine digits offered in writes of 4, 0 and 5 bytes all reach the file.
        EXPECT_EQ(sink.GetTotalCount(), 9u);
    }
    CloseHandle(file);
    EXPECT_EQ(ReadWholeFile(path), Bytes(digits, digits + 9));

    file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A handle opened for reading only makes every write fail. The CRC still covers all nine
    // offered bytes, but the total count stays 0 because it counts only bytes written.
    CrcFileSink readOnlyHandle(file);
    readOnlyHandle.Open();
    EXPECT_EQ(readOnlyHandle.Write(digits, 9), ErrWrite);
    EXPECT_EQ(readOnlyHandle.crc, 0xCBF43926u);
    EXPECT_EQ(readOnlyHandle.GetTotalCount(), 0u);
    CloseHandle(file);
}

} // namespace
} // namespace writertest
