// The encoding stages on their own: deflate output checked with zlib itself, encrypted streams
// decoded by the extraction chain, with the window boundaries placed where they hurt most.
#include "archiver_test_util.h"

#include "settings/archive_settings.h"
#include "archiver/encode_stage_chain.h"
#include "archiver/encrypt_stage.h"
#include "crypto/cipher_table.h"
#include "crypto/password_key.h"
#include "pipeline/block_sink.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace archivertest {
namespace {

// Collects every byte the chain delivers into one vector; Open always succeeds, so a test sees
// exactly what the last stage emitted.
class VectorSink : public BlockSink {
public:
    ResultCode Open() override { return 0; }
    // Takes the whole length each time and reports success without touching taken.
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
};

// A password with letters outside ASCII, so the encrypted cases derive their key from UTF-16 units
// and not from plain single bytes.
const char16_t kPassword[] = u"klíč";

// Pushes data in blocks of the given sizes (cycled) through a chain; the sink receives the output.
std::vector<std::uint8_t> RunChain(StageChain& chain, const std::vector<std::uint8_t>& data,
                                   const std::vector<std::uint32_t>& blocks) {
    VectorSink sink;
    EXPECT_EQ(chain.Begin(&sink, 0, 0), 0);
    std::size_t offset = 0;
    // Push sizes cycle through blocks, clipped to what is left: size MiB + 1 with {1000, MiB}
    // pushes 1000 bytes, then the remaining MiB − 999 as the last push. Only the push that reaches
    // the end carries flag 1; for size 0 the loop never runs and End alone closes the stream.
    for (std::size_t i = 0; offset < data.size(); ++i) {
        const auto n = static_cast<std::uint32_t>(
            std::min<std::size_t>(blocks[i % blocks.size()], data.size() - offset));
        const bool last = offset + n == data.size();
        EXPECT_EQ(chain.Push(data.data() + offset, n, last ? 1 : 0), 0);
        offset += n;
    }
    EXPECT_EQ(chain.End(), 0);
    return std::move(sink.bytes);
}

// Runs stored bytes back through the extraction chain with the same password; the flags choose
// which stages it configures.
std::vector<std::uint8_t> Decode(std::uint32_t archiveFlags, const std::vector<std::uint8_t>& stored) {
    ArchiveSettings settings(true, false);
    settings.trailerCopy.archiveFlags = archiveFlags;
    const WideString password = Wide(kPassword);
    settings.SetPassword(password.c_str());
    EntryStageChain chain(nullptr);
    EXPECT_EQ(chain.Configure(&settings), 0);
    return RunChain(chain, stored, {static_cast<std::uint32_t>(MiB)});
}

struct Shape {
    std::size_t size;
    std::vector<std::uint32_t> blocks; // push sizes, cycled
};

// Sizes around one, two and three MiB, each with push sizes that make push edges fall both inside
// and exactly on window edges.
const Shape kShapes[] = {
    {0, {1}},
    {1, {1}},
    {8, {8}},
    {MiB - 8, {static_cast<std::uint32_t>(MiB)}}, // vector and data fill the first window exactly
    {MiB, {static_cast<std::uint32_t>(MiB)}},
    {MiB + 1, {1000, static_cast<std::uint32_t>(MiB)}},
    {2 * MiB - 8, {7, 65536, 1}},
    {3 * MiB + 5, {static_cast<std::uint32_t>(MiB), 3}},
};

TEST(EncodeStages, DeflateOutputIsAZlibStreamThatZlibInflates) {
    ArchiveSettings settings(true, false);
    settings.trailerCopy.archiveFlags = kArchiveCompressed;
    for (const int level : {0, 1, 9}) {
        settings.level = level;
        EncodeStageChain chain(nullptr);
        ASSERT_EQ(chain.Configure(&settings), 0);
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(::testing::Message() << "level " << level << ", size " << shape.size);
            // Random data makes the compressed stream longer than a window, zeros much shorter.
            for (const bool zeros : {false, true}) {
                // Pattern data is hard to compress, so its stream runs longer than a window; zeros
                // compress to a short one.
                const auto data = zeros ? std::vector<std::uint8_t>(shape.size) : Pattern(shape.size, 11);
                const auto stored = RunChain(chain, data, shape.blocks);
                // One byte more than the data, so a stream that inflates to anything longer shows
                // up in the comparison instead of failing to fit; it also keeps the buffer
                // non-empty for size 0.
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
}

TEST(EncodeStages, EncryptedStreamsDecodeThroughTheExtractionChain) {
    for (const std::uint32_t flags : {kArchiveEncrypted, kArchiveEncrypted | kArchiveCompressed}) {
        ArchiveSettings settings(true, false);
        settings.trailerCopy.archiveFlags = flags;
        settings.trailerCopy.cipherId = 5;
        const WideString password = Wide(kPassword);
        settings.SetPassword(password.c_str());
        EncodeStageChain chain(nullptr);
        ASSERT_EQ(chain.Configure(&settings), 0);
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << ", size " << shape.size);
            const auto data = Pattern(shape.size, 12);
            const auto stored = RunChain(chain, data, shape.blocks);
            if (flags == kArchiveEncrypted) {
                // With encryption alone the length is known: an 8-byte vector, then the data
                // padded up to the next multiple of 8, with a whole extra block when it is already
                // aligned. Size 8 gives 8 + 2 × 8 = 24, and size 0 gives 16.
                EXPECT_EQ(stored.size(), 8 + (shape.size / 8 + 1) * 8);
            }
            EXPECT_TRUE(Decode(flags, stored) == data);
        }
    }
}

// An upstream stage that keeps everything until End and then hands it on in pieces of a chosen
// size, the way the deflate stage drains: the encrypt stage then sees its window fill or stop at
// any point inside Finish.
class DrainInPieces : public StreamStage {
public:
    explicit DrainInPieces(std::uint32_t piece) : StreamStage(nullptr), piece(piece) {}
    // Takes all available input into held and emits nothing, so every byte reaches the encrypt
    // stage only during Finish.
    ResultCode Process(std::uint32_t, BlockSink*) override {
        held.insert(held.end(), nextIn, nextIn + availIn);
        nextIn += availIn;
        availIn = 0;
        return 0;
    }
    // Each call hands on at most piece bytes, limited by the room downstream. It stays HasMore
    // while held bytes remain and reports Finished only once all are given and upstream has
    // finished: 100 bytes in pieces of 7 take 15 calls, the last giving 2.
    ResultCode Finish(std::uint32_t upstream, BlockSink*) override {
        flags &= ~StageHasMore;
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>({piece, availOut, held.size() - given}));
        EmitOutput(held.data() + given, n);
        given += n;
        if (given < held.size())
            flags |= StageHasMore;
        else if ((upstream & StageFinished) != 0)
            flags |= StageFinished;
        return 0;
    }
    // Clears held and given so the stage starts empty when the chain is reset for another stream.
    ResultCode Reset(BlockSink* sink) override {
        held.clear();
        given = 0;
        return StreamStage::Reset(sink);
    }

private:
    std::uint32_t piece;
    std::vector<std::uint8_t> held;
    std::size_t given = 0;
};

// Drain stage, then encryption, then a pass-through to the sink. Configure does nothing, so the
// test sets the password on the kept encrypt pointer itself.
class DrainChain : public StageChain {
public:
    explicit DrainChain(std::uint32_t piece) : StageChain(nullptr) {
        stages.Append(new DrainInPieces(piece));
        encrypt = new EncryptStage(nullptr);
        stages.Append(encrypt);
        stages.Append(new PassThroughStage(nullptr));
    }
    ResultCode Configure(ArchiveSettings*) override { return 0; }
    EncryptStage* encrypt;
};

TEST(EncodeStages, EncryptionHoldsPartialBlocksAcrossDrainedPieces) {
    const struct {
        std::size_t size;
        std::uint32_t piece;
    } cases[] = {
        {MiB - 8, static_cast<std::uint32_t>(
                      MiB)}, // the last piece fills the window exactly: padding follows in a new one
        {2 * MiB - 8, static_cast<std::uint32_t>(MiB)}, // the same one window later
        {3000001, 1000003},                             // pieces that end inside cipher blocks
        {100, 7},
        {40, 8},
        {0, 1},
    };
    // The cipher table is set up here because the password goes straight to the stage, without any
    // settings being configured.
    ASSERT_EQ(EnsureCipherTable(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << ", piece " << c.piece);
        DrainChain chain(c.piece);
        const WideString password = Wide(kPassword);
        ASSERT_EQ(chain.encrypt->SetPassword(password.c_str(), 5), 0);
        const auto data = Pattern(c.size, 13);
        const auto stored = RunChain(chain, data, {static_cast<std::uint32_t>(MiB)});
        // The same length rule as with encryption alone, however the pieces split the data.
        EXPECT_EQ(stored.size(), 8 + (c.size / 8 + 1) * 8);
        EXPECT_TRUE(Decode(kArchiveEncrypted, stored) == data);
    }
}

TEST(EncodeStages, KeyIsDerivedFromAllUtf16BytesOfThePassword) {
    // Independent of the stage: DES-CBC with the first 8 bytes of DeriveKey over 2N bytes.
    ASSERT_EQ(EnsureCipherTable(), 0);
    ArchiveSettings settings(true, false);
    settings.trailerCopy.archiveFlags = kArchiveEncrypted;
    const WideString password = Wide(kPassword);
    settings.SetPassword(password.c_str());
    EncodeStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    const auto data = Pattern(20, 14);
    auto stored = RunChain(chain, data, {20});
    // 20 data bytes padded to 24, after the 8-byte vector.
    ASSERT_EQ(stored.size(), 32u);

    // DeriveKey runs over all 2N bytes of the UTF-16 password. The 16-byte key it produces goes to
    // setKey, and the stored first 8 bytes serve as the chaining vector.
    std::uint8_t key[16] = {};
    ASSERT_EQ(DeriveKey(reinterpret_cast<const std::uint8_t*>(password.c_str()),
                        static_cast<std::uint32_t>(2 * password.size()), key, 16),
              0);
    std::uint8_t schedule[132] = {};
    Ciphers().setKey(key, 5, schedule, 16, 0, 0);
    std::uint8_t vector[8];
    std::copy(stored.begin(), stored.begin() + 8, vector);
    Ciphers().cryptBuffer(schedule, vector, stored.data() + 8, 24, 1);
    // After decryption in place, bytes 8 to 27 are the data and the four bytes after them are
    // padding.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 8));
    for (int i = 28; i < 32; ++i) EXPECT_EQ(stored[i], 4); // 20 bytes take 4 bytes of padding
}

} // namespace
} // namespace archivertest
