// One zlib stream built from independently compressed segments: each segment is raw deflate
// data ended on a byte boundary (zlib primes it with the last 32 KiB of the segment before it;
// libdeflate, where the build has it, takes none), so segments can be compressed on different
// threads and simply joined. The joined stream is the same whatever thread compressed which
// segment.
#pragma once

#include "archiver/one_call_deflate.h"
#include "common/secure_block.h"
#include "common/secure_bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

inline constexpr std::uint32_t kDeflateWindow = 32768;

// The two-byte zlib header (RFC 1950) for a stream compressed at level, 32 KiB window.
void ZlibHeader(int level, std::uint8_t header[2]);
// The four-byte trailer: the Adler-32 of the whole data, most significant byte first.
void ZlibTrailer(std::uint32_t adler, std::uint8_t trailer[4]);

// The most output Compress makes of inputLength bytes at any level, whatever the dictionary,
// the empty block that ends a flushed segment included: room that never needs to grow.
std::size_t CompressedRoom(std::size_t inputLength);

// Compresses segments on one thread at a time. Keeps one zlib stream per level it has used and
// resets it for every segment; all of zlib's memory is zero-filled when taken and wiped when
// given back.
class SegmentDeflater {
public:
    SegmentDeflater() = default;
    ~SegmentDeflater();
    SegmentDeflater(const SegmentDeflater&) = delete;
    SegmentDeflater& operator=(const SegmentDeflater&) = delete;

    // Appends to output the raw deflate data of input at level, primed with dictionary (the data
    // just before input, at most 32 KiB are used, by zlib only), ending the stream when last. Output grows
    // only when it has less room than CompressedRoom(inputLength). False when memory is short.
    bool Compress(int level, const std::uint8_t* dictionary, std::size_t dictionaryLength,
                  const std::uint8_t* input, std::size_t inputLength, bool last, SecureBytes& output);

    // Compress at level, except that data deflate cannot shrink is stored (level 0): a whole
    // stream that the probe would take whole is compressed at level and stored instead when that
    // saves less than one part in 64; anything larger is judged by Compressible first. Level 1
    // and below are taken as they are. level becomes the level used; false when memory is short.
    bool CompressOrStore(int& level, const std::uint8_t* dictionary, std::size_t dictionaryLength,
                         const std::uint8_t* input, std::size_t inputLength, bool last, SecureBytes& output);

    // True when input compresses by at least one part in 64 at the fastest level, the test that
    // keeps data deflate cannot shrink from the slow levels. An input of more than 128 KiB is
    // judged by eight pieces of 16 KiB spread over it.
    bool Compressible(const std::uint8_t* input, std::size_t inputLength);

private:
    // Ends zlib's use of a stream (its memory wiped) and frees it.
    struct StreamEnd {
        void operator()(z_stream* stream) const;
    };
    using OwnedStream = std::unique_ptr<z_stream, StreamEnd>;

    z_stream* StreamFor(int level, bool small);

    OwnedStream streams[10];
    // For whole streams of a few KiB: zlib's tables sized to them, so a reset clears 32 KiB of
    // hash heads instead of 64 KiB and the working set stays in the first-level caches.
    OwnedStream smallStreams[10];
    // Segments above the small size, where the build has a faster compressor for them.
    OneCallDeflater oneCall;
    // Where the test compression's output goes, piece by piece: only its length matters.
    SecureBlock probe;
};
