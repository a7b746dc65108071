// The native build inflates with ISA-L behind the same stage as zlib, and computes CRC-32 with
// it: both engines must give the same result code and the same bytes for every stream, however
// it is pushed. The streams come from zlib's own deflate, then damaged, cut or extended.
#if defined(VN_HAVE_ISAL)

#include "archive/entry_stage_chain.h"
#include "codec/crc_check.h"
#include "codec/inflate_engine.h"
#include "codec/isal_inflater.h"
#include "settings/archive_settings.h"
#include "support/stage_collecting_sink.h"
#include "support/stage_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace stagetest;

struct Outcome {
    ResultCode code = 0;
    Bytes bytes;
};

Outcome RunWith(InflateEngine engine, const Bytes& stream, const std::vector<std::uint32_t>& pushes) {
    ForceInflateEngine(engine);
    ArchiveSettings settings(true, false);
    settings.trailerCopy.archiveFlags = kArchiveCompressed;
    EntryStageChain chain(nullptr);
    Outcome outcome;
    outcome.code = chain.Configure(&settings);
    if (outcome.code != 0) return outcome;
    CollectingSink sink;
    outcome.code = RunChain(chain, sink, stream, pushes);
    outcome.bytes = std::move(sink.bytes);
    ClearForcedInflateEngine();
    return outcome;
}

Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, bool dictionary = false) {
    z_stream strm{};
    EXPECT_EQ(deflateInit2(&strm, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    if (dictionary) {
        static const char kDictionary[] = "Soubor byl rozbalen";
        EXPECT_EQ(
            deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>(kDictionary), sizeof kDictionary - 1),
            Z_OK);
    }
    Bytes out(deflateBound(&strm, static_cast<uLong>(data.size())));
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    strm.next_out = out.data();
    strm.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
    out.resize(strm.total_out);
    deflateEnd(&strm);
    return out;
}

// A valid header byte pair with the given CMF (FCHECK recomputed), so only CM or CINFO is wrong.
Bytes WithCmf(Bytes stream, std::uint8_t cmf) {
    stream[0] = cmf;
    stream[1] = static_cast<std::uint8_t>(stream[1] & 0xE0);
    stream[1] = static_cast<std::uint8_t>(stream[1] + (31 - (cmf * 256 + stream[1]) % 31) % 31);
    return stream;
}

Bytes Cut(const Bytes& stream, std::size_t size) {
    return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes Xored(Bytes stream, std::size_t at, std::uint8_t mask) {
    stream[at] ^= mask;
    return stream;
}

Bytes Extended(Bytes stream, const Bytes& tail) {
    stream.insert(stream.end(), tail.begin(), tail.end());
    return stream;
}

struct Case {
    std::string name;
    Bytes stream;
};

// The zlib streams the cases start from: text, mixed and incompressible data, fixed and dynamic
// blocks, stored blocks, an empty stream, exactly one and two output windows, several MiB.
struct Source {
    std::string name;
    Bytes stream;
    bool everyPosition; // damage and cut it at every byte, not at chosen ones
};

std::vector<Source> Sources() {
    const Bytes text = [] {
        static const char kText[] = "Archiv byl rozbalen do zvolene slozky. ";
        Bytes bytes;
        for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), kText, kText + sizeof kText - 1);
        return bytes;
    }();
    return {
        {"Empty", Deflate({}, 6), true},
        {"Text", Deflate(text, 9), true},
        {"TextFixedCodes", Deflate(text, 6, Z_FIXED), true},
        {"TextStored", Deflate(Cut(text, 300), 0), true},
        {"Random", Deflate(RandomData(500, 8), 6), true},
        {"Mixed", Deflate(MixedData(200000, 31), 6), false},
        {"MixedLevel1", Deflate(MixedData(150000, 32), 1), false},
        {"OneWindow", Deflate(MixedData(MiB, 1), 6), false},
        {"TwoWindows", Deflate(MixedData(2 * MiB, 2), 6), false},
        {"SeveralMiB", Deflate(MixedData(3 * MiB + 12345, 3), 9), false},
    };
}

// Positions where a cut or a damaged byte means something: inside the header, the first block's
// header, the data, and each byte of the Adler-32.
std::vector<std::size_t> Positions(const Source& source) {
    const std::size_t n = source.stream.size();
    std::vector<std::size_t> at;
    if (source.everyPosition) {
        for (std::size_t i = 0; i < n; ++i) at.push_back(i);
        return at;
    }
    for (std::size_t i :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{40},
          std::size_t{300}, n / 3, n / 2, n - 300, n - 9, n - 6, n - 5, n - 4, n - 3, n - 2, n - 1})
        if (i < n) at.push_back(i);
    return at;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Source& source : Sources()) {
        const Bytes& good = source.stream;
        const std::string& name = source.name;
        cases.push_back({name, good});
        for (const std::size_t extra :
             {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{9}, std::size_t{5000}})
            cases.push_back({name + " with " + std::to_string(extra) + " bytes after its end",
                             Extended(good, RandomData(extra, static_cast<std::uint32_t>(extra)))});
        cases.push_back({name + " followed by itself", Extended(good, good)});
        cases.push_back({name + " header check wrong", Xored(good, 1, 0x01)});
        cases.push_back({name + " method 7", WithCmf(good, 0x77)});
        cases.push_back({name + " method 15", WithCmf(good, 0x7F)});
        cases.push_back({name + " window of 64 KiB", WithCmf(good, 0x88)});
        cases.push_back({name + " window of 256 bytes", WithCmf(good, 0x08)});
        for (std::size_t at : Positions(source)) {
            cases.push_back({name + " cut to " + std::to_string(at), Cut(good, at)});
            for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}})
                cases.push_back({name + " byte " + std::to_string(at) + " ^ " + std::to_string(mask),
                                 Xored(good, at, mask)});
        }
    }
    // A preset dictionary: zlib asks for it once it has read the dictionary id, not before.
    const Bytes withDictionary = Deflate(MixedData(5000, 3), 6, Z_DEFAULT_STRATEGY, true);
    for (std::size_t at = 0; at <= 7; ++at)
        cases.push_back({"preset dictionary cut to " + std::to_string(at), Cut(withDictionary, at)});
    cases.push_back({"preset dictionary", withDictionary});
    // A dictionary flag on a stream that has none: the first deflate bytes are taken as its id.
    const Bytes text = Deflate(MixedData(3000, 4), 6);
    Bytes flagged = text;
    flagged[1] = static_cast<std::uint8_t>((flagged[1] | 0x20) & 0xE0);
    flagged[1] = static_cast<std::uint8_t>(flagged[1] + (31 - (flagged[0] * 256 + flagged[1]) % 31) % 31);
    cases.push_back({"dictionary flag without a dictionary", flagged});
    return cases;
}

std::vector<std::uint32_t> RandomPushes(std::size_t streamSize, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::uint32_t largest =
        static_cast<std::uint32_t>(std::min<std::size_t>(streamSize / 3 + 2, 70000));
    std::vector<std::uint32_t> pushes(37);
    for (auto& size : pushes) size = 1 + random() % largest;
    return pushes;
}

bool IsPrefix(const Bytes& shorter, const Bytes& longer) {
    return shorter.size() <= longer.size() && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// The same code, and after a success the same bytes. A failed run's output is thrown away by
// every caller; what reached the sink before the error (the last window when a Finish still made
// progress, or a full window before damage that one library sees sooner) depends on how far each
// library decodes ahead, as it depends on the push sizes with zlib alone. It must still be the
// same decoded bytes.
bool Same(const Outcome& zlib, const Outcome& isal) {
    if (isal.code != zlib.code) return false;
    if (zlib.code == 0) return isal.bytes == zlib.bytes;
    const Bytes& shorter = isal.bytes.size() < zlib.bytes.size() ? isal.bytes : zlib.bytes;
    const Bytes& longer = isal.bytes.size() < zlib.bytes.size() ? zlib.bytes : isal.bytes;
    return IsPrefix(shorter, longer);
}

TEST(InflateEngines, GiveTheSameResultsAndBytesForEveryStreamAndEveryPush) {
    std::size_t failures = 0;
    std::uint32_t seed = 1;
    for (const Case& c : Cases()) {
        std::vector<std::pair<std::string, std::vector<std::uint32_t>>> pushModes = {
            {"one piece", {0xFFFFFFFFu}}, {"random pieces", RandomPushes(c.stream.size(), seed++)}};
        if (c.stream.size() <= 16384) pushModes.push_back({"byte by byte", {1}});
        for (const auto& [mode, pushes] : pushModes) {
            const Outcome zlib = RunWith(InflateEngine::Zlib, c.stream, pushes);
            const Outcome isal = RunWith(InflateEngine::Isal, c.stream, pushes);
            const bool same = Same(zlib, isal);
            EXPECT_TRUE(same) << c.name << ", " << mode << ": zlib " << zlib.code << " with "
                              << zlib.bytes.size() << " bytes, ISA-L " << isal.code << " with "
                              << isal.bytes.size();
            if (!same) ++failures;
            ASSERT_LT(failures, 20u) << "stopping after 20 differences";
        }
    }
}

// What the good streams give is what they hold (the comparison above would also pass if both
// engines failed alike).
TEST(InflateEngines, TheGoodStreamsInflateToTheirData) {
    for (const InflateEngine engine : {InflateEngine::Zlib, InflateEngine::Isal}) {
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{1000}, std::size_t{MiB}, 3 * std::size_t{MiB} + 7}) {
            const Bytes data = MixedData(size, 9);
            const Outcome outcome = RunWith(engine, ZlibCompress(data), {65536});
            EXPECT_EQ(outcome.code, 0) << size;
            EXPECT_TRUE(outcome.bytes == data) << size;
        }
    }
}

TEST(InflateEngines, ForcingAnEngineHoldsUntilCleared) {
    ClearForcedInflateEngine();
    const InflateEngine byDefault = CurrentInflateEngine();
    ForceInflateEngine(InflateEngine::Isal);
    EXPECT_EQ(CurrentInflateEngine(), InflateEngine::Isal);
    ForceInflateEngine(InflateEngine::Zlib);
    EXPECT_EQ(CurrentInflateEngine(), InflateEngine::Zlib);
    ClearForcedInflateEngine();
    EXPECT_EQ(CurrentInflateEngine(), byDefault);
}

// ISA-L's state keeps up to 64 KiB of what it inflated; after a stream nothing of it remains,
// whether the stream filled its history buffer or only a part of it.
TEST(IsalInflater, WipeLeavesNoInflatedDataBehind) {
    for (const std::size_t size : {std::size_t{3000}, std::size_t{100000}}) {
        const Bytes data = MixedData(size, 12);
        const Bytes stream = ZlibCompress(data);
        IsalInflater* inflater = IsalInflater::Create();
        ASSERT_NE(inflater, nullptr);
        Bytes out(data.size());
        const std::uint8_t* in = stream.data();
        auto availIn = static_cast<std::uint32_t>(stream.size());
        std::uint8_t* next = out.data();
        auto availOut = static_cast<std::uint32_t>(out.size());
        ASSERT_EQ(inflater->Inflate(in, availIn, next, availOut), Z_STREAM_END);
        ASSERT_TRUE(out == data);

        // Looks for 32-byte pieces of the data's last 64 KiB in the inflater's memory.
        const auto* memory = reinterpret_cast<const std::uint8_t*>(inflater);
        const std::size_t memorySize = IsalInflater::BlockSize();
        auto holdsData = [&] {
            for (std::size_t at = size > 65536 ? size - 65536 : 0; at + 32 <= size; at += 97)
                if (std::search(memory, memory + memorySize, data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(at + 32)) != memory + memorySize)
                    return true;
            return false;
        };
        EXPECT_TRUE(holdsData()) << size; // the search can see what the state keeps
        inflater->Wipe();
        EXPECT_FALSE(holdsData()) << size;
        IsalInflater::Destroy(inflater);
    }
}

// Crc32Update on this build is ISA-L's; zlib's crc32 is the reference, from any running value.
TEST(Crc32, EqualsZlibOnRandomDataAndSplits) {
    std::mt19937 random(5);
    const Bytes data = RandomData(300000, 41);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t start = round == 0 ? 0 : static_cast<std::uint32_t>(random());
        const std::size_t offset = random() % 1000;
        const std::size_t size =
            round < 40 ? static_cast<std::size_t>(round) : random() % (data.size() - offset);
        std::uint32_t ours = start;
        for (std::size_t done = 0; done < size;) {
            const std::size_t n = std::min<std::size_t>(size - done, 1 + random() % 70000);
            ours = Crc32Update(ours, data.data() + offset + done, static_cast<std::uint32_t>(n));
            done += n;
        }
        const auto zlib =
            static_cast<std::uint32_t>(crc32(start, data.data() + offset, static_cast<uInt>(size)));
        ASSERT_EQ(ours, zlib) << "round " << round;
    }
}

} // namespace

#endif
