// The running Adler-32 of a zlib stream's data (RFC 1950), as zlib's adler32 keeps it: it starts
// at 1 and each block continues it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kAdler32Initial = 1;

// Continues adler over length bytes of data. Length 0 (or no data) leaves adler unchanged.
std::uint32_t Adler32Update(std::uint32_t adler, const std::uint8_t* data, std::size_t length);
