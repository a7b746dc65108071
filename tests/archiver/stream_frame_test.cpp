// The stream framing on its own, over pieces as the pipeline makes them: compressed streams
// checked with zlib itself, encrypted ones decoded by the extraction chain and by an independent
// DES-CBC, with the piece boundaries placed where they hurt most.
#include "support/archiver_test_util.h"

#include "archive/entry_stage_chain.h"
#include "archiver/segment_deflate.h"
#include "archiver/stream_frame.h"
#include "archiver/stream_key.h"
#include "crypto/cipher_table.h"
#include "crypto/password_key.h"
#include "pipeline/block_sink.h"
#include "pipeline/stage_chain.h"
#include "settings/archive_settings.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace archivertest {
namespace {

class VectorSink : public BlockSink {
public:
    ResultCode Open() override { return 0; }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
};

const char16_t kPassword[] = u"klíč";
constexpr int kCopy = -1; // pieces copied, not deflated

// The stored stream of data cut into pieces of the given sizes (cycled), each deflated at level
// (primed with the 32 KiB before it) or copied, then framed; encrypted with key when given.
std::vector<std::uint8_t> FramedStream(const std::vector<std::uint8_t>& data, int level,
                                       const std::vector<std::size_t>& pieces, StreamKey* key) {
    SegmentDeflater deflater;
    StreamFrame frame;
    frame.zlib = level != kCopy;
    if (key != nullptr) {
        frame.schedule = key->Schedule();
        EXPECT_TRUE(key->DrawChainingVector(frame.vector));
    }
    std::vector<std::uint8_t> stored;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < data.size() || i == 0; ++i) {
        const std::size_t length = std::min(pieces[i % pieces.size()], data.size() - offset);
        const bool last = offset + length == data.size();
        const std::uint8_t* piece = data.data() + offset;
        SecureBytes out;
        EXPECT_TRUE(out.Resize(kFrameFront));
        const std::size_t dictionary = std::min<std::size_t>(offset, kDeflateWindow);
        EXPECT_TRUE(level == kCopy
                        ? out.Append(piece, length)
                        : deflater.Compress(level, piece - dictionary, dictionary, piece, length, last, out));
        std::size_t start = kFrameFront, size = out.Size() - kFrameFront;
        const auto adler = static_cast<std::uint32_t>(adler32(1, piece, static_cast<uInt>(length)));
        EXPECT_TRUE(FramePiece(frame, out, start, size, i == 0, last, level, adler,
                               static_cast<std::uint32_t>(length)));
        stored.insert(stored.end(), out.Data() + start, out.Data() + start + size);
        offset += length;
        if (last) break;
    }
    return stored;
}

std::vector<std::uint8_t> Decode(std::uint32_t archiveFlags, const std::vector<std::uint8_t>& stored) {
    ArchiveSettings settings(true, false);
    settings.trailerCopy.archiveFlags = archiveFlags;
    const WideString password = Wide(kPassword);
    settings.SetPassword(password.c_str());
    EntryStageChain chain(nullptr);
    EXPECT_EQ(chain.Configure(&settings), 0);
    VectorSink sink;
    EXPECT_EQ(chain.Begin(&sink, 0, 0), 0);
    for (std::size_t offset = 0; offset < stored.size(); offset += MiB) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(MiB, stored.size() - offset));
        EXPECT_EQ(chain.Push(stored.data() + offset, n, offset + n == stored.size() ? 1 : 0), 0);
    }
    EXPECT_EQ(chain.End(), 0);
    return std::move(sink.bytes);
}

struct Shape {
    std::size_t size;
    std::vector<std::size_t> pieces; // cycled
};

// Empty streams, streams inside one cipher block, a vector and data that fill the extraction's
// first 1 MiB window exactly, and pieces that end inside cipher blocks.
const Shape kShapes[] = {
    {0, {1}},
    {1, {1}},
    {8, {8}},
    {MiB - 8, {MiB}},
    {MiB, {MiB}},
    {MiB + 1, {1000, MiB}},
    {2 * MiB - 8, {7, 65536, 1}},
    {3 * MiB + 5, {MiB, 3}},
    {3000001, {1000003}},
    {100, {7}},
    {40, {8}},
};

TEST(StreamFrame, CompressedStreamsAreZlibStreamsThatZlibInflates) {
    for (const int level : {0, 1, 9})
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", size " << shape.size);
            // Random data makes the compressed pieces longer than the input, zeros much shorter.
            for (const bool zeros : {false, true}) {
                const auto data = zeros ? std::vector<std::uint8_t>(shape.size) : Pattern(shape.size, 11);
                const auto stored = FramedStream(data, level, shape.pieces, nullptr);
                std::vector<std::uint8_t> plain(data.size() + 1);
                uLongf plainSize = static_cast<uLongf>(plain.size());
                ASSERT_EQ(
                    uncompress(plain.data(), &plainSize, stored.data(), static_cast<uLong>(stored.size())),
                    Z_OK);
                plain.resize(plainSize);
                EXPECT_TRUE(plain == data);
            }
        }
}

TEST(StreamFrame, EncryptedStreamsDecodeThroughTheExtractionChain) {
    StreamKey key;
    const WideString password = Wide(kPassword);
    ASSERT_TRUE(key.SetPassword(password.c_str(), 5));
    for (const std::uint32_t flags : {kArchiveEncrypted, kArchiveEncrypted | kArchiveCompressed})
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << ", size " << shape.size);
            const auto data = Pattern(shape.size, 12);
            const int level = (flags & kArchiveCompressed) != 0 ? 6 : kCopy;
            const auto stored = FramedStream(data, level, shape.pieces, &key);
            // The vector, the data and 1-8 bytes of padding.
            if (level == kCopy) {
                EXPECT_EQ(stored.size(), 8 + (shape.size / 8 + 1) * 8);
            }
            EXPECT_TRUE(Decode(flags, stored) == data);
        }
}

TEST(StreamFrame, PlainCopiesAreTheDataItself) {
    for (const auto& shape : kShapes) {
        const auto data = Pattern(shape.size, 15);
        EXPECT_TRUE(FramedStream(data, kCopy, shape.pieces, nullptr) == data) << shape.size;
    }
}

TEST(StreamFrame, KeyIsDerivedFromAllUtf16BytesOfThePassword) {
    // Independent of the framing: DES-CBC with the first 8 bytes of DeriveKey over 2N bytes.
    StreamKey key;
    const WideString password = Wide(kPassword);
    ASSERT_TRUE(key.SetPassword(password.c_str(), 5));
    const auto data = Pattern(20, 14);
    auto stored = FramedStream(data, kCopy, {20}, &key);
    ASSERT_EQ(stored.size(), 32u);

    std::uint8_t derived[16] = {};
    ASSERT_EQ(DeriveKey(reinterpret_cast<const std::uint8_t*>(password.c_str()),
                        static_cast<std::uint32_t>(2 * password.size()), derived, 16),
              0);
    std::uint8_t schedule[132] = {};
    Ciphers().setKey(derived, 5, schedule, 16, 0, 0);
    std::uint8_t vector[8];
    std::copy(stored.begin(), stored.begin() + 8, vector);
    Ciphers().cryptBuffer(schedule, vector, stored.data() + 8, 24, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 8));
    for (int i = 28; i < 32; ++i) EXPECT_EQ(stored[i], 4); // 20 bytes take 4 bytes of padding
}

TEST(StreamFrame, EveryStreamDrawsItsOwnChainingVector) {
    StreamKey key;
    ASSERT_TRUE(key.SetPassword(Wide(kPassword).c_str(), 5));
    std::set<std::vector<std::uint8_t>> vectors;
    for (int i = 0; i < 200; ++i) { // more than one refill of the random pool
        std::vector<std::uint8_t> vector(StreamKey::kBlockSize);
        ASSERT_TRUE(key.DrawChainingVector(vector.data()));
        vectors.insert(vector);
    }
    EXPECT_EQ(vectors.size(), 200u);
}

} // namespace
} // namespace archivertest
