// A small tree described by the input (tree_input.h) archived by the archiver on one thread and on
// several, compressed and stored, encrypted and not. Every archive must be written, pass
// `vnarc test`, and extract to the same tree (names, types, sizes, contents); without encryption
// the archives of one and of several threads must be the same bytes (encrypted ones differ by
// their random chaining vectors).
#include "archiver/archive_writer.h"
#include "fuzz_support.h"
#include "pipeline/cancel_signal.h"
#include "tree_input.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace vnfuzz;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints the failed check and its detail, then aborts, which the fuzzer reports as a crash on this
// input.
[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ReachTheThreads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path work = ScratchFolder() / "create";
    // Clears whatever the previous input left before the new tree is built under work/tree.
    RemoveTree(work);
    const fs::path source = work / "tree";
    const TreeSettings settings = BuildTree(data, size, source);
    // Times and modes are left out of every comparison, so only names, types, sizes and contents
    // must survive the round trip.
    const Snapshot expected = TakeSnapshot(source, {}, SnapshotDetail::NoTimesOrModes);

    CancelSignal noCancel(nullptr);
    // Four combinations of compression and encryption, each written first with one thread and then
    // with the thread count the input chose.
    for (const bool compress : {true, false})
        for (const bool encrypt : {true, false}) {
            // Holds the bytes of this combination's first unencrypted archive. It is reset for
            // each combination, so compressed and stored archives are never compared with each
            // other.
            std::vector<std::uint8_t> first;
            // When the input chose one thread, the same settings are written twice, and the byte
            // comparison still checks that two runs agree.
            for (const unsigned threads : {1u, settings.threads}) {
                const std::string name = std::string(compress ? "compressed" : "stored") +
                                         (encrypt ? "-encrypted" : "") + "-" + std::to_string(threads);
                const fs::path archive = work / (name + ".vna");
                ArchiveRequest request;
                request.archivePath = archive.string();
                request.inputs = {source.string()};
                AnsiToWide(kPassword, request.password);
                request.compress = compress;
                request.encrypt = encrypt;
                request.level = settings.level;
                request.threads = threads;
                const Status written = WriteArchive(request, noCancel, nullptr, nullptr);
                if (!written.ok())
                    Fail("the archiver refused a plain tree:", name + ": " + written.message());
                if (RunTool({"test", "-q", "-p", kPassword, archive.string()}) != 0)
                    Fail("vnarc test failed on a fresh archive:", name);
                const fs::path out = work / ("out-" + name);
                if (RunTool({"extract", "-q", "-p", kPassword, archive.string(), "-o", out.string()}) != 0)
                    Fail("vnarc extract failed on a fresh archive:", name);
                const Snapshot extracted = TakeSnapshot(out / "tree", {}, SnapshotDetail::NoTimesOrModes);
                // The output folder must hold the tree under its own name and nothing else: the
                // second snapshot, taken of the output with the tree passed as its second
                // argument, must come out empty.
                if (extracted != expected || !TakeSnapshot(out, out / "tree").empty())
                    Fail("the extracted tree is not the archived one (first the source):",
                         name + "\n" + CompareSnapshots(expected, extracted));
                RemoveTree(out);
                // Only unencrypted archives are compared byte for byte: the single-thread archive
                // becomes the reference, and the second must match it.
                if (!encrypt) {
                    std::vector<std::uint8_t> bytes = ReadAll(archive);
                    if (first.empty())
                        first = std::move(bytes);
                    else if (bytes != first)
                        Fail("the archive depends on the thread count:", name);
                }
                // Each archive is deleted once checked; its extract folder went earlier, and the
                // whole work folder goes at the end.
                fs::remove(archive);
            }
        }
    RemoveTree(work);
    return 0;
}
