// Stored streams for stage tests, made the way the archiver makes them: zlib streams from zlib
// itself, and encrypted streams as chaining vector + DES-CBC of the padded data under the key
// derived from a password.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <array>
#include <cstdint>
#include <vector>

#include <zlib.h>

class BlockSink;
class StageChain;

namespace stagetest {

using Bytes = std::vector<std::uint8_t>;
using Iv = std::array<std::uint8_t, 8>;

inline constexpr std::uint32_t MiB = 1048576;

// Reproducible data that compresses to about half: runs of random bytes between runs of text.
Bytes MixedData(std::size_t size, std::uint32_t seed);
// Random bytes (incompressible).
Bytes RandomData(std::size_t size, std::uint32_t seed);

// One complete zlib stream of data from zlib itself, with a deflate strategy (Z_FIXED: fixed
// codes only) and, when presetDictionary, a preset dictionary that the header declares.
Bytes ZlibCompress(const Bytes& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY,
                   bool presetDictionary = false);

// The 16-byte archive key of a password (the first 8 bytes are the DES key).
Bytes ArchiveKey(const WCHAR* password);
// iv || DES-CBC(data) with no padding added; data must be a multiple of 8 bytes long.
Bytes EncryptRaw(const WCHAR* password, const Iv& iv, const Bytes& data);
// iv || DES-CBC(data padded with n bytes of value n, 1 <= n <= 8).
Bytes EncryptStream(const WCHAR* password, const Iv& iv, const Bytes& data);

// One run of a configured chain: Begin, the stream pushed in blocks whose sizes cycle through
// blockSizes (the last block carries the finished bit), End. Returns the first non-zero code.
ResultCode RunChain(StageChain& chain, BlockSink& sink, const Bytes& stream,
                    const std::vector<std::uint32_t>& blockSizes);

} // namespace stagetest
