/*
 * Checks the decrypt stage of an entry's stage chain. Its input starts with an 8-byte chaining
 * vector, followed by DES-CBC ciphertext whose last plaintext block carries the padding.
 * KeyedStage drives a lone DecryptStage by hand through PrepareChainingVector, SetPassword, Init,
 * Process and Finish. DecryptChain lets EntryStageChain::Configure build the stage from settings
 * marked encrypted, and the tests feed it through Begin, Push and End, or through RunChain, into a
 * CollectingSink. The cases cover padding values, window sizes, streams split or cut at awkward
 * points, a password change and ciphertext written by the openssl tool.
 */
#include "settings/archive_settings.h"
#include "crypto/cipher_table.h"
#include "crypto/decrypt_stage.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/stage_collecting_sink.h"
#include "support/stage_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace stagetest;

const WCHAR* const kPassword = WIDE_TEXT("heslo");
constexpr Iv kIv = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// A stage with the archive key installed, as the chain configuration leaves it.
struct KeyedStage {
    // The vector has to be prepared before the password is set. `prepared` is true only if both
    // calls return 0, so tests assert it before using the stage.
    KeyedStage() {
        EnsureCipherTable();
        prepared = stage.PrepareChainingVector(5) == 0 && stage.SetPassword(kPassword, 5) == 0;
    }
    DecryptStage stage{nullptr};
    bool prepared;
};

// Decrypt then pass-through: the chain of an archive that is encrypted but not compressed.
struct DecryptChain {
    DecryptChain() {
        EnsureCipherTable();
        settings.SetPassword(kPassword);
        // The encrypted flag is what makes Configure put a decrypt stage first in the chain.
        settings.trailerCopy.archiveFlags = kArchiveEncrypted;
        result = chain.Configure(&settings);
    }
    // The cast relies on the decrypt stage being the chain's first stage for an encrypted archive.
    DecryptStage* Stage() { return static_cast<DecryptStage*>(chain.Stages().FirstValue()); }
    ArchiveSettings settings{true, false};
    EntryStageChain chain{nullptr};
    ResultCode result;
};

// Takes `a` by value and appends `b` to that copy, so neither argument changes.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DecryptStage, InitNeedsTheVectorAndTheKey) {
    EnsureCipherTable();
    DecryptStage stage(nullptr);
    // Init fails until both the vector (PrepareChainingVector) and the key (SetPassword) exist.
    EXPECT_EQ(stage.Init(0, nullptr, 0, 0), ErrFailed);
    ASSERT_EQ(stage.PrepareChainingVector(5), 0);
    EXPECT_EQ(stage.Vector().Size(), 8u);
    EXPECT_EQ(stage.Init(0, nullptr, 0, 0), ErrFailed); // no key yet
    ASSERT_EQ(stage.SetPassword(kPassword, 5), 0);
    ASSERT_EQ(stage.Init(0, nullptr, 0, 0), 0);
    EXPECT_EQ(stage.bufferSize, MiB);
    // Right after Init, the only flag set is StageIvPending, while the vector is still to be read
    // from the stream.
    EXPECT_EQ(stage.flags, StageIvPending);
    EXPECT_EQ(stage.Reset(nullptr), 0);
}

// The last plaintext block carries the padding; only its last byte counts.
TEST(DecryptStage, PaddingIsCheckedAndStripped) {
    const Bytes body = {'o', 'b', 's', 'a', 'h', ' ', ' ', '!'};
    const struct {
        Bytes lastBlock;
        ResultCode expected;
        std::size_t kept; // bytes of the last block that remain
    } kCases[] = {
        {{'a', 'b', 'c', 'd', 'e', 7, 2, 3}, 0, 5},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 1}, 0, 7},
        {{8, 8, 8, 8, 8, 8, 8, 8}, 0, 0},
        {{1, 1, 1, 1, 1, 1, 1, 8}, 0, 0},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, ErrPadding, 0},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 9}, ErrPadding, 0},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xFF}, ErrPadding, 0},
    };
    for (const auto& c : kCases) {
        DecryptChain decrypt;
        ASSERT_EQ(decrypt.result, 0);
        CollectingSink sink;
        // EncryptRaw is used so that the chosen last block is itself the final plaintext block and
        // no further padding follows it.
        const Bytes stream = EncryptRaw(kPassword, kIv, Concat(body, c.lastBlock));
        EXPECT_EQ(RunChain(decrypt.chain, sink, stream, {MiB}), c.expected) << "pad byte " << +c.lastBlock[7];
        if (c.expected == 0) {
            Bytes expected = body;
            expected.insert(expected.end(), c.lastBlock.begin(), c.lastBlock.begin() + c.kept);
            EXPECT_EQ(sink.bytes, expected) << "pad byte " << +c.lastBlock[7];
            // PadLength reports the stripped count, which is 8 minus the kept bytes: 8 - 5 = 3 in
            // the first case.
            EXPECT_EQ(decrypt.Stage()->PadLength(), 8 - c.kept);
        }
    }
}

TEST(DecryptStage, AnEmptyPlaintextYieldsNothingAndFinishes) {
    KeyedStage keyed;
    ASSERT_TRUE(keyed.prepared);
    DecryptStage& stage = keyed.stage;
    const Bytes stream = EncryptStream(kPassword, kIv, {});
    // An empty plaintext still gives 8 bytes of vector plus one full padding block of eight 8s,
    // which is 16 bytes.
    ASSERT_EQ(stream.size(), 16u);
    ASSERT_EQ(stage.Init(0, nullptr, 16, 0), 0);
    stage.nextIn = stream.data();
    stage.availIn = 16;
    ASSERT_EQ(stage.Process(StageFinished, nullptr), 0);
    // The finished bit is passed in, but the window is not full, so Process holds the block and
    // Finish decrypts it.
    EXPECT_EQ(stage.flags & StageFinished, 0u); // the window is not full: decrypted at the end
    stage.nextIn = nullptr;
    stage.availIn = 0;
    ASSERT_EQ(stage.Finish(StageFinished, nullptr), 0);
    EXPECT_EQ(stage.flags & StageFinished, StageFinished);
    EXPECT_EQ(stage.HeldBytes(), 0u);
    // The whole block was padding, so PadLength is 8 and nothing reaches the output.
    EXPECT_EQ(stage.PadLength(), 8);
    stage.Reset(nullptr);
}

TEST(DecryptStage, ALastBlockThatFillsTheWindowIsStrippedByPush) {
    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    // 8 bytes of vector + 1 MiB of ciphertext: the second block completes the first window.
    const Bytes data = RandomData(MiB - 3, 5);
    const Bytes stream = EncryptStream(kPassword, kIv, data);
    // MiB - 3 bytes pad to MiB, with 3 padding bytes, plus the 8-byte vector.
    ASSERT_EQ(stream.size(), MiB + 8);
    CollectingSink sink;
    ASSERT_EQ(decrypt.chain.Begin(&sink, stream.size(), 0), 0);
    ASSERT_EQ(decrypt.chain.Push(stream.data(), MiB, 0), 0);
    EXPECT_EQ(decrypt.Stage()->HeldBytes(), MiB - 8); // waits undecrypted for the window to fill
    // These last 8 bytes, pushed with the finished flag, fill the window, so Push itself decrypts
    // the window and strips the 3 padding bytes.
    ASSERT_EQ(decrypt.chain.Push(stream.data() + MiB, 8, 1), 0);
    EXPECT_EQ(decrypt.Stage()->flags & StageFinished, StageFinished);
    EXPECT_EQ(decrypt.Stage()->PadLength(), 3);
    ASSERT_EQ(decrypt.chain.End(), 0); // finds the stage finished and strips nothing more
    EXPECT_TRUE(sink.bytes == data);
}

TEST(DecryptStage, WindowsOfAnyRequestedSizeHoldWholeBlocks) {
    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    const Bytes data = RandomData(5000, 6);
    const Bytes stream = EncryptStream(kPassword, kIv, data);
    for (std::uint32_t window : {1001u, 5u, 4099u}) {
        CollectingSink sink;
        ASSERT_EQ(decrypt.chain.Begin(&sink, window, window), 0);
        // Whatever window is requested, the stage rounds its buffer to whole 8-byte blocks. A
        // window of 5 cannot hold a block as requested.
        EXPECT_EQ(decrypt.Stage()->bufferSize % 8, 0u) << window;
        ASSERT_EQ(decrypt.chain.Push(stream.data(), static_cast<std::uint32_t>(stream.size()), 1), 0);
        ASSERT_EQ(decrypt.chain.End(), 0);
        EXPECT_TRUE(sink.bytes == data) << window;
    }
}

// Streams the archiver never writes: too short to hold a vector and a padded block, cut inside a
// block, or a stream whose last block was pushed without the finished bit.
TEST(DecryptStage, ShortOrCutStreamsEndWithErrPadding) {
    // 20 bytes pad to 24, and with the 8-byte vector the full stream is 32 bytes.
    const Bytes full = EncryptStream(kPassword, kIv, Bytes(20, 'x')); // 8 + 24 bytes
    const struct {
        std::size_t length;
        std::vector<std::uint32_t> blocks;
    } kCases[] = {
        {0, {MiB}}, {3, {1}}, {7, {MiB}}, {8, {MiB}}, {8, {3}}, {12, {MiB}}, {19, {5}}, {31, {MiB}},
    };
    for (const auto& c : kCases) {
        DecryptChain decrypt;
        ASSERT_EQ(decrypt.result, 0);
        CollectingSink sink;
        const Bytes stream(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
        EXPECT_EQ(RunChain(decrypt.chain, sink, stream, c.blocks), ErrPadding) << c.length << " bytes";
    }

    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    CollectingSink sink;
    const Bytes stream = EncryptStream(kPassword, kIv, RandomData(MiB - 3, 7));
    ASSERT_EQ(decrypt.chain.Begin(&sink, stream.size(), 0), 0);
    // The whole stream is pushed, but with a last flag of 0, so End still finds a held block that
    // was never decrypted as final and reports ErrPadding.
    ASSERT_EQ(decrypt.chain.Push(stream.data(), static_cast<std::uint32_t>(stream.size()), 0), 0);
    EXPECT_EQ(decrypt.chain.End(), ErrPadding);
}

TEST(DecryptStage, AVectorSplitOverBlocksIsAssembled) {
    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    const Bytes data = RandomData(100, 8);
    const Bytes stream = EncryptStream(kPassword, kIv, data);
    // Pieces of 1, 3 and 5 bytes split the 8-byte vector across several pushes, and 9 splits the
    // first block.
    for (std::uint32_t block : {1u, 3u, 5u, 9u}) {
        CollectingSink sink;
        ASSERT_EQ(RunChain(decrypt.chain, sink, stream, {block}), 0) << block;
        EXPECT_TRUE(sink.bytes == data) << block;
    }
}

TEST(DecryptStage, ANewPasswordReplacesTheKey) {
    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    const Bytes data = RandomData(64, 9);
    const Bytes stream = EncryptStream(WIDE_TEXT("jin\u00e9"), kIv, data);
    // Without this call, the key from "heslo" would not decrypt a stream made with a different
    // password.
    ASSERT_EQ(decrypt.Stage()->SetPassword(WIDE_TEXT("jin\u00e9"), 5), 0);
    CollectingSink sink;
    ASSERT_EQ(RunChain(decrypt.chain, sink, stream, {MiB}), 0);
    EXPECT_TRUE(sink.bytes == data);
    // A null password is refused with ErrFailed.
    EXPECT_EQ(decrypt.Stage()->SetPassword(nullptr, 5), ErrFailed);
}

#ifndef _WIN32
// OpenSSL's DES-CBC with its standard padding (n bytes of value n) writes exactly the ciphertext
// of a stored stream; the stage must read it back. Native only: the test runs the openssl tool.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    // Each byte becomes two lowercase hex digits, high nibble first, as openssl's -K and -iv
    // options read them.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(DecryptStage, DecryptsWhatOpenSslEncrypts) {
    const std::string dir = ::testing::TempDir();
    const std::string plainPath = dir + "vn_stage_plain.bin";
    const std::string cipherPath = dir + "vn_stage_cipher.bin";
    // MiB + 12345 bytes span more than one window and are not a multiple of 8, so openssl has to
    // add padding.
    const Bytes data = MixedData(MiB + 12345, 11);
    {
        std::ofstream out(plainPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const Bytes key = ArchiveKey(kPassword);
    // Only the first 8 bytes of the archive key are given to openssl, matching setKey's use of the
    // first eight key bytes.
    const std::string command = "openssl enc -des-cbc -provider legacy -provider default -K " +
                                Hex(key.data(), 8) + " -iv " + Hex(kIv.data(), 8) + " -in " + plainPath +
                                " -out " + cipherPath + " 2>/dev/null";
    // A failed command most likely means the tool or its legacy provider is missing, so the test
    // is skipped rather than failed.
    if (std::system(command.c_str()) != 0) {
        std::remove(plainPath.c_str());
        GTEST_SKIP() << "openssl with DES (legacy provider) is not available";
    }
    std::ifstream in(cipherPath, std::ios::binary);
    const Bytes cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(plainPath.c_str());
    std::remove(cipherPath.c_str());

    // openssl writes only the ciphertext, so the vector is put in front, as the stage expects.
    const Bytes stream = Concat(Bytes(kIv.begin(), kIv.end()), cipher);
    EXPECT_TRUE(EncryptStream(kPassword, kIv, data) == stream); // the tests' own encryptor agrees
    DecryptChain decrypt;
    ASSERT_EQ(decrypt.result, 0);
    CollectingSink sink;
    ASSERT_EQ(RunChain(decrypt.chain, sink, stream, {MiB}), 0);
    EXPECT_TRUE(sink.bytes == data);
}
#endif

} // namespace
