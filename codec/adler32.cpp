#include "codec/adler32.h"

#if defined(VN_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

std::uint32_t Adler32Update(std::uint32_t adler, const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length == 0) return adler;
#if defined(VN_HAVE_ISAL)
    // The same sum as zlib's adler32, several times as fast.
    return isal_adler32(adler, data, length);
#else
    return static_cast<std::uint32_t>(adler32_z(adler, data, length));
#endif
}
