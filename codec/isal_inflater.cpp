#include "codec/isal_inflater.h"

#include "common/secure_memory.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace {
// The inflater's fields, then ISA-L's state, in one zero-filled block.
constexpr std::size_t kStateOffset = (sizeof(IsalInflater) + 63) / 64 * 64;
constexpr std::size_t kBlockSize = kStateOffset + sizeof(inflate_state);
// ISA-L's state in front of its history buffer: tables, bit buffer, header bytes.
constexpr std::size_t kStateFixedPart = offsetof(inflate_state, tmp_out_buffer);
constexpr std::uint32_t kTotalOutCeiling = 1u << 30;

constexpr unsigned kDeflateMethod = 8;
constexpr unsigned kMaxWindowBits = 15;
constexpr unsigned kPresetDictionaryFlag = 0x20;
} // namespace

IsalInflater* IsalInflater::Create() {
    void* block = AllocZeroed(kBlockSize);
    if (block == nullptr) return nullptr;
    auto* inflater = new (block) IsalInflater();
    inflater->state = reinterpret_cast<inflate_state*>(static_cast<std::uint8_t*>(block) + kStateOffset);
    inflater->Start();
    return inflater;
}

std::size_t IsalInflater::BlockSize() {
    return kBlockSize;
}

void IsalInflater::Destroy(IsalInflater* inflater) {
    if (inflater == nullptr) return;
    inflater->~IsalInflater();
    WipeAndFree(inflater, kBlockSize);
}

void IsalInflater::Start() {
    isal_inflate_init(state);
    state->crc_flag = ISAL_DEFLATE;
    mode = Mode::Header;
    headerHave = dictionaryIdHave = trailerHave = 0;
    bytesPastTheEnd = 0;
    adler = 1;
    totalIn = totalOut = 0;
}

void IsalInflater::Wipe() {
    // Everything the stream can have reached: the tables and buffers in front of the history,
    // and as much of the history buffer as the stream filled (with its look-ahead margin).
    WipeBytes(state, kStateFixedPart + std::min<std::size_t>(stateBytesUsed, sizeof(state->tmp_out_buffer)));
    WipeBytes(header, sizeof header);
    WipeBytes(dictionaryId, sizeof dictionaryId);
    WipeBytes(trailer, sizeof trailer);
    adler = 1;
    stateBytesUsed = 0;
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
            const int result = InflateDeflateData(nextIn, availIn, nextOut, availOut);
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

// One call of ISA-L's raw inflate. Z_STREAM_END once the last block has ended and all of its
// output is delivered; the bytes ISA-L had read beyond it start the trailer.
int IsalInflater::InflateDeflateData(const std::uint8_t*& nextIn, std::uint32_t& availIn,
                                     std::uint8_t*& nextOut, std::uint32_t& availOut) {
    state->next_in = const_cast<std::uint8_t*>(nextIn);
    state->avail_in = availIn;
    state->next_out = nextOut;
    state->avail_out = availOut;
    const int result = isal_inflate(state);

    const auto produced = static_cast<std::uint32_t>(state->next_out - nextOut);
    if (produced != 0) adler = isal_adler32(adler, nextOut, produced);
    nextOut = state->next_out;
    availOut = state->avail_out;
    nextIn = state->next_in;
    availIn = state->avail_in;
    // The history buffer holds at most what this stream inflated, plus ISA-L's look-ahead margin.
    const std::uint64_t pending = static_cast<std::uint32_t>(state->tmp_out_valid - state->tmp_out_processed);
    stateBytesUsed = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        stateBytesUsed, std::min<std::uint64_t>(totalOut + produced + pending + 2 * ISAL_LOOK_AHEAD,
                                                sizeof(state->tmp_out_buffer))));
    // ISA-L checks distances against its 32-bit total_out, which wraps after 4 GiB; kept large
    // enough that no valid distance fails (the counts it keeps are differences).
    if (state->total_out >= kTotalOutCeiling)
        state->total_out = kTotalOutCeiling / 2 + (state->total_out & 0xFFFF);

    if (result < 0) {
        mode = Mode::Bad;
        // ISA-L decodes ahead of a full window; zlib stops there and reports the damage on the
        // next call, after the chain has passed the full window on.
        return availOut == 0 && produced != 0 ? Z_OK : Z_DATA_ERROR;
    }
    if (state->block_state != ISAL_BLOCK_FINISH) return Z_OK;

    // The rest of the last byte is padding; whole bytes still in the bit buffer follow the data.
    const int bits = state->read_in_length;
    std::uint64_t rest = bits > 0 ? state->read_in >> (bits % 8) : 0;
    for (int i = 0; i < bits / 8; ++i, rest >>= 8) {
        if (trailerHave < 4)
            trailer[trailerHave++] = static_cast<std::uint8_t>(rest);
        else
            ++bytesPastTheEnd;
    }
    state->read_in = 0;
    state->read_in_length = 0;
    return Z_STREAM_END;
}
