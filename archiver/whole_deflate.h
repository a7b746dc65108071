// Whole streams (a file that fits one segment) compressed in one call by libdeflate where the
// build has it (the native build): well faster than zlib at the same level and no larger.
// Without it the caller compresses with zlib as before.
#pragma once

#include "common/secure_bytes.h"

#include <cstddef>
#include <cstdint>

class WholeDeflater {
public:
    enum class Outcome { Unavailable, Done, Failed };

    WholeDeflater() = default;
    ~WholeDeflater();
    WholeDeflater(const WholeDeflater&) = delete;
    WholeDeflater& operator=(const WholeDeflater&) = delete;

    // Appends the raw deflate data of all of input at level (1-9), ending the stream, or says
    // that this build leaves the level to zlib. Failed when memory is short.
    Outcome Compress(int level, const std::uint8_t* input, std::size_t inputLength, SecureBytes& output);

private:
    void* compressors[10] = {}; // one per level, made when first used
};
