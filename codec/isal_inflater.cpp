#include "codec/isal_inflater.h"

#include "codec/deflate_block_scan.h"
#include "common/secure_memory.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {
// The inflater's fields, then ISA-L's state, in one zero-filled block.
constexpr std::size_t kStateOffset = (sizeof(IsalInflater) + 63) / 64 * 64;
constexpr std::size_t kBlockSize = kStateOffset + sizeof(inflate_state);
constexpr std::uint32_t kTotalOutCeiling = 1u << 30;
// Beyond the end of what it decoded, ISA-L may write up to its look-ahead; twice that is kept.
constexpr std::uint64_t kIsalOvershoot = 2 * ISAL_LOOK_AHEAD;

constexpr unsigned kDeflateMethod = 8;
constexpr unsigned kMaxWindowBits = 15;
constexpr unsigned kPresetDictionaryFlag = 0x20;
constexpr int kRawDeflate = -15;
// zlib's data_type after inflate(Z_BLOCK): unused bits of the last byte taken, the last block
// under way, stopped at the end of a block.
constexpr int kUnusedBitsMask = 7;
constexpr int kLastBlockFlag = 64;
constexpr int kBlockEndFlag = 128;
// Longer than any block header (some 290 bytes).
constexpr std::size_t kHeaderScanBytes = 512;

// zlib's blocks carry their size in front, so each is wiped whole when zlib frees it.
struct alignas(std::max_align_t) ZlibBlockHeader {
    std::size_t size;
};
} // namespace

IsalInflater* IsalInflater::Create() {
    void* block = AllocZeroed(kBlockSize);
    if (block == nullptr) return nullptr;
    auto* inflater = new (block) IsalInflater();
    inflater->state = reinterpret_cast<inflate_state*>(static_cast<std::uint8_t*>(block) + kStateOffset);
    inflater->zlib.zalloc = ZlibAlloc;
    inflater->zlib.zfree = ZlibFree;
    inflater->zlib.opaque = inflater;
    if (inflateInit2(&inflater->zlib, kRawDeflate) != Z_OK) {
        inflater->~IsalInflater();
        WipeAndFree(block, kBlockSize);
        return nullptr;
    }
    inflater->Start();
    return inflater;
}

std::size_t IsalInflater::BlockSize() {
    return kBlockSize;
}

void IsalInflater::Destroy(IsalInflater* inflater) {
    if (inflater == nullptr) return;
    inflateEnd(&inflater->zlib);
    inflater->~IsalInflater();
    WipeAndFree(inflater, kBlockSize);
}

voidpf IsalInflater::ZlibAlloc(voidpf opaque, uInt items, uInt size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    void* raw = AllocZeroed(bytes + sizeof(ZlibBlockHeader));
    if (raw == nullptr) return Z_NULL;
    static_cast<ZlibBlockHeader*>(raw)->size = bytes;
    auto* data = static_cast<std::uint8_t*>(raw) + sizeof(ZlibBlockHeader);
    // The window is the one block of zlib's that holds inflated data; it is wiped after each stream.
    if (bytes == kWindowSize) static_cast<IsalInflater*>(opaque)->zlibWindow = data;
    return data;
}

void IsalInflater::ZlibFree(voidpf opaque, voidpf block) {
    if (block == Z_NULL) return;
    auto* inflater = static_cast<IsalInflater*>(opaque);
    if (block == inflater->zlibWindow) inflater->zlibWindow = nullptr;
    auto* raw = static_cast<std::uint8_t*>(block) - sizeof(ZlibBlockHeader);
    WipeAndFree(raw, reinterpret_cast<ZlibBlockHeader*>(raw)->size + sizeof(ZlibBlockHeader));
}

void IsalInflater::Start() {
    mode = Mode::Header;
    block = Block::Next;
    lastBlockDone = isalBlockFinal = isalHeaderTaken = isalTentative = false;
    carry = Carry{};
    headerHave = dictionaryIdHave = trailerHave = 0;
    bytesPastTheEnd = 0;
    adler = kAdler32Initial;
    windowSize = 0;
    deflateOut = 0;
    isalBlocks = zlibBlocks = 0;
    totalIn = totalOut = 0;
}

// ISA-L keeps the dictionary and the block's output in its buffer from the front, and the part
// not yet handed out behind it; it may write up to its look-ahead beyond what it decoded.
void IsalInflater::NoteIsalBufferUse(std::uint32_t produced) {
    isalBlockOut += produced;
    const std::uint64_t pending = static_cast<std::uint32_t>(state->tmp_out_valid - state->tmp_out_processed);
    const std::uint64_t reach = std::uint64_t{isalBlockOut} + pending + kIsalOvershoot;
    isalBufferTouched = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        isalBufferTouched, std::min<std::uint64_t>(reach, sizeof state->tmp_out_buffer)));
}

void IsalInflater::Wipe() {
    if (isalUsed) {
        // The state up to its buffer, and of the buffer the part this stream may have reached
        // (the rest is still zero): a small stream does not pay for the whole 64 KiB.
        WipeBytes(state, offsetof(inflate_state, tmp_out_buffer) + isalBufferTouched);
        isal_inflate_init(state);
    }
    isalBufferTouched = 0;
    if (zlibUsed) {
        if (zlibWindow != nullptr) WipeBytes(zlibWindow, kWindowSize);
        inflateReset(&zlib);
    }
    isalUsed = zlibUsed = false;
    WipeBytes(window, windowSize);
    WipeBytes(&carry, sizeof carry);
    WipeBytes(&blockStartCarry, sizeof blockStartCarry);
    WipeBytes(header, sizeof header);
    WipeBytes(dictionaryId, sizeof dictionaryId);
    WipeBytes(trailer, sizeof trailer);
    zlibLastByte = 0;
    Start();
}

int IsalInflater::Inflate(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                          std::uint32_t& availOut) {
    const std::uint32_t inBefore = availIn;
    const std::uint32_t outBefore = availOut;
    const int result = Run(nextIn, availIn, nextOut, availOut);
    totalIn += inBefore - availIn;
    totalOut += outBefore - availOut;
    // zlib reports a call that neither consumed nor produced anything as Z_BUF_ERROR.
    if (result == Z_OK && availIn == inBefore && availOut == outBefore) return Z_BUF_ERROR;
    return result;
}

bool IsalInflater::Gather(std::uint8_t* field, std::uint32_t& have, std::uint32_t size,
                          const std::uint8_t*& nextIn, std::uint32_t& availIn) {
    while (have < size && availIn != 0) {
        field[have++] = *nextIn++;
        --availIn;
    }
    return have == size;
}

int IsalInflater::Run(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                      std::uint32_t& availOut) {
    for (;;) {
        switch (mode) {
        case Mode::Header: {
            if (!Gather(header, headerHave, 2, nextIn, availIn)) return Z_OK;
            // zlib's checks, in zlib's order: FCHECK, the method, the window size.
            const unsigned cmf = header[0];
            const unsigned flg = header[1];
            if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != kDeflateMethod ||
                (cmf >> 4) + 8 > kMaxWindowBits) {
                mode = Mode::Bad;
                return Z_DATA_ERROR;
            }
            mode = (flg & kPresetDictionaryFlag) != 0 ? Mode::DictionaryId : Mode::Deflate;
            break;
        }
        case Mode::DictionaryId:
            // zlib reads the whole dictionary id before it asks for the dictionary.
            if (!Gather(dictionaryId, dictionaryIdHave, 4, nextIn, availIn)) return Z_OK;
            return Z_NEED_DICT;
        case Mode::Deflate: {
            const int result = InflateBlocks(nextIn, availIn, nextOut, availOut);
            if (result != Z_STREAM_END) return result;
            mode = Mode::Trailer;
            break;
        }
        case Mode::Trailer: {
            if (!Gather(trailer, trailerHave, 4, nextIn, availIn)) return Z_OK;
            const std::uint32_t expected = (static_cast<std::uint32_t>(trailer[0]) << 24) |
                                           (static_cast<std::uint32_t>(trailer[1]) << 16) |
                                           (static_cast<std::uint32_t>(trailer[2]) << 8) | trailer[3];
            if (expected != adler) {
                mode = Mode::Bad;
                return Z_DATA_ERROR;
            }
            mode = Mode::Done;
            return Z_STREAM_END;
        }
        case Mode::Done:
            return Z_STREAM_END;
        case Mode::Bad:
            return Z_DATA_ERROR;
        }
    }
}

// Block after block until the input or the output window runs out, an error, or the end of the
// last block (Z_STREAM_END).
int IsalInflater::InflateBlocks(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                                std::uint32_t& availOut) {
    for (;;) {
        int result = kBlockEnded;
        switch (block) {
        case Block::Next:
            if (lastBlockDone) {
                CarryToTrailer();
                return Z_STREAM_END;
            }
            if (BlockSuitsIsal(nextIn, availIn)) {
                StartIsalBlock(nextIn, availIn, nextOut, availOut);
            } else {
                result = StartZlibBlock();
                if (result != Z_OK) {
                    mode = Mode::Bad;
                    return result;
                }
            }
            continue;
        case Block::Zlib:
            result = RunZlib(nextIn, availIn, nextOut, availOut);
            break;
        case Block::Isal:
            result = RunIsal(nextIn, availIn, nextOut, availOut);
            break;
        }
        if (result != kBlockEnded) return result;
    }
}

// ISA-L takes only a dynamic block whose header, all of it at hand, has complete codes.
bool IsalInflater::BlockSuitsIsal(const std::uint8_t* nextIn, std::uint32_t availIn) {
    const std::uint32_t fromCarry = carry.size - carry.position;
    const std::size_t fromInput = std::min<std::size_t>(availIn, kHeaderScanBytes);
    // A header that starts at a whole byte of the input is read where it lies; carried bytes are
    // put in front of the input in a copy, wiped after.
    std::uint8_t bytes[kCarryCapacity + kHeaderScanBytes];
    const std::uint8_t* header = nextIn;
    if (fromCarry != 0) {
        std::memcpy(bytes, carry.bytes + carry.position, fromCarry);
        if (fromInput != 0) std::memcpy(bytes + fromCarry, nextIn, fromInput);
        header = bytes;
    }
    const BlockHeaderScan scan = ScanBlockHeader(header, fromCarry + fromInput, carry.usedBits);
    if (fromCarry != 0) WipeBytes(bytes, fromCarry + fromInput);
    isalBlockFinal = scan.final;
    return scan.completeDynamic;
}

// zlib's raw inflate, positioned at the block: the window, then the carry's partial byte primed.
int IsalInflater::StartZlibBlock() {
    block = Block::Zlib;
    zlibUsed = true;
    ++zlibBlocks;
    if (inflateReset(&zlib) != Z_OK) return Z_STREAM_ERROR;
    if (windowSize != 0 && inflateSetDictionary(&zlib, window, windowSize) != Z_OK) return Z_MEM_ERROR;
    zlibLastByteBits = 0;
    if (carry.usedBits != 0) {
        const unsigned bits = 8 - carry.usedBits;
        const unsigned value = carry.bytes[carry.position] >> carry.usedBits;
        if (inflatePrime(&zlib, static_cast<int>(bits), static_cast<int>(value)) != Z_OK)
            return Z_STREAM_ERROR;
        zlibLastByte = static_cast<std::uint8_t>(carry.bytes[carry.position]);
        zlibLastByteBits = bits;
        ++carry.position;
        carry.usedBits = 0;
    }
    return Z_OK;
}

// ISA-L, fresh for the block with the window as its dictionary. Its first byte goes into ISA-L's
// bit buffer with BFINAL set, so that ISA-L stops at the end of this block and the next header
// can be looked at first. Within the first 32 KiB a distance may reach before the start, where
// zlib fails at its own point: such a block is ISA-L's only if ISA-L finishes it in this call.
void IsalInflater::StartIsalBlock(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t* nextOut,
                                  std::uint32_t availOut) {
    block = Block::Isal;
    isalUsed = true;
    isalHeaderTaken = false;
    isalTentative = deflateOut < kWindowSize;
    isalBlockOut = windowSize; // the dictionary goes to the front of ISA-L's buffer
    ++isalBlocks;
    blockStartCarry = carry;
    blockStartIn = nextIn;
    blockStartAvailIn = availIn;
    blockStartOut = nextOut;
    blockStartAvailOut = availOut;
    isal_inflate_reset(state);
    state->crc_flag = ISAL_DEFLATE;
    isal_inflate_set_dict(state, window, windowSize);
    std::uint64_t first = 0;
    int bits = 0;
    if (carry.position < carry.size) {
        first = carry.bytes[carry.position] >> carry.usedBits;
        bits = static_cast<int>(8 - carry.usedBits);
        ++carry.position;
        carry.usedBits = 0;
    } else { // the scan found the header at hand, so there is input
        first = *nextIn++;
        --availIn;
        bits = 8;
    }
    state->read_in = first | 1;
    state->read_in_length = bits;
}

void IsalInflater::KeepInWindow(const std::uint8_t* data, std::uint32_t size) {
    if (size >= kWindowSize) {
        std::memcpy(window, data + size - kWindowSize, kWindowSize);
        windowSize = kWindowSize;
        return;
    }
    const std::uint32_t kept = std::min(windowSize, kWindowSize - size);
    std::memmove(window, window + windowSize - kept, kept);
    std::memcpy(window + kept, data, size);
    windowSize = kept + size;
}

void IsalInflater::Produced(const std::uint8_t* data, std::uint32_t size) {
    if (size == 0) return;
    adler = Adler32Update(adler, data, size);
    // The window serves the blocks that follow (and zlib, should it take a block over from its
    // start, before anything of it was kept); after the last block ISA-L inflates none follows.
    if (block != Block::Isal || !isalBlockFinal) KeepInWindow(data, size);
    deflateOut += size;
}

int IsalInflater::RunZlib(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                          std::uint32_t& availOut) {
    for (;;) {
        const bool fromCarry = carry.position < carry.size;
        const std::uint8_t* source = fromCarry ? carry.bytes + carry.position : nextIn;
        const std::uint32_t sourceSize = fromCarry ? carry.size - carry.position : availIn;
        zlib.next_in = const_cast<Bytef*>(source);
        zlib.avail_in = sourceSize;
        zlib.next_out = nextOut;
        zlib.avail_out = availOut;
        const int result = inflate(&zlib, Z_BLOCK);
        const std::uint32_t taken = sourceSize - zlib.avail_in;
        const auto produced = static_cast<std::uint32_t>(zlib.next_out - nextOut);
        Produced(nextOut, produced);
        nextOut = zlib.next_out;
        availOut = zlib.avail_out;
        if (taken != 0) {
            zlibLastByte = source[taken - 1];
            zlibLastByteBits = 8;
        }
        if (fromCarry) {
            carry.position += taken;
        } else {
            nextIn += taken;
            availIn -= taken;
        }
        if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR ||
            result == Z_NEED_DICT) {
            mode = Mode::Bad;
            return result == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
        }
        if ((zlib.data_type & kBlockEndFlag) != 0) {
            // zlib holds fewer than 8 bits: the unused high bits of the last byte it took.
            lastBlockDone = (zlib.data_type & kLastBlockFlag) != 0;
            const unsigned unused = static_cast<unsigned>(zlib.data_type & kUnusedBitsMask);
            Carry next{};
            if (unused != 0) {
                next.bytes[0] = zlibLastByte;
                next.usedBits = 8 - unused;
                next.size = 1;
            }
            const std::uint32_t rest = carry.size - carry.position;
            std::memcpy(next.bytes + next.size, carry.bytes + carry.position, rest);
            next.size += rest;
            carry = next;
            block = Block::Next;
            return kBlockEnded;
        }
        if (fromCarry && carry.position == carry.size && availOut != 0) continue;
        return Z_OK;
    }
}

int IsalInflater::RunIsal(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                          std::uint32_t& availOut) {
    for (;;) {
        const bool fromCarry = carry.position < carry.size;
        const std::uint8_t* source = fromCarry ? carry.bytes + carry.position : nextIn;
        const std::uint32_t sourceSize = fromCarry ? carry.size - carry.position : availIn;
        state->next_in = const_cast<std::uint8_t*>(source);
        state->avail_in = sourceSize;
        state->next_out = nextOut;
        state->avail_out = availOut;
        const int result = isal_inflate(state);
        const std::uint32_t taken = sourceSize - state->avail_in;
        const auto produced = static_cast<std::uint32_t>(state->next_out - nextOut);
        if (!isalTentative) Produced(nextOut, produced);
        NoteIsalBufferUse(produced);
        nextOut = state->next_out;
        availOut = state->avail_out;
        if (fromCarry) {
            carry.position += taken;
        } else {
            nextIn += taken;
            availIn -= taken;
        }
        // ISA-L checks distances against its 32-bit total_out, which wraps after 4 GiB; kept large
        // enough that no valid distance fails (the counts it keeps are differences).
        if (state->total_out >= kTotalOutCeiling)
            state->total_out = kTotalOutCeiling / 2 + (state->total_out & 0xFFFF);

        if (result < 0) {
            // ISA-L refused a header that passed the scan (the whole header is still at hand in
            // this call), or failed inside a block it had only tried: zlib takes the block.
            if (isalTentative || (!isalHeaderTaken && produced == 0))
                return GiveBlockToZlib(nextIn, availIn, nextOut, availOut);
            // A complete code decodes every bit sequence and 32 KiB of history make every
            // distance valid, so ISA-L cannot fail inside such a block.
            mode = Mode::Bad;
            return Z_DATA_ERROR;
        }
        if (state->block_state != ISAL_BLOCK_NEW_HDR && state->block_state != ISAL_BLOCK_HDR)
            isalHeaderTaken = true;
        if (state->block_state == ISAL_BLOCK_FINISH) {
            if (isalTentative) {
                Produced(blockStartOut, static_cast<std::uint32_t>(nextOut - blockStartOut));
                isalTentative = false;
            }
            // The bits ISA-L had read beyond the block, then any carry bytes it had not taken.
            Carry next{};
            const int bits = state->read_in_length;
            std::uint64_t value = state->read_in;
            if (bits % 8 != 0) {
                next.usedBits = 8 - static_cast<unsigned>(bits % 8);
                next.bytes[next.size++] = static_cast<std::uint8_t>(value << next.usedBits);
                value >>= bits % 8;
            }
            for (int i = 0; i < bits / 8; ++i, value >>= 8)
                next.bytes[next.size++] = static_cast<std::uint8_t>(value);
            const std::uint32_t rest = carry.size - carry.position;
            std::memcpy(next.bytes + next.size, carry.bytes + carry.position, rest);
            next.size += rest;
            carry = next;
            state->read_in = 0;
            state->read_in_length = 0;
            lastBlockDone = isalBlockFinal;
            block = Block::Next;
            return kBlockEnded;
        }
        if (fromCarry && carry.position == carry.size) continue;
        // A block only tried must end in this call: the input it started at is gone after it.
        if (isalTentative) return GiveBlockToZlib(nextIn, availIn, nextOut, availOut);
        return Z_OK;
    }
}

// Back to where the ISA-L block started, input and output, for zlib to take it from there; what
// ISA-L wrote beyond that point is not output.
int IsalInflater::GiveBlockToZlib(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                                  std::uint32_t& availOut) {
    carry = blockStartCarry;
    nextIn = blockStartIn;
    availIn = blockStartAvailIn;
    nextOut = blockStartOut;
    availOut = blockStartAvailOut;
    isalTentative = false;
    --isalBlocks;
    const int started = StartZlibBlock();
    if (started != Z_OK) {
        mode = Mode::Bad;
        return started;
    }
    return kBlockEnded; // not ended: the caller runs the block's new engine
}

void IsalInflater::CarryToTrailer() {
    std::uint32_t at = carry.position + (carry.usedBits != 0 ? 1 : 0);
    for (; at < carry.size; ++at) {
        if (trailerHave < 4)
            trailer[trailerHave++] = carry.bytes[at];
        else
            ++bytesPastTheEnd;
    }
    carry = Carry{};
}
