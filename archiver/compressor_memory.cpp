#include "archiver/compressor_memory.h"

#include "common/secure_memory.h"

#include <cstdint>
#include <cstring>

namespace {
// The compressors free without telling the size, so each block carries it in front; that lets
// every block be wiped whole, not only the most recent one.
constexpr std::size_t kBlockHeader = 16;
} // namespace

void* ZeroedSizedAlloc(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - kBlockHeader) return nullptr;
    auto* block = static_cast<std::uint8_t*>(AllocZeroed(bytes + kBlockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kBlockHeader;
}

void WipingSizedFree(void* address) {
    if (address == nullptr) return;
    auto* block = static_cast<std::uint8_t*>(address) - kBlockHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    WipeAndFree(block, bytes + kBlockHeader);
}

voidpf ZeroedZlibAlloc(voidpf /*opaque*/, uInt items, uInt size) {
    if (items != 0 && size > static_cast<std::size_t>(-1) / items) return Z_NULL;
    return ZeroedSizedAlloc(static_cast<std::size_t>(items) * size);
}

void WipingZlibFree(voidpf /*opaque*/, voidpf address) {
    WipingSizedFree(address);
}
