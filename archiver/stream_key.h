// The archive key of an encrypted archive: derived once from the password, its schedule shared
// by every thread that encrypts, and a fresh random chaining vector for each stream.
#pragma once

#include "common/secure_block.h"
#include "win32_platform.h"

#include <cstdint>

class StreamKey {
public:
    // The cipher block, which the stream framing assumes.
    static constexpr std::uint32_t kBlockSize = 8;

    StreamKey() = default;
    ~StreamKey(); // wipes the random bytes not yet used; key and schedule wipe themselves
    StreamKey(const StreamKey&) = delete;
    StreamKey& operator=(const StreamKey&) = delete;

    // Derives the key from the UTF-16LE password (all 2N bytes) and builds its schedule through
    // the cipher table. False when the cipher is unknown, has another block size, or memory is
    // short.
    bool SetPassword(const WCHAR* password, std::uint8_t cipherId);
    // Null before SetPassword succeeded.
    const std::uint8_t* Schedule() const { return schedule.Data(); }
    // A fresh random chaining vector into out. False when the random source fails.
    bool DrawChainingVector(std::uint8_t out[kBlockSize]);

private:
    SecureBlock key;
    SecureBlock schedule;
    // Random bytes drawn from the system in bulk: one call per many small streams.
    std::uint8_t randomPool[512] = {};
    std::uint32_t randomLeft = 0;
};
