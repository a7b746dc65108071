#include "settings/archive_settings.h"
#include "pipeline/block_sink.h"
#include "common/secure_memory.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/stage_collecting_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t MiB = 1048576;

// Collects what the chain delivers, or fails every write with a chosen code.
class RecordingSink : public stagetest::CollectingSink {
public:
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override {
        return failWith != 0 ? failWith : CollectingSink::DoWrite(data, length, taken);
    }
    ResultCode failWith = 0;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 12345;
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return data;
}

// A chain configured for an archive with neither compression nor encryption.
class PlainChain : public ::testing::Test {
protected:
    void SetUp() override {
        settings.trailerCopy.archiveFlags = 0;
        ASSERT_EQ(chain.Configure(&settings), 0);
        ASSERT_EQ(chain.Stages().Count(), 1u);
        ASSERT_EQ(sink.Open(), 0);
        ASSERT_EQ(chain.Begin(&sink, 0, 0), 0);
    }
    ArchiveSettings settings{true, false};
    EntryStageChain chain{nullptr};
    RecordingSink sink;
};

TEST_F(PlainChain, DeliversBytesUnchangedInBlocksOfAtMostOneMiB) {
    const auto data = Pattern(3 * MiB + 777);
    // Odd block sizes, so buffer boundaries fall inside pushed blocks.
    const std::uint32_t sizes[] = {1, 4095, MiB, 300000, MiB - 1, 2};
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < data.size(); ++i) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(sizes[i % 6], data.size() - offset));
        offset += n;
        ASSERT_EQ(chain.Push(data.data() + offset - n, n, offset == data.size() ? 1 : 0), 0);
    }
    ASSERT_EQ(chain.End(), 0);
    EXPECT_EQ(sink.bytes, data);
    ASSERT_FALSE(sink.blockSizes.empty());
    for (std::size_t i = 0; i + 1 < sink.blockSizes.size(); ++i) EXPECT_EQ(sink.blockSizes[i], MiB);
    EXPECT_EQ(sink.blockSizes.back(), 777u);
}

TEST_F(PlainChain, ABlockThatFillsTheBufferIsForwardedByPush) {
    const auto data = Pattern(MiB);
    ASSERT_EQ(chain.Push(data.data(), MiB, 1), 0);
    ASSERT_EQ(sink.blockSizes.size(), 1u);
    EXPECT_EQ(sink.GetCallCount(), MiB);
    ASSERT_EQ(chain.End(), 0);
    EXPECT_EQ(sink.blockSizes.size(), 1u); // nothing held back for End
    EXPECT_EQ(sink.bytes, data);
}

// Whole windows reach the sink from where they lie; only a part window is gathered first. The
// blocks the sink sees are the same either way.
TEST(StageChainRuns, WholeBlocksAreHandedOnWithoutACopy) {
    struct PointerSink : RecordingSink {
        ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override {
            pointers.push_back(data);
            return RecordingSink::DoWrite(data, length, taken);
        }
        std::vector<const std::uint8_t*> pointers;
    };
    ArchiveSettings settings(true, false);
    EntryStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    const auto data = Pattern(2 * MiB + 10);
    PointerSink sink;
    ASSERT_EQ(chain.Begin(&sink, data.size(), 0), 0);
    ASSERT_EQ(chain.Push(data.data(), 2 * MiB + 10, 1), 0);
    ASSERT_EQ(chain.End(), 0);
    EXPECT_EQ(sink.bytes, data);
    EXPECT_EQ(sink.blockSizes, (std::vector<std::uint32_t>{MiB, MiB, 10}));
    ASSERT_EQ(sink.pointers.size(), 3u);
    EXPECT_EQ(sink.pointers[0], data.data());
    EXPECT_EQ(sink.pointers[1], data.data() + MiB);
    EXPECT_NE(sink.pointers[2], data.data() + 2 * MiB); // a part window is gathered in the stage's own
}

// A pass-through stage that remembers its flags when End resets it.
class SpyStage : public PassThroughStage {
public:
    SpyStage() : PassThroughStage(nullptr) {}
    ResultCode Reset(BlockSink* sink) override {
        flagsAtReset = flags;
        return PassThroughStage::Reset(sink);
    }
    std::uint32_t flagsAtReset = 0;
};

class SpyChain : public StageChain {
public:
    SpyChain() : StageChain(nullptr) {}
    ResultCode Configure(ArchiveSettings*) override {
        stages.Append(spy = new SpyStage());
        return 0;
    }
    SpyStage* spy = nullptr;
};

TEST(StageChainRuns, EmptyPushWritesNothingAndAnEmptyRunFinishes) {
    SpyChain chain;
    chain.Configure(nullptr);
    RecordingSink sink;
    ASSERT_EQ(chain.Begin(&sink, 0, 0), 0);
    ASSERT_EQ(chain.Push(nullptr, 0, 0), 0);
    EXPECT_TRUE(sink.blockSizes.empty());
    EXPECT_EQ(chain.End(), 0);
    EXPECT_TRUE(sink.blockSizes.empty());
    EXPECT_NE(chain.spy->flagsAtReset & StageFinished, 0u);
    EXPECT_EQ(chain.spy->buffer, nullptr); // released by End
}

TEST_F(PlainChain, ASinkErrorStopsThePush) {
    sink.failWith = ErrWrite;
    const auto data = Pattern(MiB + 10);
    EXPECT_EQ(chain.Push(data.data(), MiB + 10, 1), ErrWrite);
}

TEST(StageChainRuns, EverySinkRunReusesTheSameStages) {
    ArchiveSettings settings(true, false);
    EntryStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    for (std::size_t size : {std::size_t{5}, std::size_t{MiB + 3}, std::size_t{0}}) {
        RecordingSink sink;
        const auto data = Pattern(size);
        ASSERT_EQ(chain.Begin(&sink, size, 0), 0);
        ASSERT_EQ(chain.Push(data.data(), static_cast<std::uint32_t>(size), 1), 0);
        ASSERT_EQ(chain.End(), 0);
        EXPECT_EQ(sink.bytes, data);
    }
}

TEST(StageChainRuns, ANullSinkInitialisesNothing) {
    ArchiveSettings settings(true, false);
    EntryStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    EXPECT_EQ(chain.Begin(nullptr, 10, 0), 0);
    EXPECT_EQ(chain.Stages().FirstValue()->buffer, nullptr);
    EXPECT_EQ(chain.Configure(nullptr), ErrFailed);
    EXPECT_TRUE(chain.Stages().Empty());
}

TEST(StageChainRuns, SmallExpectedSizeGivesASmallBufferOnlyWhenAsked) {
    ArchiveSettings settings(true, false);
    EntryStageChain chain(nullptr);
    ASSERT_EQ(chain.Configure(&settings), 0);
    RecordingSink sink;
    ASSERT_EQ(chain.Begin(&sink, 100, 0), 0); // callers pass 0: the default 1 MiB
    EXPECT_EQ(chain.Stages().FirstValue()->bufferSize, MiB);
    ASSERT_EQ(chain.Begin(&sink, 100, 4096), 0);
    EXPECT_EQ(chain.Stages().FirstValue()->bufferSize, 100u);
    chain.End();
}

TEST(StageChainRuns, AnUnconfiguredChainDoesNothing) {
    EntryStageChain chain(nullptr);
    RecordingSink sink;
    EXPECT_EQ(chain.Begin(&sink, 0, 0), 0);
    EXPECT_EQ(chain.Push("abc", 3, 1), 0);
    EXPECT_EQ(chain.End(), 0);
    EXPECT_TRUE(sink.bytes.empty());
}

struct ZeroCheck {
    static inline int released = 0;
    static inline bool allZero = true;
    static void Observe(const void* block, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        ++released;
        allZero = allZero && std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
    }
};

// Windows are kept from run to run: what a run wrote is wiped before the next one starts, so
// a new run finds its window all zero, and the block is wiped whole when the stage goes.
TEST(StageChainRuns, StageWindowsAreReusedWipedAndWipedWhenReleased) {
    ArchiveSettings settings(true, false);
    auto chain = std::make_unique<EntryStageChain>(nullptr);
    ASSERT_EQ(chain->Configure(&settings), 0);
    RecordingSink sink;
    const auto data = Pattern(1000);
    ZeroCheck::released = 0;
    ZeroCheck::allZero = true;
    SetReleaseObserver(ZeroCheck::Observe);
    ASSERT_EQ(chain->Begin(&sink, 0, 0), 0);
    StreamStage* stage = chain->Stages().FirstValue();
    const std::uint8_t* first = stage->buffer;
    ASSERT_EQ(chain->Push(data.data(), 1000, 0), 0); // held in the buffer, not yet written
    ASSERT_EQ(chain->Begin(&sink, 0, 0), 0);         // a new run after an abandoned one
    EXPECT_EQ(stage->buffer, first);
    EXPECT_TRUE(
        std::all_of(stage->buffer, stage->buffer + stage->bufferSize, [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(chain->Push(data.data(), 1000, 1), 0);
    ASSERT_EQ(chain->End(), 0);
    EXPECT_EQ(stage->buffer, nullptr); // given up by End
    EXPECT_EQ(ZeroCheck::released, 0);
    ASSERT_EQ(chain->Begin(&sink, 0, 0), 0);
    EXPECT_EQ(stage->buffer, first);
    EXPECT_TRUE(
        std::all_of(stage->buffer, stage->buffer + stage->bufferSize, [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(chain->Push(data.data(), 1000, 0), 0);
    chain.reset(); // a run left open: the window goes with the stage
    SetReleaseObserver(nullptr);
    EXPECT_EQ(ZeroCheck::released, 1);
    EXPECT_TRUE(ZeroCheck::allZero);
}

} // namespace
