#include "archiver/open_segment_end.h"

#include "archiver/compressor_memory.h"

#include <zlib.h>

namespace {

// zlib's data_type after inflate(Z_BLOCK): unused bits of the last byte taken, in the last block,
// stopped at a block boundary.
constexpr int kUnusedBitsMask = 7;
constexpr int kLastBlockFlag = 64;
constexpr int kBlockEndFlag = 128;
constexpr std::size_t kScratchSize = 16384; // output goes through it piece by piece
// An empty stored block's length and its complement, after the header bits and the alignment.
constexpr std::uint8_t kEmptyStoredLengths[] = {0x00, 0x00, 0xFF, 0xFF};

struct BlockBounds {
    std::size_t lastBlockBit = 0; // where the last block starts
    std::size_t endBit = 0;       // just after its end-of-block code
};

// Inflates the data (into scratch, over and over) and stops at every block boundary: where the
// last block starts and where it ends. False for data that is not one whole deflate stream.
bool FindLastBlock(const std::uint8_t* data, std::size_t size, std::uint8_t* scratch, BlockBounds& bounds) {
    z_stream stream{};
    stream.zalloc = ZeroedZlibAlloc;
    stream.zfree = WipingZlibFree;
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::size_t blockStart = 0;
    bool found = false;
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = scratch;
        stream.avail_out = kScratchSize;
        result = inflate(&stream, Z_BLOCK);
        if ((result == Z_OK || result == Z_STREAM_END) && (stream.data_type & kBlockEndFlag) != 0) {
            const std::size_t bit = (size - stream.avail_in) * 8 - (stream.data_type & kUnusedBitsMask);
            if ((stream.data_type & kLastBlockFlag) != 0) {
                bounds = BlockBounds{blockStart, bit};
                found = true;
                break;
            }
            blockStart = bit;
        }
    }
    inflateEnd(&stream); // the window is wiped as it is freed
    return found;
}

} // namespace

bool LeaveStreamOpen(SecureBytes& output, std::size_t start) {
    if (start >= output.Size()) return false;
    SecureBlock scratch(kScratchSize);
    if (!scratch.Valid()) return false;
    std::uint8_t* data = output.Data() + start;
    const std::size_t size = output.Size() - start;
    BlockBounds bounds;
    const bool whole = FindLastBlock(data, size, scratch.Data(), bounds);
    // Data after the stream's end would not be carried into the joined stream.
    if (!whole || (bounds.endBit + 7) / 8 != size) return false;

    // The stored block's three header bits (all zero) follow the end-of-block code; they lie in
    // the last byte's zero padding when it has room for them, else in one more byte.
    const unsigned usedBits = bounds.endBit % 8;
    const std::size_t extra = (usedBits == 0 || usedBits > 5 ? 1 : 0) + sizeof kEmptyStoredLengths;
    if (!output.Reserve(output.Size() + extra)) return false;
    data = output.Data() + start; // the block may have moved
    data[bounds.lastBlockBit / 8] &= static_cast<std::uint8_t>(~(1u << (bounds.lastBlockBit % 8)));
    static const std::uint8_t kZero = 0;
    if (extra > sizeof kEmptyStoredLengths) output.Append(&kZero, 1);
    output.Append(kEmptyStoredLengths, sizeof kEmptyStoredLengths);
    return true;
}
