// Heap blocks that may hold archive data or secrets: zero-filled when allocated and wiped
// over their recorded length immediately before they are freed.
#pragma once

#include <cstddef>

// Returns a zero-filled block, or null when memory is short (never throws).
void* AllocZeroed(std::size_t size) noexcept;

// Overwrites size bytes with zeros in a way the optimiser keeps.
void WipeBytes(void* block, std::size_t size) noexcept;

// Wipes size bytes of block, then frees it. A null block does nothing.
void WipeAndFree(void* block, std::size_t size) noexcept;

// Test hook: called with every block and its size just before WipeAndFree frees it, after
// the wipe. Null (the default) disables it.
using ReleaseObserver = void (*)(const void* block, std::size_t size);
void SetReleaseObserver(ReleaseObserver observer) noexcept;
