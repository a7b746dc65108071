// The first stage of an encrypted archive's chain: reads each stream's chaining vector from its
// first bytes, CBC-decrypts the rest window by window with the archive key and strips the padding.
#pragma once

#include "common/secure_block.h"
#include "crypto/cbc_decrypt_helper.h"
#include "pipeline/stream_stage.h"
#include "win32_platform.h"

#include <cstdint>

class DecryptStage : public StreamStage {
public:
    explicit DecryptStage(HANDLE eventHandle);
    // Wipes and frees the key and the key schedule and destroys the chaining vector.
    ~DecryptStage() override;

    // Base Init, then the vector is pending again. ErrFailed before PrepareChainingVector and
    // SetPassword have succeeded.
    ResultCode Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expectedSize,
                    std::uint32_t bufferSize) override;
    // Collects ciphertext in the window and decrypts it once the window is full.
    ResultCode Process(std::uint32_t flags, BlockSink* sink) override;
    // Decrypts what the window holds and strips the padding after the last input.
    ResultCode Finish(std::uint32_t flags, BlockSink* sink) override;
    // Releases the window; key, schedule and vector buffer stay for the next run.
    ResultCode Reset(BlockSink* sink) override;

    // Allocates the chaining-vector buffer of the cipher's block size. 0 or ErrFailed.
    ResultCode PrepareChainingVector(std::uint8_t cipherId);
    // Derives the key from the UTF-16LE password and builds its schedule. 0 or ErrFailed.
    ResultCode SetPassword(const WCHAR* password, std::uint8_t cipherId);

    // Whether the last byte of a stream's plaintext counts its padding: 1 to a whole block.
    static bool IsPaddingCount(std::uint8_t last, std::uint32_t block) { return last != 0 && last <= block; }

    std::uint8_t PadLength() const { return padLength; }
    const SecureBlock& Vector() const { return chainingVector; }
    const SecureBlock& Schedule() const { return schedule; }

protected:
    // Moves the stream's chaining vector from the head of the input window into the vector buffer;
    // a vector split over two blocks is assembled across calls.
    void TakeIv();
    ResultCode DecryptWindow(std::uint32_t flags);

private:
    void ReleaseKey();

    SecureBlock key;
    SecureBlock schedule;
    SecureBlock chainingVector; // the cipher's block size
    CbcDecryptHelper twoCores;  // decrypts half of each large window on a second core
    std::uint8_t padLength = 0;
    std::uint32_t ivTaken = 0; // bytes of the current stream's vector read so far
};
