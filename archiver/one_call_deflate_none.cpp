/*
 * Compress always answers Unavailable here, so every level falls back to zlib; the destructor has
 * nothing to free.
 */
#include "archiver/one_call_deflate.h"

OneCallDeflater::~OneCallDeflater() = default;

OneCallDeflater::Outcome OneCallDeflater::Compress(int /*level*/, const std::uint8_t* /*input*/,
                                                   std::size_t /*inputLength*/, bool /*last*/,
                                                   SecureBytes& /*output*/) {
    return Outcome::Unavailable;
}
