// A whole archive extracted twice with `vnarc extract` on a terminal that answers every question:
// once with each stream decoded where it is written, once decoded ahead on the second thread
// (the writer waiting for it, so that everything listed is handed over when it decoded cleanly).
// The exit status, the questions and messages, and the extracted tree (names, types, sizes,
// modes, contents) must be the same.
#include "archive/stream_prefetch.h"
#include "cli/vnarc.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <zlib.h>

namespace {

using namespace vnfuzz;

struct Outcome {
    int status = 0;
    std::string transcript; // questions, answers and messages, numbers left out (they hold times)
    Snapshot tree;
};

// The answers come from the input's CRC, so one input is always answered alike; after a few
// questions the input "ends", and the tool asks nothing more.
class Answers {
public:
    explicit Answers(std::uint32_t seed) : bits(seed) {}
    bool Next(const char* prompt, std::string& line) {
        if (asked++ == 12) return false;
        const bool error = std::string(prompt).find("[r]etry") != std::string::npos;
        const char* letters = error ? "ari" : "yans";
        line = std::string(1, letters[bits % (error ? 3 : 4)]);
        bits = bits * 1103515245u + 12345u;
        bits ^= bits >> 16;
        return true;
    }

private:
    std::uint32_t bits;
    int asked = 0;
};

std::string WithoutDigits(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c < '0' || c > '9')
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

Outcome Extract(const fs::path& archive, const fs::path& destination, std::uint32_t seed, bool ahead) {
    StreamPrefetch::SetLeastStreams(ahead ? 1 : SIZE_MAX);
    StreamPrefetch::SetWriterWaits(ahead);
    RemoveTree(destination);
    std::ostringstream out, err;
    CliContext context(out, err);
    context.getEnvironment = [](const char*) { return std::optional<std::string>(); };
    context.stdinIsTerminal = true;
    Answers answers(seed);
    std::string transcript;
    context.readLine = [&](const char* prompt, std::string& line) {
        transcript += err.str() + prompt;
        err.str("");
        const bool answered = answers.Next(prompt, line);
        transcript += answered ? line + "\n" : "(end)\n";
        return answered;
    };
    Outcome outcome;
    outcome.status =
        RunVnarc({"extract", "-q", "-p", kPassword, archive.string(), "-o", destination.string()}, context);
    outcome.transcript = WithoutDigits(transcript + err.str() + out.str());
    outcome.tree = TakeSnapshot(destination, {}, SnapshotDetail::NoTimes);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ReachTheThreads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = ScratchFolder() / "input.vna";
    WriteFile(archive, data, size);
    const auto seed = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    // One folder for both: messages name it.
    const fs::path destination = ScratchFolder() / "dest";
    const Outcome inPlace = Extract(archive, destination, seed, false);
    const Outcome ahead = Extract(archive, destination, seed, true);
    bool same = true;
    if (ahead.status != inPlace.status) {
        std::fprintf(stderr, "decoded ahead: exit status %d, in place %d\n", ahead.status, inPlace.status);
        same = false;
    }
    if (ahead.transcript != inPlace.transcript) {
        std::fprintf(stderr, "decoded ahead, the terminal showed:\n%s\nin place:\n%s\n",
                     ahead.transcript.c_str(), inPlace.transcript.c_str());
        same = false;
    }
    if (ahead.tree != inPlace.tree) {
        std::fprintf(stderr, "the trees differ (first decoded ahead, second in place):\n%s",
                     CompareSnapshots(ahead.tree, inPlace.tree).c_str());
        same = false;
    }
    if (!same) std::abort();
    return 0;
}
