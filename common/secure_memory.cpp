#include "common/secure_memory.h"

#include <cstdlib>
#include <cstring>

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

void WipeAndFree(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    WipeBytes(block, size);
    if (g_releaseObserver != nullptr) g_releaseObserver(block, size);
    std::free(block);
}

void SetReleaseObserver(ReleaseObserver observer) noexcept {
    g_releaseObserver = observer;
}
