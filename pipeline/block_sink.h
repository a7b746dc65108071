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
    virtual ResultCode Write(const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void ResetCounters() {
        ResetCallCount();
        ResetTotalCount();
    }
    virtual void ResetCallCount() { callWritten = 0; }
    virtual void ResetTotalCount() { totalWritten = 0; }
    virtual std::uint64_t GetCallCount() { return callWritten; }
    virtual std::uint64_t GetTotalCount() { return totalWritten; }

protected:
    std::uint64_t totalWritten = 0; // since construction or ResetTotalCount
    std::uint64_t callWritten = 0;  // since the last ResetCallCount
};
