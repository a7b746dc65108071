// Bitsliced DES-CBC decryption over a word type: every bit of a word belongs to another block, so
// one pass decrypts as many blocks as the word has bits. Included only by the kernel sources,
// each after its own target pragma, so that every function here is built for that instruction set;
// the other headers it includes come before the pragma there, so that nothing shared is.
//
// An Ops type supplies the word and its operations:
//   W; Load(p), Store(p, w): sizeof(W) bytes, unaligned;
//   Shr<n>(w), Shl<n>(w): shifts within each 64-bit lane;
//   Constant(c): c in every 64-bit lane; kExpandKeys: whether the round keys are spread into
//   words once per call (else Key(mask) broadcasts a key bit's 64-bit mask where it is used);
//   kLut: true when Lut<imm>(a, b, c) exists and the lookup-gate S-boxes are to be used;
//   kCompact (optional, false when absent): the compact form, a few KB instead of some 30, with
//   each S-box an out-of-line function called per round and the transposes as loops; it needs
//   ShrBy(w, n), ShlBy(w, n), shifts by a run-time count.
#pragma once

#include "crypto/des_kernels.h"
#include "crypto/des_sbox_circuits.h"
#include "crypto/des_tables.h"
#include "common/secure_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace des_bitslice {

// The plain functions below are static: each kernel includes this header under its own target
// pragma, and an out-of-line copy shared between kernels (as at -O0) could run AVX-512 code in
// the SSE2 kernel. Templates need no such care: each kernel instantiates them with its own types.

// A block's bit, numbered from 0 as FIPS 46-3 numbers it from 1, is this bit of the block loaded
// as a little-endian 64-bit value.
static constexpr int WordBit(int fipsBit) {
    return 8 * (fipsBit / 8) + 7 - fipsBit % 8;
}

// Initial permutation: output bit i takes input bit InitialPermutation(i) (both from 0).
static constexpr int InitialPermutation(int i) {
    const int row = i / 8;
    const int column = i % 8;
    const int first = row < 4 ? 2 * (row + 1) : 2 * (row - 4) + 1;
    return first + 8 * (7 - column) - 1;
}

// Expansion: bit j of E(R) is bit Expansion(j) of R (both from 0).
static constexpr int Expansion(int j) {
    return (4 * (j / 6) + j % 6 + 31) % 32;
}

struct Wiring {
    std::array<std::uint8_t, 64> loadFrom{};   // L then R after IP, as word bits of the loaded block
    std::array<std::uint8_t, 64> storeFrom{};  // output word bit -> index into (R16, L16)
    std::array<std::uint8_t, 32> sboxOutput{}; // S output bit -> position in f(R)
};

static constexpr Wiring BuildWiring() {
    Wiring wiring{};
    for (int i = 0; i < 64; ++i)
        wiring.loadFrom[i] = static_cast<std::uint8_t>(WordBit(InitialPermutation(i)));
    // The final permutation undoes IP: pre-output bit i lands on output bit IP(i).
    for (int i = 0; i < 64; ++i)
        wiring.storeFrom[WordBit(InitialPermutation(i))] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 32; ++i) wiring.sboxOutput[des_tables::kP[i] - 1] = static_cast<std::uint8_t>(i);
    return wiring;
}

inline constexpr Wiring kWiring = BuildWiring();

template <class Ops> constexpr bool kCompact = requires {
    requires Ops::kCompact;
};

// A round key bit: a word already, or a 64-bit mask that Ops::Key spreads.
template <class Ops, class K> [[gnu::always_inline]] inline typename Ops::W KeyWord(const K& key) {
    if constexpr (Ops::kExpandKeys)
        return key;
    else
        return Ops::Key(key);
}

template <class Ops, int Box, class K>
[[gnu::always_inline]] inline void SboxInto(typename Ops::W* left, const typename Ops::W* right,
                                            const K* key) {
    using W = typename Ops::W;
    W in[6];
    // Unrolled where there are 16 or 32 vector registers; with the 8 of a 32-bit build the loop
    // form measured faster.
#if !defined(__i386__)
#pragma GCC unroll 6
#endif
    for (int k = 0; k < 6; ++k) in[k] = right[Expansion(6 * Box + k)] ^ KeyWord<Ops>(key[6 * Box + k]);
    W& o0 = left[kWiring.sboxOutput[4 * Box]];
    W& o1 = left[kWiring.sboxOutput[4 * Box + 1]];
    W& o2 = left[kWiring.sboxOutput[4 * Box + 2]];
    W& o3 = left[kWiring.sboxOutput[4 * Box + 3]];
#define VN_DES_SBOX(n)                                                                                       \
    if constexpr (Box == n - 1) {                                                                            \
        if constexpr (Ops::kLut)                                                                             \
            des_sbox::Sbox##n##Lut<Ops>(in[0], in[1], in[2], in[3], in[4], in[5], o0, o1, o2, o3);           \
        else                                                                                                 \
            des_sbox::Sbox##n(in[0], in[1], in[2], in[3], in[4], in[5], o0, o1, o2, o3);                     \
    }
    VN_DES_SBOX(1)
    VN_DES_SBOX(2)
    VN_DES_SBOX(3)
    VN_DES_SBOX(4)
    VN_DES_SBOX(5)
    VN_DES_SBOX(6)
    VN_DES_SBOX(7)
    VN_DES_SBOX(8)
#undef VN_DES_SBOX
}

template <class Ops, int Box, class K>
[[gnu::noinline]] void SboxOutOfLine(typename Ops::W* left, const typename Ops::W* right, const K* key) {
    SboxInto<Ops, Box, K>(left, right, key);
}

// left ^= f(right, key)
template <class Ops, class K>
[[gnu::always_inline]] inline void Round(typename Ops::W* left, const typename Ops::W* right, const K* key) {
    [&]<int... Box>(std::integer_sequence<int, Box...>) {
        if constexpr (kCompact<Ops>)
            (SboxOutOfLine<Ops, Box, K>(left, right, key), ...);
        else
            (SboxInto<Ops, Box, K>(left, right, key), ...);
    }
    (std::make_integer_sequence<int, 8>{});
}

// The transpose's stages swap blocks of 32, 16, ..., 1 bits; each stage's mask keeps the low
// block of every pair.
inline constexpr std::uint64_t kTransposeMasks[] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull,
                                                    0x00FF00FF00FF00FFull, 0x0F0F0F0F0F0F0F0Full,
                                                    0x3333333333333333ull, 0x5555555555555555ull};

// The transpose below with loops for the stages.
template <class Ops> [[gnu::noinline]] void TransposeCompact(typename Ops::W* rows) {
    using W = typename Ops::W;
    int shift = 32;
    for (const std::uint64_t maskValue : kTransposeMasks) {
        const W mask = Ops::Constant(maskValue);
        for (int i = 0; i < 64; ++i) {
            if ((i & shift) != 0) continue;
            const W t = (Ops::ShrBy(rows[i], shift) ^ rows[i + shift]) & mask;
            rows[i + shift] ^= t;
            rows[i] ^= Ops::ShlBy(t, shift);
        }
        shift /= 2;
    }
}

// Transposes the 64 x 64 bit matrix held in each 64-bit lane of the 64 words: afterwards bit c of
// word r is what bit r of word c was.
template <class Ops> [[gnu::always_inline]] inline void Transpose(typename Ops::W* rows) {
    if constexpr (kCompact<Ops>) {
        TransposeCompact<Ops>(rows);
    } else {
        using W = typename Ops::W;
        auto stage = [rows]<int Shift>(std::integral_constant<int, Shift>, std::uint64_t maskValue) {
            const W mask = Ops::Constant(maskValue);
#pragma GCC unroll 32
            for (int i = 0; i < 64; ++i) {
                if ((i & Shift) != 0) continue;
                W t;
                if constexpr (Ops::kLut)
                    t = Ops::template Lut<0x28>(Ops::template Shr<Shift>(rows[i]), rows[i + Shift],
                                                mask); // (a ^ b) & c
                else
                    t = (Ops::template Shr<Shift>(rows[i]) ^ rows[i + Shift]) & mask;
                rows[i + Shift] ^= t;
                rows[i] ^= Ops::template Shl<Shift>(t);
            }
        };
        stage(std::integral_constant<int, 32>{}, kTransposeMasks[0]);
        stage(std::integral_constant<int, 16>{}, kTransposeMasks[1]);
        stage(std::integral_constant<int, 8>{}, kTransposeMasks[2]);
        stage(std::integral_constant<int, 4>{}, kTransposeMasks[3]);
        stage(std::integral_constant<int, 2>{}, kTransposeMasks[4]);
        stage(std::integral_constant<int, 1>{}, kTransposeMasks[5]);
    }
}

template <class Ops> struct Workspace {
    typename Ops::W rows[64];
    typename Ops::W halves[64]; // L in 0..31, R in 32..63
    // Round keys spread into words where Ops wants them so.
    typename Ops::W keys[Ops::kExpandKeys ? 16 : 1][Ops::kExpandKeys ? 48 : 1];
};

// Decrypts the 8 * sizeof(W) blocks at `data` in place and chains them: plaintext i is
// D(C_i) xor C_(i-1), with the 8 bytes at `vector` as C_(-1); `vector` becomes the last
// ciphertext block. Row r of the word matrix holds the sizeof(W) / 8 consecutive blocks at
// r * sizeof(W), one per 64-bit lane; which block sits in which bit does not matter to DES.
template <class Ops, class K>
[[gnu::always_inline]] inline void DecryptPass(const K (&keys)[16][48], std::uint8_t* data,
                                               std::uint8_t* vector, Workspace<Ops>& work) {
    using W = typename Ops::W;
    constexpr std::size_t kRow = sizeof(W);

    for (int r = 0; r < 64; ++r) work.rows[r] = Ops::Load(data + r * kRow);
    Transpose<Ops>(work.rows);
    for (int i = 0; i < 64; ++i) work.halves[i] = work.rows[kWiring.loadFrom[i]];

    W* left = work.halves;
    W* right = work.halves + 32;
    for (int round = 0; round < 16; round += 2) {
        Round<Ops>(left, right, keys[round]);
        Round<Ops>(right, left, keys[round + 1]);
    }
    // After an even number of rounds the halves are back in place; the pre-output is R16 L16.
    for (int i = 0; i < 64; ++i) {
        const int from = kWiring.storeFrom[i];
        work.rows[i] = work.halves[from < 32 ? from + 32 : from - 32];
    }
    Transpose<Ops>(work.rows);

    // Rows go out last first so that the ciphertext each row chains with is still in place.
    std::uint8_t nextVector[8];
    std::memcpy(nextVector, data + 64 * kRow - 8, 8);
    for (int r = 63; r > 0; --r) Ops::Store(data + r * kRow, work.rows[r] ^ Ops::Load(data + r * kRow - 8));
    alignas(8) std::uint8_t first[kRow];
    std::memcpy(first, vector, 8);
    std::memcpy(first + 8, data, kRow - 8);
    Ops::Store(data, work.rows[0] ^ Ops::Load(first));
    std::memcpy(vector, nextVector, 8);
}

// Runs DecryptPass over as many whole passes as `blocks` holds; returns the blocks done.
template <class Ops>
[[gnu::always_inline]] inline std::size_t DecryptCbc(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                                     std::size_t blocks, std::uint8_t* vector) {
    constexpr std::size_t kPassBlocks = 8 * sizeof(typename Ops::W);
    if (blocks < kPassBlocks) return 0; // not worth setting up (and wiping) the workspace
    Workspace<Ops> work;
    std::size_t done = 0;
    if constexpr (Ops::kExpandKeys) {
        for (int round = 0; round < 16; ++round)
            for (int bit = 0; bit < 48; ++bit) work.keys[round][bit] = Ops::Key(keys[round][bit]);
        for (; blocks - done >= kPassBlocks; done += kPassBlocks)
            DecryptPass<Ops>(work.keys, data + 8 * done, vector, work);
    } else {
        for (; blocks - done >= kPassBlocks; done += kPassBlocks)
            DecryptPass<Ops>(keys, data + 8 * done, vector, work);
    }
    // The workspace held plaintext, ciphertext and key bits.
    WipeBytes(&work, sizeof work);
    return done;
}

} // namespace des_bitslice
