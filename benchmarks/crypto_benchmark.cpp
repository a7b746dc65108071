// DES-CBC decryption throughput, fed in 1 MiB pieces as the decrypt stage feeds it: with the
// kernels chosen by CPU features, and with each kernel this CPU runs forced alone.
#include "crypto/des.h"
#include "crypto/des_kernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 64u << 20;
constexpr std::int32_t kPieceSize = 1 << 20;

void DesCbcDecrypt(benchmark::State& state) {
    const std::uint8_t key[8] = {0x3B, 0x38, 0x98, 0x37, 0x15, 0x20, 0xF7, 0x5E};
    std::vector<std::uint8_t> schedule(kDesScheduleSize);
    DesSetKey(key, schedule.data());

    std::vector<std::uint8_t> data(kBufferSize);
    std::uint32_t seed = 12345;
    for (auto& byte : data) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }

    for (auto _ : state) {
        std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (std::size_t offset = 0; offset < kBufferSize; offset += kPieceSize) {
            CryptBuffer(schedule.data(), vector, data.data() + offset, kPieceSize, 1);
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBufferSize));
}
void BM_DesCbcDecrypt(benchmark::State& state) {
    ClearForcedDesKernel();
    DesCbcDecrypt(state);
}
BENCHMARK(BM_DesCbcDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Argument: the DesKernel forced alone (then the table DES for the last blocks of each piece).
void BM_DesCbcDecryptKernel(benchmark::State& state) {
    const auto kernel = static_cast<DesKernel>(state.range(0));
    if (!ForceDesKernel(kernel)) {
        state.SkipWithError("this CPU cannot run the kernel");
        return;
    }
    state.SetLabel(DesKernelName(kernel));
    DesCbcDecrypt(state);
    ClearForcedDesKernel();
}
BENCHMARK(BM_DesCbcDecryptKernel)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->DenseRange(static_cast<int>(DesKernel::Table), static_cast<int>(DesKernel::Avx512));

} // namespace
