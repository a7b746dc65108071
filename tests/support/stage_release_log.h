// Records every block that WipeAndFree releases while it is alive, with whether the block
// arrived all zero, so tests can show that buffers are wiped over their full size.
#pragma once

#include "common/secure_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace stagetest {

struct ReleasedBlock {
    std::size_t size;
    bool allZero;
};

class ScopedReleaseLog {
public:
    ScopedReleaseLog() {
        Log().clear();
        SetReleaseObserver(&Observe);
    }
    ~ScopedReleaseLog() { SetReleaseObserver(nullptr); }
    ScopedReleaseLog(const ScopedReleaseLog&) = delete;
    ScopedReleaseLog& operator=(const ScopedReleaseLog&) = delete;

    const std::vector<ReleasedBlock>& Blocks() const { return Log(); }
    std::size_t CountOfSize(std::size_t size) const {
        return static_cast<std::size_t>(std::count_if(
            Log().begin(), Log().end(), [size](const ReleasedBlock& b) { return b.size == size; }));
    }
    bool AllZero() const {
        return std::all_of(Log().begin(), Log().end(), [](const ReleasedBlock& b) { return b.allZero; });
    }

private:
    static std::vector<ReleasedBlock>& Log() {
        static std::vector<ReleasedBlock> log;
        return log;
    }
    static void Observe(const void* block, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        Log().push_back({size, std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; })});
    }
};

} // namespace stagetest
