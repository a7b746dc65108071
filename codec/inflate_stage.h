// Inflates one zlib stream per run of the chain into the stage's output window.
#pragma once

#include "codec/zlib_stage.h"

class InflateStage : public ZlibStage {
public:
    explicit InflateStage(HANDLE eventHandle) : ZlibStage(eventHandle) {}
    // Ends a zlib stream left open by a run that stopped without End.
    ~InflateStage() override;

    // Base Init, then a fresh zlib stream (the previous one ended first). 0 or a mapped code.
    ResultCode Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expectedSize,
                    std::uint32_t bufferSize) override;
    // One inflate step over the input window.
    ResultCode Process(std::uint32_t flags, BlockSink* sink) override;
    // One inflate step; StageHasMore while zlib may hold more output.
    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override;
    // Base Reset, then the zlib stream is ended.
    ResultCode Reset(BlockSink* sink) override;

private:
    ResultCode Step(bool finishing);
    void EndStream();
};
