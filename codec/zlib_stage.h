// Base of the stages driven by zlib: the stream record, zlib's last result, and allocation
// callbacks that hand zlib zero-filled blocks and wipe every block over its full size on release.
#pragma once

#include "pipeline/stream_stage.h"

#include <cstdint>
#include <zlib.h>

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(z_stream) == 56, "zlib's stream record on the 32-bit product build");
#endif

class ZlibStage : public StreamStage {
public:
    explicit ZlibStage(HANDLE eventHandle) : StreamStage(eventHandle) {}

    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override = 0;
    // Translates a negative zlib result into a result code.
    virtual ResultCode MapZlibError(int zlibResult);

    // zlib's allocation callbacks; opaque is the stage. Each block carries its size in a header in
    // front of it, so ZlibFree wipes every block whole whatever order zlib releases them in.
    static voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size);
    static void ZlibFree(voidpf opaque, voidpf block);

    z_stream zlibStream{};
    std::int32_t lastZlibResult = 0;
    std::uint32_t lastAllocSize = 0; // size of zlib's most recent allocation through this stage
};
