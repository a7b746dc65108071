// Catalogues of archives written by the archiver, read the way the job reads them and compared
// with the test decoder's records.
#ifdef VN_HAVE_ARCHIVER

#include "reader_fixtures.h"

#include "settings/archive_settings.h"
#include "archive/payload_location.h"
#include "archiver/archive_writer.h"
#include "crypto/cipher_table.h"
#include "pipeline/cancel_signal.h"
#include "archive/catalogue_reader.h"
#include "archive/settings_holder.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/archive_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace readertest {
namespace {

// The parameter is the archive flag word; it is instantiated with 0 through 3 and must come back
// unchanged in the located trailer.
class ArchiverCatalogue : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ArchiverCatalogue, ReadsTheEntriesInOrderWithTheirFields) {
    const std::uint32_t flags = GetParam();
    vntest::TempDir dir;
    // The folder name is turned into an ANSI string so it can be made with CreateDirectoryA and
    // joined into the narrow paths below.
    const std::string folder = Ansi(WIDE_TEXT("Slo\u017eka"));
    ASSERT_TRUE(CreateDirectoryA(dir.file("data").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir.file("data\\" + folder).c_str(), nullptr));
    WriteFileBytes(dir.file("data\\a.txt"), stagetest::MixedData(1000, 1));
    WriteFileBytes(dir.file("data\\" + folder + "\\b.bin"), stagetest::MixedData(70000, 2));
    WriteFileBytes(dir.file("data\\empty"), Bytes{});

    ArchiveRequest request;
    request.archivePath = NativePath(dir.file("a.vna"));
    request.inputs = {NativePath(dir.file("data"))};
    request.password = WideString(kPassword);
    request.compress = (flags & kArchiveCompressed) != 0;
    request.encrypt = (flags & kArchiveEncrypted) != 0;
    CancelSignal noCancel(nullptr);
    const Status written = WriteArchive(request, noCancel, nullptr, nullptr);
    ASSERT_TRUE(written.ok()) << written.message();
    vntest::ArchiveReader decoder;
    ASSERT_EQ(decoder.Open(NativePath(dir.file("a.vna")), kPassword), "");
    const std::vector<CatalogueRecord>& expected = decoder.Records();
    // Five records: the two folders and the three files, with the top folder stored first under
    // the name "data".
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(vntest::StoredName(expected[0]), "data");

    EnsureCipherTable();
    ArchiveSettings settings(true, false);
    SettingsHolder holder(nullptr, &settings);
    ASSERT_EQ(OpenArchiveHost(settings, dir.file("a.vna").c_str()), 0);
    // LocatePayload fills settings.trailerCopy, which the later steps read for the flags, the
    // cipher and the total size.
    ASSERT_EQ(holder.LocatePayload(&settings.trailerCopy, INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(settings.trailerCopy.archiveFlags, flags);
    settings.SetPassword(kPassword);
    // The cipher id comes from the trailer, and both it and the password must be set before the
    // chain is configured.
    settings.cipherId = static_cast<std::int32_t>(settings.trailerCopy.cipherId);
    EntryStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    CatalogueReader reader(nullptr);
    // The catalogue is read twice into the same settings, once through the configured chain and
    // once with a null chain so the reader builds its own; both passes must yield the same
    // records.
    for (StageChain* given : {static_cast<StageChain*>(&chain), static_cast<StageChain*>(nullptr)}) {
        SCOPED_TRACE(given == nullptr ? "own chain" : "job's chain");
        ASSERT_EQ(reader.ReadCatalogue(&settings, given), 0);
        const auto records = Records(*settings.sources);
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_TRUE(SameRecord(records[i], expected[i])) << vntest::StoredName(expected[i]);
        std::size_t folders = 0;
        std::uint64_t fileBytes = 0;
        for (ArchiveEntry* entry : *settings.sources) {
            folders += entry->IsFolder() ? 1 : 0;
            fileBytes += entry->record.header.fileSize;
        }
        EXPECT_EQ(folders, 2u);
        // The three files hold 1000 + 70000 + 0 = 71000 bytes, so the folder entries must count
        // zero; the trailer's total must agree.
        EXPECT_EQ(fileBytes, 71000u);
        EXPECT_EQ(fileBytes, std::uint64_t{settings.trailerCopy.totalFileSize});
    }
    // The archive handle opened by OpenArchiveHost is closed here by hand.
    CloseHandle(settings.archiveFile);
}

INSTANTIATE_TEST_SUITE_P(Flags, ArchiverCatalogue, ::testing::Values(0u, 1u, 2u, 3u));

} // namespace
} // namespace readertest

#endif
