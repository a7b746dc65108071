// The bitslice operations over SSE2 registers, shared by the full and the compact SSE2 kernels.
// Included after the kernel's target pragma, like des_bitslice.h, so that it is built for SSE2.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace {

struct Sse2Ops {
    using W = __m128i;
    static constexpr bool kLut = false;
    static constexpr bool kExpandKeys = true;
    static W Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint8_t* p, W w) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w); }
    template <int N> static W Shr(W w) { return _mm_srli_epi64(w, N); }
    template <int N> static W Shl(W w) { return _mm_slli_epi64(w, N); }
    static W ShrBy(W w, int n) { return _mm_srl_epi64(w, _mm_cvtsi32_si128(n)); }
    static W ShlBy(W w, int n) { return _mm_sll_epi64(w, _mm_cvtsi32_si128(n)); }
    static W Constant(std::uint64_t c) { return _mm_set1_epi64x(static_cast<long long>(c)); }
    static W Key(std::uint64_t mask) { return Constant(mask); }
};

} // namespace
