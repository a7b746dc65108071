#include "codec/inflate_stage.h"

#if defined(VN_HAVE_ISAL)
#include "codec/inflate_engine.h"
#include "codec/isal_inflater.h"
#endif

namespace {
// zlib refuses a null input pointer even when there is nothing to read, and the chain's End
// hands the first stage exactly that.
const Bytef kNoInput = 0;
} // namespace

InflateStage::~InflateStage() {
    EndStream();
#if defined(VN_HAVE_ISAL)
    IsalInflater::Destroy(isal);
#endif
}

void InflateStage::EndStream() {
    // inflateEnd clears the state pointer, so a stream is never ended twice.
    if (zlibStream.state != Z_NULL) lastZlibResult = inflateEnd(&zlibStream);
#if defined(VN_HAVE_ISAL)
    if (isalRun) isal->Wipe();
    isalRun = false;
#endif
}

ResultCode InflateStage::Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expected,
                              std::uint32_t size) {
    EndStream();
    const ResultCode result = StreamStage::Init(previousFlags, sink, expected, size);
    if (result != 0) return result;
#if defined(VN_HAVE_ISAL)
    if (CurrentInflateEngine() == InflateEngine::Isal) {
        if (isal == nullptr) isal = IsalInflater::Create();
        if (isal == nullptr) return ErrNoMemory;
        isal->Start();
        isalRun = true;
        lastZlibResult = Z_OK;
        return 0;
    }
#endif
    zlibStream = z_stream{};
    zlibStream.next_out = nextOut;
    zlibStream.avail_out = availOut;
    zlibStream.next_in = const_cast<Bytef*>(nextIn != nullptr ? nextIn : &kNoInput);
    zlibStream.avail_in = availIn;
    zlibStream.zalloc = ZlibAlloc;
    zlibStream.zfree = ZlibFree;
    zlibStream.opaque = static_cast<ZlibStage*>(this);
    lastZlibResult = inflateInit_(&zlibStream, "1.1.4", static_cast<int>(sizeof(z_stream)));
    return lastZlibResult < 0 ? MapZlibError(lastZlibResult) : 0;
}

ResultCode InflateStage::Process(std::uint32_t, BlockSink*) {
    return Step(false);
}

ResultCode InflateStage::Finish(std::uint32_t, BlockSink*) {
    flags &= ~StageHasMore;
    return Step(true);
}

ResultCode InflateStage::Reset(BlockSink* sink) {
    const ResultCode result = StreamStage::Reset(sink);
    EndStream();
    return result;
}

ResultCode InflateStage::Step(bool finishing) {
    // Once the stream has ended zlib is not asked again; input behind its end is damage (a stored
    // size too large), and offering it again would never end.
    if ((flags & StageFinished) != 0) return availIn != 0 ? ErrInflateData : 0;
#if defined(VN_HAVE_ISAL)
    if (isalRun) return StepIsal(finishing);
#endif
    if (buffer == nullptr || zlibStream.state == Z_NULL) return ErrFailed;
    // Nothing to inflate while pushing: zlib would only report that it made no progress.
    if (!finishing && availIn == 0) return 0;

    const bool hasInput = nextIn != nullptr;
    zlibStream.next_out = nextOut;
    zlibStream.avail_out = availOut;
    zlibStream.next_in = const_cast<Bytef*>(hasInput ? nextIn : &kNoInput);
    zlibStream.avail_in = availIn;

    const int r = inflate(&zlibStream, Z_SYNC_FLUSH);
    lastZlibResult = r;

    nextOut = zlibStream.next_out;
    availOut = zlibStream.avail_out;
    if (hasInput) nextIn = zlibStream.next_in;
    availIn = zlibStream.avail_in;
    totalOut = zlibStream.total_out;
    totalIn = zlibStream.total_in;

    if (finishing && r == Z_OK) flags |= StageHasMore;
    if (r == Z_STREAM_END) {
        flags |= StageFinished;
        return availIn != 0 ? ErrInflateData : 0;
    }
    // No dictionary is ever supplied, so a stream that asks for one cannot be inflated.
    if (r == Z_NEED_DICT) return ErrInflateData;
    return r < 0 ? MapZlibError(r) : 0;
}

#if defined(VN_HAVE_ISAL)
// The same step over ISA-L, whose inflater answers as zlib's inflate would.
ResultCode InflateStage::StepIsal(bool finishing) {
    if (buffer == nullptr) return ErrFailed;
    if (!finishing && availIn == 0) return 0;

    const bool hasInput = nextIn != nullptr;
    const std::uint8_t* in = hasInput ? nextIn : &kNoInput;
    const int r = isal->Inflate(in, availIn, nextOut, availOut);
    lastZlibResult = r;
    if (hasInput) nextIn = in;
    totalOut = isal->totalOut;
    totalIn = isal->totalIn;

    if (finishing && r == Z_OK) flags |= StageHasMore;
    if (r == Z_STREAM_END) {
        flags |= StageFinished;
        return availIn != 0 || isal->ReadPastTheEnd() ? ErrInflateData : 0;
    }
    if (r == Z_NEED_DICT) return ErrInflateData;
    return r < 0 ? MapZlibError(r) : 0;
}
#endif
