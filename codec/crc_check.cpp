#include "codec/crc_check.h"

#if defined(VN_HAVE_ISAL)
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::uint32_t length) {
    // crc32 with a null buffer returns the initial value instead of continuing.
    if (data == nullptr || length == 0) return crc;
#if defined(VN_HAVE_ISAL)
    // The same CRC as zlib's crc32 (preset and result inverted), several times as fast.
    return crc32_gzip_refl(crc, data, length);
#else
    return static_cast<std::uint32_t>(crc32(crc, data, length));
#endif
}
