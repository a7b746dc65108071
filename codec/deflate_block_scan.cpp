#include "codec/deflate_block_scan.h"

#include <array>

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxLengthCodeBits = 7;
constexpr unsigned kMaxLiteralLengthCodes = 286;
constexpr unsigned kMaxDistanceCodes = 30;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kDynamicBlock = 2;
// The order in which the code length code's lengths are stored.
constexpr std::array<std::uint8_t, 19> kLengthCodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size, unsigned startBit)
        : data(data), bitEnd(size * 8), position(startBit) {}

    // The next count bits, first bit lowest; sets ran-out instead when they are not all at hand.
    unsigned Read(unsigned count) {
        if (position + count > bitEnd) {
            ranOut = true;
            position = bitEnd;
            return 0;
        }
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position)
            value |= ((data[position / 8] >> (position % 8)) & 1u) << i;
        return value;
    }
    bool RanOut() const { return ranOut; }

private:
    const std::uint8_t* data;
    std::size_t bitEnd;
    std::size_t position;
    bool ranOut = false;
};

// True when the lengths (0 = unused) form a complete prefix code: every bit sequence starts with
// exactly one code. An over-subscribed or incomplete set is not.
bool IsCompleteCode(const std::uint8_t* lengths, unsigned count, unsigned maxBits) {
    std::array<unsigned, kMaxCodeBits + 1> perLength{};
    for (unsigned i = 0; i < count; ++i) ++perLength[lengths[i]];
    long open = 1; // codes still free at the current length
    for (unsigned bits = 1; bits <= maxBits; ++bits) {
        open = open * 2 - perLength[bits];
        if (open < 0) return false;
    }
    return open == 0;
}

// The canonical code of the code length alphabet, decoded a bit at a time (codes are read from
// their most significant bit, as they are packed).
class LengthCodeDecoder {
public:
    explicit LengthCodeDecoder(const std::array<std::uint8_t, 19>& lengths) {
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) ++perLength[lengths[symbol]];
        std::array<unsigned, kMaxLengthCodeBits + 2> next{};
        for (unsigned bits = 1; bits <= kMaxLengthCodeBits; ++bits)
            next[bits + 1] = next[bits] + perLength[bits];
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol)
            if (lengths[symbol] != 0) symbols[next[lengths[symbol]]++] = static_cast<std::uint8_t>(symbol);
    }

    // The next symbol; the code is complete, so one always ends within 7 bits.
    unsigned Decode(BitReader& in) const {
        unsigned code = 0;  // the bits read so far
        unsigned first = 0; // the first code of the current length
        unsigned index = 0; // position of that code's symbol in symbols
        for (unsigned bits = 1; bits <= kMaxLengthCodeBits; ++bits) {
            code |= in.Read(1);
            const unsigned count = perLength[bits];
            if (code - first < count) return symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return 0; // not reached for a complete code
    }

private:
    std::array<unsigned, kMaxLengthCodeBits + 1> perLength{};
    std::array<std::uint8_t, 19> symbols{};
};

} // namespace

BlockHeaderScan ScanBlockHeader(const std::uint8_t* data, std::size_t size, unsigned startBit) {
    BlockHeaderScan scan;
    BitReader in(data, size, startBit);
    const bool final = in.Read(1) != 0;
    if (in.Read(2) != kDynamicBlock || in.RanOut()) return scan;

    const unsigned literalCodes = in.Read(5) + 257;
    const unsigned distanceCodes = in.Read(5) + 1;
    const unsigned lengthCodes = in.Read(4) + 4;
    if (literalCodes > kMaxLiteralLengthCodes || distanceCodes > kMaxDistanceCodes) return scan;

    std::array<std::uint8_t, 19> lengthCodeLengths{};
    for (unsigned i = 0; i < lengthCodes; ++i)
        lengthCodeLengths[kLengthCodeOrder[i]] = static_cast<std::uint8_t>(in.Read(3));
    if (in.RanOut() || !IsCompleteCode(lengthCodeLengths.data(), 19, kMaxLengthCodeBits)) return scan;
    const LengthCodeDecoder decoder(lengthCodeLengths);

    std::array<std::uint8_t, kMaxLiteralLengthCodes + kMaxDistanceCodes> lengths{};
    const unsigned total = literalCodes + distanceCodes;
    unsigned have = 0;
    while (have < total) {
        const unsigned symbol = decoder.Decode(in);
        if (in.RanOut()) return scan;
        if (symbol < 16) {
            lengths[have++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (have == 0) return scan; // nothing to repeat
            repeated = lengths[have - 1];
            times = 3 + in.Read(2);
        } else if (symbol == 17) {
            times = 3 + in.Read(3);
        } else {
            times = 11 + in.Read(7);
        }
        if (in.RanOut() || have + times > total) return scan;
        for (unsigned i = 0; i < times; ++i) lengths[have++] = repeated;
    }
    if (lengths[kEndOfBlock] == 0) return scan;
    if (!IsCompleteCode(lengths.data(), literalCodes, kMaxCodeBits) ||
        !IsCompleteCode(lengths.data() + literalCodes, distanceCodes, kMaxCodeBits))
        return scan;
    scan.completeDynamic = true;
    scan.final = final;
    return scan;
}
