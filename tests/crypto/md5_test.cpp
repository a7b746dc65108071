/*
 * Tests the MD5 implementation through its Md5Init, Md5Update and Md5Final calls, which must come
 * in that order on one context. Digests are checked against the RFC 1321 suite and against
 * reference values for message lengths on both sides of the padding boundaries. Further tests
 * check streaming: feeding a message in pieces, with empty updates between, gives the one-shot
 * digest; Md5Final leaves the context byte for byte unchanged so it can be repeated; and the
 * 32-bit low byte count carries into the high word.
 */
#include "crypto/md5.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Md5Update takes a 32-bit length, so the helper narrows the message size.
std::string Digest(const Bytes& message) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, message.data(), static_cast<std::uint32_t>(message.size()));
    std::uint8_t digest[16];
    Md5Final(digest, &context);
    return ToHex(digest, sizeof digest);
}

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// Messages whose padding falls on either side of the 56-byte boundary.
Bytes Pattern(std::size_t length) {
    // Byte i is (7i + 3) mod 256, the truncation to uint8 doing the mod.
    Bytes message(length);
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return message;
}

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* message;
        const char* digest;
    } kSuite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The message is streamed as the failure label.
    for (const auto& entry : kSuite) EXPECT_EQ(Digest(Text(entry.message)), entry.digest) << entry.message;
}

// Reference digests from Python's hashlib for bytes (7i + 3) mod 256.
const struct {
    std::size_t length;
    const char* digest;
} kPaddingBoundaries[] = {
    {55, "52c0e574e1198de5fe3f8f11440dcb1b"}, {56, "46c9907fc908ee68b1e7b8e71286a518"},
    {63, "a62f6d59e837867693f042f5b8f5a236"}, {64, "7160b8fb5e9e4023d549c3971fbaeead"},
    {65, "70bd662e7aefbda85a0f7244167b7897"}, {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
};

// 55 bytes leave room in one block for the 0x80 byte and the 8-byte length (55 + 1 + 8 = 64); 56
// pushes the length into a second block, and 64, 65 and 128 start more data blocks.
TEST(Md5, PaddingInOneOrTwoBlocks) {
    for (const auto& entry : kPaddingBoundaries) {
        EXPECT_EQ(Digest(Pattern(entry.length)), entry.digest) << entry.length << " bytes";
    }
}

// Pieces are cut by min at the end, so pieces of 55 give 55, 55 and 18; the expected digest is the
// 128-byte reference above.
TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
    const Bytes message = Pattern(128);
    const std::uint32_t kPieceSizes[] = {1, 3, 7, 55, 56, 63, 64, 65};
    for (std::uint32_t piece : kPieceSizes) {
        Md5Context context;
        Md5Init(&context);
        for (std::uint32_t offset = 0; offset < message.size(); offset += piece) {
            const std::uint32_t n =
                std::min<std::uint32_t>(piece, static_cast<std::uint32_t>(message.size()) - offset);
            Md5Update(&context, message.data() + offset, n);
            Md5Update(&context, message.data(), 0); // an empty update changes nothing
        }
        std::uint8_t digest[16];
        Md5Final(digest, &context);
        EXPECT_EQ(ToHex(digest, 16), "10b2da1a82f16d99a81a7203fe9f02cb") << "pieces of " << piece;
    }
}

TEST(Md5, FinalLeavesTheContextAsItWas) {
    const Bytes message = Text("abc");
    Md5Context context;
    // The 0xA5 fill gives the bytes Md5Init leaves alone a known value, so the memcmp of the whole
    // struct compares defined contents.
    std::memset(&context, 0xA5, sizeof context); // Md5Init does not clear the buffer
    Md5Init(&context);
    Md5Update(&context, message.data(), 3);
    const Md5Context before = context;

    std::uint8_t first[16];
    std::uint8_t second[16];
    Md5Final(first, &context);
    // Md5Final must not change any byte of the context, which is why a second call gives the same
    // digest.
    EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
    Md5Final(second, &context);
    EXPECT_EQ(ToHex(first, 16), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ToHex(second, 16), ToHex(first, 16));
}

TEST(Md5, ByteCountCarriesIntoTheHighHalf) {
    Md5Context context;
    Md5Init(&context);
    // 0xFFFFFFFC + 8 = 0x1_00000004: the low word wraps to 4 and the carry makes the high word 1.
    context.countLow = 0xFFFFFFFC; // as if 2^32 - 4 bytes had been absorbed
    const Bytes message = Pattern(8);
    Md5Update(&context, message.data(), 8);
    EXPECT_EQ(context.countLow, 4u);
    EXPECT_EQ(context.countHigh, 1u);
}

} // namespace
