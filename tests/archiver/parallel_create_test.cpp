// Streams compressed in segments on several threads: the joined zlib stream inflates with zlib
// itself, data deflate cannot shrink is stored, and the archive does not depend on the number
// of threads.
#include "support/archiver_test_util.h"

#include "archiver/archive_writer.h"
#include "archiver/segment_deflate.h"
#include "crypto/password_key.h"
#include "pipeline/cancel_signal.h"
#include "support/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <zlib.h>

namespace archivertest {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// Joins the segments of data as the archive writer does: header, segments, Adler-32.
std::vector<std::uint8_t> SegmentedStream(const std::vector<std::uint8_t>& data, int level,
                                          std::size_t segment) {
    SegmentDeflater deflater;
    std::vector<std::uint8_t> stream(2);
    ZlibHeader(level, stream.data());
    std::size_t offset = 0;
    for (bool last = false; !last;) {
        const std::size_t length = std::min(segment, data.size() - offset);
        last = length < segment;
        const std::size_t dictionary = std::min<std::size_t>(offset, kDeflateWindow);
        SecureBytes out;
        EXPECT_TRUE(deflater.Compress(level, data.data() + offset - dictionary, dictionary,
                                      data.data() + offset, length, last, out));
        stream.insert(stream.end(), out.Data(), out.Data() + out.Size());
        offset += length;
    }
    std::uint8_t trailer[4];
    ZlibTrailer(static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))), trailer);
    stream.insert(stream.end(), trailer, trailer + 4);
    return stream;
}

TEST(SegmentDeflate, JoinedSegmentsInflateWithZlibAtEveryLevel) {
    const std::size_t segment = 65536; // small segments, so many boundaries fall in the data
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{100}, segment, 3 * segment, 3 * segment + 4321})
        for (const int level : {0, 1, 6, 9}) {
            auto data = Pattern(size, static_cast<std::uint32_t>(size));
            // Repeats across segment boundaries, which only the dictionary lets deflate find.
            for (std::size_t i = segment; i + 64 <= data.size(); i += segment)
                std::copy(data.begin() + static_cast<std::ptrdiff_t>(i - 200),
                          data.begin() + static_cast<std::ptrdiff_t>(i - 136),
                          data.begin() + static_cast<std::ptrdiff_t>(i));
            const auto stream = SegmentedStream(data, level, segment);
            EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "header check bits";
            std::vector<std::uint8_t> back(size + 1);
            uLongf backSize = static_cast<uLongf>(back.size());
            ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), static_cast<uLong>(stream.size())),
                      Z_OK)
                << size << " at level " << level;
            back.resize(backSize);
            EXPECT_TRUE(back == data) << size << " at level " << level;
        }
}

TEST(SegmentDeflate, SmallWholeStreamsMatchZlibWithItsFullTables) {
    SegmentDeflater deflater;
    for (const std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{4096}})
        for (const int level : {1, 6, 9}) {
            // Words repeated at every distance, so long hash chains and lazy matches matter.
            std::vector<std::uint8_t> data(size);
            std::mt19937 random(static_cast<std::uint32_t>(size));
            static const char* const words[] = {"archive ", "folder ", "the ", "stream ", "of ", "block "};
            for (std::size_t i = 0; i < size;)
                for (const char* w = words[random() % 6]; *w != 0 && i < size; ++w)
                    data[i++] = static_cast<std::uint8_t>(*w);
            SecureBytes out;
            ASSERT_TRUE(deflater.Compress(level, nullptr, 0, data.data(), size, true, out));
            const std::vector<std::uint8_t> ours(out.Data(), out.Data() + out.Size());

            z_stream stream{};
            ASSERT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
            std::vector<std::uint8_t> reference(deflateBound(&stream, static_cast<uLong>(size)));
            stream.next_in = data.data();
            stream.avail_in = static_cast<uInt>(size);
            stream.next_out = reference.data();
            stream.avail_out = static_cast<uInt>(reference.size());
            EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
            reference.resize(stream.total_out);
            deflateEnd(&stream);
            EXPECT_TRUE(ours == reference) << size << " bytes at level " << level;
        }
}

// Larger whole streams may come from another compressor (libdeflate on the native build): zlib
// inflates them at every level, random data (stored blocks) and repeats alike.
TEST(SegmentDeflate, LargerWholeStreamsInflateWithZlib) {
    SegmentDeflater deflater;
    for (const std::size_t size : {std::size_t{4097}, std::size_t{70000}, std::size_t{1} << 20})
        for (const int level : {0, 1, 6, 9})
            for (const bool random : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << size << " bytes at level " << level << (random ? ", random" : ""));
                auto data = Pattern(size, static_cast<std::uint32_t>(size));
                if (!random)
                    for (std::size_t i = 0; i < size; ++i)
                        data[i] = static_cast<std::uint8_t>("archive "[i % 8] + i / 4096 % 3);
                SecureBytes out;
                std::uint8_t header[2];
                ZlibHeader(level, header);
                ASSERT_TRUE(out.Append(header, 2));
                ASSERT_TRUE(deflater.Compress(level, nullptr, 0, data.data(), size, true, out));
                std::uint8_t trailer[4];
                ZlibTrailer(static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(size))),
                            trailer);
                ASSERT_TRUE(out.Append(trailer, 4));
                std::vector<std::uint8_t> back(size + 1);
                uLongf backSize = static_cast<uLongf>(back.size());
                ASSERT_EQ(uncompress(back.data(), &backSize, out.Data(), static_cast<uLong>(out.Size())),
                          Z_OK);
                back.resize(backSize);
                EXPECT_TRUE(back == data);
            }
}

TEST(SegmentDeflate, OnlyDataThatShrinksCountsAsCompressible) {
    SegmentDeflater deflater;
    EXPECT_FALSE(deflater.Compressible(RandomBytes(MiB, 1).data(), MiB));
    EXPECT_TRUE(deflater.Compressible(Pattern(MiB, 2).data(), MiB));
    EXPECT_TRUE(deflater.Compressible(RandomBytes(1000, 3).data(), 1000)); // too small to test
    // Judged over the whole input, not its start: random, then text.
    auto mixed = RandomBytes(MiB, 4);
    const auto text = Pattern(MiB / 2, 5);
    std::copy(text.begin(), text.end(), mixed.begin() + MiB / 2);
    EXPECT_TRUE(deflater.Compressible(mixed.data(), MiB));
}

// Stored what deflate cannot shrink: a whole stream the probe would take whole is judged by its
// own compression, a larger input by the probe; level 1 is taken as asked.
TEST(SegmentDeflate, WhatDoesNotShrinkIsStored) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t dictionary;
        bool last;
        int level;
        int expected;
    };
    const auto random = RandomBytes(MiB, 6);
    const Case cases[] = {
        {"random whole stream", RandomBytes(65536, 7), 0, true, 9, 0},
        {"text whole stream", Pattern(65536, 8), 0, true, 9, 9},
        {"random whole stream at level 1", RandomBytes(65536, 7), 0, true, 1, 1},
        {"random segment", random, kDeflateWindow, false, 6, 0},
        {"text segment", Pattern(MiB, 9), kDeflateWindow, false, 6, 6},
    };
    for (const Case& c : cases) {
        SegmentDeflater deflater;
        SecureBytes out;
        const std::size_t length = c.data.size() - c.dictionary;
        int level = c.level;
        EXPECT_TRUE(deflater.CompressOrStore(level, c.data.data(), c.dictionary, c.data.data() + c.dictionary,
                                             length, c.last, out))
            << c.name;
        EXPECT_EQ(level, c.expected) << c.name;
        // Stored blocks cost five bytes per 64 KiB; what was compressed shrank.
        if (c.expected == 0) {
            EXPECT_LE(out.Size(), length + 5 * (length / 65535 + 2)) << c.name;
        } else if (c.level > 1) {
            EXPECT_LT(out.Size(), length - length / 64) << c.name;
        }
    }
}

struct CreatedArchive {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::vector<std::uint8_t>> contents;
    std::map<std::string, std::vector<std::uint8_t>> headers; // first two stored bytes of each file
};

CreatedArchive Create(const TestFolder& folder, unsigned threads, bool encrypt, const std::string& name) {
    ArchiveRequest request;
    request.archivePath = Arg(folder / name);
    request.inputs = {Arg(folder / "in")};
    request.password = Wide(u"pw");
    request.encrypt = encrypt;
    request.threads = threads;
    CancelSignal noCancel(nullptr);
    CreatedArchive created;
    EXPECT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
    created.bytes = ReadBytes(folder / name);
    vntest::ArchiveReader reader;
    EXPECT_EQ(reader.Open(folder / name, Wide(u"pw").c_str()), "");
    for (const auto& record : reader.Records()) {
        const std::string path = vntest::StoredName(record);
        if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            created.contents[path] = {};
            continue;
        }
        EXPECT_EQ(reader.ReadEntry(record, created.contents[path]), "") << path;
        created.headers[path] = reader.RawBytes(record.streamOffset, 2);
    }
    return created;
}

TEST(ParallelCreate, TheArchiveIsTheSameWhateverTheNumberOfThreads) {
    TestFolder folder;
    fs::create_directories(folder / "in" / "sub");
    const auto noise = RandomBytes(2 * MiB + 5000, 4);
    const auto text = Pattern(3 * MiB, 5);
    WriteBytes(folder / "in" / "noise.bin", noise);
    WriteBytes(folder / "in" / "sub" / "text.txt", text);
    WriteBytes(folder / "in" / "exact.bin", Pattern(MiB, 6)); // ends on a segment boundary
    WriteBytes(folder / "in" / "empty.bin", {});
    for (int i = 0; i < 40; ++i)
        WriteBytes(folder / "in" / "sub" / ("small" + std::to_string(i)), Pattern(100 + 37 * i, 10 + i));

    // Reading the new files once moves their access times, which the archive records.
    Create(folder, 2, false, "warm-up.vna");
    const CreatedArchive one = Create(folder, 1, false, "one.vna");
    const CreatedArchive four = Create(folder, 4, false, "four.vna");
    EXPECT_TRUE(one.bytes == four.bytes); // without encryption nothing random goes in
    EXPECT_EQ(one.contents.size(), 46u);
    EXPECT_TRUE(one.contents.at("in\\noise.bin") == noise);
    EXPECT_TRUE(one.contents.at("in\\sub\\text.txt") == text);
    EXPECT_TRUE(one.contents.at("in\\empty.bin").empty());
    // Data deflate cannot shrink is stored (level 0 in the zlib header), the rest is compressed.
    EXPECT_EQ(one.headers.at("in\\noise.bin"), (std::vector<std::uint8_t>{0x78, 0x01}));
    EXPECT_EQ(one.headers.at("in\\sub\\text.txt"), (std::vector<std::uint8_t>{0x78, 0xDA}));

    const CreatedArchive encrypted = Create(folder, 3, true, "encrypted.vna");
    EXPECT_TRUE(encrypted.contents == one.contents);
}

#ifndef _WIN32
// The workers encrypt each stream's segments as they come; OpenSSL, given the chaining vector
// stored in front, must turn every encrypted stream back into the zlib stream that an archive
// without encryption holds: whole blocks, the chain carried across segments, the padding last.
TEST(ParallelCreate, EncryptedStreamsDecryptWithOpensslToTheZlibStreams) {
    TestFolder folder;
    fs::create_directories(folder / "in");
    WriteBytes(folder / "in" / "noise.bin", RandomBytes(3 * MiB + 11, 21));
    WriteBytes(folder / "in" / "text.txt", Pattern(2 * MiB + 3, 22));
    WriteBytes(folder / "in" / "exact.bin", Pattern(2 * MiB, 23)); // ends with an empty segment
    WriteBytes(folder / "in" / "one.bin", Pattern(MiB - 1, 24));
    WriteBytes(folder / "in" / "small.txt", Pattern(300, 25));
    Create(folder, 2, false, "warm-up.vna");
    Create(folder, 2, false, "plain.vna");
    Create(folder, 2, true, "sealed.vna");
    vntest::ArchiveReader plain, sealed;
    ASSERT_EQ(plain.Open(folder / "plain.vna", Wide(u"pw").c_str()), "");
    ASSERT_EQ(sealed.Open(folder / "sealed.vna", Wide(u"pw").c_str()), "");
    ASSERT_EQ(plain.Records().size(), sealed.Records().size());

    const std::u16string password = u"pw";
    std::uint8_t key[8] = {};
    ASSERT_EQ(DeriveKey(reinterpret_cast<const std::uint8_t*>(password.data()),
                        static_cast<std::uint32_t>(2 * password.size()), key, sizeof key),
              0);
    const auto hex = [](const std::uint8_t* bytes, std::size_t size) {
        std::string text;
        char digits[3];
        for (std::size_t i = 0; i < size; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
            text += digits;
        }
        return text;
    };
    for (std::size_t i = 0; i < plain.Records().size(); ++i) {
        const CatalogueRecord& expected = plain.Records()[i];
        const CatalogueRecord& record = sealed.Records()[i];
        SCOPED_TRACE(vntest::StoredName(record));
        if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::vector<std::uint8_t> stream =
            sealed.RawBytes(record.streamOffset, record.header.storedSize);
        ASSERT_GE(stream.size(), 16u);
        WriteBytes(folder / "cipher.bin", std::vector<std::uint8_t>(stream.begin() + 8, stream.end()));
        const std::string command = "openssl enc -d -des-cbc -provider legacy -provider default -K " +
                                    hex(key, sizeof key) + " -iv " + hex(stream.data(), 8) + " -in '" +
                                    (folder / "cipher.bin").string() + "' -out '" +
                                    (folder / "decrypted.bin").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(ReadBytes(folder / "decrypted.bin") ==
                    plain.RawBytes(expected.streamOffset, expected.header.storedSize));
    }
}
#endif

// Words repeated at every distance: text that deflate shrinks at any size.
std::vector<std::uint8_t> Words(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"archive ", "folder ", "the ", "stream ", "of ", "block "};
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size;)
        for (const char* w = words[random() % 6]; *w != 0 && i < size; ++w)
            data[i++] = static_cast<std::uint8_t>(*w);
    return data;
}

// What zlib itself makes of data at level 9: the stream every small file must be stored as.
std::vector<std::uint8_t> ZlibLevel9(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    stream.resize(size);
    return stream;
}

TEST(ParallelCreate, SmallFilesAndFoldersAmongLargeFilesKeepTheirOrderAndStreams) {
    TestFolder folder;
    std::map<std::string, std::vector<std::uint8_t>> files; // by stored name
    // Names sort in the order written: small files (some empty, some of tens of KiB, so batches
    // fill up by bytes as well as by count) around large files and empty folders.
    for (int i = 0; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in\\d%d\\f%03d", i / 100, i);
        const std::size_t size = i % 50 == 7 ? 0 : i % 40 == 3 ? 20000 + 997 * (i % 7) : 1 + 31 * (i % 97);
        files[name] = Words(size, static_cast<std::uint32_t>(i));
        if (i % 100 == 50)
            files[std::string(name) + "big"] = Pattern(MiB + 4321, static_cast<std::uint32_t>(i));
    }
    for (const auto& [name, data] : files) {
        fs::path path = folder.path();
        for (std::size_t start = 0, end; start <= name.size(); start = end + 1) {
            end = std::min(name.find('\\', start), name.size());
            path /= name.substr(start, end - start);
        }
        fs::create_directories(path.parent_path());
        WriteBytes(path, data);
    }
    for (const char* empty : {"d0/e", "d2/e", "d3/zz"}) fs::create_directories(folder / "in" / empty);

    const CreatedArchive created = Create(folder, 2, false, "out.vna");
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    std::vector<std::string> order;
    for (const auto& record : reader.Records()) order.push_back(vntest::StoredName(record));
    // The catalogue lists the scan's order: each folder, then its contents by name.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder / "in")) {
            std::string name = "in\\" + entry.path().lexically_relative(folder / "in").generic_string();
            std::replace(name.begin(), name.end(), '/', '\\');
            names.push_back(name);
        }
        names.push_back("in");
        std::sort(names.begin(), names.end());
        return names;
    }();
    EXPECT_EQ(order, expected);
    for (const auto& record : reader.Records()) {
        const std::string name = vntest::StoredName(record);
        const auto file = files.find(name);
        if (file == files.end()) continue;
        SCOPED_TRACE(name);
        EXPECT_TRUE(created.contents.at(name) == file->second);
        if (file->second.size() >= MiB) continue;
        // Without encryption a stored stream is the bare zlib stream: zlib's own at level 9 for
        // the smallest files; larger ones may come from another compressor, zlib inflates them.
        const auto stream =
            reader.RawBytes(record.streamOffset, static_cast<std::size_t>(record.header.storedSize));
        if (file->second.size() <= 4096) {
            EXPECT_TRUE(stream == ZlibLevel9(file->second));
        }
        std::vector<std::uint8_t> back(file->second.size() + 1);
        uLongf backSize = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        back.resize(backSize);
        EXPECT_TRUE(back == file->second);
    }
}

// Each segment is judged on its own: a file that starts random and goes on as text has its text
// compressed (the change from random to text inside a segment), all in one zlib stream that
// zlib itself inflates.
TEST(ParallelCreate, AFileThatStartsRandomAndGoesOnAsTextHasItsTextCompressed) {
    TestFolder folder;
    fs::create_directories(folder / "in");
    const auto noise = RandomBytes(3 * MiB + 300 * 1024, 31);
    const auto text = Words(4 * MiB + 77, 32);
    std::vector<std::uint8_t> data = noise;
    data.insert(data.end(), text.begin(), text.end());
    WriteBytes(folder / "in" / "mixed.bin", data);
    const CreatedArchive created = Create(folder, 2, false, "out.vna");
    EXPECT_TRUE(created.contents.at("in\\mixed.bin") == data);

    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    const auto record =
        std::find_if(reader.Records().begin(), reader.Records().end(),
                     [](const CatalogueRecord& r) { return vntest::StoredName(r) == "in\\mixed.bin"; });
    ASSERT_NE(record, reader.Records().end());
    const auto stream =
        reader.RawBytes(record->streamOffset, static_cast<std::size_t>(record->header.storedSize));
    std::vector<std::uint8_t> back(data.size() + 1);
    uLongf backSize = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &backSize, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    back.resize(backSize);
    EXPECT_TRUE(back == data);
    // About the random part stored plus the text as zlib compresses it alone.
    EXPECT_GT(stream.size(), noise.size());
    EXPECT_LT(stream.size(), noise.size() + ZlibLevel9(text).size() + 64 * 1024);
}

// Changes the inputs once the scan is done, before the first entry is written.
class ChangeAfterScan : public ArchiveObserver {
public:
    explicit ChangeAfterScan(std::function<void()> change) : change(std::move(change)) {}
    void Progress(std::uint64_t done, std::uint64_t) override {
        if (done == 0 && change) std::exchange(change, nullptr)();
    }

private:
    std::function<void()> change;
};

TEST(ParallelCreate, AFileThatChangesAfterTheScanIsStoredAsReadOrLeftOut) {
    TestFolder folder;
    fs::create_directories(folder / "in");
    for (int i = 0; i < 60; ++i) {
        std::string name = std::to_string(10 + i);
        name.insert(name.begin(), 'f'); // "f" + string trips a false -Wrestrict in GCC 12
        WriteBytes(folder / "in" / name, Words(1000, i));
    }
    ArchiveRequest request;
    request.archivePath = Arg(folder / "out.vna");
    request.inputs = {Arg(folder / "in")};
    request.password = Wide(u"pw");
    request.threads = 2;
    CancelSignal noCancel(nullptr);

    // Grown far beyond what a batch holds: stored whole, as read.
    const auto grown = Pattern(3 * MiB / 2, 7);
    ChangeAfterScan grow([&] { WriteBytes(folder / "in" / "f30", grown); });
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &grow, nullptr)));
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    ASSERT_EQ(reader.Records().size(), 61u);
    for (const auto& record : reader.Records()) {
        const std::string name = vntest::StoredName(record);
        if (name == "in") continue;
        std::vector<std::uint8_t> content;
        ASSERT_EQ(reader.ReadEntry(record, content), "") << name;
        EXPECT_TRUE(content == (name == "in\\f30" ? grown : Words(1000, std::stoi(name.substr(4)) - 10)))
            << name;
    }

    // Gone: left out of the archive (the caller is told), or with strict the failure names
    // that file and the earlier archive stays as it was.
    ArchiveSummary summary;
    ChangeAfterScan remove([&] { fs::remove(folder / "in" / "f40"); });
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &remove, &summary)));
    EXPECT_EQ(summary.unreadable, 1u);
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    EXPECT_EQ(reader.Records().size(), 60u);
    const auto before = ReadBytes(folder / "out.vna");
    WriteBytes(folder / "in" / "f40", Words(1000, 30));
    request.strict = true;
    ChangeAfterScan removeAgain([&] { fs::remove(folder / "in" / "f40"); });
    const Status refused = WriteArchive(request, noCancel, &removeAgain, nullptr);
    EXPECT_EQ(refused.code(), ErrRead);
    const std::string& error = refused.message();
    EXPECT_EQ(error.rfind("cannot open ", 0), 0u) << error;
    EXPECT_NE(error.find("f40"), std::string::npos) << error;
    EXPECT_TRUE(ReadBytes(folder / "out.vna") == before);
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

} // namespace
} // namespace archivertest
