// Encrypts one stream with the archive key: a fresh random chaining vector in clear, then the
// DES-CBC ciphertext of the data and its 1-8 byte padding; the inverse of the decrypt stage.
#pragma once

#include "pipeline/stream_stage.h"
#include "win32_platform.h"

#include <cstdint>

class EncryptStage : public StreamStage {
public:
    explicit EncryptStage(HANDLE eventHandle);
    // Wipes and frees the key, the schedule, the chaining vector and any held plaintext.
    ~EncryptStage() override;
    EncryptStage(const EncryptStage&) = delete;
    EncryptStage& operator=(const EncryptStage&) = delete;

    // Derives the key from the UTF-16LE password (all 2N bytes) and builds its schedule through
    // the cipher table. 0 or ErrFailed.
    ResultCode SetPassword(const WCHAR* password, std::uint8_t cipherId);

    // Base Init (window rounded down to whole cipher blocks), then a fresh random chaining vector
    // as the first output bytes. ErrFailed without a key or when the random source fails.
    ResultCode Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expectedSize,
                    std::uint32_t bufferSize) override;
    // Collects plaintext in the window and encrypts it once the window is full.
    ResultCode Process(std::uint32_t flags, BlockSink* sink) override;
    // Encrypts what the window holds. A partial block waits in the stage until more input
    // comes; after the last input the padding completes it and StageFinished is set.
    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override;
    // Releases the window and drops any held plaintext; key and schedule stay.
    ResultCode Reset(BlockSink* sink) override;

    // For streams encrypted outside a chain: the key schedule (null before SetPassword), and a
    // fresh random chaining vector of the block size into out. False when the random source fails.
    const std::uint8_t* KeySchedule() const { return schedule; }
    std::uint32_t BlockSize() const { return blockSize; }
    bool DrawChainingVector(std::uint8_t* out);

private:
    void ReleaseKey();
    ResultCode Absorb(BlockSink* sink);
    void EncryptWholeBlocks();
    void HoldBackPartialBlock();
    // The next chaining vector from randomPool, refilled from the system when it runs short.
    bool NextChainingVector();

    std::uint8_t cipherId = 0;
    std::uint8_t* key = nullptr;
    std::uint32_t keyLength = 0;
    std::uint8_t* schedule = nullptr;
    std::uint32_t scheduleSize = 0;
    std::uint8_t* chainingVector = nullptr;
    std::uint8_t* heldBack = nullptr; // plaintext of a partial block between Finish calls
    std::uint32_t blockSize = 0;
    std::uint32_t heldBackLength = 0;
    std::uint32_t plainTail = 0; // bytes at the end of the window not yet encrypted
    // Random bytes drawn from the system in bulk: one call per many small streams.
    std::uint8_t randomPool[512] = {};
    std::uint32_t randomLeft = 0;
};
