// The decrypt and inflate stages on arbitrary pushes. Input: one byte of archive flags (bit 0
// compressed, bit 1 encrypted), one byte n, n 16-bit little-endian push lengths, then the stored
// stream. The stream pushed in those pieces, in one piece and (when short) byte by byte must give
// the same result, and wherever the result is defined it must be the one that OpenSSL's DES-CBC
// (key from OpenSSL's MD5, the archive's key derivation) followed by one-shot zlib gives.
#define OPENSSL_SUPPRESS_DEPRECATED // the low-level DES calls need no provider
#include "fuzz_support.h"
#include "common/records.h"
#include "stage_run.h"

#include <openssl/des.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <zlib.h>

namespace {

using namespace vnfuzz;

constexpr std::size_t kByteByByteLimit = 1024;
constexpr std::size_t kOutputLimit = 64u << 20; // larger outputs are compared between runs only

// Same code; a success also the same bytes (after an error, how much came out before it may
// depend on where the pushes ended).
bool Same(const StageResult& a, const StageResult& b) {
    return a.code == b.code && (a.code != 0 || (a.size == b.size && a.crc == b.crc));
}

void Fail(const char* what, const StageResult& got, const StageResult& expected) {
    std::fprintf(stderr, "%s: code %d, %llu bytes, crc %08x; expected code %d, %llu bytes, crc %08x\n", what,
                 got.code, static_cast<unsigned long long>(got.size), got.crc, expected.code,
                 static_cast<unsigned long long>(expected.size), expected.crc);
    std::abort();
}

// D1 = MD5(UTF-16LE password), Dn+1 = MD5(Dn); the DES key is the first 8 bytes of D1000.
std::array<std::uint8_t, 8> ReferenceKey() {
    std::vector<std::uint8_t> text;
    for (const char* p = kPassword; *p != 0; ++p) text.insert(text.end(), {static_cast<std::uint8_t>(*p), 0});
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    for (int round = 1; round < 1000; ++round) EVP_Digest(digest, 16, digest, &length, EVP_md5(), nullptr);
    std::array<std::uint8_t, 8> key;
    std::memcpy(key.data(), digest, key.size());
    return key;
}

// What the stages must give, or nothing where the result is left open (a damaged stream whose
// ciphertext is not whole blocks, bytes after the end of the zlib stream, a preset dictionary,
// an output too large to hold).
struct Expected {
    ResultCode code = 0;
    std::vector<std::uint8_t> bytes;
    bool anyErrorWillDo = false; // success must then still give bytes
};

std::optional<Expected> Reference(std::uint32_t flags, const std::uint8_t* stream, std::size_t size) {
    Expected expected;
    std::vector<std::uint8_t> plain(stream, stream + size);
    if ((flags & kArchiveEncrypted) != 0) {
        if (size < 16 || (size - 8) % 8 != 0) return std::nullopt;
        static const std::array<std::uint8_t, 8> key = ReferenceKey();
        DES_cblock keyBlock;
        std::memcpy(keyBlock, key.data(), sizeof keyBlock);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&keyBlock, &schedule);
        DES_cblock vector;
        std::memcpy(vector, stream, 8);
        plain.assign(size - 8, 0);
        DES_ncbc_encrypt(stream + 8, plain.data(), static_cast<long>(size - 8), &schedule, &vector,
                         DES_DECRYPT);
        const std::uint8_t pad = plain.back();
        if (pad == 0 || pad > 8) {
            expected.code = ErrPadding;
            return expected;
        }
        plain.resize(plain.size() - pad);
    }
    if ((flags & kArchiveCompressed) == 0) {
        expected.bytes = std::move(plain);
        return expected;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(std::max<std::size_t>(plain.size() * 4, 4096));
    z.next_in = plain.data();
    z.avail_in = static_cast<uInt>(plain.size());
    int r = Z_OK;
    while (true) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        r = inflate(&z, Z_FINISH);
        if (r != Z_BUF_ERROR || z.avail_out != 0) break;
        if (out.size() >= kOutputLimit) {
            inflateEnd(&z);
            return std::nullopt;
        }
        out.resize(out.size() * 2);
    }
    out.resize(z.total_out);
    const bool trailing = z.avail_in != 0;
    inflateEnd(&z);
    switch (r) {
    case Z_STREAM_END:
        expected.bytes = std::move(out);
        expected.anyErrorWillDo = trailing;
        return expected;
    case Z_DATA_ERROR:
        expected.code = ErrInflateData;
        return expected;
    case Z_BUF_ERROR: // the input ended inside the stream
        expected.code = ErrInflateBuffer;
        return expected;
    default: // Z_NEED_DICT, Z_MEM_ERROR
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t flags = data[0] & 3;
    const std::size_t count = data[1] % 16;
    if (size < 2 + 2 * count) return 0;
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < count; ++i) pieces.push_back(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    const std::uint8_t* stream = data + 2 + 2 * count;
    const std::size_t length = size - 2 - 2 * count;

    const StageResult whole = RunStages(flags, stream, length, {}, kOutputLimit);
    const StageResult split = RunStages(flags, stream, length, pieces);
    if (!Same(split, whole)) Fail("pushed in pieces", split, whole);
    if (length <= kByteByByteLimit) {
        const StageResult bytes = RunStages(flags, stream, length, std::vector<std::size_t>(length, 1));
        if (!Same(bytes, whole)) Fail("pushed byte by byte", bytes, whole);
    }

    const std::optional<Expected> expected = Reference(flags, stream, length);
    if (!expected || whole.size > kOutputLimit) return 0;
    StageResult reference;
    reference.code = expected->code;
    reference.size = expected->bytes.size();
    reference.crc = static_cast<std::uint32_t>(
        crc32(0, expected->bytes.data(), static_cast<uInt>(expected->bytes.size())));
    if (expected->anyErrorWillDo && whole.code != 0) return 0;
    // An error may come after some output; only a success has to match byte for byte.
    if (whole.code != reference.code || (reference.code == 0 && whole.bytes != expected->bytes))
        Fail("against OpenSSL and zlib", whole, reference);
    return 0;
}
