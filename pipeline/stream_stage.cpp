/*
 * The base stage copies from the input window into a reusable output block, and the pass-through
 * stage writes to the sink. windowUsed records the furthest point written, so ReleaseBuffer wipes
 * only that prefix. Init must run before Process or EmitOutput, which fail while buffer is null;
 * Reset detaches the buffer again.
 */
#include "pipeline/stream_stage.h"

#include "pipeline/block_sink.h"
#include "common/secure_memory.h"

#include <algorithm>
#include <cstring>

StreamStage::~StreamStage() {
    ReleaseBuffer();
}

void StreamStage::ReleaseBuffer() {
    NoteWritten();
    // Only the prefix written since the block was last zero is wiped, so a large block reused for
    // small streams costs little each run.
    WipeBytes(window.Data(), windowUsed);
    windowUsed = 0;
    buffer = nullptr;
}

ResultCode StreamStage::Init(std::uint32_t, BlockSink*, std::uint64_t expected, std::uint32_t size) {
    ReleaseBuffer();
    if (size == 0) size = kDefaultBlockSize;
    if (!window.Valid() || window.Size() != size) {
        window.Release();
        window = SecureBlock(size);
        if (!window.Valid()) {
            bufferSize = 0;
            nextOut = nullptr;
            availOut = 0;
            return ErrNoMemory;
        }
    }
    buffer = window.Data();
    bufferSize = size;
    nextOut = buffer;
    availOut = bufferSize;
    expectedSize = expected;
    flags = 0;
    return 0;
}

ResultCode StreamStage::Process(std::uint32_t, BlockSink*) {
    if (buffer == nullptr) return ErrFailed;
    // Copies the smaller of input and free space: 10 input bytes with 4 free copy 4 and leave 6
    // for the next call.
    const std::uint32_t n = std::min(availIn, availOut);
    const ResultCode result = EmitOutput(nextIn, n);
    if (result != 0) return result;
    nextIn += n;
    availIn -= n;
    totalIn += n;
    return 0;
}

ResultCode StreamStage::Reset(BlockSink*) {
    ReleaseBuffer();
    bufferSize = 0;
    nextIn = nullptr;
    availIn = 0;
    nextOut = nullptr;
    availOut = 0;
    totalIn = 0;
    totalOut = 0;
    flags = 0;
    return 0;
}

ResultCode StreamStage::EmitOutput(const std::uint8_t* data, std::uint32_t n) {
    if (buffer == nullptr) return ErrFailed;
    if (n != 0) std::memcpy(nextOut, data, n);
    nextOut += n;
    availOut -= n;
    totalOut += n;
    return 0;
}

void StreamStage::TakeInput(std::uint8_t* dest, std::uint32_t n) {
    if (n != 0) std::memcpy(dest, nextIn, n);
    nextIn += n;
    availIn -= n;
    totalIn += n;
}

ResultCode PassThroughStage::HandOver(std::uint32_t n, BlockSink* sink) {
    const ResultCode result = sink != nullptr ? sink->Write(nextIn, n) : 0;
    nextIn += n;
    availIn -= n;
    totalIn += n;
    // The bytes count as consumed and produced, and the input advances even when the sink fails.
    totalOut += n;
    if (result != 0) ReportSystemError();
    return result;
}

ResultCode PassThroughStage::Process(std::uint32_t flagsIn, BlockSink* sink) {
    if (availIn == 0) return 0;
    // A whole window's worth with nothing held: the sink gets the same block from where it lies.
    if (buffer != nullptr && HeldBytes() == 0 && availIn >= bufferSize) return HandOver(bufferSize, sink);
    ResultCode result = StreamStage::Process(flagsIn, sink);
    if (result != 0) return result;
    // A full window is written whole and emptied; a partial one waits for more input or for
    // Finish.
    if (availOut == 0) {
        if (sink != nullptr) result = sink->Write(buffer, bufferSize);
        ResetOutputWindow();
    }
    if (result != 0) ReportSystemError();
    return result;
}

ResultCode PassThroughStage::Finish(std::uint32_t flagsIn, BlockSink* sink) {
    ResultCode result = 0;
    if (buffer != nullptr && HeldBytes() == 0 && availIn != 0) {
        // Nothing held: what would be copied and written at once is written from where it lies.
        result = HandOver(std::min(availIn, bufferSize), sink);
        if (availIn == 0 && (flagsIn & StageFinished) != 0) flags |= StageFinished;
        return result;
    }
    if (availIn != 0) {
        result = StreamStage::Process(flagsIn, sink);
        if (result != 0) return result;
    }
    const std::uint32_t held = HeldBytes();
    if (held != 0) {
        if (sink != nullptr) result = sink->Write(buffer, held);
        ResetOutputWindow();
    }
    // The finished flag is set only once all input is gone and upstream reported it was finished.
    if (availIn == 0 && (flagsIn & StageFinished) != 0) flags |= StageFinished;
    if (result != 0) ReportSystemError();
    return result;
}
