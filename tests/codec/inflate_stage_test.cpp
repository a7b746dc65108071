/*
 * Drives the inflate stage through damaged, empty, window-sized, split and abandoned zlib streams
 * and checks the result code and the bytes that reach the sink. Most cases build an InflateChain,
 * which sets a password and the archive flags and then configures an EntryStageChain. For
 * encrypted flags the zlib stream is stored encrypted first, and RunChain feeds the stored bytes
 * into a CollectingSink in the listed block sizes. Other tests call InflateStage directly: Init
 * first, then set nextIn and availIn, then Process or Finish, and Reset last. The ZlibStage tests
 * check the allocation hooks, including the wiping of freed blocks, and the mapping of zlib error
 * codes.
 */
#include "settings/archive_settings.h"
#include "codec/inflate_engine.h"
#include "codec/inflate_stage.h"
#include "crypto/cipher_table.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/stage_collecting_sink.h"
#include "support/stage_fixtures.h"
#include "support/stage_release_log.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace stagetest;

const WCHAR* const kPassword = WIDE_TEXT("zlib");
constexpr Iv kIv = {9, 8, 7, 6, 5, 4, 3, 2};

// The job's chain for a compressed archive, encrypted or not.
struct InflateChain {
    // The cipher table is set up before the password goes into the settings, and Configure runs
    // last so it sees the password and the flags. Its code is kept in result, and each test
    // asserts that it is zero before running.
    explicit InflateChain(std::uint32_t archiveFlags) : archiveFlags(archiveFlags) {
        EnsureCipherTable();
        settings.SetPassword(kPassword);
        settings.trailerCopy.archiveFlags = archiveFlags;
        result = chain.Configure(&settings);
    }
    // Stores a zlib stream the way the archive does under these flags.
    Bytes Store(const Bytes& zlibStream) const {
        // With kArchiveEncrypted set, the stream is encrypted under the fixed password and kIv, so
        // stored data is the same on every run. Otherwise the zlib stream is stored unchanged.
        return (archiveFlags & kArchiveEncrypted) != 0 ? EncryptStream(kPassword, kIv, zlibStream)
                                                       : zlibStream;
    }
    std::uint32_t archiveFlags;
    ArchiveSettings settings{true, false};
    EntryStageChain chain{nullptr};
    ResultCode result;
};

// XOR with 0x5A changes every byte value to a different one, so the byte at the given offset is
// always damaged.
Bytes Flipped(Bytes stream, std::size_t at) {
    stream[at] ^= 0x5A;
    return stream;
}

struct DamageCase {
    const char* name;
    std::function<Bytes(const Bytes& good)> damage;
    ResultCode expected;
    // For BlockBehindTheEnd this is kGoodSize: the first block is exactly the intact stream, and
    // the garbage arrives in a block of its own.
    std::uint32_t lastBlockAt = 0; // non-zero: push the stream in two blocks split here
};

class DamagedStream : public ::testing::TestWithParam<std::tuple<std::uint32_t, DamageCase>> {};

TEST_P(DamagedStream, EndsTheRunWithTheRightCode) {
    const auto& [flags, c] = GetParam();
    // These are static, so the 200000 bytes are made and compressed once and then shared by every
    // parameter combination.
    static const Bytes data = MixedData(200000, 31);
    static const Bytes good = ZlibCompress(data);
    InflateChain inflate(flags);
    ASSERT_EQ(inflate.result, 0);
    const Bytes zlibStream = c.damage(good);
    const Bytes stored = inflate.Store(zlibStream);
    std::vector<std::uint32_t> blocks = {MiB};
    // The split applies only to the unencrypted case. Encrypted runs always push the stored stream
    // as one block of up to MiB.
    if (c.lastBlockAt != 0 && flags == kArchiveCompressed) blocks = {c.lastBlockAt, MiB};
    CollectingSink sink;
    EXPECT_EQ(RunChain(inflate.chain, sink, stored, blocks), c.expected);
}

// This compresses the same input as good inside the test, so it gives the length of the intact
// stream, where BlockBehindTheEnd places its split.
const std::size_t kGoodSize = ZlibCompress(MixedData(200000, 31)).size();

// Appends n bytes of 0x42 after a complete stream, so the bytes following the stream end must be
// reported as data errors.
Bytes Garbage(const Bytes& good, std::size_t n) {
    Bytes stream = good;
    stream.insert(stream.end(), n, 0x42);
    return stream;
}

INSTANTIATE_TEST_SUITE_P(
    CompressedAndEncrypted, DamagedStream,
    ::testing::Combine(
        ::testing::Values(kArchiveCompressed, kArchiveCompressed | kArchiveEncrypted),
        ::testing::Values(
            DamageCase{"Empty", [](const Bytes&) { return Bytes{}; }, ErrInflateBuffer},
            DamageCase{"HeaderOnly", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 2); },
                       ErrInflateBuffer},
            DamageCase{"CutInHalf", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + g.size() / 2); },
                       ErrInflateBuffer},
            DamageCase{"CutInTheChecksum", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 1); },
                       ErrInflateBuffer},
            DamageCase{"BadHeaderCheck", [](const Bytes& g) { return Flipped(g, 1); }, ErrInflateData},
            DamageCase{"ByteInTheData", [](const Bytes& g) { return Flipped(g, g.size() / 3); },
                       ErrInflateData},
            DamageCase{"BadChecksum", [](const Bytes& g) { return Flipped(g, g.size() - 1); },
                       ErrInflateData},
            DamageCase{"OneByteBehindTheEnd", [](const Bytes& g) { return Garbage(g, 1); }, ErrInflateData},
            DamageCase{"BlockBehindTheEnd", [](const Bytes& g) { return Garbage(g, 5000); }, ErrInflateData,
                       static_cast<std::uint32_t>(kGoodSize)},
            DamageCase{
                "PresetDictionary",
                [](const Bytes&) { return ZlibCompress(MixedData(5000, 3), 6, Z_DEFAULT_STRATEGY, true); },
                ErrInflateData})),
    [](const auto& info) {
        // Yields names such as Compressed_CutInHalf and Encrypted_CutInHalf, one per flag set and
        // damage case.
        return std::string(std::get<0>(info.param) == kArchiveCompressed ? "Compressed_" : "Encrypted_") +
               std::get<1>(info.param).name;
    });

TEST(InflateStage, AnEmptyFileInflatesToNothing) {
    const Bytes stream = ZlibCompress({});
    InflateStage stage(nullptr);
    // The stage is used without a chain: Init, then the input pointers, then a single Process with
    // StageFinished.
    ASSERT_EQ(stage.Init(0, nullptr, stream.size(), 0), 0);
    stage.nextIn = stream.data();
    stage.availIn = static_cast<std::uint32_t>(stream.size());
    ASSERT_EQ(stage.Process(StageFinished, nullptr), 0);
    // An empty file still has a complete zlib stream. Process must reach its end, hold no output
    // and consume every input byte.
    EXPECT_EQ(stage.flags & StageFinished, StageFinished);
    EXPECT_EQ(stage.HeldBytes(), 0u);
    EXPECT_EQ(stage.availIn, 0u);
    stage.Reset(nullptr);

    for (std::uint32_t flags : {kArchiveCompressed, kArchiveCompressed | kArchiveEncrypted}) {
        InflateChain inflate(flags);
        CollectingSink sink;
        // Through the chain, both plain and encrypted runs must succeed without passing any bytes
        // to the sink.
        EXPECT_EQ(RunChain(inflate.chain, sink, inflate.Store(stream), {MiB}), 0) << flags;
        EXPECT_TRUE(sink.bytes.empty()) << flags;
    }
}

TEST(InflateStage, AStreamEndingAtAFullWindowIsForwardedOnce) {
    for (std::uint32_t flags : {kArchiveCompressed, kArchiveCompressed | kArchiveEncrypted}) {
        for (std::uint32_t windows : {1u, 2u}) {
            // Output of exactly 1 or 2 MiB ends on a window boundary. The sink must get one MiB
            // block per window and no trailing empty block.
            const Bytes data = MixedData(windows * MiB, windows);
            InflateChain inflate(flags);
            CollectingSink sink;
            ASSERT_EQ(RunChain(inflate.chain, sink, inflate.Store(ZlibCompress(data)), {MiB}), 0);
            EXPECT_EQ(sink.blockSizes, std::vector<std::uint32_t>(windows, MiB)) << flags;
            EXPECT_TRUE(sink.bytes == data);
        }
    }
}

// All input at once in Finish: each full window asks for another Finish until the stream ends.
TEST(InflateStage, FinishAsksForMoreUntilTheStreamEnds) {
    const Bytes data = MixedData(3 * MiB + 100, 4);
    const Bytes stream = ZlibCompress(data, 9);
    InflateStage stage(nullptr);
    ASSERT_EQ(stage.Init(0, nullptr, stream.size(), 0), 0);
    stage.nextIn = stream.data();
    stage.availIn = static_cast<std::uint32_t>(stream.size());
    Bytes out;
    int fullWindows = 0;
    // With 3 MiB + 100 bytes of output, the first three Finish calls each fill a window and set
    // StageHasMore with availOut at 0. The fourth emits the last 100 bytes and sets StageFinished.
    // The cap of 10 calls stops a stage that never finishes.
    for (int calls = 0; (stage.flags & StageFinished) == 0; ++calls) {
        ASSERT_LT(calls, 10);
        ASSERT_EQ(stage.Finish(StageFinished, nullptr), 0);
        if ((stage.flags & StageFinished) == 0) {
            EXPECT_EQ(stage.flags & StageHasMore, StageHasMore);
            EXPECT_EQ(stage.availOut, 0u);
            ++fullWindows;
        }
        out.insert(out.end(), stage.buffer, stage.buffer + stage.HeldBytes());
        // The held window is copied out before ResetOutputWindow frees it for the next Finish.
        stage.ResetOutputWindow();
    }
    EXPECT_EQ(fullWindows, 3);
    // Both totals must cover the whole stream, which shows that no input was left unread and no
    // output was lost across the window resets.
    EXPECT_EQ(stage.totalOut, data.size());
    EXPECT_EQ(stage.totalIn, stream.size());
    EXPECT_TRUE(out == data);
    stage.Reset(nullptr);
}

TEST(InflateStage, EmptyPushesAreHarmless) {
    const Bytes data = MixedData(10000, 5);
    const Bytes stream = ZlibCompress(data);
    InflateChain inflate(kArchiveCompressed);
    CollectingSink sink;
    ASSERT_EQ(inflate.chain.Begin(&sink, stream.size(), 0), 0);
    // A zero-length push with a null pointer must neither fail nor disturb the stream, both before
    // the data and after it.
    ASSERT_EQ(inflate.chain.Push(nullptr, 0, 0), 0);
    ASSERT_EQ(inflate.chain.Push(stream.data(), static_cast<std::uint32_t>(stream.size()), 0), 0);
    ASSERT_EQ(inflate.chain.Push(nullptr, 0, 1), 0);
    ASSERT_EQ(inflate.chain.End(), 0);
    EXPECT_TRUE(sink.bytes == data);
}

TEST(InflateStage, ANewRunEndsTheZlibStreamOfAnAbandonedOne) {
#if defined(VN_HAVE_ISAL)
    // Only when ISA-L is built in. The zlib engine is forced, and the Restore guard clears that
    // setting even if an assertion leaves the test early.
    ForceInflateEngine(InflateEngine::Zlib); // zlib's own blocks are what this looks at
    struct Restore {
        ~Restore() { ClearForcedInflateEngine(); }
    } restore;
#endif
    const Bytes data = MixedData(300000, 6);
    const Bytes stream = ZlibCompress(data);
    InflateChain inflate(kArchiveCompressed);
    CollectingSink sink;
    ASSERT_EQ(inflate.chain.Begin(&sink, stream.size(), 0), 0);
    // 1000 bytes leave the zlib stream open part way through, so the next Begin must end it.
    ASSERT_EQ(inflate.chain.Push(stream.data(), 1000, 0), 0);
    {
        ScopedReleaseLog log;
        ASSERT_EQ(inflate.chain.Begin(&sink, stream.size(), 0), 0);
        EXPECT_EQ(log.CountOfSize(MiB), 0u); // both stage windows are kept, wiped
        EXPECT_GE(log.Blocks().size(), 1u);  // zlib's blocks of the old stream go
        EXPECT_TRUE(log.AllZero());
    }
    // After the restart the full stream inflates from its start, which shows that no state from
    // the abandoned run carried over.
    ASSERT_EQ(inflate.chain.Push(stream.data(), static_cast<std::uint32_t>(stream.size()), 1), 0);
    ASSERT_EQ(inflate.chain.End(), 0);
    EXPECT_TRUE(sink.bytes == data);
    // Abandoned again: destroying the chain ends the zlib stream (the leak checker would see it).
    ASSERT_EQ(inflate.chain.Begin(&sink, stream.size(), 0), 0);
    ASSERT_EQ(inflate.chain.Push(stream.data(), 1000, 0), 0);
}

// zlib frees its blocks in its own order; each is wiped over its whole size, not the size of
// the most recent allocation.
TEST(ZlibStage, EveryBlockIsZeroedOnAllocationAndWipedWholeOnRelease) {
    InflateStage stage(nullptr);
    EXPECT_EQ(ZlibStage::ZlibAlloc(nullptr, 1, 16), nullptr);
    // 0x10000 times 0x10000 is 4 GiB.
    EXPECT_EQ(ZlibStage::ZlibAlloc(&stage, 0x10000, 0x10000), nullptr); // 4 GiB: refused
    auto* big = static_cast<std::uint8_t*>(ZlibStage::ZlibAlloc(&stage, 1, 7000));
    auto* small = static_cast<std::uint8_t*>(ZlibStage::ZlibAlloc(&stage, 4, 8));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    // lastAllocSize follows the most recent allocation: 4 items of 8 bytes give 32, not the 7000
    // of the larger block.
    EXPECT_EQ(stage.lastAllocSize, 32u);
    EXPECT_TRUE(std::all_of(big, big + 7000, [](std::uint8_t b) { return b == 0; }));
    std::fill(big, big + 7000, 0xAB);
    std::fill(small, small + 32, 0xCD);
    ScopedReleaseLog log;
    ZlibStage::ZlibFree(&stage, big);
    // Freeing the older block clears lastAllocSize. Its wipe must still cover all 7000 bytes,
    // which the size check on the log confirms.
    EXPECT_EQ(stage.lastAllocSize, 0u);
    // A null opaque pointer still releases and wipes the block, and a null block adds nothing to
    // the log, which is why exactly two blocks are logged.
    ZlibStage::ZlibFree(nullptr, small);
    ZlibStage::ZlibFree(&stage, nullptr);
    ASSERT_EQ(log.Blocks().size(), 2u);
    EXPECT_GE(log.Blocks()[0].size, 7000u);
    EXPECT_GE(log.Blocks()[1].size, 32u);
    EXPECT_TRUE(log.AllZero());
}

TEST(ZlibStage, MapsZlibResults) {
    InflateStage stage(nullptr);
    const struct {
        int zlib;
        ResultCode code;
    } kMap[] = {{Z_VERSION_ERROR, ErrInflateVersion},
                {Z_BUF_ERROR, ErrInflateBuffer},
                {Z_MEM_ERROR, ErrNoMemory},
                {Z_DATA_ERROR, ErrInflateData},
                {Z_STREAM_ERROR, ErrInflateStream},
                {Z_ERRNO, ErrSystem},
                {-7, ErrFailed}};
    // The zlib code is printed when a mapping fails. -7 is not in the list of named codes above
    // and must map to ErrFailed.
    for (const auto& m : kMap) EXPECT_EQ(stage.MapZlibError(m.zlib), m.code) << m.zlib;
}

} // namespace
