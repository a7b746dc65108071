#include "archiver/zlib_memory.h"

#include "common/secure_memory.h"

#include <cstdint>
#include <cstring>

namespace {
// zlib frees without telling the size, so each block carries it in front; that lets every
// block be wiped whole, not only the most recent one.
constexpr std::size_t kBlockHeader = 16;
} // namespace

voidpf ZeroedZlibAlloc(voidpf /*opaque*/, uInt items, uInt size) {
    if (items != 0 && size > (static_cast<std::size_t>(-1) - kBlockHeader) / items) return Z_NULL;
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    auto* block = static_cast<std::uint8_t*>(AllocZeroed(bytes + kBlockHeader));
    if (block == nullptr) return Z_NULL;
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kBlockHeader;
}

void WipingZlibFree(voidpf /*opaque*/, voidpf address) {
    if (address == Z_NULL) return;
    auto* block = static_cast<std::uint8_t*>(address) - kBlockHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    WipeAndFree(block, bytes + kBlockHeader);
}
