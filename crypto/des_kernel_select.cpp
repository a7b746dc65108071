#include "crypto/des_kernels.h"

#include "crypto/cpu_features.h"
#include "common/secure_memory.h"

#include <atomic>
#include <cstring>

namespace {

// -1: choose by CPU features; otherwise the one kernel a test or benchmark asked for.
std::atomic<int> g_forcedKernel{-1};
// The kernels this program carries and this CPU runs (see DesKernelRuns).
std::atomic<unsigned> g_runningKernels{0};

// Widest first: the widest takes the whole passes it can, and one pass of the narrowest kernel
// that holds what is left takes the rest.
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
// Kept small: it runs once per call, and the stub carries it.
[[gnu::noinline]] void FillKeyMasks(const std::uint8_t* schedule, DesRoundKeyMasks& keys) {
    for (int round = 0; round < 16; ++round) {
        const std::uint8_t* groups = schedule + 8 * (15 - round); // decryption: keys 16 to 1
        std::uint64_t* masks = keys[round];
#pragma GCC unroll 1
        for (int group = 0; group < 8; ++group)
            for (int bit = 0; bit < 6; ++bit) *masks++ = 0 - std::uint64_t{(groups[group] >> (5 - bit)) & 1u};
    }
}

// One pass of the narrowest kernel, its key masks included, costs about as much as this many
// blocks of the table DES (measured: 1.3 us against 76 ns a block): fewer are left to the table,
// more take a pass even if they fill only part of it. A pass of each wider kernel costs only a
// little more than one of the next narrower, so one partial pass beats several narrower ones.
constexpr std::size_t kPartialPassLeast = 16;

// The last `blocks` blocks (at most a pass) through one whole pass of a kernel: copied into a
// pass of room, the rest of it zero, and only the real blocks copied back. The vector becomes the
// last real ciphertext block, as after a pass that ended there.
[[gnu::noinline]] std::size_t PartialPass(DesKernel kernel, const DesRoundKeyMasks& keys, std::uint8_t* data,
                                          std::size_t blocks, std::uint8_t* vector) {
    constexpr std::size_t kMostBlocks = 512;
    alignas(64) std::uint8_t pass[8 * kMostBlocks];
    const std::size_t passBlocks = DesKernelPassBlocks(kernel);
    if (blocks == 0 || blocks > passBlocks || passBlocks > kMostBlocks) return 0;
    std::memcpy(pass, data, 8 * blocks);
    std::memset(pass + 8 * blocks, 0, 8 * (passBlocks - blocks));
    std::uint8_t lastCipher[8];
    std::memcpy(lastCipher, data + 8 * (blocks - 1), sizeof lastCipher);
    std::size_t done = RunKernel(kernel, keys, pass, passBlocks, vector);
    if (done == passBlocks) {
        std::memcpy(data, pass, 8 * blocks);
        std::memcpy(vector, lastCipher, sizeof lastCipher);
        done = blocks;
    } else {
        done = 0;
    }
    WipeBytes(pass, 8 * passBlocks);
    return done;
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
    if (count == 0 || kernels[count - 1] == DesKernel::Table || blocks < kPartialPassLeast) return 0;

    DesRoundKeyMasks keys;
    FillKeyMasks(schedule, keys);
    std::size_t done = RunKernel(kernels[0], keys, data, blocks, vector);
    // Less than a pass of the widest is left: one pass of the narrowest kernel that holds it,
    // whole or in part.
    const std::size_t left = blocks - done;
    if (left >= kPartialPassLeast) {
        int narrowest = 0;
        while (narrowest + 1 < count && DesKernelPassBlocks(kernels[narrowest + 1]) >= left) ++narrowest;
        done += PartialPass(kernels[narrowest], keys, data + 8 * done, left, vector);
    }
    WipeBytes(keys, sizeof keys);
    return done;
}
