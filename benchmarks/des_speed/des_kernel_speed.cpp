// Prints DES-CBC decryption throughput in MB/s (10^6 bytes) for each kernel this CPU runs and
// for the choice by CPU features, one "name MB/s" line each. The data goes through CryptBuffer
// in 1 MiB pieces, as the decrypt stage passes its windows; the best of several timed rounds.
// Times are the thread's CPU time, as openssl speed counts it, so that other work on the machine
// does not skew the comparison.
#include "crypto/des.h"
#include "crypto/des_kernels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

constexpr std::size_t kDataSize = 32u << 20;
constexpr std::int32_t kPieceSize = 1 << 20;

double ThreadCpuSeconds() {
#ifdef _WIN32
    FILETIME creation, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

double BestMegabytesPerSecond(const std::uint8_t* schedule, std::vector<std::uint8_t>& data, double seconds) {
    // Rounds of at least a quarter second each: Windows counts thread time in coarse ticks.
    double best = 0;
    double spent = 0;
    while (spent < seconds) {
        const double start = ThreadCpuSeconds();
        double elapsed = 0;
        std::size_t bytes = 0;
        while (elapsed < 0.25) {
            std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            for (std::size_t offset = 0; offset < data.size(); offset += kPieceSize)
                CryptBuffer(schedule, vector, data.data() + offset, kPieceSize, 1);
            bytes += data.size();
            elapsed = ThreadCpuSeconds() - start;
        }
        spent += elapsed;
        if (bytes / elapsed / 1e6 > best) best = bytes / elapsed / 1e6;
    }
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
