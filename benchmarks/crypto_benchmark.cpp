// DES-CBC decryption throughput, fed in 1 MiB pieces as the decrypt stage feeds it.
#include "crypto/des.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 64u << 20;
constexpr std::int32_t kPieceSize = 1 << 20;

void BM_DesCbcDecrypt(benchmark::State& state) {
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
BENCHMARK(BM_DesCbcDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
