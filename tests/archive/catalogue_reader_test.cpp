// Reading the catalogue: the stored stream through the chain into entries, its CRC, cancellation,
// and the sink that cuts the decoded bytes into records however the blocks split them.
#include "reader_fixtures.h"

#include "settings/archive_settings.h"
#include "settings/service_registry.h"
#include "settings/text_services.h"
#include "archive/payload_location.h"
#include "codec/crc_check.h"
#include "crypto/cipher_table.h"
#include "archive/catalogue_reader.h"
#include "archive/catalogue_sink.h"
#include "archive/settings_holder.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace readertest {
namespace {

// One job's view of an archive: settings with the trailer located, the reader and the chain
// configured as the job configures it.
class CatalogueRun {
public:
    // The reader and the chain get the same cancel event, so setting it stops whichever of them is
    // running; the cipher table is set up before any chain is configured.
    explicit CatalogueRun(HANDLE cancelEvent = nullptr) : reader(cancelEvent), chain(cancelEvent) {
        EnsureCipherTable();
    }
    // The archive handle is closed only when Open got as far as opening it.
    ~CatalogueRun() {
        if (settings.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(settings.archiveFile);
    }

    // Opens and locates the archive and configures the chain; the read is left to the test.
    void Open(const std::string& path, const WCHAR* password = kPassword) {
        ASSERT_EQ(OpenArchiveHost(settings, path.c_str()), 0);
        ASSERT_EQ(holder.LocatePayload(&settings.trailerCopy, INVALID_HANDLE_VALUE), 0);
        settings.SetPassword(password);
        // The cipher id and the password above must be in the settings before Configure, which
        // builds the stages from them.
        settings.cipherId = static_cast<std::int32_t>(settings.trailerCopy.cipherId);
        ASSERT_EQ(chain.Configure(&settings), 0);
    }
    int Read() { return reader.ReadCatalogue(&settings, &chain); }
    std::vector<CatalogueRecord> Entries() { return Records(*settings.sources); }

    // Members are built in declaration order, so settings exists before holder stores its address.
    ArchiveSettings settings{true, false};
    SettingsHolder holder{nullptr, &settings};
    CatalogueReader reader;
    EntryStageChain chain;
};

// From the 1 MiB figure below, 1659 records plus 88 bytes make 1048576 bytes, so a record is 632
// bytes; splits of kRecordSize - 1, kRecordSize and kRecordSize + 1 land just before, on and just
// after a boundary.
constexpr std::uint32_t kRecordSize = sizeof(CatalogueRecord);

// Catalogues built by CatalogueBytes hold MakeRecord(0) up to MakeRecord(count - 1), followed by
// any extra bytes; extra bytes short of a record must give no entry.
void ExpectRecords(const std::vector<CatalogueRecord>& actual, std::uint32_t count) {
    ASSERT_EQ(actual.size(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!SameRecord(actual[i], MakeRecord(i))) ADD_FAILURE() << "record " << i << " differs";
}

TEST(ReadCatalogue, DecodesWholeRecordsUnderEveryArchiveFlag) {
    // 1659 records and 88 bytes fill the first 1 MiB block: record 1659 spans two writes.
    const struct {
        std::uint32_t flags;
        std::uint32_t records;
        std::uint32_t extra;
    } kCases[] = {
        {0, 3, 0},    {1, 3, 100},  {2, 2, kRecordSize - 1},    {3, 0, 500}, {3, 1, 0}, {0, 2000, 0},
        {1, 2000, 7}, {2, 2000, 0}, {3, 2000, kRecordSize - 1},
    };
    vntest::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << ", " << c.records << " records + " << c.extra);
        WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(c.records, c.extra), c.flags);
        CatalogueRun run;
        run.Open(dir.file("a.vna"));
        ASSERT_EQ(run.Read(), 0);
        ExpectRecords(run.Entries(), c.records);
    }
}

// A trailer CRC of zero means none is checked; the true CRC passes and one with a flipped bit
// gives ErrCrc, while the decoded entries are left in place in every case.
TEST(ReadCatalogue, ComparesTheCrcOnlyWhenTheTrailerHasOne) {
    const std::uint32_t kFlags[] = {0, 3};
    vntest::TempDir dir;
    for (const std::uint32_t flags : kFlags) {
        SCOPED_TRACE(flags);
        const PayloadTrailer written = WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(5, 10), flags);
        const struct {
            std::uint32_t crc;
            ResultCode expected;
        } kCrcs[] = {{written.catalogueCrc, 0}, {0, 0}, {written.catalogueCrc ^ 1, ErrCrc}};
        for (const auto& c : kCrcs) {
            CatalogueRun run;
            run.Open(dir.file("a.vna"));
            run.settings.trailerCopy.catalogueCrc = c.crc;
            EXPECT_EQ(run.Read(), c.expected);
            ExpectRecords(run.Entries(), 5); // kept after a mismatch too
        }
    }
}

// With no stored bytes at all, a zero CRC is skipped, but any non-zero CRC cannot match, so it
// fails while the entry list stays empty.
TEST(ReadCatalogue, AnEmptyPlainCatalogueGivesNoEntriesAndFailsANonZeroCrc) {
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), Bytes{}, 0);
    for (const auto& [crc, expected] : {std::pair{0u, 0}, std::pair{0x12345678u, ErrCrc}}) {
        CatalogueRun run;
        run.Open(dir.file("a.vna"));
        ASSERT_EQ(std::uint64_t{run.settings.trailerCopy.catalogueStoredSize}, 0u);
        run.settings.trailerCopy.catalogueCrc = crc;
        EXPECT_EQ(run.Read(), expected);
        EXPECT_TRUE(run.settings.sources->Empty());
    }
}

TEST(ReadCatalogue, AStoredSizeBeyondTheFileReadsWhatIsThere) {
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(4), 0);
    CatalogueRun run;
    run.Open(dir.file("a.vna"));
    // A stored size of 2^60 is far past the end of the file; the read stops at the end of the file
    // instead of failing, and the trailer bytes it picks up form no further record.
    run.settings.trailerCopy.catalogueStoredSize = 1ull << 60;
    run.settings.trailerCopy.catalogueCrc = 0; // the trailer behind the stream is read as well
    EXPECT_EQ(run.Read(), 0);
    ExpectRecords(run.Entries(), 4);
}

// A stale entry and non-zero counters are planted to show that a read drops earlier entries and
// zeroes counter and work[2]; the second read gives three entries again, not six.
TEST(ReadCatalogue, ReplacesEarlierEntriesAndResetsTheCounters) {
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(3), 1);
    CatalogueRun run;
    run.Open(dir.file("a.vna"));
    run.settings.sources->Append(new ArchiveEntry(WIDE_TEXT("old")));
    run.settings.counter = 7;
    run.settings.work[2] = 9;
    ASSERT_EQ(run.Read(), 0);
    ExpectRecords(run.Entries(), 3);
    EXPECT_EQ(run.settings.counter, 0);
    EXPECT_EQ(run.settings.work[2], 0);
    ASSERT_EQ(run.Read(), 0);
    ExpectRecords(run.Entries(), 3);
}

// A null chain makes the reader configure one from the settings, but null settings cannot be read
// at all and give ErrFailed.
TEST(ReadCatalogue, WithoutAChainUsesOneConfiguredFromTheSettings) {
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(10, 3), 3);
    CatalogueRun run;
    run.Open(dir.file("a.vna"));
    EXPECT_EQ(run.reader.ReadCatalogue(&run.settings, nullptr), 0);
    ExpectRecords(run.Entries(), 10);
    EXPECT_EQ(run.reader.ReadCatalogue(nullptr, &run.chain), ErrFailed);
}

TEST(ReadCatalogue, AWrongPasswordEndsInTheStagesError) {
    // The chaining vector is fixed, so what the wrong key produces is too.
    const struct {
        std::uint32_t flags;
        ResultCode expected;
    } kCases[] = {{2, ErrPadding}, {3, ErrPadding}};
    vntest::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.flags);
        WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(20), c.flags);
        CatalogueRun run;
        run.Open(dir.file("a.vna"), WIDE_TEXT("heslo \u017elu\u0165ou\u010dk\u00e9"));
        EXPECT_EQ(run.Read(), c.expected);
    }
}

TEST(ReadCatalogue, ACancelRequestedBeforehandEndsBeforeTheFirstRead) {
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(3), 0);
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        CatalogueRun run(event);
        run.Open(dir.file("a.vna"));
        // Before the event is set PollCancel reports 0; once it is set, the read returns
        // ResultAborted and the planted entry is gone too, so the list is cleared before the first
        // read.
        EXPECT_EQ(run.reader.PollCancel(nullptr, nullptr), 0);
        run.settings.sources->Append(new ArchiveEntry(WIDE_TEXT("old")));
        SetEvent(event);
        EXPECT_EQ(run.Read(), ResultAborted);
        EXPECT_TRUE(run.settings.sources->Empty());
        EXPECT_EQ(run.reader.PollCancel(nullptr, nullptr), ResultAborted);
    }
    // The event is closed only after the run, which holds it in its reader and chain, has been
    // destroyed at the end of the block.
    CloseHandle(event);
}

TEST(ReadCatalogue, TerminatesAStoredPathThatFillsItsField) {
    CatalogueRecord record = MakeRecord(1);
    // Every unit of the stored path is filled, so the record carries no terminator of its own.
    for (WCHAR& unit : record.header.relativePath) unit = WIDE_TEXT('x');
    Bytes catalogue;
    Append(catalogue, &record, sizeof record);
    vntest::TempDir dir;
    WriteArchiveFile(dir.file("a.vna"), catalogue, 1);
    CatalogueRun run;
    run.Open(dir.file("a.vna"));
    ASSERT_EQ(run.Read(), 0); // the CRC covers the bytes as stored
    const auto entries = run.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The reader overwrites only the last unit with a terminator; the one before it keeps its 'x',
    // and the file size is kept as stored.
    EXPECT_EQ(entries[0].header.relativePath[kRelativePathUnits - 2], WIDE_TEXT('x'));
    EXPECT_EQ(entries[0].header.relativePath[kRelativePathUnits - 1], 0);
    EXPECT_EQ(std::uint64_t{entries[0].header.fileSize}, std::uint64_t{record.header.fileSize});
}

// A catalogue with more entries than the cap is refused before any entry is made, whether or not
// it is compressed; one at the cap is read.
TEST(ReadCatalogue, MoreEntriesThanTheCapAreRefusedBeforeAnyIsMade) {
    vntest::TempDir dir;
    for (const std::uint32_t flags : {0u, 1u, 3u}) {
        for (const std::uint32_t count : {1000u, 1001u}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", " << count << " records");
            WriteArchiveFile(dir.file("a.vna"), CatalogueBytes(count), flags);
            CatalogueRun run;
            // The cap is set on the reader before the read; 1001 records is refused with no entry
            // made, while exactly 1000 is read.
            run.reader.maxEntries = 1000;
            run.Open(dir.file("a.vna"));
            EXPECT_EQ(run.Read(), count > 1000 ? ErrCatalogueTooLarge : 0);
            EXPECT_EQ(run.settings.sources->Count(), count > 1000 ? 0u : count);
        }
    }
}

// Records repeated until the catalogue decodes to hundreds of times its stored size are refused
// before a single entry fills memory; a real catalogue of as many entries is read.
TEST(ReadCatalogue, ACatalogueOutOfProportionToItsStoredSizeIsRefused) {
    vntest::TempDir dir;
    constexpr std::uint32_t kCount = 120000; // beyond the size below which no ratio is judged
    const CatalogueRecord same = MakeRecord(7);
    Bytes bomb;
    bomb.reserve(std::size_t{kCount} * sizeof same);
    // All 120000 records are the same, so under flag words 1 and 3 they are stored in far fewer
    // bytes than they decode to, while their count stays below no cap of its own.
    for (std::uint32_t i = 0; i < kCount; ++i) Append(bomb, &same, sizeof same);
    for (const std::uint32_t flags : {1u, 3u}) {
        SCOPED_TRACE(flags);
        WriteArchiveFile(dir.file("bomb.vna"), bomb, flags);
        CatalogueRun run;
        run.Open(dir.file("bomb.vna"));
        EXPECT_EQ(run.Read(), ErrCatalogueTooLarge);
        EXPECT_EQ(run.settings.sources->Count(), 0u);
    }

    // A catalogue of distinct records with the same count is read in full, so the refusal above
    // comes from the ratio of decoded to stored size, not from the count.
    WriteArchiveFile(dir.file("real.vna"), CatalogueBytes(kCount), 3);
    CatalogueRun run;
    run.Open(dir.file("real.vna"));
    EXPECT_EQ(run.Read(), 0);
    EXPECT_EQ(run.settings.sources->Count(), kCount);
}

TEST(CatalogueReaderPrepare, SetsThePreparationTexts) {
    CatalogueReader reader(nullptr);
    // label3 is filled with 'x' first to show that Prepare clears it rather than leaving it as
    // found.
    std::memset(reader.record.label3, 'x', 10);
    ASSERT_EQ(reader.Prepare(nullptr, nullptr), 0);
    char expected[1024] = {};
    const struct {
        unsigned id;
        const char* actual;
    } kTexts[] = {{37, reader.record.heading}, {22, reader.record.label1}, {23, reader.record.label2}};
    for (const auto& t : kTexts) {
        // Without a text table, Prepare must give the same strings as LoadStringA for ids 37, 22
        // and 23, none of them empty.
        LoadStringA(nullptr, t.id, expected, sizeof expected);
        EXPECT_STRNE(expected, "");
        EXPECT_STREQ(t.actual, expected);
    }
    EXPECT_STREQ(reader.record.label3, "");
    EXPECT_STREQ(reader.record.label1, Ansi(WIDE_TEXT("Soubor\u016f")).c_str());

    // Once start-up has filled the text table, the texts come through it.
    g_serviceRegistry.textTable.loadText = [](unsigned id, char* buffer, int size) {
        // The callback writes "text <id>" and returns 0 on success; it is reset to null right
        // after, as g_serviceRegistry is global and would change later tests.
        return snprintf(buffer, static_cast<std::size_t>(size), "text %u", id) > 0 ? 0 : -1;
    };
    reader.Prepare(nullptr, nullptr);
    g_serviceRegistry.textTable.loadText = nullptr;
    EXPECT_STREQ(reader.record.heading, "text 37");
    EXPECT_STREQ(reader.record.label2, "text 23");
}

TEST(CatalogueSink, CutsRecordsOutOfAnySplitOfTheBlocks) {
    const Bytes catalogue = CatalogueBytes(5, 10);
    // Each split is a list of write sizes used in turn and then repeated, so {7, 2 * kRecordSize,
    // 5} gives 7, 1264, 5, 7 and so on until the catalogue runs out.
    const std::vector<std::uint32_t> kSplits[] = {
        {1},    {kRecordSize - 1},      {kRecordSize},          {kRecordSize + 1},
        {1000}, {5 * kRecordSize + 10}, {7, 2 * kRecordSize, 5}};
    for (const auto& split : kSplits) {
        SCOPED_TRACE(testing::PrintToString(split));
        NodeList<ArchiveEntry> entries;
        {
            CatalogueSink sink(&entries);
            ASSERT_TRUE(sink.Usable());
            ASSERT_EQ(sink.Open(), 0);
            std::size_t done = 0;
            for (std::size_t i = 0; done < catalogue.size(); ++i) {
                const auto n = static_cast<std::uint32_t>(
                    std::min<std::size_t>(split[i % split.size()], catalogue.size() - done));
                ASSERT_EQ(sink.Write(catalogue.data() + done, n), 0);
                done += n;
            }
            // However the bytes are split, the sink's CRC covers every byte written, and the 10
            // bytes after the fifth record remain in pending, making no entry.
            EXPECT_EQ(sink.crc, Crc32Update(kCrc32Initial, catalogue.data(),
                                            static_cast<std::uint32_t>(catalogue.size())));
            EXPECT_EQ(sink.pending, 10u);
        }
        ExpectRecords(Records(entries), 5);
        // The list owns its entries, so they are freed through DestroyOwningList once checked.
        entries.DestroyOwningList();
    }
}

TEST(CatalogueSink, RefusesMoreEntriesThanItsLimit) {
    const Bytes catalogue = CatalogueBytes(5);
    NodeList<ArchiveEntry> entries;
    {
        // With a limit of 3, one write holding five records fails on the fourth, and the three
        // entries already made stay in the list.
        CatalogueSink sink(&entries, 3);
        sink.Open();
        EXPECT_EQ(sink.Write(catalogue.data(), static_cast<std::uint32_t>(catalogue.size())),
                  ErrCatalogueTooLarge);
    }
    ExpectRecords(Records(entries), 3);
    entries.DestroyOwningList();
}

TEST(CatalogueSink, OpenRestartsTheCrc) {
    NodeList<ArchiveEntry> entries;
    CatalogueSink sink(&entries);
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    sink.Open();
    ASSERT_EQ(sink.Write(digits, sizeof digits), 0);
    // After the nine digits the crc field holds the finished CRC-32, while a later Open sets it
    // back to 0; nine bytes are less than a record, so no entry is made.
    EXPECT_EQ(sink.crc, 0xCBF43926u); // the published CRC-32 check value
    sink.Open();
    EXPECT_EQ(sink.crc, 0u);
    EXPECT_TRUE(entries.Empty());
}

} // namespace
} // namespace readertest
