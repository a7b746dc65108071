/*
 * Builds the inputs and the driver for stage-chain tests. The data generators come from a seeded
 * xorshift, so a seed always gives the same bytes. Compressed streams come from zlib itself.
 * Encrypted streams come from the project's cipher table under the key DeriveKey makes from a
 * password. RunChain feeds a prepared stream into a configured StageChain in blocks of chosen
 * sizes.
 */
#include "support/stage_fixtures.h"

#include "crypto/cipher_table.h"
#include "crypto/password_key.h"
#include "pipeline/block_sink.h"
#include "pipeline/stage_chain.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace stagetest {

namespace {
// This is xorshift32. A zero state would stay zero forever, which is why callers force the low bit
// of the seed.
std::uint32_t Next(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
} // namespace

Bytes RandomData(std::size_t size, std::uint32_t seed) {
    Bytes data(size);
    std::uint32_t state = seed | 1;
    for (auto& b : data) b = static_cast<std::uint8_t>(Next(state) >> 24);
    return data;
}

Bytes MixedData(std::size_t size, std::uint32_t seed) {
    static const char kText[] = "Soubor byl rozbalen do zvolene slozky. ";
    Bytes data(size);
    std::uint32_t state = seed | 1;
    std::size_t i = 0;
    while (i < size) {
        // Runs are 64 to 4159 bytes long, and each is either all random or all text.
        const std::size_t run = 64 + Next(state) % 4096;
        const bool random = (Next(state) & 1) != 0;
        for (std::size_t k = 0; k < run && i < size; ++k, ++i)
            data[i] = random ? static_cast<std::uint8_t>(Next(state) >> 24)
                             : static_cast<std::uint8_t>(kText[(i + seed) % (sizeof kText - 1)]);
    }
    return data;
}

Bytes ZlibCompress(const Bytes& data, int level, int strategy, bool presetDictionary) {
    z_stream strm{};
    if (deflateInit2(&strm, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    static const char kDictionary[] = "Soubor byl rozbalen";
    if (presetDictionary && deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>(kDictionary),
                                                 sizeof kDictionary - 1) != Z_OK)
        throw std::runtime_error("deflateSetDictionary failed");
    // deflateBound gives enough room for the single Z_FINISH call to end the stream. Any other
    // result means failure.
    Bytes out(deflateBound(&strm, static_cast<uLong>(data.size())));
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&strm, Z_FINISH);
    // The output is trimmed to what was written, and the stream is freed before any throw.
    out.resize(strm.total_out);
    deflateEnd(&strm);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

Bytes ArchiveKey(const WCHAR* password) {
    const std::size_t units = std::char_traits<WCHAR>::length(password);
    Bytes key(16);
    // The password's length is counted in UTF-16 units without the terminator, and each unit is
    // two bytes: "ab" gives 4 bytes.
    if (DeriveKey(reinterpret_cast<const std::uint8_t*>(password), static_cast<std::uint32_t>(units * 2),
                  key.data(), 16) != 0)
        throw std::runtime_error("DeriveKey failed");
    return key;
}

Bytes EncryptRaw(const WCHAR* password, const Iv& iv, const Bytes& data) {
    // Raw mode adds no padding, so a partial block is refused.
    if (data.size() % 8 != 0) throw std::invalid_argument("not whole DES blocks");
    if (EnsureCipherTable() != 0) throw std::runtime_error("no cipher table");
    const CipherServiceTable& table = Ciphers();
    const Bytes key = ArchiveKey(password);
    std::vector<std::uint8_t> schedule(static_cast<std::size_t>(table.scheduleSize(0)));
    table.setKey(key.data(), 0, schedule.data(), 16, 0, 0);
    // The stream holds the iv in its first 8 bytes, and only the bytes after it are encrypted in
    // place.
    Bytes stream(iv.begin(), iv.end());
    stream.insert(stream.end(), data.begin(), data.end());
    // cryptBuffer gets a copy of the chaining vector, so nothing it does to that vector reaches
    // the caller's iv.
    Iv vector = iv;
    table.cryptBuffer(schedule.data(), vector.data(), stream.data() + 8,
                      static_cast<std::int32_t>(data.size()), 0);
    return stream;
}

Bytes EncryptStream(const WCHAR* password, const Iv& iv, const Bytes& data) {
    Bytes padded = data;
    // Padding always adds 1 to 8 bytes. For 13 bytes it adds 3 bytes of value 3, and for 16 bytes
    // it adds a whole block of 8s.
    const std::size_t pad = 8 - data.size() % 8;
    padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
    return EncryptRaw(password, iv, padded);
}

ResultCode RunChain(StageChain& chain, BlockSink& sink, const Bytes& stream,
                    const std::vector<std::uint32_t>& blockSizes) {
    ResultCode result = chain.Begin(&sink, stream.size(), 0);
    std::size_t offset = 0;
    // Block sizes cycle and the last block is clipped. A 10-byte stream with sizes {4} is pushed
    // as 4, 4 and 2, and only the 2 carries the finished flag. An empty stream gets no Push at
    // all, just Begin and End.
    for (std::size_t i = 0; result == 0 && offset < stream.size(); ++i) {
        const std::size_t n =
            std::min<std::size_t>(blockSizes[i % blockSizes.size()], stream.size() - offset);
        offset += n;
        result = chain.Push(stream.data() + offset - n, static_cast<std::uint32_t>(n),
                            offset == stream.size() ? 1 : 0);
    }
    if (result == 0) result = chain.End();
    return result;
}

} // namespace stagetest
