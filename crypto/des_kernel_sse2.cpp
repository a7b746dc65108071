// The bitsliced kernel over SSE2 registers: 128 blocks per pass. Built for SSE2 by a target
// pragma, so the 32-bit build (whose baseline has no SSE2) still runs on CPUs without it.
#include "crypto/des_kernels.h"
#include "crypto/des_tables.h"
#include "common/secure_memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <utility>

#pragma GCC push_options
#pragma GCC target("sse2")

#include "crypto/des_bitslice.h"
#include "crypto/des_sse2_ops.h"

std::size_t DesCbcDecryptSse2(const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                              std::uint8_t* vector) {
    return des_bitslice::DecryptCbc<Sse2Ops>(keys, data, blocks, vector);
}

#pragma GCC pop_options
