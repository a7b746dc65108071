// The bitsliced kernel over AVX2 registers: 256 blocks per pass, built for AVX2 by a target
// pragma and chosen only when the CPU has it.
#include "crypto/des_kernels.h"
#include "crypto/des_tables.h"
#include "common/secure_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "crypto/des_bitslice.h"

namespace {

struct Avx2Ops {
    using W = __m256i;
    static constexpr bool kLut = false;
    static constexpr bool kExpandKeys = false; // a broadcast load is as cheap as a plain one
    static W Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::uint8_t* p, W w) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w); }
    template <int N> static W Shr(W w) { return _mm256_srli_epi64(w, N); }
    template <int N> static W Shl(W w) { return _mm256_slli_epi64(w, N); }
    static W Constant(std::uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
    static W Key(const std::uint64_t& mask) { return Constant(mask); }
};

} // namespace

std::size_t DesCbcDecryptAvx2(const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                              std::uint8_t* vector) {
    return des_bitslice::DecryptCbc<Avx2Ops>(keys, data, blocks, vector);
}

#pragma GCC pop_options
