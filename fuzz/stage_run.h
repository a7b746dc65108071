// One run of the extractor's stage chain (decrypt, inflate, pass-through as the flags say) over
// a stored stream handed over in pieces, as the reader pushes its blocks.
#pragma once

#include "common/result_codes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vnfuzz {

struct StageResult {
    ResultCode code = 0;
    std::uint64_t size = 0;          // decoded bytes that reached the sink
    std::uint32_t crc = 0;           // their CRC-32
    std::vector<std::uint8_t> bytes; // the first keepBytes of them
};

// archiveFlags: bit 0 compressed, bit 1 encrypted (with the fixed password). pieces: the lengths
// of the pushes, in order, the rest of the stream after them in one more push; empty pieces are
// not pushed. The last push carries the flag that completes the data.
StageResult RunStages(std::uint32_t archiveFlags, const std::uint8_t* stream, std::size_t size,
                      const std::vector<std::size_t>& pieces, std::size_t keepBytes = 0);

} // namespace vnfuzz
