#include "archiver/stream_frame.h"

#include "archiver/segment_deflate.h"
#include "common/secure_memory.h"
#include "crypto/cipher_table.h"

#include <cstring>

#include <zlib.h>

StreamFrame::~StreamFrame() {
    WipeBytes(vector, sizeof vector);
    WipeBytes(held, sizeof held);
}

bool FramePiece(StreamFrame& frame, SecureBytes& output, std::size_t& offset, std::size_t& length, bool first,
                bool last, int level, std::uint32_t plainAdler, std::uint32_t plainLength) {
    constexpr std::uint32_t kBlock = StreamKey::kBlockSize;
    static_assert(kFrameFront >= kBlock + (kBlock - 1) + 2 && kFrameBack >= 4 + kBlock,
                  "room for the framing");
    const bool encrypt = frame.schedule != nullptr;
    std::uint8_t header[2] = {};
    std::uint8_t trailer[4] = {};
    const std::uint32_t headerLength = frame.zlib && first ? sizeof header : 0;
    const std::uint32_t trailerLength = frame.zlib && last ? sizeof trailer : 0;
    if (frame.zlib) {
        frame.adler = static_cast<std::uint32_t>(adler32_combine(frame.adler, plainAdler, plainLength));
        if (first) ZlibHeader(level, header);
        if (last) ZlibTrailer(frame.adler, trailer);
    }
    // The plaintext, in place: the partial block carried from the piece before and the header
    // just in front of the data, the trailer and the padding just after it.
    const std::uint32_t heldLength = encrypt ? frame.heldLength : 0;
    std::size_t plain = heldLength + headerLength + length + trailerLength;
    const std::uint32_t padding = encrypt && last ? kBlock - plain % kBlock : 0;
    std::uint8_t tail[sizeof trailer + kBlock];
    std::memcpy(tail, trailer, trailerLength);
    std::memset(tail + trailerLength, static_cast<int>(padding), padding);
    const bool appended = output.Append(tail, trailerLength + padding);
    WipeBytes(tail, sizeof tail);
    if (!appended) return false;
    plain += padding;
    const std::size_t start = offset - headerLength - heldLength;
    std::uint8_t* text = output.Data() + start;
    std::memcpy(text, frame.held, heldLength);
    std::memcpy(text + heldLength, header, headerLength);
    if (!encrypt) {
        offset = start;
        length = plain;
        return true;
    }
    // Whole blocks are encrypted now; a partial one waits for the next piece.
    const std::size_t whole = plain - plain % kBlock;
    frame.heldLength = static_cast<std::uint32_t>(plain - whole);
    std::memcpy(frame.held, text + whole, frame.heldLength);
    WipeBytes(text + whole, frame.heldLength);
    // The stream's first chaining vector goes in clear in front of its first block.
    const std::uint32_t vectorLength = first ? kBlock : 0;
    if (first) std::memcpy(text - kBlock, frame.vector, kBlock);
    if (whole != 0)
        Ciphers().cryptBuffer(frame.schedule, frame.vector, text, static_cast<std::int32_t>(whole), 0);
    offset = start - vectorLength;
    length = vectorLength + whole;
    return true;
}
