// DES-CBC against OpenSSL's command-line tool over a few MiB. Native builds only: the Windows
// test binaries run under Wine, where no openssl tool exists.
#ifndef _WIN32

#include "crypto/des.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// The shell runs `openssl version` with all output discarded; the tool counts as present only when
// popen succeeds and the command exits with status 0, so a missing tool skips the test instead of
// failing it.
bool OpensslAvailable() {
    FILE* pipe = popen("openssl version >/dev/null 2>&1", "r");
    return pipe != nullptr && pclose(pipe) == 0;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, which the
// size assertion then rejects.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DesOpenssl, CbcMatchesTheOpensslTool) {
    if (!OpensslAvailable()) GTEST_SKIP() << "openssl is not installed";

    const std::string keyHex = "3b3898371520f75e";
    const std::string vectorHex = "a1b2c3d4e5f60718";
    const auto folder = std::filesystem::temp_directory_path();
    // The process id keeps concurrent runs of the test binary from sharing temp files.
    const auto plainPath = folder / ("vn_des_plain_" + std::to_string(getpid()));
    const auto cipherPath = folder / ("vn_des_cipher_" + std::to_string(getpid()));

    // 3 MiB plus 77 blocks is 3146344 bytes, a whole number of 8-byte blocks as -nopad needs, and
    // not a power of two.
    Bytes plain(3 * 1024 * 1024 + 8 * 77);
    std::uint32_t state = 0x9E3779B9; // xorshift32: every S-box entry gets used
    for (auto& byte : plain) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each output byte is the top byte of the state; the fixed seed makes every run encrypt
        // the same data.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::ofstream(plainPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), plain.size());
    // -nopad keeps the output the same length as the input; the legacy provider supplies DES, and
    // default is named too because naming any provider stops the default one loading on its own.
    const std::string command = "openssl enc -des-cbc -provider legacy -provider default -nopad -K " +
                                keyHex + " -iv " + vectorHex + " -in " + plainPath.string() + " -out " +
                                cipherPath.string() + " 2>/dev/null";
    const int status = std::system(command.c_str());
    const Bytes expected = ReadFile(cipherPath);
    // The files go before the assertions, since a failing ASSERT returns from the test and would
    // leave them behind.
    std::filesystem::remove(plainPath);
    std::filesystem::remove(cipherPath);
    ASSERT_EQ(status, 0) << command;
    ASSERT_EQ(expected.size(), plain.size());

    Bytes schedule(kDesScheduleSize);
    DesSetKey(FromHex(keyHex).data(), schedule.data());
    const auto length = static_cast<std::int32_t>(plain.size());

    Bytes encrypted = plain;
    Bytes vector = FromHex(vectorHex);
    CryptBuffer(schedule.data(), vector.data(), encrypted.data(), length, 0);
    EXPECT_TRUE(encrypted == expected);
    // After encrypting, the chaining vector holds the last ciphertext block, the value a following
    // call would chain from.
    EXPECT_EQ(ToHex(vector), ToHex(expected.data() + expected.size() - 8, 8));

    Bytes decrypted = expected;
    // The vector is reset because the encryption call advanced it.
    vector = FromHex(vectorHex);
    CryptBuffer(schedule.data(), vector.data(), decrypted.data(), length, 1);
    EXPECT_TRUE(decrypted == plain);
}

} // namespace

#endif
