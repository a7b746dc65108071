#include "crypto/des_kernels.h"

#include "crypto/cpu_features.h"
#include "common/secure_memory.h"

#include <atomic>

namespace {

// -1: choose by CPU features; otherwise the one kernel a test or benchmark asked for.
std::atomic<int> g_forcedKernel{-1};
// The kernels this program carries and this CPU runs (see DesKernelRuns).
std::atomic<unsigned> g_runningKernels{0};

// Widest first: each takes the whole passes it can, the next the rest.
constexpr DesKernel kByWidth[] = {DesKernel::Avx512, DesKernel::Avx2, DesKernel::Sse2, DesKernel::Bits64};

bool CpuHas(DesKernel kernel) {
    if (kernel == DesKernel::Table) return true;
    if (DesKernelFunctionFor(kernel) == nullptr) return false;
    // Also checks that the system saves the wider registers (XGETBV), not just that they exist.
    const CpuFeatures cpu = DetectCpuFeatures();
    switch (kernel) {
    case DesKernel::Table:
    case DesKernel::Bits64:
        return true;
    case DesKernel::Sse2:
        return cpu.sse2;
    case DesKernel::Avx2:
        return cpu.avx2;
    case DesKernel::Avx512:
        return cpu.avx512f;
    }
    return false;
}

std::size_t RunKernel(DesKernel kernel, const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                      std::uint8_t* vector) {
    const DesKernelFunction decrypt = DesKernelFunctionFor(kernel);
    return decrypt != nullptr ? decrypt(keys, data, blocks, vector) : 0;
}

// The schedule keeps round key r as eight 6-bit groups, one per byte, group bit 1 highest.
void FillKeyMasks(const std::uint8_t* schedule, DesRoundKeyMasks& keys) {
    for (int round = 0; round < 16; ++round) {
        const std::uint8_t* groups = schedule + 8 * (15 - round); // decryption: keys 16 to 1
        for (int bit = 0; bit < 48; ++bit)
            keys[round][bit] = 0 - std::uint64_t{(groups[bit / 6] >> (5 - bit % 6)) & 1u};
    }
}

} // namespace

std::size_t DesKernelPassBlocks(DesKernel kernel) {
    switch (kernel) {
    case DesKernel::Table:
        return 1;
    case DesKernel::Bits64:
        return 64;
    case DesKernel::Sse2:
        return 128;
    case DesKernel::Avx2:
        return 256;
    case DesKernel::Avx512:
        return 512;
    }
    return 1;
}

const char* DesKernelName(DesKernel kernel) {
    switch (kernel) {
    case DesKernel::Table:
        return "table";
    case DesKernel::Bits64:
        return "bits64";
    case DesKernel::Sse2:
        return "sse2";
    case DesKernel::Avx2:
        return "avx2";
    case DesKernel::Avx512:
        return "avx512";
    }
    return "?";
}

bool DesKernelRuns(DesKernel kernel) {
    // Bit k: kernel k runs; found once. Not a function-local static: its thread-safe guard
    // would pull some 2 KB of the runtime into the stub. Threads that race compute the same.
    constexpr unsigned kFound = 1u << 31;
    unsigned runs = g_runningKernels.load(std::memory_order_relaxed);
    if (runs == 0) {
        runs = kFound;
        for (DesKernel each :
             {DesKernel::Table, DesKernel::Bits64, DesKernel::Sse2, DesKernel::Avx2, DesKernel::Avx512})
            if (CpuHas(each)) runs |= 1u << static_cast<int>(each);
        g_runningKernels.store(runs, std::memory_order_relaxed);
    }
    return (runs >> static_cast<int>(kernel) & 1u) != 0;
}

bool ForceDesKernel(DesKernel kernel) {
    if (!DesKernelRuns(kernel)) return false;
    g_forcedKernel = static_cast<int>(kernel);
    return true;
}

void ClearForcedDesKernel() {
    g_forcedKernel = -1;
}

std::size_t DesCbcDecryptBulk(const std::uint8_t* schedule, std::uint8_t* vector, std::uint8_t* data,
                              std::size_t blocks) {
    const int forced = g_forcedKernel;
    DesKernel kernels[4];
    int count = 0;
    if (forced >= 0) {
        kernels[count++] = static_cast<DesKernel>(forced);
    } else {
        for (DesKernel kernel : kByWidth)
            if (DesKernelRuns(kernel)) kernels[count++] = kernel;
    }
    // The narrowest kernel sets the least worth the key set-up.
    if (count == 0 || blocks < DesKernelPassBlocks(kernels[count - 1])) return 0;

    DesRoundKeyMasks keys;
    FillKeyMasks(schedule, keys);
    std::size_t done = 0;
    for (int i = 0; i < count; ++i)
        done += RunKernel(kernels[i], keys, data + 8 * done, blocks - done, vector);
    WipeBytes(keys, sizeof keys);
    return done;
}
