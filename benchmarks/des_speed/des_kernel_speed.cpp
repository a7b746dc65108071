// Prints DES-CBC decryption throughput in MB/s (10^6 bytes) for each kernel this CPU runs and
// for the choice by CPU features, one "name MB/s" line each. The data goes through CryptBuffer
// in 1 MiB pieces, as the decrypt stage passes its windows; the best of several timed rounds.
#include "crypto/des.h"
#include "crypto/des_kernels.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kDataSize = 32u << 20;
constexpr std::int32_t kPieceSize = 1 << 20;

double BestMegabytesPerSecond(const std::uint8_t* schedule, std::vector<std::uint8_t>& data, double seconds) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const auto start = Clock::now();
        for (std::size_t offset = 0; offset < data.size(); offset += kPieceSize)
            CryptBuffer(schedule, vector, data.data() + offset, kPieceSize, 1);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > 0 && data.size() / elapsed / 1e6 > best) best = data.size() / elapsed / 1e6;
    } while (Clock::now() < end);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::uint8_t key[8] = {0x3B, 0x38, 0x98, 0x37, 0x15, 0x20, 0xF7, 0x5E};
    std::uint8_t schedule[kDesScheduleSize];
    DesSetKey(key, schedule);
    std::vector<std::uint8_t> data(kDataSize);
    std::uint32_t seed = 12345;
    for (auto& byte : data) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }

    std::printf("chosen %.1f\n", BestMegabytesPerSecond(schedule, data, seconds));
    for (DesKernel kernel :
         {DesKernel::Table, DesKernel::Bits64, DesKernel::Sse2, DesKernel::Avx2, DesKernel::Avx512}) {
        if (!ForceDesKernel(kernel)) continue;
        std::printf("%s %.1f\n", DesKernelName(kernel), BestMegabytesPerSecond(schedule, data, seconds));
    }
    ClearForcedDesKernel();
    return 0;
}
