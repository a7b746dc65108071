// The archive file's output: small writes gathered, large ones passed through, and the bytes
// land in the order written; each encrypted stream opens with its own chaining vector.
#include "support/archiver_test_util.h"

#include "archiver/archive_output.h"
#include "archiver/archive_writer.h"
#include "pipeline/cancel_signal.h"
#include "support/archive_reader.h"

#include <gtest/gtest.h>

#include <set>

namespace archivertest {
namespace {

TEST(ArchiveOutput, GatheredAndLargeWritesLandInOrder) {
    TestFolder folder;
    const fs::path target = folder / "out.bin";
    ArchiveOutput output;
    ASSERT_TRUE(Succeeded(output.Create(Arg(target))));
    std::vector<std::uint8_t> expected;
    // Small pieces that fill the gathering buffer exactly and past it, a piece of its size and
    // larger ones between small ones.
    const std::size_t sizes[] = {1, 7, 262143, 1, 262144, 3, 1000000, 0, 100, 262144 * 3 + 5, 2, 500};
    std::uint32_t seed = 1;
    for (const std::size_t size : sizes) {
        const auto piece = Pattern(size, seed++);
        ASSERT_TRUE(Succeeded(output.Write(piece.data(), static_cast<std::uint32_t>(piece.size()))));
        expected.insert(expected.end(), piece.begin(), piece.end());
        EXPECT_EQ(output.Position(), expected.size());
    }
    ASSERT_TRUE(Succeeded(output.Commit(false)));
    EXPECT_TRUE(ReadBytes(target) == expected);
}

TEST(ArchiveOutput, EveryEncryptedStreamHasItsOwnChainingVector) {
    TestFolder folder;
    fs::create_directories(folder / "in");
    // More streams than one draw of random bytes serves.
    for (int i = 0; i < 150; ++i) WriteBytes(folder / "in" / std::to_string(i), {1, 2, 3});
    ArchiveRequest request;
    request.archivePath = Arg(folder / "a.vna");
    request.inputs = {Arg(folder / "in")};
    request.password = Wide(u"pw");
    request.encrypt = true;
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "a.vna", Wide(u"pw").c_str()), "");
    std::set<std::uint64_t> vectors;
    std::size_t files = 0;
    for (const auto& record : reader.Records()) {
        if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        ++files;
        std::uint64_t vector = 0;
        for (const std::uint8_t byte : reader.RawBytes(record.streamOffset, 8)) vector = vector << 8 | byte;
        vectors.insert(vector);
        std::vector<std::uint8_t> content;
        EXPECT_EQ(reader.ReadEntry(record, content), "");
        EXPECT_TRUE(content == std::vector<std::uint8_t>({1, 2, 3}));
    }
    EXPECT_EQ(files, 150u);
    EXPECT_EQ(vectors.size(), files);
}

} // namespace
} // namespace archivertest
