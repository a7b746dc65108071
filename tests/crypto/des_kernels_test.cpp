// Every DES-CBC decryption kernel this CPU runs, forced one at a time, against OpenSSL (live on
// native builds, recorded vectors everywhere) and against the published DES vectors, with the
// data pushed in random pieces as the decrypt stage pushes its windows.
#include "crypto/des.h"
#include "crypto/des_kernels.h"
#include "crypto/md5.h"
#include "des_known_answers.h"
#include "des_openssl_vectors.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#endif

namespace {

constexpr DesKernel kAllKernels[] = {DesKernel::Table, DesKernel::Bits64, DesKernel::Sse2, DesKernel::Avx2,
                                     DesKernel::Avx512};

class DesKernels : public ::testing::Test {
protected:
    void TearDown() override { ClearForcedDesKernel(); }

    // The kernels this machine runs; each forced in turn while `check` runs.
    template <class Check> void ForEachKernel(Check check) {
        for (DesKernel kernel : kAllKernels) {
            if (!DesKernelRuns(kernel)) continue;
            SCOPED_TRACE(std::string("kernel ") + DesKernelName(kernel));
            ASSERT_TRUE(ForceDesKernel(kernel));
            check();
        }
        ClearForcedDesKernel();
        SCOPED_TRACE("kernels chosen by CPU features");
        check();
    }
};

Bytes Xorshift(std::uint32_t state, std::size_t count) {
    Bytes bytes(count);
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Decrypts in place in pieces of random whole-block sizes, the last piece taking any tail.
void DecryptInPieces(const Bytes& schedule, Bytes& vector, std::span<std::uint8_t> data,
                     std::mt19937& random) {
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t blocksLeft = (data.size() - offset) / 8;
        std::size_t piece = data.size() - offset;
        if (blocksLeft > 1 && random() % 4 != 0) {
            // Mostly sizes around the kernels' passes, sometimes a piece of a few blocks.
            const std::size_t most = std::min<std::size_t>(blocksLeft - 1, random() % 2 ? 1100 : 9);
            piece = 8 * (1 + random() % most);
        }
        CryptBuffer(schedule.data(), vector.data(), data.data() + offset, static_cast<std::int32_t>(piece),
                    1);
        offset += piece;
    }
}

std::string Md5Hex(const Bytes& data) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, data.data(), static_cast<std::uint32_t>(data.size()));
    std::uint8_t digest[16];
    Md5Final(digest, &context);
    return ToHex(digest, sizeof digest);
}

TEST_F(DesKernels, MatchRecordedOpensslDecryptions) {
    std::mt19937 random(7);
    ForEachKernel([&] {
        for (const auto& recorded : kOpensslDecryptCases) {
            SCOPED_TRACE("case of " + std::to_string(recorded.blocks) + " blocks");
            const Bytes stream = Xorshift(recorded.seed, 16 + 8 * static_cast<std::size_t>(recorded.blocks));
            Bytes schedule(kDesScheduleSize);
            DesSetKey(stream.data(), schedule.data());
            Bytes vector(stream.begin() + 8, stream.begin() + 16);
            Bytes data(stream.begin() + 16, stream.end());
            DecryptInPieces(schedule, vector, data, random);
            EXPECT_EQ(Md5Hex(data), recorded.plainMd5);
            EXPECT_TRUE(std::equal(vector.begin(), vector.end(), stream.end() - 8));
        }
    });
}

TEST_F(DesKernels, PublishedVectorsInEveryLaneOfEveryPass) {
    // Every block is the published ciphertext and so is the chaining vector: each plaintext
    // block comes out as the published plaintext XOR that ciphertext. 1031 blocks run every
    // kernel's passes and leave a tail for the table DES.
    const std::span<const DesKnownAnswer> kTables[] = {kVariablePlaintext, kVariableKey,
                                                       kPermutationOperation, kSubstitutionTable};
    ForEachKernel([&] {
        for (const auto& table : kTables) {
            for (const auto& answer : table) {
                SCOPED_TRACE(std::string("key ") + answer.key + ", ciphertext " + answer.ciphertext);
                Bytes schedule(kDesScheduleSize);
                DesSetKey(FromHex(answer.key).data(), schedule.data());
                const Bytes cipher = FromHex(answer.ciphertext);
                const Bytes plain = FromHex(answer.plaintext);
                Bytes vector = cipher;
                Bytes data;
                for (int i = 0; i < 1031; ++i) data.insert(data.end(), cipher.begin(), cipher.end());
                CryptBuffer(schedule.data(), vector.data(), data.data(),
                            static_cast<std::int32_t>(data.size()), 1);
                Bytes expected(8);
                for (int i = 0; i < 8; ++i) expected[i] = static_cast<std::uint8_t>(plain[i] ^ cipher[i]);
                for (std::size_t block = 0; block < data.size(); block += 8)
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + block))
                        << block / 8;
            }
        }
    });
}

TEST_F(DesKernels, EveryLengthUpToTwoPassesMatchesTheTableDes) {
    // Lengths that end in a part of a pass: the kernel then decrypts a padded pass and keeps only
    // the real blocks, and the chaining vector must still end as the last real ciphertext block.
    const Bytes key = FromHex("133457799BBCDFF1");
    Bytes schedule(kDesScheduleSize);
    DesSetKey(key.data(), schedule.data());
    const Bytes start = FromHex("0123456789ABCDEF");
    const Bytes cipher = Xorshift(0x9E3779B9u, 8 * (2 * 512 + 1) + 5); // five bytes of tail
    // Each kernel alone, and the choice by CPU features (the widest kernel's passes, then one
    // pass of the narrowest kernel that holds the rest, or the table).
    std::vector<std::optional<DesKernel>> choices = {std::nullopt};
    for (DesKernel kernel : kAllKernels)
        if (kernel != DesKernel::Table && DesKernelRuns(kernel)) choices.emplace_back(kernel);
    for (const std::optional<DesKernel>& choice : choices) {
        SCOPED_TRACE(std::string("kernel ") + (choice ? DesKernelName(*choice) : "chosen"));
        const std::size_t most = 2 * DesKernelPassBlocks(choice ? *choice : DesKernel::Avx512) + 1;
        for (std::size_t blocks = 1; blocks <= most; ++blocks) {
            const std::size_t length = 8 * blocks + 5;
            Bytes expected(cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(length));
            Bytes expectedVector = start;
            ASSERT_TRUE(ForceDesKernel(DesKernel::Table));
            CryptBuffer(schedule.data(), expectedVector.data(), expected.data(),
                        static_cast<std::int32_t>(length), 1);
            Bytes data(cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(length));
            Bytes vector = start;
            if (choice) {
                ASSERT_TRUE(ForceDesKernel(*choice));
            } else {
                ClearForcedDesKernel();
            }
            CryptBuffer(schedule.data(), vector.data(), data.data(), static_cast<std::int32_t>(length), 1);
            ASSERT_EQ(data, expected) << blocks << " blocks";
            ASSERT_EQ(vector, expectedVector) << blocks << " blocks";
        }
    }
}

#ifndef _WIN32

bool OpensslAvailable() {
    FILE* pipe = popen("openssl version >/dev/null 2>&1", "r");
    return pipe != nullptr && pclose(pipe) == 0;
}

Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DesKernels, MatchTheOpensslToolOnRandomKeysVectorsAndLengths) {
    if (!OpensslAvailable()) GTEST_SKIP() << "openssl is not installed";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto folder = std::filesystem::temp_directory_path();
    const auto plainPath = folder / ("vn_des_kernels_plain_" + std::to_string(getpid()));
    const auto cipherPath = folder / ("vn_des_kernels_cipher_" + std::to_string(getpid()));

    for (int round = 0; round < 6; ++round) {
        Bytes key(8);
        Bytes vector(8);
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        for (auto& byte : vector) byte = static_cast<std::uint8_t>(random());
        const std::size_t blocks = 1 + random() % 3000;
        Bytes plain(8 * blocks);
        for (auto& byte : plain) byte = static_cast<std::uint8_t>(random());
        std::ofstream(plainPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(plain.data()), plain.size());
        const std::string command = "openssl enc -des-cbc -provider legacy -provider default -nopad -K " +
                                    ToHex(key) + " -iv " + ToHex(vector) + " -in " + plainPath.string() +
                                    " -out " + cipherPath.string() + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Bytes cipher = ReadAll(cipherPath);
        ASSERT_EQ(cipher.size(), plain.size());
        // A tail shorter than a block is left as it is.
        const std::size_t tail = random() % 8;
        for (std::size_t i = 0; i < tail; ++i) cipher.push_back(static_cast<std::uint8_t>(0xA0 + i));

        Bytes schedule(kDesScheduleSize);
        DesSetKey(key.data(), schedule.data());
        ForEachKernel([&] {
            SCOPED_TRACE(std::to_string(blocks) + " blocks, tail " + std::to_string(tail));
            Bytes data = cipher;
            Bytes chain = vector;
            DecryptInPieces(schedule, chain, data, random);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin()));
            EXPECT_TRUE(std::equal(cipher.begin() + plain.size(), cipher.end(), data.begin() + plain.size()));
            EXPECT_TRUE(std::equal(chain.begin(), chain.end(), cipher.begin() + plain.size() - 8));
        });
    }
    std::filesystem::remove(plainPath);
    std::filesystem::remove(cipherPath);
}

#endif

} // namespace
