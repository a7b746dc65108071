// The bitsliced kernel over SSE2 registers: 128 blocks per pass. Built for SSE2 by a target
// pragma, so the 32-bit build (whose baseline has no SSE2) still runs on CPUs without it.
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
#pragma GCC target("sse2")

#include "crypto/des_bitslice.h"

namespace {

struct Sse2Ops {
    using W = __m128i;
    static constexpr bool kLut = false;
    static constexpr bool kExpandKeys = true;
    static W Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint8_t* p, W w) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w); }
    template <int N> static W Shr(W w) { return _mm_srli_epi64(w, N); }
    template <int N> static W Shl(W w) { return _mm_slli_epi64(w, N); }
    static W Constant(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
    static W Key(std::uint64_t mask) { return Constant(mask); }
};

} // namespace

std::size_t DesCbcDecryptSse2(const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                              std::uint8_t* vector) {
    return des_bitslice::DecryptCbc<Sse2Ops>(keys, data, blocks, vector);
}

#pragma GCC pop_options
