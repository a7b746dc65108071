/*
 * Tests password hashing: ComputePasswordDigest gives an MD5 verifier of the password's UTF-16
 * code units, where the version argument changes which bytes are hashed, and DeriveKey iterates
 * MD5 over the password bytes and takes its key from the 1000th digest onward. Expected values
 * come from chains computed outside this code, with the neighbouring digests kept to pin the
 * iteration count exactly. The last test installs a release observer from secure_memory to record
 * the size of every released work buffer and whether all its bytes were zero at release.
 */
#include "crypto/password_key.h"
#include "hex.h"
#include "common/secure_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected digests were computed with Python's hashlib over the UTF-16LE password bytes.
constexpr char kMd5OfNothing[] = "d41d8cd98f00b204e9800998ecf8427e";

// The digest starts zeroed, so a call that fails is recorded by EXPECT_TRUE and then compares as
// 32 zeros.
std::string Verifier(const WCHAR* password, std::uint16_t version) {
    std::uint8_t digest[16] = {};
    EXPECT_TRUE(ComputePasswordDigest(password, version, digest));
    return ToHex(digest, 16);
}

// Each code unit becomes two bytes, low byte first, so "abc" gives 61 00 62 00 63 00.
Bytes PasswordBytes(const std::u16string& password) {
    Bytes bytes;
    for (char16_t unit : password) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// Prefilling with 0xEE shows any key byte DeriveKey leaves unwritten; a return of 0 is expected.
std::string Key(const std::u16string& password, std::uint32_t keyLength = 16) {
    const Bytes bytes = PasswordBytes(password);
    Bytes key(keyLength, 0xEE);
    EXPECT_EQ(DeriveKey(bytes.data(), static_cast<std::uint32_t>(bytes.size()), key.data(), keyLength), 0);
    return ToHex(key);
}

TEST(PasswordDigest, EmptyPasswordHashesNothingUnderBothRules) {
    // An empty password hashes no bytes under either version, so both give the MD5 of empty input.
    EXPECT_EQ(Verifier(WIDE_TEXT(""), 0x0101), kMd5OfNothing);
    EXPECT_EQ(Verifier(WIDE_TEXT(""), 0x0100), kMd5OfNothing);
}

TEST(PasswordDigest, VersionSelectsHowManyBytesAreHashed) {
    // "abc" is 61 00 62 00 63 00; old archives hash only "61 00 62".
    EXPECT_EQ(Verifier(WIDE_TEXT("abc"), 0x0101), "ce1473cf80c6b3fda8e3dfc006adc315");
    // 0x0101 and 0xFFFF give one digest and 0x0100 and 0x0000 the other, putting the two pairs on
    // opposite sides of the version rule.
    EXPECT_EQ(Verifier(WIDE_TEXT("abc"), 0xFFFF), "ce1473cf80c6b3fda8e3dfc006adc315");
    EXPECT_EQ(Verifier(WIDE_TEXT("abc"), 0x0100), "70350f6027bce3713f6b76473084309b");
    EXPECT_EQ(Verifier(WIDE_TEXT("abc"), 0x0000), "70350f6027bce3713f6b76473084309b");
}

TEST(PasswordDigest, LetterCaseMatters) {
    EXPECT_EQ(Verifier(WIDE_TEXT("Abc"), 0x0101), "d05e24c1d435e1b861787aca5d74be48");
}

TEST(PasswordDigest, LongestPasswordIsHashedWhole) {
    // 256 units, every tenth one U+0159 so that high bytes take part.
    std::vector<WCHAR> password(257, 0);
    // Units at 0, 10, 20 and so on are U+0159; the rest run through 'A' to 'Z', so unit 1 is 'B'.
    for (int i = 0; i < 256; ++i) password[i] = static_cast<WCHAR>(i % 10 != 0 ? 0x41 + i % 26 : 0x0159);
    EXPECT_EQ(Verifier(password.data(), 0x0101), "2080502e197585bdab664cc3ae0466d4");
    EXPECT_EQ(Verifier(password.data(), 0x0100), "19d6430e64104a32b0328ad3e10f7ffe");
}

// D1 = MD5(password bytes), D(n+1) = MD5(Dn); values from a hashlib loop.
struct Chain {
    const char16_t* password;
    const char* d999;
    const char* d1000;
    const char* d1001;
    const char* d1002;
};
constexpr Chain kChains[] = {
    {u"", "4ff514a7d98cfd60762b10a8194c74d5", "5a7289687f3b91f748ab6ae200e4adbf",
     "bc093e9965297460b476fe1474bf134c", "6225781d45a22d66c00e428f7d1c70d8"},
    {u"abc", "bbc3cae3b62d7b2e3f6a12d5161f1683", "1dbd3d0b6f26b9b7fae5b6502ae54ca7",
     "bf1e55610105df9897ba4577d4c9ab04", "08093c25c7c83e567015cb927902b439"},
    {u"Abc", "9b14ddf9b3758f884dcef7a7c36430dc", "1c83669313ae5dc7a10fd3937824e439",
     "1959fac97fb9af94f998b00c05095e2a", "497a74d498b8a580ddb5446f5753a39f"},
};

// A 16-byte key must equal d1000 and neither neighbour, which fixes the number of MD5 rounds at
// 1000.
TEST(DeriveKey, KeyIsTheThousandthDigest) {
    for (const Chain& chain : kChains) {
        const std::string key = Key(chain.password);
        EXPECT_EQ(key, chain.d1000);
        EXPECT_NE(key, chain.d999);
        EXPECT_NE(key, chain.d1001);
    }
}

TEST(DeriveKey, LongerKeysContinueTheChain) {
    const Chain& chain = kChains[1];
    // 40 bytes are d1000 and d1001 in full plus the first 8 bytes (16 hex digits) of d1002; a
    // 5-byte key is the first 10 hex digits of d1000.
    EXPECT_EQ(Key(chain.password, 40), std::string(chain.d1000) + chain.d1001 + std::string(chain.d1002, 16));
    EXPECT_EQ(Key(chain.password, 5), std::string(chain.d1000, 10));
}

TEST(PasswordKey, WorkBuffersAreWipedBeforeRelease) {
    // The observer is a captureless lambda, so everything it records lives in statics.
    static std::vector<std::size_t> released;
    static bool allZero;
    released.clear();
    allZero = true;
    SetReleaseObserver([](const void* block, std::size_t size) {
        released.push_back(size);
        for (std::size_t i = 0; i < size; ++i)
            allZero = allZero && static_cast<const std::uint8_t*>(block)[i] == 0;
    });
    Verifier(WIDE_TEXT("abc"), 0x0101);
    // Computing a verifier releases one 88-byte buffer; deriving a key releases one of 88 and two
    // of 16.
    EXPECT_EQ(released, (std::vector<std::size_t>{88}));
    released.clear();
    Key(u"abc");
    // The observer is removed here so later tests run without it.
    SetReleaseObserver(nullptr);
    EXPECT_EQ(released, (std::vector<std::size_t>{88, 16, 16}));
    EXPECT_TRUE(allZero);
}

} // namespace
