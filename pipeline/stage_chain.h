// The synchronous data path: an ordered list of stages ending in a pass-through stage that
// hands whole blocks to the sink of the current run.
#pragma once

#include "pipeline/cancel_signal.h"
#include "common/node_list.h"
#include "pipeline/stream_stage.h"

#include <cstdint>

class ArchiveSettings;
class BlockSink;

class StageChain : public CancelSignal {
public:
    explicit StageChain(HANDLE eventHandle) : CancelSignal(eventHandle) {}
    // Deletes every stage; never the sink.
    ~StageChain() override;
    StageChain(const StageChain&) = delete;
    StageChain& operator=(const StageChain&) = delete;

    virtual ResultCode Configure(ArchiveSettings* settings) = 0;
    // Starts a run: stores the sink and initialises every stage in order.
    virtual ResultCode Begin(BlockSink* sink, std::uint64_t expectedSize, std::uint32_t bufferSize);
    // Pushes one block; bit 0 of flags marks the block that completes the data.
    virtual ResultCode Push(const void* data, std::uint32_t length, std::uint32_t flags);
    // Drains every stage, then resets them all.
    virtual ResultCode End();

    NodeList<StreamStage>& Stages() { return stages; }

protected:
    void DeleteStages();

    NodeList<StreamStage> stages;
    BlockSink* sink = nullptr;

private:
    using Node = NodeList<StreamStage>::Node;
    ResultCode PumpFrom(std::uint32_t flags, Node* node, StreamStage* last, const std::uint8_t* data,
                        std::uint32_t length);
    ResultCode DrainFrom(std::uint32_t flags, Node* node, StreamStage* last, const std::uint8_t* data,
                         std::uint32_t length);
};
