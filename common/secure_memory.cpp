#include "common/secure_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
ReleaseObserver g_releaseObserver = nullptr;
}

void* AllocZeroed(std::size_t size) noexcept {
    return std::calloc(1, size == 0 ? 1 : size);
}

void WipeBytes(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    std::memset(block, 0, size);
    // The barrier keeps the stores from being dropped as dead before free().
    __asm__ __volatile__("" : : "r"(block) : "memory");
}

#ifndef _WIN32
namespace {
// Wipes a block that is about to be freed, passing over its whole pages that are not in memory:
// pages never written hold nothing, and writing them would only bring them in (a stage's
// megabyte window of which a small file used a page or two). Only large blocks are worth the call.
void WipeResidentPages(void* block, std::size_t size) noexcept {
    constexpr std::size_t kLeast = 64 * 1024;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (size < kLeast || pageSize <= 0) {
        WipeBytes(block, size);
        return;
    }
    const auto page = static_cast<std::size_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t firstPage = (start + page - 1) / page * page;
    const std::uintptr_t endPage = (start + size) / page * page;
    if (endPage <= firstPage) {
        WipeBytes(block, size);
        return;
    }
    WipeBytes(block, firstPage - start);
    WipeBytes(reinterpret_cast<void*>(endPage), start + size - endPage);
    constexpr std::size_t kPagesAtOnce = 1024;
    unsigned char resident[kPagesAtOnce];
    for (std::uintptr_t at = firstPage; at < endPage;) {
        const std::size_t pages = std::min<std::size_t>(kPagesAtOnce, (endPage - at) / page);
        if (mincore(reinterpret_cast<void*>(at), pages * page, resident) != 0) {
            WipeBytes(reinterpret_cast<void*>(at), endPage - at);
            return;
        }
        for (std::size_t i = 0; i < pages; ++i)
            if ((resident[i] & 1) != 0) WipeBytes(reinterpret_cast<void*>(at + i * page), page);
        at += pages * page;
    }
}
} // namespace
#endif

void WipeAndFree(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
#ifdef _WIN32
    WipeBytes(block, size);
#else
    WipeResidentPages(block, size);
#endif
    if (g_releaseObserver != nullptr) g_releaseObserver(block, size);
    std::free(block);
}

void SetReleaseObserver(ReleaseObserver observer) noexcept {
    g_releaseObserver = observer;
}
