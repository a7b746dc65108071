// Receiver of the decoded blocks at the end of a stage chain.
#pragma once

#include "common/result_codes.h"

#include <cstdint>

class BlockSink {
public:
    BlockSink() {
        BlockSink::ResetCallCount();
        BlockSink::ResetTotalCount();
    }
    virtual ~BlockSink() {
        BlockSink::ResetCallCount();
        BlockSink::ResetTotalCount();
    }
    BlockSink(const BlockSink&) = delete;
    BlockSink& operator=(const BlockSink&) = delete;

    // Called once before the chain's Begin.
    virtual ResultCode Open() = 0;
    // Hands one block to the sink. What the sink took counts into both totals here, once for
    // every kind of sink, also when it failed.
    ResultCode Write(const std::uint8_t* data, std::uint32_t length) {
        std::uint32_t taken = length;
        const ResultCode result = DoWrite(data, length, taken);
        totalWritten += taken;
        callWritten += taken;
        return result;
    }
    virtual void ResetCounters() {
        ResetCallCount();
        ResetTotalCount();
    }
    virtual void ResetCallCount() { callWritten = 0; }
    virtual void ResetTotalCount() { totalWritten = 0; }
    virtual std::uint64_t GetCallCount() { return callWritten; }
    virtual std::uint64_t GetTotalCount() { return totalWritten; }

protected:
    // Takes one block; taken starts at length, and a sink that takes fewer bytes lowers it.
    virtual ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) = 0;

    std::uint64_t totalWritten = 0; // since construction or ResetTotalCount
    std::uint64_t callWritten = 0;  // since the last ResetCallCount
};
