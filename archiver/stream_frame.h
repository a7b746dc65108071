// The framing of one stored stream around its data, written piece by piece as the pieces come
// in order: in a compressed archive the zlib header in front of the first piece and the
// Adler-32 trailer behind the last; in an encrypted archive the chaining vector in clear, then
// the DES-CBC ciphertext of all of that and the 1-8 byte padding, a partial cipher block carried
// from piece to piece. The inverse of the extraction's decrypt and inflate stages.
#pragma once

#include "archiver/stream_key.h"
#include "common/secure_bytes.h"

#include <cstddef>
#include <cstdint>

// Room a piece needs in front of its data and behind it for what the framing adds (the chaining
// vector, a carried partial block, the zlib header; the zlib trailer and the padding).
inline constexpr std::size_t kFrameFront = 32;
inline constexpr std::size_t kFrameBack = 16;

struct StreamFrame {
    StreamFrame() = default;
    ~StreamFrame(); // wipes the chaining state
    StreamFrame(const StreamFrame&) = delete;
    StreamFrame& operator=(const StreamFrame&) = delete;

    // Set before the first piece.
    bool zlib = false;                               // the data is deflate data: add header and trailer
    const std::uint8_t* schedule = nullptr;          // the archive key's; null: not encrypted
    std::uint8_t vector[StreamKey::kBlockSize] = {}; // the stream's first chaining vector
    // Carried from piece to piece.
    std::uint8_t held[StreamKey::kBlockSize] = {}; // plaintext of a partial block
    std::uint32_t heldLength = 0;
    std::uint32_t adler = 1; // of the plain bytes so far, for the zlib trailer
};

// The next piece of the frame's stream: output[offset, offset + length) holds its data and ends
// output, with at least kFrameFront bytes before offset. plainAdler and plainLength describe
// the plain bytes the data stands for, level is the zlib header's (first piece). On return
// offset and length give the bytes to store, framed (and encrypted) in place. False when memory
// is short.
bool FramePiece(StreamFrame& frame, SecureBytes& output, std::size_t& offset, std::size_t& length, bool first,
                bool last, int level, std::uint32_t plainAdler, std::uint32_t plainLength);
