/*
 * Encrypts a stream inside the window that the base stream stage fills. Init writes a random
 * chaining vector first, Absorb copies plaintext in behind it, and EncryptWholeBlocks turns the
 * whole blocks at the end of the window into ciphertext in place. plainTail counts the unencrypted
 * bytes at the end of the window. HoldBackPartialBlock moves a trailing partial block into
 * heldBack so that forwarded windows hold ciphertext only.
 */
#include "archiver/encrypt_stage.h"

#include "archiver/random_bytes.h"
#include "crypto/cipher_table.h"
#include "crypto/password_key.h"
#include "common/secure_memory.h"

EncryptStage::EncryptStage(HANDLE eventHandle) : StreamStage(eventHandle) {}

EncryptStage::~EncryptStage() {
    ReleaseKey();
}

// WipeAndFree still needs the lengths, so pointers and sizes are cleared only after every buffer
// is wiped.
void EncryptStage::ReleaseKey() {
    WipeAndFree(key, keyLength);
    WipeAndFree(schedule, scheduleSize);
    WipeAndFree(chainingVector, blockSize);
    WipeAndFree(heldBack, blockSize);
    key = schedule = chainingVector = heldBack = nullptr;
    WipeBytes(randomPool, sizeof randomPool);
    randomLeft = 0;
    keyLength = scheduleSize = blockSize = heldBackLength = 0;
}

ResultCode EncryptStage::SetPassword(const WCHAR* password, std::uint8_t id) {
    ReleaseKey();
    if (password == nullptr || EnsureCipherTable() != 0) return ErrFailed;
    const CipherServiceTable& table = Ciphers();
    cipherId = id;
    const int keyBytes = table.keyLength(id);
    const int scheduleBytes = table.scheduleSize(id);
    const int blockBytes = table.blockSize(id);
    if (keyBytes <= 0 || scheduleBytes <= 0 || blockBytes <= 0) return ErrFailed;
    keyLength = static_cast<std::uint32_t>(keyBytes);
    scheduleSize = static_cast<std::uint32_t>(scheduleBytes);
    blockSize = static_cast<std::uint32_t>(blockBytes);
    key = static_cast<std::uint8_t*>(AllocZeroed(keyLength));
    schedule = static_cast<std::uint8_t*>(AllocZeroed(scheduleSize));
    chainingVector = static_cast<std::uint8_t*>(AllocZeroed(blockSize));
    heldBack = static_cast<std::uint8_t*>(AllocZeroed(blockSize));
    if (key == nullptr || schedule == nullptr || chainingVector == nullptr || heldBack == nullptr) {
        ReleaseKey();
        return ErrFailed;
    }
    const auto units = static_cast<std::uint32_t>(lstrlenW(password));
    // lstrlenW counts UTF-16 units without the terminator, so the key comes from 2 bytes per unit:
    // "ab" gives 4 bytes.
    if (DeriveKey(reinterpret_cast<const std::uint8_t*>(password), 2 * units, key, keyLength) != 0) {
        ReleaseKey();
        return ErrFailed;
    }
    table.setKey(key, id, schedule, static_cast<std::int16_t>(keyLength), 0, 0);
    return 0;
}

ResultCode EncryptStage::Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expected,
                              std::uint32_t size) {
    if (schedule == nullptr) return ErrFailed;
    // Whole cipher blocks per window keep every forwarded window pure ciphertext.
    ResultCode result = StreamStage::Init(previousFlags, sink, expected, size - size % blockSize);
    if (result != 0) return result;
    plainTail = 0;
    WipeBytes(heldBack, blockSize);
    heldBackLength = 0;
    // A 1001-byte window with 8-byte blocks became 1000 above. It must still hold the vector and
    // one block, so at least 16 bytes.
    if (bufferSize < 2 * blockSize || !NextChainingVector()) return ErrFailed;
    // The vector goes out in clear as the first bytes, and chainingVector is what cryptBuffer is
    // then given for chaining.
    return EmitOutput(chainingVector, blockSize);
}

bool EncryptStage::NextChainingVector() {
    if (blockSize > sizeof randomPool) return RandomBytes(chainingVector, blockSize);
    if (randomLeft < blockSize) {
        if (!RandomBytes(randomPool, sizeof randomPool)) return false;
        randomLeft = sizeof randomPool;
    }
    // The unused bytes are the first randomLeft of the pool, and each vector takes the last block
    // of them. With a full pool and 8-byte blocks, the first vector is bytes 504 to 511 and 504
    // bytes are left.
    randomLeft -= blockSize;
    // Each byte is used once and then forgotten.
    std::uint8_t* taken = randomPool + randomLeft;
    for (std::uint32_t i = 0; i < blockSize; ++i) chainingVector[i] = taken[i];
    WipeBytes(taken, blockSize);
    return true;
}

bool EncryptStage::DrawChainingVector(std::uint8_t* out) {
    if (chainingVector == nullptr || out == nullptr || !NextChainingVector()) return false;
    for (std::uint32_t i = 0; i < blockSize; ++i) out[i] = chainingVector[i];
    // The stage's own copy is wiped, so the drawn vector stays only in out.
    WipeBytes(chainingVector, blockSize);
    return true;
}

ResultCode EncryptStage::Absorb(BlockSink* sink) {
    if (heldBackLength != 0) {
        // Only after the chain emptied the window, so there is room.
        const ResultCode result = EmitOutput(heldBack, heldBackLength);
        if (result != 0) return result;
        // Held plaintext goes back into the window unencrypted, so it joins plainTail ahead of the
        // new input.
        plainTail += heldBackLength;
        WipeBytes(heldBack, blockSize);
        heldBackLength = 0;
    }
    const std::uint32_t before = availIn;
    const ResultCode result = StreamStage::Process(0, sink);
    // plainTail grows by exactly what the base stage took from the input, however much room it
    // found.
    plainTail += before - availIn;
    return result;
}

void EncryptStage::EncryptWholeBlocks() {
    // Encrypts in place from the start of the tail. With plainTail 21 and 8-byte blocks, the first
    // 16 bytes become ciphertext and the last 5 stay plain.
    const std::uint32_t length = plainTail - plainTail % blockSize;
    if (length == 0) return;
    Ciphers().cryptBuffer(schedule, chainingVector, nextOut - plainTail, static_cast<std::int32_t>(length),
                          0);
    plainTail -= length;
}

void EncryptStage::HoldBackPartialBlock() {
    const std::uint32_t partial = plainTail % blockSize;
    if (partial == 0) return;
    // The partial block is taken back out of the window and out of totalOut, then wiped there.
    // With 5 plain bytes, the window gives back 5 bytes.
    nextOut -= partial;
    availOut += partial;
    totalOut -= partial;
    for (std::uint32_t i = 0; i < partial; ++i) heldBack[i] = nextOut[i];
    WipeBytes(nextOut, partial);
    heldBackLength = partial;
    plainTail -= partial;
}

ResultCode EncryptStage::Process(std::uint32_t, BlockSink* sink) {
    if (availIn == 0) return 0;
    const ResultCode result = Absorb(sink);
    if (result != 0) return result;
    // A full window is whole blocks: the vector and every earlier block took multiples of 8.
    if (availOut == 0) EncryptWholeBlocks();
    return 0;
}

ResultCode EncryptStage::Finish(std::uint32_t upstreamFlags, BlockSink* sink) {
    flags &= ~StageHasMore;
    if ((flags & StageFinished) != 0) return availIn == 0 ? 0 : ErrFailed;
    const ResultCode result = Absorb(sink);
    if (result != 0) return result;
    // Padding is added only when the input is drained and upstream has finished; otherwise the
    // stream goes on.
    const bool last = availIn == 0 && (upstreamFlags & StageFinished) != 0;
    if (!last) {
        // The chain forwards whatever the window holds now: only ciphertext may be in it.
        EncryptWholeBlocks();
        HoldBackPartialBlock();
        return 0;
    }
    // Padding is 1 to blockSize bytes, each holding the count. A 5-byte tail with 8-byte blocks
    // gets 3 bytes of 3; a tail on a block boundary gets a whole block of 8s.
    const std::uint32_t padding = blockSize - plainTail % blockSize;
    if (availOut < padding) {
        // Only a window that is exactly full: forward it and pad into the next one.
        EncryptWholeBlocks();
        HoldBackPartialBlock();
        flags |= StageHasMore;
        return 0;
    }
    for (std::uint32_t i = 0; i < padding; ++i) nextOut[i] = static_cast<std::uint8_t>(padding);
    nextOut += padding;
    availOut -= padding;
    totalOut += padding;
    plainTail += padding;
    // The tail is now whole blocks, so all of it is encrypted and plainTail returns to 0.
    EncryptWholeBlocks();
    flags |= StageFinished;
    return 0;
}

ResultCode EncryptStage::Reset(BlockSink* sink) {
    plainTail = 0;
    WipeBytes(heldBack, blockSize);
    heldBackLength = 0;
    return StreamStage::Reset(sink);
}
