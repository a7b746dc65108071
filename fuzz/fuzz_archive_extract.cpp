// A whole archive extracted with `vnarc extract` into a fresh folder. Whatever the archive holds,
// nothing outside that folder may be created, changed or removed (beside it, through a link
// beside it, above it in the scratch folder), and the process's current folder stays the same.
// Small streams are decoded ahead from two on, decrypted windows split from 8 KiB on.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace vnfuzz;

// scratch/archive.vna, scratch/outside/... (files that must stay), scratch/dest (made fresh for
// each input).
struct Sandbox {
    fs::path root = ScratchFolder();
    fs::path archive = root / "archive.vna";
    fs::path destination = root / "dest";
    fs::path current = fs::current_path();

    Sandbox() {
        fs::create_directories(root / "outside" / "sub");
        const std::uint8_t text[] = "must stay as it is\n";
        for (const char* name : {"outside/keep.txt", "outside/sub/in.txt", "a.txt"})
            WriteFile(root / name, text, sizeof text - 1);
        fs::create_symlink("outside", root / "link-to-outside");
    }
};

void Report(const Snapshot& before, const Snapshot& after) {
    for (const auto& [name, state] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            std::fprintf(stderr, "removed outside the destination: %s\n", name.c_str());
        else if (it->second != state)
            std::fprintf(stderr, "changed outside the destination: %s (%s -> %s)\n", name.c_str(),
                         state.c_str(), it->second.c_str());
    }
    for (const auto& [name, state] : after)
        if (before.find(name) == before.end())
            std::fprintf(stderr, "created outside the destination: %s\n", name.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vnfuzz::ReachTheThreads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    RemoveTree(sandbox.destination);
    WriteFile(sandbox.archive, data, size);
    const Snapshot before = TakeSnapshot(sandbox.root, sandbox.destination);
    RunTool({"extract", "-q", "--overwrite", "-p", kPassword, sandbox.archive.string(), "-o",
             sandbox.destination.string()});
    const Snapshot after = TakeSnapshot(sandbox.root, sandbox.destination);
    std::error_code ec;
    if (after != before || fs::current_path(ec) != sandbox.current) {
        Report(before, after);
        if (fs::current_path(ec) != sandbox.current) std::fprintf(stderr, "the current folder changed\n");
        std::abort();
    }
    return 0;
}
