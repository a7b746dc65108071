/*
 * Maps zlib's error results onto result codes and implements zlib's allocation callbacks.
 * ZlibAlloc puts a size header in front of each zero-filled block and returns the bytes after it.
 * ZlibFree steps back over that header to wipe and free the whole block.
 */
#include "codec/zlib_stage.h"

#include "common/secure_memory.h"

#include <cstddef>

namespace {
// Keeps the block behind it as aligned as the allocator's own blocks.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size; // bytes handed to zlib, after the header
};
constexpr std::size_t kHeaderSize = sizeof(BlockHeader);
} // namespace

// Any other result, such as Z_NEED_DICT or Z_OK, falls to ErrFailed.
ResultCode ZlibStage::MapZlibError(int zlibResult) {
    switch (zlibResult) {
    case Z_VERSION_ERROR:
        return ErrInflateVersion;
    case Z_BUF_ERROR:
        return ErrInflateBuffer;
    case Z_MEM_ERROR:
        return ErrNoMemory;
    case Z_DATA_ERROR:
        return ErrInflateData;
    case Z_STREAM_ERROR:
        return ErrInflateStream;
    case Z_ERRNO:
        return ErrSystem;
    default:
        return ErrFailed;
    }
}

voidpf ZlibStage::ZlibAlloc(voidpf opaque, uInt items, uInt size) {
    auto* stage = static_cast<ZlibStage*>(opaque);
    if (stage == nullptr) return Z_NULL;
    const std::uint64_t bytes = static_cast<std::uint64_t>(items) * size;
    // Refuses sizes that do not fit lastAllocSize's 32 bits or that would overflow once the header
    // is added; 65536 items of 65536 bytes make 2^32, which is refused.
    if (bytes > UINT32_MAX || bytes > SIZE_MAX - kHeaderSize) return Z_NULL;
    void* raw = AllocZeroed(static_cast<std::size_t>(bytes) + kHeaderSize);
    if (raw == nullptr) return Z_NULL;
    static_cast<BlockHeader*>(raw)->size = static_cast<std::size_t>(bytes);
    stage->lastAllocSize = static_cast<std::uint32_t>(bytes);
    return static_cast<std::uint8_t*>(raw) + kHeaderSize;
}

void ZlibStage::ZlibFree(voidpf opaque, voidpf block) {
    if (block == Z_NULL) return;
    // lastAllocSize drops to 0 on any release, whichever block is freed.
    if (auto* stage = static_cast<ZlibStage*>(opaque)) stage->lastAllocSize = 0;
    auto* raw = static_cast<std::uint8_t*>(block) - kHeaderSize;
    WipeAndFree(raw, reinterpret_cast<BlockHeader*>(raw)->size + kHeaderSize);
}
