// Encodes the segments of the archive's streams on all cores (deflate, or a plain copy in an
// archive without compression, then the stream framing) and gives them back in the order they
// were submitted. What it holds at once (the segments' buffers and the compressors'
// zlib state) is bounded in bytes, whatever the number of threads and the sizes of the files.
#pragma once

#include "archiver/segment_deflate.h"
#include "archiver/stream_frame.h"
#include "common/records.h"
#include "common/secure_bytes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr std::uint32_t kSegmentSize = 1048576;

// The most the pipeline holds at once: the buffers of the segments in flight or kept for reuse
// (input, dictionary, compressed output, a batch's entries) and the compressors. A compressor is
// charged what one can take at most: zlib's state at the four levels a creation uses (the one
// asked for, the test level 1, stored, the catalogue's) in both sizes of its tables, and its
// test window.
inline constexpr std::size_t kPipelineMemory = 64 * 1048576;
inline constexpr std::size_t kCompressorMemory = 1536 * 1024;
// Compressors working at once, at most: more would leave too little room for the segments they
// work on (and the ones read ahead and written behind them).
inline constexpr unsigned kMaxCompressors = 16;

// Input bytes and entries one batch of small whole files takes: enough work per hand-off to a
// worker that the hand-off costs little, few enough that the workers share the end evenly.
inline constexpr std::uint32_t kBatchInputSize = 65536;
inline constexpr std::size_t kBatchEntries = 128;

// The level of a stream that is not deflated: its bytes are copied as they are.
inline constexpr int kPlainCopy = -1;

// One entry of a batch: a folder, or a small file compressed whole into its own zlib stream.
struct BatchEntry {
    CatalogueRecord record{};
    bool folder = false;
    // Set by the submitter: where the file's bytes lie in the segment's input, and the chaining
    // vector of its stream when the archive is encrypted.
    std::uint32_t inputOffset = 0;
    std::uint32_t inputLength = 0;
    std::uint8_t vector[StreamKey::kBlockSize] = {};
    // Set by the worker: where its stored stream, framed, lies in the segment's output.
    std::uint32_t outputOffset = 0;
    std::uint32_t outputLength = 0;
    int level = 0;
    std::uint32_t adler = 1;
    std::uint32_t crc = 0;
    bool ok = false;
};

struct Segment;

// The framing of one stream, shared by its segments. A segment is framed as soon as it and every
// earlier segment of its stream are encoded, by the thread that finished the last of them, so
// that different streams are encrypted on different cores and the writer only writes.
struct StreamFraming {
    StreamFrame frame; // set up by the submitter; then used only by the thread that set `busy`
    std::mutex lock;
    // Under the lock: the segments encoded and not yet framed, which one is next, and whether a
    // thread is framing.
    std::vector<Segment*> waiting;
    std::uint32_t next = 0;
    bool busy = false;
};

struct Segment {
    // Data: a piece of one stream. Batch: consecutive folders and small files, each file a
    // stream of its own, so that many small files cost one hand-off to a worker.
    enum class Kind { Data, Batch };
    Kind kind = Kind::Data;
    // Set by the submitter.
    SecureBytes input;      // the input; room for what was asked when acquired
    SecureBytes dictionary; // the data just before input, at most 32 KiB
    bool first = false;
    bool last = false;
    int requestedLevel = 9;                 // or kPlainCopy
    CatalogueRecord record{};               // the entry the segment belongs to (first segment)
    std::uint64_t tag = 0;                  // the submitter's own mark
    std::vector<BatchEntry> entries;        // a batch's, in order; the capacity stays for the next use
    std::shared_ptr<StreamFraming> framing; // a data segment's stream
    const std::uint8_t* schedule = nullptr; // a batch's: the archive key's (null: not encrypted)
    std::uint32_t sequence = 0;             // the segment's place in its stream
    // Set by the worker. A data segment's output is room for the framing, then the raw deflate
    // data (or the copy), framed in place. A batch's output is each file's stored stream in turn.
    SecureBytes output;
    std::size_t payloadOffset = 0; // a data segment's bytes to write, in output
    std::size_t payloadLength = 0;
    int level = 0;
    std::uint32_t adler = 1;
    std::uint32_t crc = 0;
    bool ok = false;
    bool done = false;
    // The pipeline's: whether the buffers have room for a whole segment of input rather than a
    // batch, and the bytes charged for them (0: none held).
    bool large = false;
    std::size_t charge = 0;

    std::uint32_t InputLength() const { return static_cast<std::uint32_t>(input.Size()); }
};

class SegmentPipeline {
public:
    // threads 0: one per core.
    explicit SegmentPipeline(unsigned threads);
    // Stops the workers; every buffer is wiped.
    ~SegmentPipeline();
    SegmentPipeline(const SegmentPipeline&) = delete;
    SegmentPipeline& operator=(const SegmentPipeline&) = delete;

    // A clean segment with room for inputSize bytes of input (at most kSegmentSize), or null
    // while the memory it needs is held by segments in flight. Throws std::bad_alloc when the
    // system has no memory for it.
    Segment* Acquire(std::uint32_t inputSize);
    // Returns an acquired segment that was not submitted.
    void Release(Segment* segment);
    // Queues a segment for compression, behind all earlier ones.
    void Submit(Segment* segment);
    // The oldest submitted segment once it is done (waiting for it when asked), else null.
    Segment* Front(bool wait);
    // Takes the front segment off the queue, wipes it and returns it to the pool.
    void Retire();
    bool Empty();
    // Compresses the next waiting segment on the calling thread, so that a submitter with nothing
    // else to do works instead of sleeping. False when no segment waits or every compressor that
    // may be made is at work.
    bool HelpOne();

    // The bytes charged now (segments and compressors) and the most charged at once so far; the
    // latter never passes kPipelineMemory.
    std::size_t MemoryHeld();
    std::size_t PeakMemoryHeld();

private:
    void Work();
    // Under the lock: a free compressor, made if none is free and the limit allows; null when
    // every one that may be made is at work.
    SegmentDeflater* TakeCompressor();
    void ReturnCompressor(SegmentDeflater* compressor);
    bool CompressorReady() const { return !freeCompressors.empty() || compressors.size() < compressorLimit; }
    void Compress(Segment& segment, SegmentDeflater& deflater);
    static void CompressBatch(Segment& segment, SegmentDeflater& deflater);
    // Wipes what the segment held and makes it clean for the next use; the buffers stay.
    static void Wipe(Segment& segment);
    // Under the lock: frees a free segment's buffers, giving back their charge.
    void ReleaseBuffers(Segment& segment);
    // Sizes a segment's buffers for its kind. False when memory is short.
    static bool SizeBuffers(Segment& segment);
    // Under the lock: counts bytes more held by the segments, and notes the most ever held.
    void Charge(std::size_t bytes);
    void NotePeak();
    // Frames the segment, and the later ones of its stream that waited for it, then marks them
    // done.
    void Frame(Segment& segment);
    // Tells the writer the segment is ready.
    void MarkDone(Segment& segment);

    std::mutex lock;
    std::condition_variable workReady;
    std::condition_variable segmentDone;
    std::deque<Segment*> work;                      // waiting for a worker
    std::deque<Segment*> inOrder;                   // submitted, oldest first
    std::vector<std::unique_ptr<Segment>> segments; // made when first needed
    std::vector<Segment*> pool;                     // free
    // Segments in all and those with room for a whole segment of input, at most: with few
    // threads fewer than the memory allows are enough to keep them busy.
    std::size_t segmentLimit = 0;
    std::size_t largeLimit = 0;
    std::size_t largeCount = 0;
    std::size_t segmentMemory = 0; // what the segments may hold: the rest is the compressors'
    std::size_t segmentBytes = 0;  // charged for the segments' buffers
    std::size_t peakBytes = 0;     // of segments and compressors together
    std::vector<std::unique_ptr<SegmentDeflater>> compressors; // made when first needed
    std::vector<SegmentDeflater*> freeCompressors;
    std::size_t compressorLimit = 0;
    std::vector<std::thread> workers;
    bool stopping = false;
};
