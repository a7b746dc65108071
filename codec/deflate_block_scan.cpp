#include "codec/deflate_block_scan.h"

#include <array>
#include <cstring>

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

// Bits from a 64-bit buffer filled a byte at a time; beyond the end of the data it reads zeros
// and says that it ran out.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size, unsigned startBit) : next(data), end(data + size) {
        Refill();
        if (startBit > held)
            RunOut();
        else
            Drop(startBit);
    }

    // The next count bits (count <= 32), first bit lowest; sets ran-out instead when they are not
    // all at hand.
    unsigned Read(unsigned count) {
        Refill();
        if (count > held) {
            RunOut();
            return 0;
        }
        const auto value = static_cast<unsigned>(buffer & ((std::uint64_t{1} << count) - 1));
        Drop(count);
        return value;
    }
    // The next count bits without taking them, zeros where the data ends; Held says how many are real.
    unsigned Peek(unsigned count) {
        Refill();
        return static_cast<unsigned>(buffer & ((std::uint64_t{1} << count) - 1));
    }
    unsigned Held() const { return held; }
    void Drop(unsigned count) {
        buffer >>= count;
        held -= count;
    }
    void RunOut() {
        ranOut = true;
        buffer = 0;
        held = 0;
    }
    bool RanOut() const { return ranOut; }

private:
    void Refill() {
        if (held > 56) return;
        if (end - next >= 8) {
            // Whole bytes of one load, as many as fit above the bits held.
            std::uint64_t word;
            std::memcpy(&word, next, sizeof word);
            const unsigned bytes = (63 - held) / 8;
            const unsigned filled = held + 8 * bytes;
            buffer |= (word << held) & ((std::uint64_t{1} << filled) - 1);
            next += bytes;
            held = filled;
            return;
        }
        while (held <= 56 && next != end) {
            buffer |= std::uint64_t{*next++} << held;
            held += 8;
        }
    }

    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t buffer = 0;
    unsigned held = 0;
    bool ranOut = false;
};

// True when the lengths (0 = unused) form a complete prefix code: every bit sequence starts with
// exactly one code. An over-subscribed or incomplete set is not. The code is complete exactly
// when the lengths' Kraft sum is one: a set over-subscribed at some length sums to more.
bool IsCompleteCode(const std::uint8_t* lengths, unsigned count, unsigned maxBits) {
    const std::uint32_t one = std::uint32_t{1} << maxBits;
    std::uint32_t sum = 0; // in units of 2^-maxBits; at most 316 codes of 2^14, no overflow
    for (unsigned i = 0; i < count; ++i) sum += lengths[i] != 0 ? one >> lengths[i] : 0;
    return sum == one;
}

// The canonical code of the code length alphabet as a table indexed by the next 7 bits (codes
// are packed from their most significant bit, so the table holds them bit-reversed).
class LengthCodeDecoder {
public:
    // lengths must form a complete code.
    explicit LengthCodeDecoder(const std::array<std::uint8_t, 19>& lengths) {
        std::array<unsigned, kMaxLengthCodeBits + 1> perLength{};
        for (const std::uint8_t length : lengths) ++perLength[length];
        perLength[0] = 0;
        std::array<unsigned, kMaxLengthCodeBits + 1> nextCode{};
        unsigned code = 0;
        for (unsigned bits = 1; bits <= kMaxLengthCodeBits; ++bits) {
            code = (code + perLength[bits - 1]) << 1;
            nextCode[bits] = code;
        }
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) continue;
            const unsigned canonical = nextCode[length]++;
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < length; ++bit)
                reversed |= ((canonical >> bit) & 1u) << (length - 1 - bit);
            for (unsigned fill = reversed; fill < kTableSize; fill += 1u << length)
                table[fill] = Entry{static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(length)};
        }
    }

    // The next symbol; the code is complete, so one always ends within 7 bits.
    unsigned Decode(BitReader& in) const {
        const Entry entry = table[in.Peek(kMaxLengthCodeBits)];
        if (entry.length > in.Held()) {
            in.RunOut();
            return 0;
        }
        in.Drop(entry.length);
        return entry.symbol;
    }

private:
    static constexpr unsigned kTableSize = 1u << kMaxLengthCodeBits;
    struct Entry {
        std::uint8_t symbol;
        std::uint8_t length;
    };
    std::array<Entry, kTableSize> table{};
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
