// A whole archive through `vnarc list` and `vnarc test` with the fixed password, decrypted windows
// split between two threads from 8 KiB on. The sanitizers and libFuzzer's limits (time, memory)
// are the checks: no crash, no leak, no hang.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vnfuzz::ReachTheThreads();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vnfuzz;
    const fs::path archive = ScratchFolder() / "input.vna";
    WriteFile(archive, data, size);
    RunTool({"list", "-q", "-p", kPassword, archive.string()});
    RunTool({"test", "-q", "-p", kPassword, archive.string()});
    return 0;
}
