#include "archiver/one_call_deflate.h"

#include "archiver/compressor_memory.h"
#include "archiver/open_segment_end.h"

#include <algorithm>
#include <mutex>

#include <libdeflate.h>

namespace {
// libdeflate's level for zlib's: the same, except that its 8 already compresses tighter than
// zlib's 9 (measured on headers, programs and documents) in well under the time, and its 9
// gains less than 0.1 % more for a quarter more time.
int LibdeflateLevel(int zlibLevel) {
    return zlibLevel == 9 ? 8 : zlibLevel;
}

libdeflate_compressor* AsCompressor(void* compressor) {
    return static_cast<libdeflate_compressor*>(compressor);
}
} // namespace

OneCallDeflater::~OneCallDeflater() {
    libdeflate_free_compressor(AsCompressor(compressor));
}

OneCallDeflater::Outcome OneCallDeflater::Compress(int level, const std::uint8_t* input,
                                                   std::size_t inputLength, bool last, SecureBytes& output) {
    // Level 0 stores: zlib's stored blocks are as good.
    if (level < 1 || level > 9) return Outcome::Unavailable;
    // libdeflate's tables hold positions and, at some levels, data: its memory is wiped too.
    static std::once_flag wipedMemory;
    std::call_once(wipedMemory, [] { libdeflate_set_memory_allocator(ZeroedSizedAlloc, WipingSizedFree); });
    if (compressor == nullptr || compressorLevel != level) {
        libdeflate_free_compressor(AsCompressor(compressor));
        compressor = libdeflate_alloc_compressor(LibdeflateLevel(level));
        compressorLevel = level;
    }
    if (compressor == nullptr) return Outcome::Failed;

    const std::size_t room = libdeflate_deflate_compress_bound(AsCompressor(compressor), inputLength);
    if (output.RoomSize() < room && !output.Reserve(std::max(output.Size() + room, 2 * output.Capacity())))
        return Outcome::Failed;
    static const std::uint8_t kNoInput = 0;
    const std::size_t written =
        libdeflate_deflate_compress(AsCompressor(compressor), input != nullptr ? input : &kNoInput,
                                    inputLength, output.Room(), output.RoomSize());
    if (written == 0) return Outcome::Failed; // never within the bound
    const std::size_t start = output.Size();
    output.Commit(written);
    if (last || LeaveStreamOpen(output, start)) return Outcome::Done;
    output.Resize(start);
    return Outcome::Failed;
}
