// One step of the data path: transforms its input window into its own output buffer, which
// the chain forwards downstream when it is full or the stage has finished.
#pragma once

#include "common/secure_block.h"
#include "pipeline/cancel_signal.h"

#include <cstdint>

class BlockSink;

// Bits of StreamStage::flags.
inline constexpr std::uint32_t StageFinished = 0x1;  // last output produced; downstream: input complete
inline constexpr std::uint32_t StageHasMore = 0x2;   // output pending, call Finish again
inline constexpr std::uint32_t StageIvPending = 0x4; // decrypt stage: chaining vector not yet read

inline constexpr std::uint32_t kDefaultBlockSize = 1048576; // 1 MiB: stage buffers and read blocks

class StreamStage : public CancelSignal {
public:
    explicit StreamStage(HANDLE eventHandle) : CancelSignal(eventHandle) {}
    // Releases a buffer still held after a run that stopped without End.
    ~StreamStage() override;
    StreamStage(const StreamStage&) = delete;
    StreamStage& operator=(const StreamStage&) = delete;

    // Takes a zeroed output buffer (bufferSize 0 means 1 MiB) and clears flags. 0 or ErrNoMemory.
    // The window of the previous run is reused when it has the same size.
    virtual ResultCode Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expectedSize,
                            std::uint32_t bufferSize);
    // Copies as much input as fits into the output window. 0, or ErrFailed without a buffer.
    virtual ResultCode Process(std::uint32_t flags, BlockSink* sink);
    virtual ResultCode Finish(std::uint32_t flags, BlockSink* sink) = 0;
    // Gives up the buffer and zeroes windows, totals and flags; the bytes the run wrote are wiped
    // and the block is kept for the next run. 0.
    virtual ResultCode Reset(BlockSink* sink);

    // Bytes the output buffer holds.
    std::uint32_t HeldBytes() const { return bufferSize - availOut; }
    void ResetOutputWindow() {
        NoteWritten();
        nextOut = buffer;
        availOut = bufferSize;
    }

    const std::uint8_t* nextIn = nullptr;
    std::uint32_t availIn = 0;
    std::uint8_t* nextOut = nullptr;
    std::uint32_t availOut = 0;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;
    std::uint8_t* buffer = nullptr;
    std::uint32_t bufferSize = 0;
    std::uint64_t expectedSize = 0;
    std::uint32_t flags = 0;

protected:
    // Copies n bytes to the output window (n never exceeds availOut). ErrFailed without a buffer.
    ResultCode EmitOutput(const std::uint8_t* data, std::uint32_t n);
    // Moves n bytes from the input window to dest.
    void TakeInput(std::uint8_t* dest, std::uint32_t n);
    // Records how far into the buffer this run has written, so that only that much is wiped.
    void NoteWritten() {
        if (buffer != nullptr && static_cast<std::uint32_t>(nextOut - buffer) > windowUsed)
            windowUsed = static_cast<std::uint32_t>(nextOut - buffer);
    }
    // Wipes what the runs wrote and detaches the buffer; the block stays for reuse.
    void ReleaseBuffer();

private:
    // The block behind buffer, kept between runs so that many small streams cost no allocation.
    SecureBlock window;
    std::uint32_t windowUsed = 0; // bytes written since the block was last known to be zero
};

// Hands whole output blocks to the sink; the last stage of every chain.
class PassThroughStage : public StreamStage {
public:
    explicit PassThroughStage(HANDLE eventHandle) : StreamStage(eventHandle) {}
    ResultCode Process(std::uint32_t flags, BlockSink* sink) override;
    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override;

private:
    // Writes n input bytes to the sink straight from the input window.
    ResultCode HandOver(std::uint32_t n, BlockSink* sink);
};

// Offers the system text of GetLastError, with the code of the failed step, to the optional
// error-text hook (slot 12 of the text table, which the program leaves empty). Always 0.
ResultCode ReportSystemError(ResultCode code = ErrSystem);
