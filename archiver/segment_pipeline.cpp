#include "archiver/segment_pipeline.h"

#include "codec/adler32.h"
#include "codec/crc_check.h"
#include "common/secure_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::size_t LargeOutputRoom() {
    return kFrameFront + CompressedRoom(kSegmentSize) + kFrameBack;
}

// A batch's files compressed one after another: the bound of all of its input as one stream, and
// what each file's own bound and framing add to its part of that.
std::size_t BatchOutputRoom() {
    return CompressedRoom(kBatchInputSize) + kBatchEntries * (32 + kFrameFront + kFrameBack);
}

std::size_t SegmentCharge(bool large) {
    if (large) return kSegmentSize + kDeflateWindow + LargeOutputRoom();
    return kBatchInputSize + BatchOutputRoom() + kBatchEntries * sizeof(BatchEntry);
}

std::size_t Charged(const Segment& segment) {
    return segment.input.Capacity() + segment.dictionary.Capacity() + segment.output.Capacity() +
           segment.entries.capacity() * sizeof(BatchEntry);
}

// Appends the payload of data to output: a copy for an archive without compression, else
// compressed or stored (see SegmentDeflater::CompressOrStore). level: the level asked for
// (kPlainCopy for a copy), then the one used. False when memory is short.
bool EncodePayload(SegmentDeflater& deflater, int& level, const std::uint8_t* dictionary,
                   std::size_t dictionaryLength, const std::uint8_t* data, std::size_t length, bool last,
                   SecureBytes& output) {
    if (level == kPlainCopy) return output.Append(data, length);
    return deflater.CompressOrStore(level, dictionary, dictionaryLength, data, length, last, output);
}

} // namespace

// With every compressor made, room is left for more large segments than they work on at once.
static_assert(kPipelineMemory >=
              kMaxCompressors * kCompressorMemory + kMaxCompressors * (2 * kSegmentSize + 262144));

SegmentPipeline::SegmentPipeline(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Enough segments for every worker to have one at hand while the writer holds a few, and some
    // more so that the next stream is read and encrypted on one core while this one is on the
    // other; batches are small, and more of them keep the workers busy while the oldest one is
    // still worked on. With many threads the memory is the limit.
    largeLimit = 2 * threads + 6;
    segmentLimit = 6 * threads + 6;
    // The submitting thread compresses too when it has nothing else to do.
    compressorLimit = std::min<std::size_t>(threads + 1, kMaxCompressors);
    segmentMemory = kPipelineMemory - compressorLimit * kCompressorMemory;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
}

SegmentPipeline::~SegmentPipeline() {
    {
        std::lock_guard guard(lock);
        stopping = true;
        work.clear();
    }
    workReady.notify_all();
    for (std::thread& worker : workers) worker.join();
    // The buffers wipe themselves as they go.
    for (auto& segment : segments) Wipe(*segment);
}

void SegmentPipeline::Wipe(Segment& segment) {
    segment.input.Clear();
    segment.output.Clear();
    segment.dictionary.Clear();
    WipeBytes(&segment.record, sizeof segment.record);
    WipeBytes(segment.entries.data(), segment.entries.size() * sizeof(BatchEntry));
    segment.entries.clear();
    segment.framing.reset();
    segment.schedule = nullptr;
    segment.sequence = 0;
    segment.payloadOffset = segment.payloadLength = 0;
    segment.kind = Segment::Kind::Data;
    segment.first = segment.last = segment.ok = segment.done = false;
    segment.adler = 1;
    segment.crc = 0;
    segment.tag = 0;
}

void SegmentPipeline::ReleaseBuffers(Segment& segment) {
    segment.input.Release();
    segment.output.Release();
    segment.dictionary.Release();
    std::vector<BatchEntry>().swap(segment.entries); // wiped when the segment was
    segmentBytes -= segment.charge;
    if (segment.large) --largeCount;
    segment.charge = 0;
    segment.large = false;
}

bool SegmentPipeline::SizeBuffers(Segment& segment) {
    try {
        if (!segment.large) segment.entries.reserve(kBatchEntries);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (segment.large)
        return segment.input.Reserve(kSegmentSize) && segment.dictionary.Reserve(kDeflateWindow) &&
               segment.output.Reserve(LargeOutputRoom());
    return segment.input.Reserve(kBatchInputSize) && segment.output.Reserve(BatchOutputRoom());
}

void SegmentPipeline::Charge(std::size_t bytes) {
    segmentBytes += bytes;
    NotePeak();
}

void SegmentPipeline::NotePeak() {
    peakBytes = std::max(peakBytes, segmentBytes + compressors.size() * kCompressorMemory);
}

Segment* SegmentPipeline::Acquire(std::uint32_t inputSize) {
    const bool large = inputSize > kBatchInputSize;
    const std::size_t charge = SegmentCharge(large);
    Segment* segment = nullptr;
    {
        std::lock_guard guard(lock);
        const auto fitting = std::find_if(pool.begin(), pool.end(), [&](const Segment* free) {
            return free->charge != 0 && free->large == large;
        });
        if (fitting != pool.end()) {
            segment = *fitting;
            pool.erase(fitting);
            return segment;
        }
        if (large && largeCount >= largeLimit) return nullptr;
        // Free segments of the other kind give up their memory when it is needed.
        for (Segment* free : pool)
            if (free->charge != 0 && segmentBytes + charge > segmentMemory) ReleaseBuffers(*free);
        if (segmentBytes + charge > segmentMemory) return nullptr;
        const auto empty =
            std::find_if(pool.begin(), pool.end(), [](const Segment* free) { return free->charge == 0; });
        if (empty != pool.end()) {
            segment = *empty;
            pool.erase(empty);
        } else if (segments.size() < segmentLimit) {
            segments.push_back(std::make_unique<Segment>());
            segment = segments.back().get();
        } else if (!pool.empty()) {
            segment = pool.back();
            pool.pop_back();
            ReleaseBuffers(*segment);
        } else {
            return nullptr;
        }
        segment->large = large;
        segment->charge = charge;
        if (large) ++largeCount;
        Charge(charge);
    }
    // Zero-filled blocks of up to 1 MiB and more: made outside the lock.
    if (!SizeBuffers(*segment)) {
        std::lock_guard guard(lock);
        ReleaseBuffers(*segment);
        pool.push_back(segment);
        throw std::bad_alloc();
    }
    return segment;
}

void SegmentPipeline::Release(Segment* segment) {
    std::lock_guard guard(lock);
    Wipe(*segment);
    pool.push_back(segment);
}

void SegmentPipeline::Submit(Segment* segment) {
    {
        std::lock_guard guard(lock);
        segment->done = false;
        inOrder.push_back(segment);
        work.push_back(segment);
    }
    workReady.notify_one();
}

Segment* SegmentPipeline::Front(bool wait) {
    std::unique_lock guard(lock);
    if (inOrder.empty()) return nullptr;
    Segment* front = inOrder.front();
    if (wait) segmentDone.wait(guard, [front] { return front->done; });
    return front->done ? front : nullptr;
}

void SegmentPipeline::Retire() {
    std::lock_guard guard(lock);
    if (inOrder.empty()) return;
    Segment* front = inOrder.front();
    inOrder.pop_front();
    Wipe(*front);
    // Buffers the compressor had to grow beyond what was charged are charged now.
    const std::size_t held = Charged(*front);
    if (held > front->charge) {
        Charge(held - front->charge);
        front->charge = held;
    }
    pool.push_back(front);
}

bool SegmentPipeline::Empty() {
    std::lock_guard guard(lock);
    return inOrder.empty();
}

std::size_t SegmentPipeline::MemoryHeld() {
    std::lock_guard guard(lock);
    return segmentBytes + compressors.size() * kCompressorMemory;
}

std::size_t SegmentPipeline::PeakMemoryHeld() {
    std::lock_guard guard(lock);
    return peakBytes;
}

SegmentDeflater* SegmentPipeline::TakeCompressor() {
    if (!freeCompressors.empty()) {
        SegmentDeflater* compressor = freeCompressors.back();
        freeCompressors.pop_back();
        return compressor;
    }
    if (compressors.size() >= compressorLimit) return nullptr;
    compressors.push_back(std::make_unique<SegmentDeflater>());
    NotePeak();
    return compressors.back().get();
}

void SegmentPipeline::ReturnCompressor(SegmentDeflater* compressor) {
    {
        std::lock_guard guard(lock);
        freeCompressors.push_back(compressor);
    }
    // A worker may be waiting for a compressor with work at hand.
    workReady.notify_one();
}

bool SegmentPipeline::HelpOne() {
    Segment* segment = nullptr;
    SegmentDeflater* compressor = nullptr;
    {
        std::lock_guard guard(lock);
        if (work.empty() || !CompressorReady()) return false;
        segment = work.front();
        work.pop_front();
        compressor = TakeCompressor();
    }
    Compress(*segment, *compressor);
    ReturnCompressor(compressor);
    return true;
}

void SegmentPipeline::Work() {
    for (;;) {
        Segment* segment = nullptr;
        SegmentDeflater* compressor = nullptr;
        {
            std::unique_lock guard(lock);
            // A segment is taken only with a compressor, of which there are few enough to fit in
            // the memory bound.
            workReady.wait(guard, [this] { return stopping || (!work.empty() && CompressorReady()); });
            if (stopping) return;
            segment = work.front();
            work.pop_front();
            compressor = TakeCompressor();
        }
        Compress(*segment, *compressor);
        ReturnCompressor(compressor);
    }
}

void SegmentPipeline::CompressBatch(Segment& segment, SegmentDeflater& deflater) {
    segment.ok = true;
    const bool copy = segment.requestedLevel == kPlainCopy;
    for (BatchEntry& entry : segment.entries) {
        if (entry.folder) {
            entry.ok = true;
            continue;
        }
        const std::uint8_t* data = segment.input.Data() + entry.inputOffset;
        const std::uint32_t length = entry.inputLength;
        entry.adler = copy ? kAdler32Initial : Adler32Update(kAdler32Initial, data, length);
        entry.crc = Crc32Update(kCrc32Initial, data, length);
        // A stream of its own: one piece, first and last.
        StreamFrame frame;
        frame.zlib = !copy;
        frame.schedule = segment.schedule;
        std::memcpy(frame.vector, entry.vector, sizeof frame.vector);
        WipeBytes(entry.vector, sizeof entry.vector);
        std::size_t offset = segment.output.Size() + kFrameFront;
        // The same choices as for a stream of one segment, so the output does not depend on
        // whether a file went in a batch.
        int level = segment.requestedLevel;
        try {
            entry.ok = segment.output.Resize(offset) &&
                       EncodePayload(deflater, level, nullptr, 0, data, length, true, segment.output);
        } catch (const std::exception&) {
            entry.ok = false;
        }
        entry.level = level;
        std::size_t stored = segment.output.Size() - std::min(segment.output.Size(), offset);
        entry.ok = entry.ok &&
                   FramePiece(frame, segment.output, offset, stored, true, true, level, entry.adler, length);
        entry.outputOffset = static_cast<std::uint32_t>(offset);
        entry.outputLength = static_cast<std::uint32_t>(stored);
        // The writer stops at the first entry that failed; the rest need no work.
        if (!entry.ok) {
            segment.ok = false;
            break;
        }
    }
}

void SegmentPipeline::Compress(Segment& segment, SegmentDeflater& deflater) {
    if (segment.kind == Segment::Kind::Batch) {
        CompressBatch(segment, deflater);
        MarkDone(segment);
        return;
    }
    const std::uint8_t* data = segment.input.Data();
    const std::uint32_t length = segment.InputLength();
    const bool copy = segment.requestedLevel == kPlainCopy;
    try {
        // Each segment on its own merits: what the fastest level cannot shrink goes into stored
        // blocks at once, within the stream's one deflate stream (a file that starts random and
        // goes on as text has its text compressed).
        int level = segment.requestedLevel;
        segment.ok = segment.output.Resize(kFrameFront) &&
                     EncodePayload(deflater, level, segment.dictionary.Data(), segment.dictionary.Size(),
                                   data, length, segment.last, segment.output);
        segment.level = level;
        segment.payloadOffset = kFrameFront;
        segment.payloadLength = segment.output.Size() - std::min(segment.output.Size(), kFrameFront);
    } catch (const std::exception&) {
        // Out of memory on a worker: the writer reports it when it reaches the segment.
        segment.ok = false;
    }
    segment.adler = copy ? kAdler32Initial : Adler32Update(kAdler32Initial, data, length);
    segment.crc = Crc32Update(kCrc32Initial, data, length);
    Frame(segment);
}

void SegmentPipeline::Frame(Segment& segment) {
    const std::shared_ptr<StreamFraming> framing = segment.framing; // the segment may be retired below
    std::unique_lock guard(framing->lock);
    framing->waiting.push_back(&segment);
    // Another thread already framing this stream takes this segment too when it comes to it;
    // this one goes back to compressing, perhaps another stream's segments.
    if (framing->busy) return;
    framing->busy = true;
    for (;;) {
        const auto ready =
            std::find_if(framing->waiting.begin(), framing->waiting.end(),
                         [&](const Segment* waiting) { return waiting->sequence == framing->next; });
        if (ready == framing->waiting.end()) break;
        Segment* next = *ready;
        framing->waiting.erase(ready);
        guard.unlock();
        // The frame is this thread's alone while `busy` is set. A segment that failed stops the
        // writer; what follows it is never written.
        if (next->ok)
            next->ok = FramePiece(framing->frame, next->output, next->payloadOffset, next->payloadLength,
                                  next->first, next->last, next->level, next->adler, next->InputLength());
        MarkDone(*next);
        guard.lock();
        ++framing->next;
    }
    framing->busy = false;
}

void SegmentPipeline::MarkDone(Segment& segment) {
    {
        std::lock_guard guard(lock);
        segment.done = true;
    }
    segmentDone.notify_all();
}
