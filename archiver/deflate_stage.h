// Compresses one stream into a zlib stream (RFC 1950) window by window; the inverse of the
// inflate stage.
#pragma once

#include "pipeline/stream_stage.h"

#include <zlib.h>

class DeflateStage : public StreamStage {
public:
    DeflateStage(HANDLE eventHandle, int level);
    // Ends a zlib stream that a run left open.
    ~DeflateStage() override;

    // Base Init, then a fresh zlib stream at the stage's level. 0, ErrNoMemory or ErrFailed.
    ResultCode Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expectedSize,
                    std::uint32_t bufferSize) override;
    // Compresses input into the output window; the chain forwards the window when it is full.
    ResultCode Process(std::uint32_t flags, BlockSink* sink) override;
    // Once the upstream input is complete: flushes the stream and its Adler-32 trailer. Sets
    // StageHasMore while a full window still waits for more output, StageFinished at the end.
    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override;
    // Base Reset and the end of the zlib stream.
    ResultCode Reset(BlockSink* sink) override;

    int Level() const { return level; }

private:
    ResultCode Step(int flush);
    void EndStream();

    z_stream zlibStream{};
    int level;
    bool streamOpen = false;
};
