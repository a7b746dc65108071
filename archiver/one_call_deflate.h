// A segment compressed in one call by libdeflate where the build has it (the native build): well
// faster than zlib at the same level and no larger, though without the previous segment's 32 KiB
// as a dictionary. Without it the caller compresses with zlib as before.
#pragma once

#include "common/secure_bytes.h"

#include <cstddef>
#include <cstdint>

class OneCallDeflater {
public:
    enum class Outcome { Unavailable, Done, Failed };

    OneCallDeflater() = default;
    ~OneCallDeflater();
    OneCallDeflater(const OneCallDeflater&) = delete;
    OneCallDeflater& operator=(const OneCallDeflater&) = delete;

    // Appends the raw deflate data of all of input at level (1-9), ending the stream when last,
    // else ending on a byte boundary with the stream left open (as zlib's sync flush does), or
    // says that this build leaves the level to zlib. Failed when memory is short.
    Outcome Compress(int level, const std::uint8_t* input, std::size_t inputLength, bool last,
                     SecureBytes& output);

private:
    // One at a time (some 650 KiB each): a creation uses one level for all its files.
    void* compressor = nullptr;
    int compressorLevel = 0;
};
