#include "crypto/des.h"

#include "crypto/des_kernels.h"
#include "crypto/des_tables.h"
#include "common/secure_memory.h"

#include <bit>
#include <cstring>

// The schedule keeps each round key as eight 6-bit groups, one per byte. Each call turns it into
// two 32-bit words per round, on the stack and wiped on return, whose groups sit where the
// expanded right half has them, so a round is two XORs and eight combined S-box/P lookups. Both halves are
// kept rotated right by one bit during the rounds: then groups 1, 3, 5, 7 of E(R) are bits 31-26, 23-18,
// 15-10 and 7-2 of the rotated half, and groups 2, 4, 6, 8 are the same bits after a further rotation by 4.

namespace {

using des_tables::kSp;

// Two words per round: odd groups (1, 3, 5, 7), then even groups (2, 4, 6, 8).
using RoundKeys = std::uint32_t[32];

static_assert(std::endian::native == std::endian::little, "both builds run on x86");

[[gnu::always_inline]] inline std::uint32_t LoadBig32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}

[[gnu::always_inline]] inline void StoreBig32(std::uint8_t* p, std::uint32_t value) {
    value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

void ExpandSchedule(const std::uint8_t* schedule, bool encrypt, RoundKeys keys) {
    for (int round = 0; round < 16; ++round) {
        const std::uint8_t* groups = schedule + 8 * (encrypt ? round : 15 - round);
        auto group = [groups](int index) { return std::uint32_t{groups[index]} & 0x3F; };
        keys[2 * round] = group(0) << 26 | group(2) << 18 | group(4) << 10 | group(6) << 2;
        keys[2 * round + 1] = group(1) << 26 | group(3) << 18 | group(5) << 10 | group(7) << 2;
    }
}

// Exchanges the bits of a selected by mask << shift with the bits of b selected by mask.
[[gnu::always_inline]] inline void SwapMove(std::uint32_t& a, std::uint32_t& b, int shift,
                                            std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// Initial permutation; leaves the halves in the rotated form that the rounds use.
[[gnu::always_inline]] inline void InitialPermutation(std::uint32_t& left, std::uint32_t& right) {
    SwapMove(left, right, 4, 0x0F0F0F0F);
    SwapMove(left, right, 16, 0x0000FFFF);
    SwapMove(right, left, 2, 0x33333333);
    SwapMove(right, left, 8, 0x00FF00FF);
    SwapMove(left, right, 1, 0x55555555);
    left = std::rotr(left, 1);
    right = std::rotr(right, 1);
}

// Inverse of InitialPermutation: the same exchanges in reverse order.
[[gnu::always_inline]] inline void FinalPermutation(std::uint32_t& left, std::uint32_t& right) {
    left = std::rotl(left, 1);
    right = std::rotl(right, 1);
    SwapMove(left, right, 1, 0x55555555);
    SwapMove(right, left, 8, 0x00FF00FF);
    SwapMove(right, left, 2, 0x33333333);
    SwapMove(left, right, 16, 0x0000FFFF);
    SwapMove(left, right, 4, 0x0F0F0F0F);
}

// Looks up S-box/P table `box` by a byte offset: the groups sit in the top six bits of a byte,
// so masking with 0xFC yields four times the index without a shift.
[[gnu::always_inline]] inline std::uint32_t Sp(int box, std::uint32_t byteOffset) {
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(kSp[box].data()) + byteOffset, sizeof value);
    return value;
}

[[gnu::always_inline]] inline std::uint32_t RoundFunction(std::uint32_t half, std::uint32_t oddKey,
                                                          std::uint32_t evenKey) {
    const std::uint32_t odd = half ^ oddKey;
    const std::uint32_t even = std::rotl(half, 4) ^ evenKey;
    return Sp(0, (odd >> 24) & 0xFC) ^ Sp(2, (odd >> 16) & 0xFC) ^ Sp(4, (odd >> 8) & 0xFC) ^
           Sp(6, odd & 0xFC) ^ Sp(1, (even >> 24) & 0xFC) ^ Sp(3, (even >> 16) & 0xFC) ^
           Sp(5, (even >> 8) & 0xFC) ^ Sp(7, even & 0xFC);
}

// One block given as its two big-endian halves; the output halves replace them. One copy for
// both directions: the bitsliced kernels take the bulk of decryption now, and a second inlined
// copy of the rounds would add some 3 KB to every program, the self-extracting stub included.
[[gnu::noinline]] void CryptHalves(std::uint32_t& high, std::uint32_t& low, const RoundKeys keys) {
    std::uint32_t left = high;
    std::uint32_t right = low;
    InitialPermutation(left, right);
    // Fully unrolled, the round keys become fixed offsets from one pointer.
#pragma GCC unroll 8
    for (int i = 0; i < 32; i += 4) {
        left ^= RoundFunction(right, keys[i], keys[i + 1]);
        right ^= RoundFunction(left, keys[i + 2], keys[i + 3]);
    }
    // The last round does not exchange the halves.
    FinalPermutation(right, left);
    high = right;
    low = left;
}

} // namespace

void DesSetKey(const std::uint8_t* key, std::uint8_t* schedule) {
    std::uint64_t keyBits = 0;
    for (int i = 0; i < 8; ++i) keyBits = keyBits << 8 | key[i];
    auto keyBit = [keyBits](int position) {
        return static_cast<std::uint32_t>(keyBits >> (64 - position)) & 1;
    };

    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (int i = 0; i < 28; ++i) {
        c = c << 1 | keyBit(des_tables::kPc1[i]);
        d = d << 1 | keyBit(des_tables::kPc1[i + 28]);
    }

    constexpr std::uint32_t kMask28 = 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        const int shift = des_tables::kRotations[round];
        c = ((c << shift) | (c >> (28 - shift))) & kMask28;
        d = ((d << shift) | (d >> (28 - shift))) & kMask28;
        const std::uint64_t cd = std::uint64_t{c} << 28 | d;
        for (int group = 0; group < 8; ++group) {
            std::uint8_t value = 0;
            for (int bit = 0; bit < 6; ++bit) {
                const int position = des_tables::kPc2[6 * group + bit];
                value = static_cast<std::uint8_t>(value << 1 | ((cd >> (56 - position)) & 1));
            }
            schedule[8 * round + group] = value;
        }
    }
    for (int i = 128; i < kDesScheduleSize; ++i) schedule[i] = 0;
}

// One block is CBC with a zero vector. Not a copy of the rounds of its own: nothing on a hot path
// calls this, and every program that links des.cpp (the stub too) would carry another 2.5 KB.
void DesCryptBlock(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* schedule,
                   int encrypt) {
    std::uint8_t block[kDesBlockSize];
    std::memcpy(block, input, sizeof block);
    std::uint8_t vector[kDesBlockSize] = {};
    CryptBuffer(schedule, vector, block, kDesBlockSize, encrypt == 0 ? 1 : 0);
    std::memcpy(output, block, sizeof block);
    WipeBytes(block, sizeof block);
}

void XorBytes(const std::uint8_t* source, std::uint8_t* dest, std::int16_t count) {
    for (int i = 0; i < count; ++i) dest[i] ^= source[i];
}

void CryptBuffer(const std::uint8_t* schedule, std::uint8_t* chainingVector, std::uint8_t* data,
                 std::int32_t length, int decrypt) {
    if (length < kDesBlockSize) return; // nothing to process; the vector stays as it was

    // Decryption is parallel across blocks: the bitsliced kernels take the bulk, this loop the rest.
    if (decrypt != 0) {
        const std::size_t done = DesCbcDecryptBulk(schedule, chainingVector, data,
                                                   static_cast<std::size_t>(length / kDesBlockSize));
        data += done * kDesBlockSize;
        length -= static_cast<std::int32_t>(done * kDesBlockSize);
        if (length < kDesBlockSize) return;
    }

    RoundKeys keys;
    ExpandSchedule(schedule, decrypt == 0, keys);
    std::uint32_t chainHigh = LoadBig32(chainingVector);
    std::uint32_t chainLow = LoadBig32(chainingVector + 4);
    std::uint8_t* const end = data + (length / kDesBlockSize) * kDesBlockSize;

    if (decrypt != 0) {
        for (std::uint8_t* block = data; block != end; block += kDesBlockSize) {
            const std::uint32_t cipherHigh = LoadBig32(block);
            const std::uint32_t cipherLow = LoadBig32(block + 4);
            std::uint32_t high = cipherHigh;
            std::uint32_t low = cipherLow;
            CryptHalves(high, low, keys);
            StoreBig32(block, high ^ chainHigh);
            StoreBig32(block + 4, low ^ chainLow);
            chainHigh = cipherHigh;
            chainLow = cipherLow;
        }
    } else {
        for (std::uint8_t* block = data; block != end; block += kDesBlockSize) {
            chainHigh ^= LoadBig32(block);
            chainLow ^= LoadBig32(block + 4);
            CryptHalves(chainHigh, chainLow, keys);
            StoreBig32(block, chainHigh);
            StoreBig32(block + 4, chainLow);
        }
    }

    StoreBig32(chainingVector, chainHigh);
    StoreBig32(chainingVector + 4, chainLow);
    WipeBytes(keys, sizeof keys);
}
