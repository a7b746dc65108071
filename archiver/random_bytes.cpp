/*
 * Fills the buffer from the system random source, looping until every byte is filled.
 */
#include "archiver/random_bytes.h"

#ifdef _WIN32
#include "win32_platform.h"

#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#endif

bool RandomBytes(std::uint8_t* buffer, std::size_t length) {
#ifdef _WIN32
    while (length > 0) {
        // BCryptGenRandom takes a ULONG length, so larger requests go in pieces of at most
        // 0x10000000 bytes.
        const ULONG piece = length > 0x10000000u ? 0x10000000u : static_cast<ULONG>(length);
        if (BCryptGenRandom(nullptr, buffer, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
        buffer += piece;
        length -= piece;
    }
    return true;
#else
    while (length > 0) {
        // getrandom may fill fewer bytes than asked, so the loop continues from there; an
        // interrupting signal just retries.
        const ssize_t got = getrandom(buffer, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buffer += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
#endif
}
