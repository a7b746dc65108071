// The bitsliced kernel over AVX-512 registers: 512 blocks per pass, with the S-boxes as
// three-input lookup gates (ternary logic). Built for AVX-512F by a target pragma and chosen only
// when the CPU has it.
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
#pragma GCC target("avx512f")
// GCC 12's own intrinsics (an undefined-vector idiom) trip this warning once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "crypto/des_bitslice.h"

namespace {

struct Avx512Ops {
    using W = __m512i;
    static constexpr bool kLut = true;
    static constexpr bool kExpandKeys = false; // broadcast straight from the mask as an operand
    static W Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static void Store(std::uint8_t* p, W w) { _mm512_storeu_si512(p, w); }
    template <int N> static W Shr(W w) { return _mm512_srli_epi64(w, N); }
    template <int N> static W Shl(W w) { return _mm512_slli_epi64(w, N); }
    static W Constant(std::uint64_t c) { return _mm512_set1_epi64(static_cast<long long>(c)); }
    static W Key(const std::uint64_t& mask) { return Constant(mask); }
    template <int Imm> static W Lut(W a, W b, W c) { return _mm512_ternarylogic_epi64(a, b, c, Imm); }
};

} // namespace

std::size_t DesCbcDecryptAvx512(const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                                std::uint8_t* vector) {
    return des_bitslice::DecryptCbc<Avx512Ops>(keys, data, blocks, vector);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options
