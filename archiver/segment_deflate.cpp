#include "archiver/segment_deflate.h"

#include "archiver/zlib_memory.h"
#include "common/secure_memory.h"

#include <algorithm>
#include <new>

namespace {

// Inputs this small cost little at any level; testing them first would cost more than it saves.
constexpr std::size_t kSmallestProbe = 4096;

// A whole stream this small is compressed with an 8 KiB window (every distance in it still
// reachable) and a symbol buffer of 8192 entries (never full before the end, so the blocks are
// the ones the full-size tables would give).
constexpr std::size_t kSmallStream = 4096;
constexpr int kSmallWindowBits = 13;
constexpr int kSmallMemLevel = 7;

z_stream* NewRawStream(int level, bool small) {
    auto* stream = new (std::nothrow) z_stream{};
    if (stream == nullptr) return nullptr;
    stream->zalloc = ZeroedZlibAlloc;
    stream->zfree = WipingZlibFree;
    // Raw deflate: the header and the Adler-32 are written once for the joined stream.
    if (deflateInit2(stream, level, Z_DEFLATED, small ? -kSmallWindowBits : -15, small ? kSmallMemLevel : 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return stream;
}

// Makes room for at least capacity bytes in bytes, keeping its first kept bytes; what a move
// leaves behind is wiped first. Grows at least twofold, so appending stream after stream to one
// vector moves it only a few times.
void GrowKeeping(std::vector<std::uint8_t>& bytes, std::size_t kept, std::size_t capacity) {
    if (bytes.capacity() >= capacity) return;
    std::vector<std::uint8_t> larger;
    larger.reserve(std::max(capacity, 2 * bytes.capacity()));
    larger.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    WipeVector(bytes);
    bytes.swap(larger);
}

} // namespace

void ZlibHeader(int level, std::uint8_t header[2]) {
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78; // deflate, 32 KiB window
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    header[0] = static_cast<std::uint8_t>(cmf);
    header[1] = static_cast<std::uint8_t>(flg);
}

void ZlibTrailer(std::uint32_t adler, std::uint8_t trailer[4]) {
    for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
}

void WipeVector(std::vector<std::uint8_t>& bytes) {
    WipeBytes(bytes.data(), bytes.capacity());
}

SegmentDeflater::~SegmentDeflater() {
    for (z_stream** set : {streams, smallStreams})
        for (int level = 0; level < 10; ++level) {
            z_stream*& stream = set[level];
            if (stream == nullptr) continue;
            deflateEnd(stream);
            delete stream;
            stream = nullptr;
        }
    WipeVector(probe);
}

z_stream* SegmentDeflater::StreamFor(int level, bool small) {
    z_stream*& stream = small ? smallStreams[level] : streams[level];
    if (stream == nullptr) {
        stream = NewRawStream(level, small);
        return stream;
    }
    return deflateReset(stream) == Z_OK ? stream : nullptr;
}

bool SegmentDeflater::Compress(int level, const std::uint8_t* dictionary, std::size_t dictionaryLength,
                               const std::uint8_t* input, std::size_t inputLength, bool last,
                               std::vector<std::uint8_t>& output) {
    if (level < 0 || level > 9) return false;
    const bool small = last && dictionaryLength == 0 && inputLength <= kSmallStream;
    z_stream* stream = StreamFor(level, small);
    if (stream == nullptr) return false;
    if (dictionaryLength > kDeflateWindow) {
        dictionary += dictionaryLength - kDeflateWindow;
        dictionaryLength = kDeflateWindow;
    }
    if (dictionaryLength != 0 &&
        deflateSetDictionary(stream, dictionary, static_cast<uInt>(dictionaryLength)) != Z_OK)
        return false;

    // Room for the worst case and the empty block that ends a flushed segment; grown if short.
    // (Sized to that room only: a resize zero-fills all it adds.)
    std::size_t produced = output.size();
    const std::size_t room = produced + deflateBound(stream, static_cast<uLong>(inputLength)) + 16;
    GrowKeeping(output, produced, room);
    output.resize(room);
    stream->next_in = const_cast<Bytef*>(input != nullptr ? input : output.data());
    stream->avail_in = static_cast<uInt>(inputLength);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream->next_out = output.data() + produced;
        stream->avail_out = static_cast<uInt>(output.size() - produced);
        const int result = deflate(stream, flush);
        produced = output.size() - stream->avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            output.resize(produced);
            return false;
        }
        // Done with a flushed segment once zlib had room left over.
        if (!last && stream->avail_in == 0 && stream->avail_out != 0) break;
        if (stream->avail_out == 0) {
            const std::size_t larger = output.size() * 2;
            GrowKeeping(output, produced, larger);
            output.resize(larger);
        }
    }
    output.resize(produced);
    return true;
}

bool SegmentDeflater::Compressible(const std::uint8_t* input, std::size_t inputLength) {
    if (inputLength < kSmallestProbe) return true;
    z_stream* stream = StreamFor(1, false);
    if (stream == nullptr) return true; // the caller's own compression then reports the shortage
    // Saving less than one part in 64 is not worth the slow levels.
    const std::size_t room = inputLength - inputLength / 64;
    if (probe.size() < room) {
        WipeVector(probe);
        std::vector<std::uint8_t>().swap(probe);
        probe.resize(room);
    }
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = static_cast<uInt>(inputLength);
    stream->next_out = probe.data();
    stream->avail_out = static_cast<uInt>(room);
    const int result = deflate(stream, Z_FINISH);
    WipeBytes(probe.data(), room - stream->avail_out);
    return result == Z_STREAM_END;
}
