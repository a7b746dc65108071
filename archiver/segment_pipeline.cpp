#include "archiver/segment_pipeline.h"

#include "common/secure_memory.h"
#include "crypto/cipher_table.h"

#include <algorithm>
#include <cstring>

SegmentPipeline::SegmentPipeline(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Enough segments for every worker to have one at hand while the writer holds a few, and some
    // more so that the next stream is read and encrypted on one core while this one is on the
    // other; batches are small, and more of them keep the workers busy while the oldest one is
    // still worked on.
    largeLimit = 2 * threads + 6;
    segmentLimit = 6 * threads + 6;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
}

SegmentPipeline::~SegmentPipeline() {
    {
        std::lock_guard guard(lock);
        stopping = true;
        // Streams whose first segment never reached a worker must not keep a later one waiting.
        for (Segment* segment : work)
            if (segment->first && segment->streamLevel) segment->streamLevel->promise.set_value(0);
        work.clear();
    }
    workReady.notify_all();
    for (std::thread& worker : workers) worker.join();
    for (auto& segment : segments) {
        Wipe(*segment);
        WipeVector(segment->input);
        WipeVector(segment->output);
        WipeVector(segment->dictionary);
        WipeVector(segment->sealed);
        std::vector<BatchEntry>().swap(segment->entries);
    }
}

void SegmentPipeline::Wipe(Segment& segment) {
    WipeBytes(segment.input.data(), segment.inputLength);
    WipeBytes(segment.output.data(), segment.output.size());
    WipeBytes(segment.dictionary.data(), segment.dictionary.size());
    WipeBytes(&segment.record, sizeof segment.record);
    WipeBytes(segment.entries.data(), segment.entries.size() * sizeof(BatchEntry));
    segment.entries.clear();
    WipeBytes(segment.sealed.data(), segment.sealed.size());
    segment.sealed.clear();
    segment.seal.reset();
    segment.sequence = 0;
    segment.inputLength = 0;
    segment.output.clear();
    segment.dictionary.clear();
    segment.streamLevel.reset();
    segment.kind = Segment::Kind::Data;
    segment.first = segment.last = segment.ok = segment.done = false;
    segment.adler = 1;
    segment.crc = 0;
    segment.tag = 0;
}

Segment* SegmentPipeline::Acquire(std::uint32_t inputSize) {
    const auto isLarge = [](const Segment* segment) { return segment->input.size() > kBatchInputSize; };
    const bool large = inputSize > kBatchInputSize;
    Segment* segment = nullptr;
    {
        std::lock_guard guard(lock);
        // A free segment with memory of the kind asked for first, so the large ones stay few.
        const auto fitting = std::find_if(pool.begin(), pool.end(),
                                          [&](const Segment* free) { return isLarge(free) == large; });
        if (fitting != pool.end()) {
            segment = *fitting;
            pool.erase(fitting);
        } else if (large && largeCount >= largeLimit) {
            return nullptr;
        } else if (segments.size() < segmentLimit) {
            segments.push_back(std::make_unique<Segment>());
            segment = segments.back().get();
        } else if (!pool.empty()) {
            segment = pool.back();
            pool.pop_back();
        } else {
            return nullptr;
        }
        if (large && !isLarge(segment)) ++largeCount;
    }
    // What a move leaves behind was wiped when the segment was retired.
    if (segment->input.size() < inputSize) segment->input.resize(inputSize);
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
    pool.push_back(front);
}

bool SegmentPipeline::Empty() {
    std::lock_guard guard(lock);
    return inOrder.empty();
}

bool SegmentPipeline::HelpOne() {
    Segment* segment = nullptr;
    {
        std::lock_guard guard(lock);
        if (work.empty()) return false;
        segment = work.front();
        work.pop_front();
    }
    Compress(*segment, helperDeflater);
    return true;
}

void SegmentPipeline::Work() {
    SegmentDeflater deflater;
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock guard(lock);
            workReady.wait(guard, [this] { return stopping || !work.empty(); });
            if (stopping) return;
            segment = work.front();
            work.pop_front();
        }
        Compress(*segment, deflater);
    }
}

void SegmentPipeline::CompressBatch(Segment& segment, SegmentDeflater& deflater) {
    segment.ok = true;
    for (BatchEntry& entry : segment.entries) {
        if (entry.folder) {
            entry.ok = true;
            continue;
        }
        const std::uint8_t* data = segment.input.data() + entry.inputOffset;
        const std::uint32_t length = entry.inputLength;
        // The same choices as for a stream of one segment, so the output does not depend on
        // whether a file went in a batch.
        int level = segment.requestedLevel;
        if (level > 1 && !deflater.Compressible(data, length)) level = 0;
        entry.level = level;
        entry.outputOffset = static_cast<std::uint32_t>(segment.output.size());
        try {
            entry.ok = deflater.Compress(level, nullptr, 0, data, length, true, segment.output);
        } catch (const std::exception&) {
            entry.ok = false;
        }
        entry.outputLength = static_cast<std::uint32_t>(segment.output.size()) - entry.outputOffset;
        entry.adler = static_cast<std::uint32_t>(adler32(1, data, length));
        entry.crc = static_cast<std::uint32_t>(crc32(0, data, length));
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
    const std::uint8_t* data = segment.input.data();
    const std::uint32_t length = segment.inputLength;
    bool levelTold = false;
    try {
        int level = segment.requestedLevel;
        if (segment.first) {
            // Data that the fastest level cannot shrink goes into stored blocks at once.
            if (level > 1 && !deflater.Compressible(data, length)) level = 0;
            if (segment.streamLevel) segment.streamLevel->promise.set_value(level);
            levelTold = true;
        } else if (segment.streamLevel) {
            level = segment.streamLevel->level.get();
        }
        segment.level = level;
        segment.ok = deflater.Compress(level, segment.dictionary.data(), segment.dictionary.size(), data,
                                       length, segment.last, segment.output);
    } catch (const std::exception&) {
        // Out of memory on a worker: the writer reports it when it reaches the segment.
        segment.ok = false;
        if (segment.first && !levelTold && segment.streamLevel) segment.streamLevel->promise.set_value(0);
    }
    segment.adler = static_cast<std::uint32_t>(adler32(1, data, length));
    segment.crc = static_cast<std::uint32_t>(crc32(0, data, length));
    if (segment.seal)
        Seal(segment);
    else
        MarkDone(segment);
}

StreamSeal::~StreamSeal() {
    WipeBytes(vector, sizeof vector);
    WipeBytes(held, sizeof held);
}

void SegmentPipeline::Seal(Segment& segment) {
    const std::shared_ptr<StreamSeal> seal = segment.seal; // the segment may be retired below
    std::unique_lock guard(seal->lock);
    seal->waiting.push_back(&segment);
    // Another thread already encrypting this stream takes this segment too when it comes to it;
    // this one goes back to compressing, perhaps another stream's segments.
    if (seal->busy) return;
    seal->busy = true;
    for (;;) {
        const auto ready =
            std::find_if(seal->waiting.begin(), seal->waiting.end(),
                         [&](const Segment* waiting) { return waiting->sequence == seal->next; });
        if (ready == seal->waiting.end()) break;
        Segment* next = *ready;
        seal->waiting.erase(ready);
        guard.unlock();
        // The chaining state is this thread's alone while `busy` is set.
        EncryptSegment(*seal, *next);
        MarkDone(*next);
        guard.lock();
        ++seal->next;
    }
    seal->busy = false;
}

void SegmentPipeline::MarkDone(Segment& segment) {
    {
        std::lock_guard guard(lock);
        segment.done = true;
    }
    segmentDone.notify_all();
}

void SegmentPipeline::EncryptSegment(StreamSeal& seal, Segment& segment) {
    // A segment that failed stops the writer; what follows it is never written.
    if (!segment.ok) return;
    constexpr std::uint32_t kBlock = sizeof seal.vector;
    std::uint8_t header[2] = {};
    std::uint8_t trailer[4] = {};
    const std::uint32_t headerLength = segment.first ? sizeof header : 0;
    seal.adler = static_cast<std::uint32_t>(adler32_combine(seal.adler, segment.adler, segment.inputLength));
    if (segment.first) ZlibHeader(segment.level, header);
    if (segment.last) ZlibTrailer(seal.adler, trailer);
    const std::uint32_t trailerLength = segment.last ? sizeof trailer : 0;
    const std::uint32_t vectorLength = segment.first ? kBlock : 0;
    std::size_t plain = seal.heldLength + headerLength + segment.output.size() + trailerLength;
    const std::uint32_t padding = segment.last ? kBlock - plain % kBlock : 0;
    plain += padding;
    try {
        segment.sealed.resize(vectorLength + plain);
    } catch (const std::exception&) {
        segment.ok = false;
        return;
    }
    std::uint8_t* out = segment.sealed.data();
    if (segment.first) std::memcpy(out, seal.vector, kBlock);
    std::uint8_t* text = out + vectorLength;
    std::memcpy(text, seal.held, seal.heldLength);
    std::size_t at = seal.heldLength;
    std::memcpy(text + at, header, headerLength);
    at += headerLength;
    if (!segment.output.empty()) std::memcpy(text + at, segment.output.data(), segment.output.size());
    at += segment.output.size();
    std::memcpy(text + at, trailer, trailerLength);
    at += trailerLength;
    std::memset(text + at, static_cast<int>(padding), padding);
    // Whole blocks are encrypted now; a partial one waits for the next segment.
    const std::size_t whole = plain - plain % kBlock;
    seal.heldLength = static_cast<std::uint32_t>(plain - whole);
    std::memcpy(seal.held, text + whole, seal.heldLength);
    WipeBytes(text + whole, seal.heldLength);
    segment.sealed.resize(vectorLength + whole);
    if (whole != 0)
        Ciphers().cryptBuffer(seal.schedule, seal.vector, text, static_cast<std::int32_t>(whole), 0);
}
