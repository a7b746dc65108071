#include "crypto/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace {

#if defined(__i386__) || defined(__x86_64__)
// XCR0: which register states the system saves on a context switch.
std::uint64_t ReadXcr0() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t{high} << 32 | low;
}

constexpr std::uint64_t kXmmYmmState = 0x06;                // SSE and AVX registers
constexpr std::uint64_t kAvx512State = kXmmYmmState | 0xE0; // opmask and ZMM registers
#endif

} // namespace

CpuFeatures DetectCpuFeatures() {
    CpuFeatures features;
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Also false on a CPU without CPUID at all.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    features.sse2 = (edx & bit_SSE2) != 0;
    // The wider registers are only usable when the system saves them (OSXSAVE, then XCR0).
    const bool avx = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
    if (!avx) return features;
    const std::uint64_t xcr0 = ReadXcr0();
    if ((xcr0 & kXmmYmmState) != kXmmYmmState) return features;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return features;
    features.avx2 = (ebx & bit_AVX2) != 0;
    features.avx512f = (ebx & bit_AVX512F) != 0 && (xcr0 & kAvx512State) == kAvx512State;
#endif
    return features;
}
