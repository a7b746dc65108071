#include "archiver/segment_deflate.h"

#include "archiver/compressor_memory.h"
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

// A raw deflate stream ready at level, or null when memory is short.
std::unique_ptr<z_stream> NewRawStream(int level, bool small) {
    std::unique_ptr<z_stream> stream(new (std::nothrow) z_stream{});
    if (stream == nullptr) return nullptr;
    stream->zalloc = ZeroedZlibAlloc;
    stream->zfree = WipingZlibFree;
    // Raw deflate: the header and the Adler-32 are written once for the joined stream.
    if (deflateInit2(stream.get(), level, Z_DEFLATED, small ? -kSmallWindowBits : -15,
                     small ? kSmallMemLevel : 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    return stream;
}

// The test compression's output is thrown away as it comes, through a window of this size.
constexpr std::size_t kProbeWindow = 65536;
// What the test compression takes of a larger input: this many pieces of this size.
constexpr std::size_t kProbePieces = 8;
constexpr std::size_t kProbePiece = 16384;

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

std::size_t CompressedRoom(std::size_t inputLength) {
    // Without a stream zlib gives the bound that holds for all of its settings; 16 more for the
    // empty stored block that ends a flushed segment and the bits before it.
    return deflateBound(Z_NULL, static_cast<uLong>(inputLength)) + 16;
}

void SegmentDeflater::StreamEnd::operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
}

SegmentDeflater::~SegmentDeflater() = default;

z_stream* SegmentDeflater::StreamFor(int level, bool small) {
    OwnedStream& stream = small ? smallStreams[level] : streams[level];
    if (stream == nullptr) {
        stream.reset(NewRawStream(level, small).release());
        return stream.get();
    }
    return deflateReset(stream.get()) == Z_OK ? stream.get() : nullptr;
}

bool SegmentDeflater::Compress(int level, const std::uint8_t* dictionary, std::size_t dictionaryLength,
                               const std::uint8_t* input, std::size_t inputLength, bool last,
                               SecureBytes& output) {
    if (level < 0 || level > 9) return false;
    const bool wholeStream = last && dictionaryLength == 0;
    // zlib with tables sized to them is as fast on the smallest streams.
    if (inputLength > kSmallStream) {
        const auto outcome = oneCall.Compress(level, input, inputLength, last, output);
        if (outcome != OneCallDeflater::Outcome::Unavailable)
            return outcome == OneCallDeflater::Outcome::Done;
    }
    const bool small = wholeStream && inputLength <= kSmallStream;
    z_stream* stream = StreamFor(level, small);
    if (stream == nullptr) return false;
    if (dictionaryLength > kDeflateWindow) {
        dictionary += dictionaryLength - kDeflateWindow;
        dictionaryLength = kDeflateWindow;
    }
    if (dictionaryLength != 0 &&
        deflateSetDictionary(stream, dictionary, static_cast<uInt>(dictionaryLength)) != Z_OK)
        return false;

    // Room for the worst case; grown (at least twofold) only if zlib still runs short.
    const std::size_t room = CompressedRoom(inputLength);
    if (output.RoomSize() < room && !output.Reserve(std::max(output.Size() + room, 2 * output.Capacity())))
        return false;
    static const Bytef kNoInput = 0;
    stream->next_in = const_cast<Bytef*>(input != nullptr ? input : &kNoInput);
    stream->avail_in = static_cast<uInt>(inputLength);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream->next_out = output.Room();
        stream->avail_out = static_cast<uInt>(output.RoomSize());
        const int result = deflate(stream, flush);
        output.Commit(output.RoomSize() - stream->avail_out);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        // Done with a flushed segment once zlib had room left over.
        if (!last && stream->avail_in == 0 && stream->avail_out != 0) break;
        if (stream->avail_out == 0 && !output.Reserve(2 * output.Capacity())) return false;
    }
    return true;
}

bool SegmentDeflater::CompressOrStore(int& level, const std::uint8_t* dictionary,
                                      std::size_t dictionaryLength, const std::uint8_t* input,
                                      std::size_t inputLength, bool last, SecureBytes& output) {
    const bool judged = level > 1 && inputLength >= kSmallestProbe;
    // The probe would compress all of it: compressing it at its own level judges it as well.
    if (judged && last && dictionaryLength == 0 && inputLength <= kProbePieces * kProbePiece) {
        const std::size_t start = output.Size();
        if (!Compress(level, nullptr, 0, input, inputLength, true, output)) return false;
        if (output.Size() - start <= inputLength - inputLength / 64) return true;
        output.Resize(start); // the dropped bytes are wiped
        level = 0;
    } else if (judged && !Compressible(input, inputLength)) {
        level = 0;
    }
    return Compress(level, dictionary, dictionaryLength, input, inputLength, last, output);
}

bool SegmentDeflater::Compressible(const std::uint8_t* input, std::size_t inputLength) {
    if (inputLength < kSmallestProbe) return true;
    z_stream* stream = StreamFor(1, false);
    if (stream == nullptr) return true; // the caller's own compression then reports the shortage
    if (!probe.Valid()) probe = SecureBlock(kProbeWindow);
    if (!probe.Valid()) return true;
    // A larger input is judged by pieces spread evenly over it, compressed as one: a fraction of
    // the work of compressing it all, and a segment part random and part text is seen as such.
    const bool whole = inputLength <= kProbePieces * kProbePiece;
    const std::size_t pieces = whole ? 1 : kProbePieces;
    const std::size_t pieceLength = whole ? inputLength : kProbePiece;
    const std::size_t stride = inputLength / pieces;
    const std::size_t sample = pieces * pieceLength;
    // Saving less than one part in 64 is not worth the slow levels.
    const std::size_t room = sample - sample / 64;
    std::size_t used = 0; // of the window, to wipe
    int result = Z_OK;
    for (std::size_t i = 0; i < pieces && result == Z_OK && stream->total_out <= room; ++i) {
        const bool last = i + 1 == pieces;
        stream->next_in = const_cast<Bytef*>(input + i * stride);
        stream->avail_in = static_cast<uInt>(pieceLength);
        // Until the piece is taken (and, for the last, the stream ended) or the room exceeded.
        do {
            stream->next_out = probe.Data();
            stream->avail_out = static_cast<uInt>(probe.Size());
            result = deflate(stream, last ? Z_FINISH : Z_NO_FLUSH);
            used = std::max(used, probe.Size() - stream->avail_out);
        } while (result == Z_OK && stream->total_out <= room && (stream->avail_in != 0 || last));
    }
    WipeBytes(probe.Data(), used);
    return result == Z_STREAM_END && stream->total_out <= room;
}
