#include "codec/crc_check.h"

#include <zlib.h>

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::uint32_t length) {
    // crc32 with a null buffer returns the initial value instead of continuing.
    if (data == nullptr || length == 0) return crc;
    return static_cast<std::uint32_t>(crc32(crc, data, length));
}
