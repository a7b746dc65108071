// Existing output files: kept, replaced or asked about by the overwrite mode and the answers.
#include "writer_test_util.h"

#include "archive/create_missing_first.h"

#include <gtest/gtest.h>

#include <tuple>

namespace writertest {
namespace {

// The marker in an answer list that makes the test remove the prompt callback.
constexpr int kNoCallback = -1;

// replaceA and replaceB say whether each pre-existing file ends up holding the archive's content.
// questions is the number of prompts expected across both files.
struct ModeCase {
    const char* name;
    std::uint64_t options;
    std::vector<int> answers; // {kNoCallback}: no prompt callback installed
    bool replaceA;
    bool replaceB;
    std::size_t questions;
    std::uint64_t optionsAfter; // overwrite bits
};

// Both overwrite bits at once; the BothBitsSkip case shows that skipping wins.
const std::uint64_t kBoth = kOptionOverwriteAll | kOptionSkipExisting;

const ModeCase kModeCases[] = {
    {"AskYesThenNo", 0, {AnswerYes, AnswerNo}, true, false, 2, 0},
    {"AskNoThenYes", 0, {AnswerNo, AnswerYes}, false, true, 2, 0},
    {"AskYesToAll", 0, {AnswerYesAll}, true, true, 1, kOptionOverwriteAll},
    {"AskNoToAll", 0, {AnswerNoAll}, false, false, 1, kOptionSkipExisting},
    {"AskClosedDialog", 0, {0, 0}, false, false, 2, 0},
    {"AskWithoutCallback", 0, {kNoCallback}, false, false, 0, 0},
    {"OverwriteAll", kOptionOverwriteAll, {}, true, true, 0, kOptionOverwriteAll},
    {"SkipExisting", kOptionSkipExisting, {}, false, false, 0, kOptionSkipExisting},
    {"BothBitsSkip", kBoth, {}, false, false, 0, kBoth},
};

// Each mode, also with the tool's create-first way, which must come to the same decisions.
class OverwriteModes : public testing::TestWithParam<std::tuple<ModeCase, bool>> {};

TEST_P(OverwriteModes, ExistingFilesAreKeptOrReplaced) {
    const ModeCase& mode = std::get<0>(GetParam());
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, false, {{"a.txt", Pattern(50, 1)}, {"b.txt", Pattern(70, 2)}});
    ASSERT_EQ(archive.error, "");
    CreateMissingFirst creator;
    if (std::get<1>(GetParam())) archive.writer->missingFileCreator = &creator;
    // Extracting the folder record creates the output folder, so the old files can be placed
    // before the real extraction.
    ASSERT_EQ(archive.Extract(archive.Record("")), 0); // the folder entry "src"
    ASSERT_TRUE(WriteWholeFile(archive.OutputPath("a.txt"), "old A"));
    ASSERT_TRUE(WriteWholeFile(archive.OutputPath("b.txt"), "old B"));
    archive.settings.options |= mode.options;
    archive.prompts.answers = mode.answers;
    // Without a callback no question can be asked, and the expected outcome is that both old files
    // are kept.
    if (mode.answers == std::vector<int>{kNoCallback}) archive.writer->promptFn = nullptr;
    NameOnlyTexts texts;

    ASSERT_EQ(archive.Extract(archive.Record("a.txt")), 0);
    ASSERT_EQ(archive.Extract(archive.Record("b.txt")), 0);

    const Bytes oldA{'o', 'l', 'd', ' ', 'A'};
    const Bytes oldB{'o', 'l', 'd', ' ', 'B'};
    EXPECT_EQ(ReadWholeFile(archive.OutputPath("a.txt")), mode.replaceA ? Pattern(50, 1) : oldA);
    EXPECT_EQ(ReadWholeFile(archive.OutputPath("b.txt")), mode.replaceB ? Pattern(70, 2) : oldB);
    EXPECT_EQ(archive.prompts.texts.size(), mode.questions);
    // The answers to the first question may change the stored overwrite bits, and the changed bits
    // then decide b.txt without a second question.
    EXPECT_EQ(archive.settings.options & kBoth, mode.optionsAfter);
    // Kept files advance the progress by their whole stored size as well.
    EXPECT_EQ(archive.writer->record.done,
              archive.Record("a.txt").header.storedSize + archive.Record("b.txt").header.storedSize);
    if (!archive.prompts.texts.empty()) {
        // The existing file with its full path, the stored one relative to the destination.
        EXPECT_EQ(archive.prompts.textIds[0], 38);
        // The first prompt concerns a.txt, the first file extracted.
        EXPECT_EQ(archive.prompts.texts[0],
                  (std::vector<std::string>{archive.OutputPath("a.txt"), "src\\a.txt"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OverwriteModes,
                         testing::Combine(testing::ValuesIn(kModeCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "CreatingFirst" : "");
                         });

// Skip-existing returns 0 at once: the file is not created, progress is reported once with the
// whole stored size, and the old write time and content stay.
TEST(Overwrite, KeptFileIsNeitherOpenedNorRead) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, true, true, {{"a.txt", Pattern(50, 1)}});
    ASSERT_EQ(archive.error, "");
    ASSERT_EQ(archive.Extract(archive.Record("")), 0);
    const std::string path = archive.OutputPath("a.txt");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    FILETIME access{}, writtenBefore{}, writtenAfter{};
    ASSERT_TRUE(GetTimes(path, access, writtenBefore));
    archive.settings.options |= kOptionSkipExisting;
    const EntryHeader header = archive.Record("a.txt").header;
    // A stream position far beyond the archive would fail any read.
    EXPECT_EQ(archive.writer->WriteEntry(path.c_str(), 1ull << 40, &header), 0);
    EXPECT_FALSE(archive.writer->lastOutputCreated);
    EXPECT_EQ(archive.writer->record.done, std::uint64_t{header.storedSize});
    EXPECT_EQ(archive.progress.calls, 1);
    ASSERT_TRUE(GetTimes(path, access, writtenAfter));
    EXPECT_EQ(Ticks(writtenAfter), Ticks(writtenBefore));
    const Bytes old{'o', 'l', 'd'};
    EXPECT_EQ(ReadWholeFile(path), old);
}

TEST(Overwrite, ReadOnlyExistingFileIsReplacedAndGetsTheStoredAttributes) {
    vntest::TempDir dir;
    ArchiveFixture archive(dir, false, false, {{"a.txt", Pattern(50, 1)}});
    ASSERT_EQ(archive.error, "");
    ASSERT_EQ(archive.Extract(archive.Record("")), 0);
    const std::string path = archive.OutputPath("a.txt");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // The read-only bit on the old file must not block the replacement under overwrite-all.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    archive.settings.options |= kOptionOverwriteAll;
    EXPECT_EQ(archive.Extract(archive.Record("a.txt")), 0);
    EXPECT_EQ(ReadWholeFile(path), Pattern(50, 1));
    // The output takes the stored attributes, and those do not include read-only, so the bit is
    // gone.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// With a folder where the file should go, both ways must fail with ErrCreate, keep the folder,
// report no created output and leave no open handle.
TEST(Overwrite, FolderWithTheFilesNameFailsAtCreation) {
    for (const bool createFirst : {false, true}) {
        SCOPED_TRACE(createFirst);
        vntest::TempDir dir;
        ArchiveFixture archive(dir, false, false, {{"a.txt", Pattern(50, 1)}});
        ASSERT_EQ(archive.error, "");
        CreateMissingFirst creator;
        if (createFirst) archive.writer->missingFileCreator = &creator;
        ASSERT_EQ(archive.Extract(archive.Record("")), 0);
        const std::string path = archive.OutputPath("a.txt");
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        archive.settings.options |= kOptionOverwriteAll;
        EXPECT_EQ(archive.Extract(archive.Record("a.txt")), ErrCreate);
        EXPECT_FALSE(archive.writer->lastOutputCreated);
        EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(archive.settings.outputFile, INVALID_HANDLE_VALUE);
    }
}

} // namespace
} // namespace writertest
