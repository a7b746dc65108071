// The running CRC-32 of decoded data (zlib's crc32: reflected 0xEDB88320, preset and result
// inverted). The running value starts at kCrc32Initial and each block continues it.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kCrc32Initial = 0;

// Continues crc over length bytes of data. Length 0 (or no data) leaves crc unchanged.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::uint32_t length);
