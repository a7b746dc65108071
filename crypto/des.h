// Single DES (FIPS 46-3) and its CBC buffer operation.
#pragma once

#include <cstdint>

inline constexpr int kDesScheduleSize = 132; // bytes allocated for a schedule; 128 are used
inline constexpr int kDesBlockSize = 8;

// Sixteen round keys, each as eight 6-bit groups in FIPS order, one group per byte.
void DesSetKey(const std::uint8_t* key, std::uint8_t* schedule);
// Nonzero encrypt flag encrypts, zero decrypts.
void DesCryptBlock(const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* schedule, int encrypt);
void XorBytes(const std::uint8_t* source, std::uint8_t* dest, std::int16_t count);
// CBC over length / 8 whole blocks in place; the chaining vector becomes the last ciphertext
// block. Nonzero decrypt flag decrypts (the opposite sense to DesCryptBlock).
void CryptBuffer(const std::uint8_t* schedule, std::uint8_t* chainingVector, std::uint8_t* data,
                 std::int32_t length, int decrypt);
