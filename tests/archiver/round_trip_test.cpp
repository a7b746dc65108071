// Archives written by the writer and read back by the extraction side's decoder: contents,
// CRCs, sizes, attributes, times and names, under every combination of compression and encryption.
#include "support/archiver_test_util.h"

#include "support/archive_reader.h"
#include "archiver/archive_writer.h"
#include "pipeline/cancel_signal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace archivertest {
namespace {

// One instance of the parameterised suite: the writer's compress and encrypt switches, and the
// name gtest appends to the test's name.
struct FlagCase {
    bool compress;
    bool encrypt;
    const char* name;
};

// What the archive must reproduce for one stored name. Folders have empty content.
// reportedCreation is kept apart from times because the creation time is compared with what the
// system reported, not with what was asked for.
struct ExpectedItem {
    bool folder;
    std::vector<std::uint8_t> content;
    bool readOnly;
    Times times;
    std::uint64_t reportedCreation; // what the system says after the times were set
};

// Non-ASCII characters check that the password's UTF-16 form is used. The wrong password tried
// later differs from this one only in the case of its first letter.
const char16_t kPassword[] = u"Heslo se Žluťoučkým koněm";

// A tree with the sizes around the 8-byte cipher block and the 1 MiB block, nested folders,
// Czech names, an empty folder and a read-only file, each with its own times.
class SampleTree {
public:
    // Builds the tree in three passes: folders and files first, then the read-only attribute, then
    // the times. The times come last because adding entries changes a folder's times. Each item's
    // creation time is read back from the system only after every SetTimes call has run.
    explicit SampleTree(const fs::path& root) : root(root) {
        const std::pair<const char*, std::size_t> files[] = {
            {"data/empty.bin", 0},
            {"data/one.bin", 1},
            {"data/seven.bin", 7},
            {"data/eight.bin", 8},
            {"data/Složka/pod hranicí.bin", MiB - 8},
            {"data/Složka/Podsložka/přesně.bin", MiB},
            {"data/Složka/Podsložka/nad.bin", MiB + 1},
            {"data/Příliš žluťoučký kůň úpěl ďábelské ódy.txt", 3 * MiB + 12345},
            {"data/jen ke čtení.txt", 9},
        };
        // Four folders, including the empty one that no file creates. The table order puts "data"
        // before its subfolders.
        const char* folders[] = {"data", "data/Složka", "data/Složka/Podsložka", "data/prázdná složka"};
        for (const char* folder : folders) {
            fs::create_directories(root / U8(folder));
            // Times start empty here and are filled in by the later pass.
            items[Stored(folder)] = ExpectedItem{true, {}, false, {}, 0};
        }
        // Seeds run from 1 to 9 in table order, so no two files share content. The sizes 7, 8, MiB
        // - 8, MiB and MiB + 1 sit on both sides of the cipher block and the 1 MiB block.
        std::uint32_t seed = 1;
        for (const auto& [name, size] : files) {
            auto content = Pattern(size, seed++);
            WriteBytes(root / U8(name), content);
            items[Stored(name)] = ExpectedItem{false, std::move(content), false, {}, 0};
        }
        // Times last, deepest first, since adding entries changes a folder's times.
        std::uint64_t base = 132000000000000000ull; // a day in 2019
        // A child's stored name has its parent's name as a proper prefix, so in the map it sorts
        // after the parent. Walking the map backwards therefore visits children before their
        // folders.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            // Each item gets a base that is 1234567890123 higher than the one before, so no two
            // items share a time. Inside one item, the offsets 20000000 and 10000000 keep its
            // three stamps apart.
            base += 1234567890123ull;
            it->second.times = Times{base, base + 20000000ull, base + 10000000ull};
        }
        const fs::path readOnly = root / U8("data/jen ke čtení.txt");
        // The attribute is set before the SetTimes pass below, so that pass leaves the file's
        // final times in place.
        MakeReadOnly(readOnly);
        items[Stored("data/jen ke čtení.txt")].readOnly = true;
        // Deepest first again, so setting a child's times cannot change a folder whose times are
        // already set.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            SetTimes(PathOf(it->first), it->second.times);
        // Passing the intended times lets the helper report the creation time the platform
        // actually kept, which may differ from the one asked for.
        for (auto& [name, item] : items)
            item.reportedCreation = ReportedCreationTime(PathOf(name), item.times);
    }

    // Turns a stored name, which uses backslashes, back into a path under root. For example,
    // "data\Složka" becomes root/data/Složka.
    fs::path PathOf(std::string stored) const {
        for (char& c : stored)
            if (c == '\\') c = '/';
        return root / U8(stored);
    }

    // The inverse of PathOf. It gives the backslash form in which the catalogue stores names, and
    // the form that vntest::StoredName returns.
    static std::string Stored(std::string name) {
        for (char& c : name)
            if (c == '/') c = '\\';
        return name;
    }

    fs::path root;
    // Keyed by stored name, so the map order puts each folder before its contents.
    std::map<std::string, ExpectedItem> items; // by stored name (UTF-8)
};

// Expected stored size of an uncompressed encrypted stream: an 8-byte chaining vector plus the
// data padded to the next multiple of 8, with 1 to 8 padding bytes always added. For example, 7
// gives 8 + 8 = 16, 8 gives 8 + 16 = 24, and 0 gives 16.
std::uint64_t EncryptedSize(std::uint64_t plain) {
    return 8 + (plain / 8 + 1) * 8;
}

class RoundTrip : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RoundTrip, TreeDecodesWithContentsSizesCrcsAttributesTimesAndNames) {
    const FlagCase flags = GetParam();
    TestFolder folder;
    SampleTree tree(folder.path());
    ArchiveRequest request;
    request.archivePath = Arg(folder / "out.vna");
    request.inputs = {Arg(folder / "data")};
    request.password = Wide(kPassword);
    request.compress = flags.compress;
    request.encrypt = flags.encrypt;
    CancelSignal noCancel(nullptr);
    ArchiveSummary summary;
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, &summary)));
    // The nine files and four folders of SampleTree's tables.
    EXPECT_EQ(summary.files, 9u);
    EXPECT_EQ(summary.folders, 4u);

    vntest::ArchiveReader reader;
    const WideString password = Wide(kPassword);
    ASSERT_EQ(reader.Open(folder / "out.vna", password.c_str()), "");
    // The password that differs only in case must be refused. Open is then called again with the
    // right one, so the checks below read a reader that opened successfully.
    EXPECT_EQ(reader.Open(folder / "out.vna", Wide(u"heslo se žluťoučkým koněm").c_str()), "wrong password");
    ASSERT_EQ(reader.Open(folder / "out.vna", password.c_str()), "");

    const PayloadTrailer& trailer = reader.Trailer();
    // Bit 1 of archiveFlags marks compression and bit 2 marks encryption, matching the request's
    // switches.
    EXPECT_EQ(trailer.archiveFlags, (flags.compress ? 1u : 0u) | (flags.encrypt ? 2u : 0u));
    // Cipher id 5 is expected under every flag combination, including the unencrypted ones.
    EXPECT_EQ(trailer.cipherId, 5u);
    const std::uint8_t noReserved[12] = {};
    EXPECT_EQ(std::memcmp(trailer.reserved, noReserved, sizeof noReserved), 0);
    // The entry count (13), the file count (9), and 0 in ignored80 for an archive without a stub.
    // The self-extracting test expects the stub's size in ignored80.
    EXPECT_EQ(trailer.ignored40, tree.items.size());
    EXPECT_EQ(trailer.ignored44, 9u);
    EXPECT_EQ(trailer.ignored80, 0u);
    EXPECT_NE(trailer.catalogueCrc, 0u);
    // The size in the writer's summary must match the bytes on disk.
    EXPECT_EQ(summary.archiveSize, reader.FileSize());
    const auto magic = reader.RawBytes(0, 16);
    ASSERT_EQ(magic.size(), 16u);
    EXPECT_EQ(std::memcmp(magic.data(), kArchiveMagicWords, 16), 0);

    const auto& records = reader.Records();
    ASSERT_EQ(records.size(), tree.items.size());
    std::set<std::string> seen;
    std::uint64_t totalFile = 0, totalStored = 0;
    for (const auto& record : records) {
        const std::string name = vntest::StoredName(record);
        SCOPED_TRACE(name);
        ASSERT_EQ(tree.items.count(name), 1u);
        const ExpectedItem& expected = tree.items[name];
        // Extraction order: a folder's record comes before anything inside it.
        const std::size_t separator = name.rfind('\\');
        if (separator != std::string::npos) {
            EXPECT_EQ(seen.count(name.substr(0, separator)), 1u);
        }
        seen.insert(name);

        const EntryHeader& header = record.header;
        EXPECT_EQ(std::memcmp(header.signature, kEntrySignature, kSignatureLength), 0);
        EXPECT_EQ((header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, expected.folder);
        EXPECT_EQ((header.attributes & FILE_ATTRIBUTE_READONLY) != 0, expected.readOnly);
        EXPECT_EQ(Ticks(header.lastWriteTime), expected.times.write);
        EXPECT_EQ(Ticks(header.lastAccessTime), expected.times.access);
        // Compared with the creation time the system reported, not the one the tree asked for.
        EXPECT_EQ(Ticks(header.creationTime), expected.reportedCreation);
        if (expected.folder) continue;
        EXPECT_NE(header.entryFlags & kEntryCrcValid, 0u);
        EXPECT_EQ(std::uint64_t{header.fileSize}, expected.content.size());
        // Only predictable without compression. Compressed sizes depend on the data.
        if (!flags.compress) {
            EXPECT_EQ(std::uint64_t{header.storedSize},
                      flags.encrypt ? EncryptedSize(header.fileSize) : header.fileSize);
        }
        // Every stream starts after the 16-byte magic at the front of the archive.
        EXPECT_GE(std::uint64_t{record.streamOffset}, sizeof(ArchiveMagic));
        std::vector<std::uint8_t> content;
        ASSERT_EQ(reader.ReadEntry(record, content), "");
        EXPECT_TRUE(content == expected.content);
        // Summed over files only, to match the trailer's totals below.
        totalFile += header.fileSize;
        totalStored += header.storedSize;
    }
    EXPECT_EQ(std::uint64_t{trailer.totalFileSize}, totalFile);
    EXPECT_EQ(std::uint64_t{trailer.totalStoredSize}, totalStored);
    // The writer must leave no temporary file behind in the folder.
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(AllFlags, RoundTrip,
                         ::testing::Values(FlagCase{false, false, "Plain"},
                                           FlagCase{true, false, "Compressed"},
                                           FlagCase{false, true, "Encrypted"},
                                           FlagCase{true, true, "CompressedAndEncrypted"}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1700 empty files plus the "many" folder give 1701 records. The request sets no password.
TEST(RoundTrip, CatalogueLongerThanOneBlockDecodes) {
    // 1700 records are more than 1 MiB of catalogue, so it crosses a block boundary.
    TestFolder folder;
    fs::create_directories(folder / "many");
    // fs::path::concat appends the number to the same name element, giving f0 through f1699.
    for (int i = 0; i < 1700; ++i) WriteBytes(folder / "many" / fs::path("f").concat(std::to_string(i)), {});
    ArchiveRequest request;
    request.archivePath = Arg(folder / "out.vna");
    request.inputs = {Arg(folder / "many")};
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"").c_str()), "");
    EXPECT_EQ(reader.Records().size(), 1701u);
}

TEST(RoundTrip, TwoArchivesOfTheSameInputDifferYetBothDecode) {
    TestFolder folder;
    fs::create_directories(folder / "in");
    WriteBytes(folder / "in" / "a.bin", Pattern(5000, 7));
    WriteBytes(folder / "in" / "b.bin", Pattern(0, 8));
    CancelSignal noCancel(nullptr);
    // For each run: the 8 bytes at the catalogue's start, then the first 8 bytes of each of the
    // two files' streams, so three vectors per run.
    std::vector<std::vector<std::uint8_t>> vectors[2];
    for (int run = 0; run < 2; ++run) {
        ArchiveRequest request;
        request.archivePath = Arg(folder / ("out" + std::to_string(run) + ".vna"));
        request.inputs = {Arg(folder / "in")};
        request.password = Wide(u"same");
        // encrypt stays at its default here. The test expects an 8-byte vector at the front of
        // every stream under both compression settings.
        request.compress = run == 0; // the vector leads every encrypted stream either way
        ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
        vntest::ArchiveReader reader;
        ASSERT_EQ(reader.Open(request.archivePath, Wide(u"same").c_str()), "");
        vectors[run].push_back(reader.RawBytes(reader.Trailer().catalogueOffset, 8));
        for (const auto& record : reader.Records()) {
            if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            std::vector<std::uint8_t> content;
            // Decoding must succeed, so the 8 bytes read below belong to a valid stream.
            EXPECT_EQ(reader.ReadEntry(record, content), "");
            vectors[run].push_back(reader.RawBytes(record.streamOffset, 8));
        }
    }
    EXPECT_NE(ReadBytes(folder / "out0.vna"), ReadBytes(folder / "out1.vna"));
    ASSERT_EQ(vectors[0].size(), 3u);
    ASSERT_EQ(vectors[1].size(), 3u);
    std::set<std::uint64_t> distinct;
    for (const auto& run : vectors)
        for (const auto& vector : run) {
            ASSERT_EQ(vector.size(), 8u);
            std::uint64_t value = 0;
            std::memcpy(&value, vector.data(), 8);
            distinct.insert(value);
        }
    // Two archives with three streams each give six 64-bit values, and all six must differ.
    EXPECT_EQ(distinct.size(), 6u); // a fresh vector for every stream of every archive
}

TEST(RoundTrip, SelfExtractingOutputShiftsEveryPositionByTheStub) {
    TestFolder folder;
    fs::create_directories(folder / "in" / "sub");
    WriteBytes(folder / "in" / "sub" / "a.bin", Pattern(70000, 3));
    // 1001 bytes shifts every position to an odd offset.
    const auto stub = Pattern(1001, 99); // not a multiple of anything the format uses
    WriteBytes(folder / "stub.bin", stub);
    ArchiveRequest request;
    request.archivePath = Arg(folder / "out.exe");
    request.inputs = {Arg(folder / "in")};
    request.password = Wide(u"sfx");
    request.stubPath = Arg(folder / "stub.bin");
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));

    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.exe", Wide(u"sfx").c_str()), "");
    // The stub must be copied verbatim to the front of the output.
    EXPECT_EQ(reader.RawBytes(0, stub.size()), stub);
    const auto magic = reader.RawBytes(stub.size(), 16);
    ASSERT_EQ(magic.size(), 16u);
    EXPECT_EQ(std::memcmp(magic.data(), kArchiveMagicWords, 16), 0);
    // ignored80 records the stub's length.
    EXPECT_EQ(reader.Trailer().ignored80, stub.size());
    EXPECT_GE(std::uint64_t{reader.Trailer().catalogueOffset}, stub.size() + 16);
    // The records are in, in\sub and in\sub\a.bin. Folders come before their contents, so the file
    // is at index 2.
    ASSERT_EQ(reader.Records().size(), 3u);
    const CatalogueRecord& file = reader.Records()[2];
    // For example, 1001 + 16 = 1017.
    EXPECT_EQ(std::uint64_t{file.streamOffset}, stub.size() + 16); // the first stream follows the magic
    std::vector<std::uint8_t> content;
    ASSERT_EQ(reader.ReadEntry(file, content), "");
    EXPECT_TRUE(content == Pattern(70000, 3));
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(stat((folder / "out.exe").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u);
#endif
}

} // namespace
} // namespace archivertest
