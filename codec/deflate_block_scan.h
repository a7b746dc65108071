// Reads the header of one deflate block (RFC 1951, 3.2.3 to 3.2.7) without consuming it, to tell
// whether a block may be inflated by a decoder that is not zlib: only a dynamic block whose whole
// header is at hand, is valid and has complete literal/length and distance codes. zlib accepts
// such a header, and every bit sequence of its data decodes to a symbol, so the block inflates to
// the same bytes, or fails at the same symbol, under any decoder that follows the format.
#pragma once

#include <cstddef>
#include <cstdint>

struct BlockHeaderScan {
    bool completeDynamic = false; // whole, valid, both codes complete
    bool final = false;           // BFINAL (meaningful when completeDynamic)
};

// The block header starting at bit startBit (0..7, least significant first) of data[0], with
// size bytes at hand.
BlockHeaderScan ScanBlockHeader(const std::uint8_t* data, std::size_t size, unsigned startBit);
