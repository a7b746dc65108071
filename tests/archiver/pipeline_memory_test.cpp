// The compression pipeline's memory is bounded in bytes, not by the number of threads: with 64
// threads it takes segments only while their buffers and the compressors fit in kPipelineMemory,
// and a compressor never takes more than it is charged.
#include "support/archiver_test_util.h"

#include "archiver/segment_pipeline.h"
#include "support/stage_release_log.h"

#include <gtest/gtest.h>

namespace archivertest {
namespace {

TEST(PipelineMemory, ACompressorTakesNoMoreThanItIsCharged) {
    SecureBytes out; // the segments' memory, not the compressor's: made before the count starts
    ASSERT_TRUE(out.Reserve(4 * MiB));
    const auto data = Pattern(MiB, 1);
    // A creation asks for one level; what the test compression cannot shrink is stored (level 0).
    for (const int requested : {1, 6, 9}) {
        SCOPED_TRACE(requested);
        stagetest::ScopedReleaseLog log;
        {
            SegmentDeflater deflater;
            // Segments and whole streams at both levels, with both sizes of zlib's tables, and
            // the test compression: all the memory the compressor takes comes back when it goes.
            for (const int level : {requested, 0}) {
                ASSERT_TRUE(deflater.Compress(level, data.data(), kDeflateWindow,
                                              data.data() + kDeflateWindow, data.size() - kDeflateWindow,
                                              false, out));
                ASSERT_TRUE(deflater.Compress(level, nullptr, 0, data.data(), 3000, true, out));
                ASSERT_TRUE(deflater.Compress(level, nullptr, 0, data.data(), 300000, true, out));
                out.Clear();
            }
            EXPECT_TRUE(deflater.Compressible(data.data(), data.size()));
        }
        std::size_t held = 0;
        for (const auto& block : log.Blocks()) held += block.size;
        EXPECT_GT(held, 256 * 1024u);
        EXPECT_LE(held, kCompressorMemory);
    }
}

class MemoryBound : public ::testing::Test {
protected:
    // Submits segments of the kind asked for until the pipeline has no room for another one.
    std::size_t FillUp(bool large) {
        std::size_t taken = 0;
        for (;;) {
            Segment* segment = pipeline.Acquire(large ? kSegmentSize : kBatchInputSize);
            EXPECT_LE(pipeline.MemoryHeld(), kPipelineMemory);
            if (segment == nullptr) return taken;
            ++taken;
            if (large) {
                segment->first = segment->last = true; // a stream of its own
                segment->requestedLevel = 1;
                segment->framing = std::make_shared<StreamFraming>();
                segment->framing->frame.zlib = true;
                EXPECT_TRUE(segment->input.Resize(kSegmentSize - 1));
            } else {
                segment->kind = Segment::Kind::Batch;
                segment->requestedLevel = 1;
                for (std::uint32_t i = 0; i < kBatchEntries; ++i) {
                    BatchEntry& entry = segment->entries.emplace_back();
                    entry.inputOffset = i * 500;
                    entry.inputLength = 500;
                }
                EXPECT_TRUE(segment->input.Resize(kBatchEntries * 500));
            }
            pipeline.Submit(segment);
        }
    }

    void Drain() {
        while (Segment* segment = pipeline.Front(true)) {
            EXPECT_TRUE(segment->ok);
            pipeline.Retire();
        }
    }

    SegmentPipeline pipeline{64};
};

TEST_F(MemoryBound, SixtyFourThreadsHoldNoMoreThanTheBound) {
    // Far fewer large segments than 64 threads once had, but more than the compressors.
    const std::size_t large = FillUp(true);
    EXPECT_GE(large, std::size_t{kMaxCompressors});
    EXPECT_LT(large, std::size_t{64});
    Drain();
    // Batches take the memory the large ones kept, and give it back in turn.
    EXPECT_GT(FillUp(false), large);
    Drain();
    EXPECT_EQ(FillUp(true), large);
    Drain();
    EXPECT_LE(pipeline.PeakMemoryHeld(), kPipelineMemory);
}

} // namespace
} // namespace archivertest
