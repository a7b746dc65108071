/*
 * Without libdeflate, every Compress call returns Unavailable, so the caller compresses with zlib.
 */
#include "archiver/whole_deflate.h"

WholeDeflater::~WholeDeflater() = default;

WholeDeflater::Outcome WholeDeflater::Compress(int /*level*/, const std::uint8_t* /*input*/,
                                               std::size_t /*inputLength*/, SecureBytes& /*output*/) {
    return Outcome::Unavailable;
}
