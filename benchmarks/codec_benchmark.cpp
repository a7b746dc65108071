// Throughput of the decompression path: the inflate stage driven by the job's chain, and the
// running CRC-32 of the sinks. Both report MB/s of decoded bytes, with zlib and with ISA-L (the
// native build's engines) side by side on the same data.
#include "settings/archive_settings.h"
#include "codec/crc_check.h"
#include "codec/inflate_engine.h"
#include "pipeline/block_sink.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// kDataSize is exactly 64 blocks. The CRC loops rely on this: they always pass a full kBlock, and
// no offset reaches past the end.
constexpr std::uint32_t kBlock = 1048576;
constexpr std::size_t kDataSize = 64u * kBlock;

// Text-like data with runs of random bytes between: compresses to roughly a third.
const std::vector<std::uint8_t>& Data() {
    // The data is built once as a function-local static and shared by all benchmarks, so
    // generating it is never timed.
    static const std::vector<std::uint8_t> data = [] {
        static const char kText[] = "Soubor byl rozbalen do zvolene slozky, archiv je v poradku. ";
        std::vector<std::uint8_t> bytes(kDataSize);
        std::uint32_t state = 2463534242u;
        // A shift-and-xor generator from a fixed seed produces the same bytes on every run, so
        // results can be compared between runs.
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        for (std::size_t i = 0; i < bytes.size();) {
            // Each run is 64 to 2111 bytes long, and about one run in four is random bytes. The
            // text is indexed by i, not by position within the run, so text runs continue the
            // sentence's phase. The "- 1" leaves out the terminating null.
            const std::size_t run = 64 + next() % 2048;
            const bool random = next() % 4 == 0;
            // The inner loop also checks i, so the final run is cut off at kDataSize.
            for (std::size_t k = 0; k < run && i < bytes.size(); ++k, ++i)
                bytes[i] = random ? static_cast<std::uint8_t>(next() >> 24)
                                  : static_cast<std::uint8_t>(kText[i % (sizeof kText - 1)]);
        }
        return bytes;
    }();
    return data;
}

const std::vector<std::uint8_t>& Compressed() {
    // The compressed stream is also built once, at level 6. compressBound gives the worst-case
    // size, and compress2 shrinks size to what it actually wrote.
    static const std::vector<std::uint8_t> stream = [] {
        const auto& data = Data();
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::vector<std::uint8_t> out(size);
        compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
        out.resize(size);
        return out;
    }();
    return stream;
}

// Counts what arrives, like a sink whose file write costs nothing.
class CountingSink : public BlockSink {
public:
    ResultCode Open() override { return 0; }
    // Returns success without setting taken. The only work is DoNotOptimize, which keeps the data
    // pointer observed.
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t /*length*/, std::uint32_t& /*taken*/) override {
        benchmark::DoNotOptimize(data);
        return 0;
    }
};

// Argument: 0 zlib, 1 ISA-L.
void BM_InflateStageChain(benchmark::State& state) {
    const auto engine = state.range(0) == 0 ? InflateEngine::Zlib : InflateEngine::Isal;
    // Forcing an engine that this build lacks leaves a different engine current, so the benchmark
    // is skipped rather than timing the wrong one.
    ForceInflateEngine(engine);
    if (CurrentInflateEngine() != engine) {
        state.SkipWithError("engine not built in");
        return;
    }
    state.SetLabel(engine == InflateEngine::Zlib ? "zlib" : "ISA-L");
    const auto& stream = Compressed();
    ArchiveSettings settings(true, false);
    // The archive flags mark the stream as compressed, so the configured chain decodes it through
    // its inflate stage.
    settings.trailerCopy.archiveFlags = kArchiveCompressed;
    EntryStageChain chain(nullptr);
    if (chain.Configure(&settings) != 0) {
        state.SkipWithError("Configure failed");
        return;
    }
    for (auto _ : state) {
        CountingSink sink;
        ResultCode result = chain.Begin(&sink, stream.size(), 0);
        // offset is advanced before Push, so data + offset - n is the start of the piece, and
        // offset == size marks the last piece with flag 1.
        for (std::size_t offset = 0; result == 0 && offset < stream.size();) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, stream.size() - offset));
            offset += n;
            result = chain.Push(stream.data() + offset - n, n, offset == stream.size() ? 1 : 0);
        }
        if (result == 0) result = chain.End();
        // Checking for the full 64 MiB of output catches an inflate that stopped early, not only
        // one that reported an error.
        if (result != 0 || sink.GetTotalCount() != kDataSize) {
            state.SkipWithError("inflate run failed");
            return;
        }
    }
    // Bytes processed are the decoded bytes, so MB/s measures output rather than compressed input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kDataSize));
    // The ratio is compressed size over original size, reported next to the speed.
    state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(kDataSize);
    ClearForcedInflateEngine();
}
BENCHMARK(BM_InflateStageChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Crc32(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        std::uint32_t crc = kCrc32Initial;
        // Crc32Update is fed in the same 1 MiB pieces a sink receives, starting from
        // kCrc32Initial.
        for (std::size_t offset = 0; offset < data.size(); offset += kBlock)
            crc = Crc32Update(crc, data.data() + offset, kBlock);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kDataSize));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib's crc32 itself, what Crc32Update was before the native build took ISA-L's.
void BM_Crc32Zlib(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        // crc32 with a null buffer returns zlib's initial CRC value.
        uLong crc = crc32(0, nullptr, 0);
        for (std::size_t offset = 0; offset < data.size(); offset += kBlock)
            crc = crc32(crc, data.data() + offset, kBlock);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kDataSize));
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
