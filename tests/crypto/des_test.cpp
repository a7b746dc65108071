/*
 * Tests DES single-block encryption, the key schedule, XorBytes and CBC buffer encryption against
 * published known answers and the FIPS worked examples, checking both directions each time. Every
 * test builds its schedule through the same helper, which prefills the buffer so that any byte
 * DesSetKey leaves unwritten is visible. The schedule test fixes its layout: eight 6-bit values
 * per round, rounds in order, then four zero bytes. The CryptBuffer fixture passes the chaining
 * vector by copy and returns it, so each test can check both the data and the chaining state a
 * following call would continue from.
 */
#include "crypto/des.h"
#include "des_known_answers.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <span>
#include <string>

namespace {

// Any byte DesSetKey does not write keeps 0xEE, so the schedule checks below would see it.
Bytes Schedule(const Bytes& key) {
    Bytes schedule(kDesScheduleSize, 0xEE); // the last four bytes must come out zero
    DesSetKey(key.data(), schedule.data());
    return schedule;
}

// Here 1 encrypts and 0 decrypts, the opposite of CryptBuffer's last argument, where 1 decrypts.
Bytes CryptBlock(const Bytes& key, const Bytes& input, int encrypt) {
    const Bytes schedule = Schedule(key);
    Bytes output(8);
    DesCryptBlock(input.data(), output.data(), schedule.data(), encrypt);
    return output;
}

// ToHex writes lowercase digits, so results are uppercased to match the table strings exactly; the
// strings going the other way pass through FromHex, which takes either case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct KnownAnswerTable {
    const char* name;
    std::span<const DesKnownAnswer> answers;
};

TEST(Des, PublishedKnownAnswersInBothDirections) {
    const KnownAnswerTable kTables[] = {
        {"variable plaintext", kVariablePlaintext},
        {"variable key", kVariableKey},
        {"permutation operation", kPermutationOperation},
        {"substitution table", kSubstitutionTable},
    };
    for (const auto& table : kTables) {
        for (const auto& answer : table.answers) {
            // Labels any failure inside this iteration with the table name, key and plaintext.
            SCOPED_TRACE(std::string(table.name) + ": key " + answer.key + ", plaintext " + answer.plaintext);
            const Bytes key = FromHex(answer.key);
            EXPECT_EQ(Upper(ToHex(CryptBlock(key, FromHex(answer.plaintext), 1))), answer.ciphertext);
            EXPECT_EQ(Upper(ToHex(CryptBlock(key, FromHex(answer.ciphertext), 0))), answer.plaintext);
        }
    }
}

// The classic worked example of FIPS 46: key 133457799BBCDFF1, plaintext 0123456789ABCDEF.
const Bytes kExampleKey = FromHex("133457799BBCDFF1");

TEST(Des, WorkedExample) {
    EXPECT_EQ(ToHex(CryptBlock(kExampleKey, FromHex("0123456789ABCDEF"), 1)), "85e813540f0ab405");
    EXPECT_EQ(ToHex(CryptBlock(kExampleKey, FromHex("85E813540F0AB405"), 0)), "0123456789abcdef");
}

// Each round key takes 8 bytes, one 6-bit group per byte in the low bits, so round r starts at
// offset 8 * (r - 1): K2 at 8 and K16 at 120.
TEST(Des, ScheduleHoldsSixBitGroupsInRoundOrder) {
    // Round keys K1, K2 and K16 of the worked example, written as their eight 6-bit groups.
    const std::uint8_t kRound1[] = {0b000110, 0b110000, 0b001011, 0b101111,
                                    0b111111, 0b000111, 0b000001, 0b110010};
    const std::uint8_t kRound2[] = {0b011110, 0b011010, 0b111011, 0b011001,
                                    0b110110, 0b111100, 0b100111, 0b100101};
    const std::uint8_t kRound16[] = {0b110010, 0b110011, 0b110110, 0b001011,
                                     0b000011, 0b100001, 0b011111, 0b110101};
    const Bytes schedule = Schedule(kExampleKey);
    EXPECT_EQ(ToHex(schedule.data(), 8), ToHex(kRound1, 8));
    EXPECT_EQ(ToHex(schedule.data() + 8, 8), ToHex(kRound2, 8));
    EXPECT_EQ(ToHex(schedule.data() + 120, 8), ToHex(kRound16, 8));
    // Every one of the 128 round-key bytes must stay below 64, meaning the top two bits are never
    // set.
    for (int i = 0; i < 128; ++i) EXPECT_LT(schedule[i], 64) << "byte " << i;
    EXPECT_EQ(ToHex(schedule.data() + 128, 4), "00000000");
}

// The low bit of each key byte is the DES parity bit; clearing or setting all eight must leave the
// schedule unchanged.
TEST(Des, ParityBitsDoNotMatter) {
    const Bytes kKeys[] = {kExampleKey, FromHex("0123456789ABCDEF"), FromHex("FEDCBA9876543210")};
    for (const Bytes& key : kKeys) {
        Bytes cleared = key;
        Bytes set = key;
        for (int i = 0; i < 8; ++i) {
            cleared[i] &= 0xFE;
            set[i] |= 0x01;
        }
        EXPECT_EQ(Schedule(cleared), Schedule(key)) << ToHex(key);
        EXPECT_EQ(Schedule(set), Schedule(key)) << ToHex(key);
    }
}

// With count 3 only the first three bytes change: 11^0F = 1e, 22^0F = 2d, 33^0F = 3c, and 44
// stays.
TEST(Des, XorBytesHonoursTheSignedCount) {
    const Bytes source = FromHex("0F0F0F0F");
    Bytes dest = FromHex("11223344");
    XorBytes(source.data(), dest.data(), 3);
    EXPECT_EQ(ToHex(dest), "1e2d3c44");
    // Zero and negative counts, down to the most negative 16-bit value, must XOR nothing.
    for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        XorBytes(source.data(), dest.data(), count);
        EXPECT_EQ(ToHex(dest), "1e2d3c44") << count;
    }
}

// FIPS 81's CBC example: "Now is the time for all " under key 0123456789ABCDEF.
const Bytes kCbcKey = FromHex("0123456789ABCDEF");
const Bytes kCbcVector = FromHex("1234567890ABCDEF");
const std::string kCbcPlaintext = "Now is the time for all ";
// Three 8-byte blocks as 48 hex digits; substr(32) is the last block and substr(16, 16) the
// second.
const std::string kCbcCiphertext = "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6";

class CryptBufferTest : public ::testing::Test {
protected:
    // Built once per test from kCbcKey and shared by every Run call in it.
    Bytes schedule_ = Schedule(kCbcKey);

    // Runs CryptBuffer over data with a copy of the vector; returns the vector afterwards.
    Bytes Run(Bytes& data, Bytes vector, std::int32_t length, int decrypt) {
        // The vector is a by-value copy, so the caller's vector never changes and the returned one
        // shows the chaining state after the call.
        CryptBuffer(schedule_.data(), vector.data(), data.data(), length, decrypt);
        return vector;
    }
};

TEST_F(CryptBufferTest, MatchesThePublishedCbcExample) {
    Bytes data(kCbcPlaintext.begin(), kCbcPlaintext.end());
    // After encrypting, the vector holds the last ciphertext block produced.
    const Bytes afterEncrypt = Run(data, kCbcVector, 24, 0);
    EXPECT_EQ(ToHex(data), kCbcCiphertext);
    EXPECT_EQ(ToHex(afterEncrypt), kCbcCiphertext.substr(32));

    // After decrypting it also holds the last ciphertext block, here the last input block, so both
    // directions leave the vector where a next call would continue.
    const Bytes afterDecrypt = Run(data, kCbcVector, 24, 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), kCbcPlaintext);
    EXPECT_EQ(ToHex(afterDecrypt), kCbcCiphertext.substr(32));
}

TEST_F(CryptBufferTest, PartialBlockAtTheEndIsLeftAlone) {
    // Length 20 covers two whole blocks; the four trailing bytes are no block, so they stay as
    // written and the vector ends at the second ciphertext block.
    Bytes data = FromHex(kCbcCiphertext.substr(0, 32) + "A1B2C3D4");
    const Bytes vector = Run(data, kCbcVector, 20, 1);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 16), kCbcPlaintext.substr(0, 16));
    EXPECT_EQ(ToHex(data.data() + 16, 4), "a1b2c3d4");
    EXPECT_EQ(ToHex(vector), kCbcCiphertext.substr(16, 16));
}

// Two 8-byte calls sharing one vector must give the same bytes and final vector as one 16-byte
// call.
TEST_F(CryptBufferTest, PiecesChainLikeOneCall) {
    for (int decrypt : {0, 1}) {
        SCOPED_TRACE(decrypt ? "decrypting" : "encrypting");
        const Bytes input = FromHex("00112233445566778899AABBCCDDEEFF");
        Bytes whole = input;
        const Bytes wholeVector = Run(whole, kCbcVector, 16, decrypt);

        Bytes pieces = input;
        Bytes vector = kCbcVector;
        CryptBuffer(schedule_.data(), vector.data(), pieces.data(), 8, decrypt);
        CryptBuffer(schedule_.data(), vector.data(), pieces.data() + 8, 8, decrypt);
        EXPECT_EQ(pieces, whole);
        EXPECT_EQ(vector, wholeVector);
    }
}

// Lengths under one block, zero and negative must leave both the data and the vector as they were.
TEST_F(CryptBufferTest, LessThanOneBlockChangesNothing) {
    for (std::int32_t length : {7, 1, 0, -8}) {
        for (int decrypt : {0, 1}) {
            Bytes data = FromHex("0102030405060708");
            const Bytes vector = Run(data, kCbcVector, length, decrypt);
            EXPECT_EQ(ToHex(data), "0102030405060708") << length;
            EXPECT_EQ(vector, kCbcVector) << length;
        }
    }
}

// 4101 bytes are 512 whole blocks plus 5 trailing bytes that both passes leave alone; EXPECT_NE
// shows encryption changed something before the round trip is checked.
TEST_F(CryptBufferTest, DecryptionUndoesEncryption) {
    Bytes data(4096 + 5);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    const Bytes original = data;
    const std::int32_t length = static_cast<std::int32_t>(data.size());
    Run(data, kCbcVector, length, 0);
    EXPECT_NE(data, original);
    Run(data, kCbcVector, length, 1);
    EXPECT_EQ(data, original);
}

} // namespace
