// Small streams of an encrypted archive decoded many at a time on the decode-ahead thread: one
// read for a run of them, and one CBC decryption over all of their stored bytes laid end to end,
// so that the wide DES kernels run whole passes instead of a mostly empty pass per stream. Each
// stream's vector is the block before its ciphertext in that run, so every stream decrypts as on
// its own. The plaintext then goes through a chain without decryption.
#pragma once

#include "archive/entry_stage_chain.h"
#include "archive/stream_prefetch.h"
#include "common/secure_block.h"
#include "crypto/decrypt_stage.h"

#include <cstdint>
#include <memory>

class BatchedStreamDecoder : public AheadDecoder {
public:
    // Bytes of the archive read at once, and the most that the stored streams of a run hold.
    static constexpr std::uint32_t kReadBytes = 32 * 1024;
    // Larger streams fill whole passes on their own.
    static constexpr std::uint64_t kMostStoredSize = 8 * 1024;

    BatchedStreamDecoder() = default;
    // The key and the plaintext are wiped with their blocks.
    ~BatchedStreamDecoder() override = default;

    // Only an encrypted archive's streams are taken. The key is derived by the first Decode, on
    // the decoding thread, rather than here on the writer's.
    bool Begin(ArchiveSettings* settings, HANDLE eventHandle) override;
    bool Decode(HANDLE file, const StreamPrefetch::Stream* streams, std::size_t left, std::uint8_t* room,
                std::uint32_t& decoded, bool& clean) override;

private:
    static constexpr std::size_t kMostStreams = 128;
    static constexpr std::uint32_t kMostBlock = 16; // bytes of a cipher block, DES has 8
    struct Held {
        std::uint64_t offset;
        std::uint64_t storedSize;
        std::uint32_t begin; // in `run`
    };

    // The key and the chain, once per extraction; false when they cannot be had.
    bool Prepare();
    // Reads and decrypts the run that starts with streams[0]; false when that one cannot be taken.
    bool ReadRun(HANDLE file, const StreamPrefetch::Stream* streams, std::size_t left);
    // The held stream equal to `stream`, passing over the ones before it; null when none is.
    const Held* Find(const StreamPrefetch::Stream& stream);
    void DropRun();

    ArchiveSettings* settings = nullptr;
    HANDLE eventHandle = nullptr;
    bool prepared = false;
    std::unique_ptr<DecryptStage> key;
    std::unique_ptr<EntryStageChain> chain;
    std::unique_ptr<std::uint8_t[]> stored; // the archive's bytes as read (ciphertext)
    SecureBlock run;                        // the streams' stored bytes end to end, then decrypted
    std::uint32_t runUsed = 0;
    std::uint32_t block = 0; // the cipher's block size
    Held held[kMostStreams];
    std::size_t heldCount = 0;
    std::size_t heldNext = 0;
};
