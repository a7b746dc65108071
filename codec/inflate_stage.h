// Inflates one zlib stream per run of the chain into the stage's output window, with zlib or,
// on the native build, with ISA-L (codec/inflate_engine.h); results and errors are the same.
#pragma once

#include "codec/zlib_stage.h"

#if defined(VN_HAVE_ISAL)
class IsalInflater;
#endif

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
#if defined(VN_HAVE_ISAL)
    ResultCode StepIsal(bool finishing);
    // Kept from run to run (wiped at the end of each); set up while a run uses ISA-L.
    IsalInflater* isal = nullptr;
    bool isalRun = false;
#endif
};
