/*
 * Runs data synchronously through the stage list. Begin initialises each stage, Push feeds one
 * block to the first stage, and End drains what the stages still hold and then resets them.
 * PumpFrom and DrainFrom recurse along the list, passing a stage's output buffer as the next
 * stage's input and emptying it once downstream is done.
 */
#include "pipeline/stage_chain.h"

#include "pipeline/block_sink.h"

StageChain::~StageChain() {
    DeleteStages();
}

void StageChain::DeleteStages() {
    stages.DeleteValues();
    // Values are deleted before the nodes are removed, since removing first would lose the
    // pointers.
    stages.RemoveAll();
}

ResultCode StageChain::Begin(BlockSink* runSink, std::uint64_t expectedSize, std::uint32_t bufferSize) {
    sink = runSink;
    // Without a sink, the stages are not initialised.
    if (sink == nullptr) return 0;
    // The buffer is capped at the expected size. An expected 4,096 bytes with a 1 MiB buffer gives
    // 4,096; 2 MiB, or more than 4 GiB, gives the full buffer. An expected 0 gives 0, which Init
    // turns into 1 MiB.
    const std::uint32_t effective =
        (expectedSize <= 0xFFFFFFFFu && expectedSize <= bufferSize) ? static_cast<std::uint32_t>(expectedSize)
                                                                     : bufferSize;
    std::uint32_t previousFlags = 0;
    for (StreamStage* stage : stages) {
        const ResultCode result = stage->Init(previousFlags, sink, expectedSize, effective);
        if (result != 0) return result;
        // Each stage sees the flags its predecessor was left with after its own Init.
        previousFlags = stage->flags;
    }
    return 0;
}

ResultCode StageChain::Push(const void* data, std::uint32_t length, std::uint32_t pushFlags) {
    if (sink != nullptr) sink->ResetCallCount();
    if (stages.Empty()) return 0;
    return PumpFrom(pushFlags, stages.First(), stages.Last()->value, static_cast<const std::uint8_t*>(data),
                    length);
}

ResultCode StageChain::PumpFrom(std::uint32_t pushFlags, Node* node, StreamStage* last, const std::uint8_t* data,
                                std::uint32_t length) {
    if (stages.IsSentinel(node)) return 0;
    StreamStage* stage = node->value;
    if (stage == nullptr) return 0;
    stage->nextIn = data;
    stage->availIn = length;
    do {
        const std::uint32_t inBefore = stage->availIn;
        const std::uint32_t heldBefore = stage->HeldBytes();
        ResultCode result = stage->Process(pushFlags, sink);
        if (result != 0) return result;
        const bool forward = stage->availOut == 0 || (stage->flags & StageFinished) != 0;
        if (forward && stage != last) {
            result = PumpFrom(stage->flags, node->next, last, stage->buffer, stage->HeldBytes());
            if (result != 0) return result;
            // The window is emptied only after the recursive call has returned, once downstream
            // has taken all of it.
            stage->ResetOutputWindow();
        }
        // A stage that neither consumes nor produces would be offered the same input forever
        // (for example data behind the end of a compressed stream): end the run instead.
        if (stage->availIn != 0 && stage->availIn == inBefore && !forward && stage->HeldBytes() == heldBefore)
            return ErrFailed;
        // A finished stage that leaves its input untouched will never take it.
        if (stage->availIn != 0 && stage->availIn == inBefore && (stage->flags & StageFinished) != 0)
            return ErrFailed;
    } while (stage->availIn != 0);
    return 0;
}

ResultCode StageChain::End() {
    if (sink != nullptr) sink->ResetCallCount();
    ResultCode result = 0;
    if (!stages.Empty()) result = DrainFrom(StageFinished, stages.First(), stages.Last()->value, nullptr, 0);
    for (StreamStage* stage : stages)
        if (stage->Reset(sink) != 0) result = ErrFailed;
    return result;
}

ResultCode StageChain::DrainFrom(std::uint32_t drainFlags, Node* node, StreamStage* last, const std::uint8_t* data,
                                 std::uint32_t length) {
    if (stages.IsSentinel(node)) return 0;
    StreamStage* stage = node->value;
    if (stage == nullptr) return 0;
    stage->nextIn = data;
    stage->availIn = length;
    do {
        const std::uint32_t inBefore = stage->availIn;
        ResultCode result = stage->Finish(drainFlags, sink);
        if (result != 0) return result;
        const bool holds = stage->HeldBytes() != 0;
        // While draining, any held bytes move on, not only a full buffer.
        if ((holds || (stage->flags & StageFinished) != 0) && stage != last) {
            result = DrainFrom(stage->flags, node->next, last, stage->buffer, stage->HeldBytes());
            if (result != 0) return result;
            stage->ResetOutputWindow();
        }
        // Same guard as in PumpFrom: input that a stage will not take ends the run.
        if (stage->availIn != 0 && stage->availIn == inBefore && !holds) return ErrFailed;
    } while (stage->availIn != 0 || (stage->flags & StageHasMore) != 0);
    return 0;
}
