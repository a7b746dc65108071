#include "archiver/deflate_stage.h"

#include "archiver/zlib_memory.h"

#include <cstring>

namespace {

ResultCode MapDeflateError(int result) {
    return result == Z_MEM_ERROR ? ErrNoMemory : ErrFailed;
}

} // namespace

DeflateStage::DeflateStage(HANDLE eventHandle, int compressionLevel)
    : StreamStage(eventHandle), level(compressionLevel) {}

DeflateStage::~DeflateStage() {
    EndStream();
}

void DeflateStage::EndStream() {
    if (streamOpen) deflateEnd(&zlibStream);
    streamOpen = false;
}

ResultCode DeflateStage::Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expected,
                              std::uint32_t size) {
    EndStream(); // a run that stopped without End
    const ResultCode result = StreamStage::Init(previousFlags, sink, expected, size);
    if (result != 0) return result;
    std::memset(&zlibStream, 0, sizeof zlibStream);
    zlibStream.zalloc = ZeroedZlibAlloc;
    zlibStream.zfree = WipingZlibFree;
    zlibStream.opaque = this;
    const int z = deflateInit(&zlibStream, level);
    if (z != Z_OK) return MapDeflateError(z);
    streamOpen = true;
    return 0;
}

ResultCode DeflateStage::Step(int flush) {
    if (!streamOpen || buffer == nullptr) return ErrFailed;
    // An empty input window may have no pointer; zlib wants one all the same.
    static const Bytef kNoInput = 0;
    zlibStream.next_in = const_cast<Bytef*>(nextIn != nullptr ? nextIn : &kNoInput);
    zlibStream.avail_in = availIn;
    zlibStream.next_out = nextOut;
    zlibStream.avail_out = availOut;
    const int z = deflate(&zlibStream, flush);
    const std::uint32_t consumed = availIn - zlibStream.avail_in;
    const std::uint32_t produced = availOut - zlibStream.avail_out;
    nextIn += consumed;
    availIn -= consumed;
    totalIn += consumed;
    nextOut += produced;
    availOut -= produced;
    totalOut += produced;
    if (z == Z_STREAM_END) {
        flags |= StageFinished;
        return 0;
    }
    // Z_BUF_ERROR only says that no progress was possible this time (a full window).
    if (z == Z_OK || z == Z_BUF_ERROR) return 0;
    return MapDeflateError(z);
}

ResultCode DeflateStage::Process(std::uint32_t, BlockSink*) {
    if (availIn == 0) return 0;
    return Step(Z_NO_FLUSH);
}

ResultCode DeflateStage::Finish(std::uint32_t upstreamFlags, BlockSink*) {
    flags &= ~StageHasMore;
    if ((flags & StageFinished) != 0) return availIn == 0 ? 0 : ErrFailed;
    const bool last = (upstreamFlags & StageFinished) != 0;
    const std::uint32_t roomBefore = availOut;
    const ResultCode result = Step(last ? Z_FINISH : Z_NO_FLUSH);
    if (result != 0) return result;
    if (last && (flags & StageFinished) == 0) {
        // The window filled up before the stream could end: the chain forwards it and asks again.
        // A call that produced nothing would be repeated without end.
        if (availOut == roomBefore) return ErrFailed;
        flags |= StageHasMore;
    }
    return 0;
}

ResultCode DeflateStage::Reset(BlockSink* sink) {
    const ResultCode result = StreamStage::Reset(sink);
    EndStream();
    return result;
}
