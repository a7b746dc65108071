#include "settings/archive_settings.h"
#include "codec/inflate_engine.h"
#include "codec/inflate_stage.h"
#if defined(VN_HAVE_ISAL)
#include "codec/isal_inflater.h"
#endif
#include "crypto/cipher_table.h"
#include "crypto/decrypt_stage.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/stage_collecting_sink.h"
#include "support/stage_fixtures.h"
#include "support/stage_release_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>

namespace {

using namespace stagetest;

const WCHAR* const kPassword = WIDE_TEXT("Tajn\u00e9 heslo 42");
constexpr Iv kIv1 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr Iv kIv2 = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

// A job's chain configured for the given archive flags.
struct ConfiguredChain {
    explicit ConfiguredChain(std::uint32_t archiveFlags) {
        EnsureCipherTable();
        settings.SetPassword(kPassword);
        settings.cipherId = 0x0805; // only the low byte reaches the cipher table
        settings.trailerCopy.archiveFlags = archiveFlags;
        result = chain.Configure(&settings);
    }
    ArchiveSettings settings{true, false};
    EntryStageChain chain{nullptr};
    ResultCode result;
};

// What the archiver stores for data under the archive flags.
Bytes Encode(const Bytes& data, std::uint32_t archiveFlags, const Iv& iv) {
    Bytes stream = (archiveFlags & kArchiveCompressed) != 0 ? ZlibCompress(data) : data;
    if ((archiveFlags & kArchiveEncrypted) != 0) stream = EncryptStream(kPassword, iv, stream);
    return stream;
}

TEST(EntryStageChainConfigure, BuildsTheStagesTheArchiveFlagsAsk) {
    const struct {
        std::uint32_t flags;
        std::vector<const std::type_info*> stages;
    } kCases[] = {
        {0, {&typeid(PassThroughStage)}},
        {1, {&typeid(InflateStage), &typeid(PassThroughStage)}},
        {2, {&typeid(DecryptStage), &typeid(PassThroughStage)}},
        {3, {&typeid(DecryptStage), &typeid(InflateStage), &typeid(PassThroughStage)}},
    };
    ConfiguredChain configured(3);
    for (const auto& c : kCases) {
        // The same chain object is configured again each time: the old stages are replaced.
        configured.settings.trailerCopy.archiveFlags = c.flags;
        ASSERT_EQ(configured.chain.Configure(&configured.settings), 0);
        std::vector<const std::type_info*> actual;
        for (StreamStage* stage : configured.chain.Stages()) actual.push_back(&typeid(*stage));
        ASSERT_EQ(actual.size(), c.stages.size()) << "flags " << c.flags;
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(*actual[i], *c.stages[i]) << "flags " << c.flags;
    }
}

TEST(EntryStageChainConfigure, ACipherFailureLeavesNoStages) {
    ConfiguredChain configured(3);
    ASSERT_EQ(configured.result, 0);
    const CipherServiceTable saved = Ciphers();
    // Without BlockSize the vector cannot be prepared; without SetKey no key can be installed.
    Ciphers().blockSize = nullptr;
    EXPECT_EQ(configured.chain.Configure(&configured.settings), ErrFailed);
    EXPECT_TRUE(configured.chain.Stages().Empty());
    Ciphers() = saved;
    Ciphers().setKey = nullptr;
    EXPECT_EQ(configured.chain.Configure(&configured.settings), ErrFailed);
    EXPECT_TRUE(configured.chain.Stages().Empty());
    Ciphers() = saved;
    // An unencrypted archive needs no cipher.
    Ciphers().setKey = nullptr;
    configured.settings.trailerCopy.archiveFlags = 1;
    EXPECT_EQ(configured.chain.Configure(&configured.settings), 0);
    EXPECT_EQ(configured.chain.Stages().Count(), 2u);
    Ciphers() = saved;
}

// Every chain decodes a 3 MiB stream whatever the sizes of the pushed blocks.
struct RoundTripCase {
    std::uint32_t flags;
    const char* name;
    std::vector<std::uint32_t> blockSizes;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    static const Bytes& Data() {
        static const Bytes data = MixedData(3 * MiB, 2024);
        return data;
    }
    static const Bytes& Stream(std::uint32_t flags) {
        static Bytes streams[4];
        if (streams[flags].empty()) streams[flags] = Encode(Data(), flags, kIv1);
        return streams[flags];
    }
};

TEST_P(RoundTrip, DecodesToTheOriginalInBlocksOfAtMostOneMiB) {
    const RoundTripCase& c = GetParam();
    ConfiguredChain configured(c.flags);
    ASSERT_EQ(configured.result, 0);
    CollectingSink sink;
    ASSERT_EQ(RunChain(configured.chain, sink, Stream(c.flags), c.blockSizes), 0);
    EXPECT_TRUE(sink.bytes == Data())
        << "decoded " << sink.bytes.size() << " of " << Data().size() << " bytes";
    // Whole 1 MiB blocks reach the sink; 3 MiB of data make exactly three.
    EXPECT_EQ(sink.blockSizes, (std::vector<std::uint32_t>{MiB, MiB, MiB}));
}

const std::vector<std::uint32_t> kOneMiB = {MiB};
const std::vector<std::uint32_t> kOdd = {7, 65537, 999983, 3, 524289, 1};
const std::vector<std::uint32_t> kOnePass = {0xFFFFFFFFu};

INSTANTIATE_TEST_SUITE_P(
    AllArchiveFlags, RoundTrip,
    ::testing::Values(RoundTripCase{0, "Plain_OneMiB", kOneMiB}, RoundTripCase{0, "Plain_Odd", kOdd},
                      RoundTripCase{1, "Compressed_OneMiB", kOneMiB},
                      RoundTripCase{1, "Compressed_Odd", kOdd},
                      RoundTripCase{1, "Compressed_OnePass", kOnePass},
                      RoundTripCase{2, "Encrypted_OneMiB", kOneMiB}, RoundTripCase{2, "Encrypted_Odd", kOdd},
                      RoundTripCase{2, "Encrypted_OnePass", kOnePass},
                      RoundTripCase{3, "Both_OneMiB", kOneMiB}, RoundTripCase{3, "Both_Odd", kOdd},
                      RoundTripCase{3, "Both_OnePass", kOnePass}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(EntryStageChainRuns, EachRunReadsItsOwnChainingVector) {
    for (std::uint32_t flags : {2u, 3u}) {
        ConfiguredChain configured(flags);
        ASSERT_EQ(configured.result, 0);
        const Bytes first = MixedData(300000, 1);
        const Bytes second = MixedData(200001, 2);
        const Bytes firstStream = Encode(first, flags, kIv1);
        const Bytes secondStream = Encode(second, flags, kIv2);

        CollectingSink sink1, sink2, sink3;
        ASSERT_EQ(RunChain(configured.chain, sink1, firstStream, {65536}), 0);
        EXPECT_TRUE(sink1.bytes == first) << "flags " << flags;
        ASSERT_EQ(RunChain(configured.chain, sink2, secondStream, {65536}), 0);
        EXPECT_TRUE(sink2.bytes == second) << "flags " << flags;

        // A run abandoned halfway (a failed read leaves End uncalled) does not leak into the next.
        ASSERT_EQ(configured.chain.Begin(&sink3, firstStream.size(), 0), 0);
        ASSERT_EQ(configured.chain.Push(firstStream.data(), 1000, 0), 0);
        CollectingSink sink4;
        ASSERT_EQ(RunChain(configured.chain, sink4, secondStream, {MiB}), 0);
        EXPECT_TRUE(sink4.bytes == second) << "flags " << flags;
    }
}

TEST(EntryStageChainRuns, EveryReleasedBlockOfARunIsWipedWhole) {
    const bool isal = CurrentInflateEngine() == InflateEngine::Isal;
    ConfiguredChain configured(3);
    ASSERT_EQ(configured.result, 0);
    const Bytes data = MixedData(MiB + 4321, 9);
    const Bytes stream = Encode(data, 3, kIv1);
    CollectingSink sink;
    {
        ScopedReleaseLog log;
        ASSERT_EQ(RunChain(configured.chain, sink, stream, {MiB}), 0);
        EXPECT_EQ(log.CountOfSize(MiB), 0u); // the stage windows stay for the next run
        if (isal) // ISA-L's state stays with the stage for the next run, wiped (IsalInflater's tests)
            EXPECT_EQ(log.Blocks().size(), 0u);
        else // zlib's own blocks (its state and its 32 KiB window) are released by End
            EXPECT_GE(log.Blocks().size(), 2u);
        EXPECT_TRUE(log.AllZero());
    }
    EXPECT_TRUE(sink.bytes == data);
    {
        ScopedReleaseLog log;
        configured.chain.Configure(nullptr); // deletes the stages with their windows and key material
        EXPECT_EQ(log.CountOfSize(MiB), 3u);
        EXPECT_EQ(log.CountOfSize(16), 1u);  // key
        EXPECT_EQ(log.CountOfSize(132), 1u); // key schedule
        EXPECT_EQ(log.CountOfSize(8), 1u);   // chaining vector
#if defined(VN_HAVE_ISAL)
        EXPECT_EQ(log.CountOfSize(IsalInflater::BlockSize()), isal ? 1u : 0u);
#endif
        EXPECT_TRUE(log.AllZero());
    }
}

} // namespace
