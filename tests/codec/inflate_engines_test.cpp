// The native build inflates with ISA-L behind the same stage as zlib, and computes CRC-32 with
// it: both engines must give the same result code and the same bytes for every stream, however
// it is pushed. The streams come from zlib's own deflate, then damaged, cut or extended.
#if defined(VN_HAVE_ISAL)

#include "archive/entry_stage_chain.h"
#include "codec/adler32.h"
#include "codec/crc_check.h"
#include "codec/inflate_engine.h"
#include "codec/isal_inflater.h"
#include "settings/archive_settings.h"
#include "support/stage_collecting_sink.h"
#include "support/stage_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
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
        {"Empty", ZlibCompress({}, 6), true},
        {"Text", ZlibCompress(text, 9), true},
        {"TextFixedCodes", ZlibCompress(text, 6, Z_FIXED), true},
        {"TextStored", ZlibCompress(Cut(text, 300), 0), true},
        {"Random", ZlibCompress(RandomData(500, 8), 6), true},
        {"Mixed", ZlibCompress(MixedData(200000, 31), 6), false},
        {"MixedLevel1", ZlibCompress(MixedData(150000, 32), 1), false},
        {"OneWindow", ZlibCompress(MixedData(MiB, 1), 6), false},
        {"TwoWindows", ZlibCompress(MixedData(2 * MiB, 2), 6), false},
        {"SeveralMiB", ZlibCompress(MixedData(3 * MiB + 12345, 3), 9), false},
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
    const Bytes withDictionary = ZlibCompress(MixedData(5000, 3), 6, Z_DEFAULT_STRATEGY, true);
    for (std::size_t at = 0; at <= 7; ++at)
        cases.push_back({"preset dictionary cut to " + std::to_string(at), Cut(withDictionary, at)});
    cases.push_back({"preset dictionary", withDictionary});
    // A dictionary flag on a stream that has none: the first deflate bytes are taken as its id.
    const Bytes text = ZlibCompress(MixedData(3000, 4), 6);
    Bytes flagged = text;
    flagged[1] = static_cast<std::uint8_t>((flagged[1] | 0x20) & 0xE0);
    flagged[1] = static_cast<std::uint8_t>(flagged[1] + (31 - (flagged[0] * 256 + flagged[1]) % 31) % 31);
    cases.push_back({"dictionary flag without a dictionary", flagged});
    // Found by fuzzing: a dynamic header with an empty code length code.
    cases.push_back({"empty code length code", {0x78, 0xDA, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x01}});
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

// Deflate data written by hand (RFC 1951), to make the malformed blocks that a deflater never
// writes: bits are packed from the least significant, Huffman codes from their first bit.
class BitWriter {
public:
    void Put(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) PutBit((value >> i) & 1u);
    }
    void PutCode(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) PutBit((code >> i) & 1u);
    }
    void AlignToByte() {
        while (used != 0) PutBit(0);
    }
    void PutBytes(const Bytes& data) {
        AlignToByte();
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    Bytes Take() {
        AlignToByte();
        return std::move(bytes);
    }

private:
    void PutBit(std::uint32_t bit) {
        if (used == 0) bytes.push_back(0);
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | (bit << used));
        used = (used + 1) % 8;
    }
    Bytes bytes;
    unsigned used = 0;
};

using Lengths = std::vector<std::uint8_t>;

// The canonical codes of a set of code lengths (RFC 1951, 3.2.2); over-subscribed sets simply
// run on, which is enough to write data in their first codes.
std::vector<std::uint32_t> CanonicalCodes(const Lengths& lengths) {
    std::array<std::uint32_t, 17> count{}, next{};
    for (const std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    for (unsigned bits = 1; bits <= 16; ++bits) next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
    return codes;
}

struct Code {
    Lengths lengths;
    std::vector<std::uint32_t> codes;
    explicit Code(Lengths l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
    void Write(BitWriter& out, unsigned symbol) const { out.PutCode(codes.at(symbol), lengths.at(symbol)); }
};

Lengths FixedLiteralLengths() {
    Lengths lengths(288);
    for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return lengths;
}

// One item of block data: a literal, a match, or a raw symbol (any code, even one the format
// does not use) with its extra bits.
struct Item {
    enum Kind { Literal, Match, LiteralSymbol, DistanceSymbol, RawBits } kind;
    unsigned value = 0;    // literal byte, match length, symbol or bits
    unsigned distance = 0; // match distance, or the count of raw bits
    static Item Byte(unsigned b) { return {Literal, b, 0}; }
    static Item Copy(unsigned length, unsigned distance) { return {Match, length, distance}; }
};

void WriteLength(BitWriter& out, const Code& literals, unsigned length) {
    static const unsigned kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    unsigned code = 28;
    while (kBase[code] > length) --code;
    literals.Write(out, 257 + code);
    out.Put(length - kBase[code], kExtra[code]);
}

void WriteDistance(BitWriter& out, const Code& distances, unsigned distance) {
    unsigned code = 0, base = 1;
    for (;; ++code) {
        const unsigned extra = code < 2 ? 0 : code / 2 - 1;
        if (distance < base + (1u << extra)) {
            distances.Write(out, code);
            out.Put(distance - base, extra);
            return;
        }
        base += 1u << extra;
    }
}

// The items, then the end-of-block code; what they inflate to is appended to plain.
void WriteData(BitWriter& out, const Code& literals, const Code& distances, const std::vector<Item>& items,
               Bytes& plain) {
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Literal:
            literals.Write(out, item.value);
            plain.push_back(static_cast<std::uint8_t>(item.value));
            break;
        case Item::Match:
            WriteLength(out, literals, item.value);
            WriteDistance(out, distances, item.distance);
            for (unsigned i = 0; i < item.value; ++i)
                plain.push_back(item.distance <= plain.size() ? plain[plain.size() - item.distance] : 0);
            break;
        case Item::LiteralSymbol:
            literals.Write(out, item.value);
            break;
        case Item::DistanceSymbol:
            distances.Write(out, item.value);
            break;
        case Item::RawBits:
            out.Put(item.value, item.distance);
            break;
        }
    }
    literals.Write(out, 256);
}

// A dynamic block header as raw as needed: the counts, the code length code's lengths (in
// storage order, as many as given) and the code length symbols with their extra bits.
struct RawHeader {
    unsigned literalCodes = 257; // HLIT + 257
    unsigned distanceCodes = 1;  // HDIST + 1
    Lengths lengthCodeLengths;   // in the order of storage, 4 to 19 of them
    std::vector<std::pair<unsigned, unsigned>> symbols;
};

constexpr std::array<unsigned, 19> kLengthCodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

void WriteRawHeader(BitWriter& out, bool final, const RawHeader& header) {
    out.Put(final ? 1 : 0, 1);
    out.Put(2, 2);
    out.Put(header.literalCodes - 257, 5);
    out.Put(header.distanceCodes - 1, 5);
    out.Put(static_cast<std::uint32_t>(header.lengthCodeLengths.size() - 4), 4);
    Lengths bySymbol(19);
    for (std::size_t i = 0; i < header.lengthCodeLengths.size(); ++i) {
        out.Put(header.lengthCodeLengths[i], 3);
        bySymbol[kLengthCodeOrder[i]] = header.lengthCodeLengths[i];
    }
    const Code lengthCode(bySymbol);
    for (const auto& [symbol, extra] : header.symbols) {
        lengthCode.Write(out, symbol);
        if (symbol == 16) out.Put(extra, 2);
        if (symbol == 17) out.Put(extra, 3);
        if (symbol == 18) out.Put(extra, 7);
    }
}

// A complete code length code: symbols 0 to 12 in 4 bits, 13 to 18 in 5.
Lengths CompleteLengthCode() {
    Lengths inOrder(19);
    for (unsigned i = 0; i < 19; ++i) inOrder[i] = kLengthCodeOrder[i] <= 12 ? 4 : 5;
    return inOrder;
}

// The header of a dynamic block whose codes have these lengths, each length written as itself.
RawHeader HeaderFor(const Lengths& literals, const Lengths& distances) {
    RawHeader header;
    header.literalCodes = static_cast<unsigned>(literals.size());
    header.distanceCodes = static_cast<unsigned>(distances.size());
    header.lengthCodeLengths = CompleteLengthCode();
    for (const std::uint8_t length : literals) header.symbols.push_back({length, 0});
    for (const std::uint8_t length : distances) header.symbols.push_back({length, 0});
    return header;
}

// Literal/length lengths of a complete code over all 286 symbols: 226 of 8 bits, 60 of 9.
Lengths CompleteLiterals() {
    Lengths lengths(286, 8);
    for (unsigned i = 226; i < 286; ++i) lengths[i] = 9;
    return lengths;
}

// Distance lengths of a complete code over all 30 symbols: 2 of 4 bits, 28 of 5.
Lengths CompleteDistances() {
    Lengths lengths(30, 5);
    lengths[0] = lengths[1] = 4;
    return lengths;
}

void WriteDynamicBlock(BitWriter& out, bool final, const Lengths& literals, const Lengths& distances,
                       const std::vector<Item>& items, Bytes& plain) {
    WriteRawHeader(out, final, HeaderFor(literals, distances));
    WriteData(out, Code(literals), Code(distances), items, plain);
}

void WriteFixedBlock(BitWriter& out, bool final, const std::vector<Item>& items, Bytes& plain) {
    out.Put(final ? 1 : 0, 1);
    out.Put(1, 2);
    WriteData(out, Code(FixedLiteralLengths()), Code(Lengths(32, 5)), items, plain);
}

void WriteStoredBlock(BitWriter& out, bool final, const Bytes& data, Bytes& plain) {
    out.Put(final ? 1 : 0, 1);
    out.Put(0, 2);
    out.AlignToByte();
    out.Put(static_cast<std::uint32_t>(data.size()), 16);
    out.Put(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
    out.PutBytes(data);
    plain.insert(plain.end(), data.begin(), data.end());
}

// A zlib stream around the deflate data, its trailer the Adler-32 of what the data is meant to
// inflate to (so a decoder that accepts a malformed block finds the right checksum).
Bytes ZlibWrapped(const Bytes& deflate, const Bytes& plain) {
    Bytes stream = {0x78, 0x9C};
    stream.insert(stream.end(), deflate.begin(), deflate.end());
    const auto adler = static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), plain.data(), static_cast<uInt>(plain.size())));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    return stream;
}

std::vector<Item> SomeText() {
    std::vector<Item> items;
    for (const char c : std::string("Soubor byl rozbalen. "))
        items.push_back(Item::Byte(static_cast<unsigned char>(c)));
    items.push_back(Item::Copy(30, 21));
    return items;
}

// One malformed (or, as a control, well-formed) last block.
struct BlockCase {
    std::string name;
    std::function<void(BitWriter&, Bytes& plain)> write;
};

std::vector<BlockCase> BlockCases() {
    const std::vector<Item> text = SomeText();
    auto withLength = [](Lengths lengths, std::size_t at, std::uint8_t length) {
        lengths.at(at) = length;
        return lengths;
    };
    auto dynamic = [text](Lengths literals, Lengths distances, std::vector<Item> items = {}) {
        if (items.empty()) items = text;
        return [=](BitWriter& out, Bytes& plain) {
            WriteDynamicBlock(out, true, literals, distances, items, plain);
        };
    };
    auto raw = [text](RawHeader header) {
        return [=](BitWriter& out, Bytes& plain) {
            WriteRawHeader(out, true, header);
            WriteData(out, Code(CompleteLiterals()), Code(CompleteDistances()), text, plain);
        };
    };
    auto fixed = [](std::vector<Item> items) {
        return [=](BitWriter& out, Bytes& plain) { WriteFixedBlock(out, true, items, plain); };
    };
    const Lengths literals = CompleteLiterals();
    const Lengths distances = CompleteDistances();
    // A literal/length code of 257 symbols: the 256 bytes in 9 bits, end-of-block in 1.
    Lengths bytesAndEnd(257, 9);
    bytesAndEnd[256] = 1;
    // Only an end-of-block code, of 1 bit: the single incomplete code zlib allows.
    Lengths onlyEnd(257, 0);
    onlyEnd[256] = 1;
    // A complete code, but without an end-of-block code.
    Lengths noEnd(257, 8);
    noEnd[256] = 0;
    RawHeader header = HeaderFor(literals, distances);
    std::vector<BlockCase> cases = {
        {"well-formed dynamic block", dynamic(literals, distances)},
        {"well-formed fixed block", fixed(SomeText())},
        {"distance code incomplete", dynamic(literals, withLength(distances, 29, 0))},
        {"distance code over-subscribed", dynamic(literals, withLength(distances, 2, 4))},
        {"distance code of one 1-bit code, used",
         dynamic(literals, Lengths{1}, {Item::Byte('a'), Item::Byte('b'), Item::Copy(9, 1)})},
        {"distance code of one 1-bit code, the other code used",
         dynamic(literals, Lengths{1, 0},
                 {Item::Byte('a'), Item::Byte('b'), {Item::LiteralSymbol, 257}, {Item::RawBits, 1, 1}})},
        {"no distance codes, literals only", dynamic(literals, Lengths{0}, {Item::Byte('a'), Item::Byte('b')})},
        {"no distance codes, a length used",
         dynamic(literals, Lengths{0}, {Item::Byte('a'), {Item::LiteralSymbol, 257}, {Item::RawBits, 0, 1}})},
        {"literal/length code incomplete", dynamic(withLength(literals, 285, 0), distances)},
        {"literal/length code over-subscribed", dynamic(withLength(literals, 285, 8), distances)},
        {"literal/length code of bytes and a 1-bit end", dynamic(bytesAndEnd, distances, {Item::Byte('x')})},
        {"literal/length code of only a 1-bit end-of-block",
         [=](BitWriter& out, Bytes& plain) { WriteDynamicBlock(out, true, onlyEnd, distances, {}, plain); }},
        {"literal/length code of only a 1-bit end-of-block, the other code used",
         [=](BitWriter& out, Bytes& plain) {
             WriteRawHeader(out, true, HeaderFor(onlyEnd, distances));
             out.Put(1, 1);
             plain.push_back(0);
         }},
        {"end-of-block code missing", dynamic(noEnd, distances, {Item::Byte('x')})},
        {"too many literal/length codes (287)", raw([&] {
             RawHeader h = HeaderFor(withLength(Lengths(287, 9), 286, 9), distances);
             return h;
         }())},
        {"too many distance codes (31)", raw(HeaderFor(literals, Lengths(31, 5)))},
        {"too many distance codes (32)", raw(HeaderFor(literals, Lengths(32, 5)))},
        {"repeat before any length", raw([&] {
             RawHeader h = header;
             h.symbols.insert(h.symbols.begin(), {16, 0});
             return h;
         }())},
        {"repeat running past the count", raw([&] {
             RawHeader h = header;
             h.symbols.back() = {16, 3}; // 6 copies where 1 length is left
             return h;
         }())},
        {"zeros running past the count", raw([&] {
             RawHeader h = header;
             h.symbols.resize(h.symbols.size() - 5);
             h.symbols.push_back({18, 0}); // 11 zeros where 5 lengths are left
             return h;
         }())},
        {"code length code incomplete", raw([&] {
             RawHeader h = header;
             h.lengthCodeLengths.back() = 0; // symbol 15 has no code; it is not needed
             return h;
         }())},
        {"code length code over-subscribed", raw([&] {
             RawHeader h = header;
             h.lengthCodeLengths[0] = 3;
             return h;
         }())},
        {"code length code empty", raw([&] {
             RawHeader h = header;
             h.lengthCodeLengths.assign(19, 0);
             h.symbols.clear();
             return h;
         }())},
        {"distance too far back", dynamic(literals, distances, {Item::Byte('a'), Item::Copy(10, 2)})},
        {"distance too far back for a short prefix",
         dynamic(literals, distances, {Item::Byte('a'), Item::Copy(10, 60)})},
        {"fixed block, distance too far back", fixed({Item::Byte('a'), Item::Copy(3, 300)})},
        {"fixed block, distance code 30",
         fixed({Item::Byte('a'), Item::Byte('b'), {Item::LiteralSymbol, 257}, {Item::DistanceSymbol, 30}})},
        {"fixed block, distance code 31",
         fixed({Item::Byte('a'), Item::Byte('b'), {Item::LiteralSymbol, 257}, {Item::DistanceSymbol, 31}})},
        {"fixed block, length code 286", fixed({Item::Byte('a'), {Item::LiteralSymbol, 286}})},
        {"fixed block, length code 287", fixed({Item::Byte('a'), {Item::LiteralSymbol, 287}})},
        {"block type 3",
         [](BitWriter& out, Bytes&) {
             out.Put(1, 1);
             out.Put(3, 2);
             out.Put(0, 32);
         }},
        {"stored block with a wrong complement",
         [](BitWriter& out, Bytes& plain) {
             out.Put(1, 1);
             out.Put(0, 2);
             out.AlignToByte();
             out.Put(5, 16);
             out.Put(0xFFFF, 16);
             out.PutBytes({1, 2, 3, 4, 5});
             plain.insert(plain.end(), {1, 2, 3, 4, 5});
         }},
    };
    return cases;
}

// Each malformed block at the start of a stream, behind one short good block (both within the
// first 32 KiB, where ISA-L only tries a block) and behind 40 KiB of good blocks, pushed whole, in
// 7-byte pieces and byte by byte: the ISA-L engine gives zlib's result code, and before an error
// a part of the same bytes.
TEST(InflateEngines, MalformedBlocksGiveZlibsResults) {
    const Bytes prefixData = MixedData(40000, 77);
    enum class Prefix { None, Short, Long };
    const char* const prefixNames[] = {" at the start", " behind a short block", " behind 40 KiB"};
    for (const BlockCase& c : BlockCases()) {
        for (const Prefix prefix : {Prefix::None, Prefix::Short, Prefix::Long}) {
            BitWriter out;
            Bytes plain;
            if (prefix == Prefix::Short)
                WriteDynamicBlock(out, false, CompleteLiterals(), CompleteDistances(), SomeText(), plain);
            if (prefix == Prefix::Long) {
                WriteStoredBlock(out, false, Bytes(prefixData.begin(), prefixData.begin() + 20000), plain);
                WriteDynamicBlock(out, false, CompleteLiterals(), CompleteDistances(), SomeText(), plain);
                WriteStoredBlock(out, false, Bytes(prefixData.begin() + 20000, prefixData.end()), plain);
            }
            c.write(out, plain);
            const Bytes stream = ZlibWrapped(out.Take(), plain);
            for (const std::uint32_t push : {0xFFFFFFFFu, 7u, 1u}) {
                const Outcome zlib = RunWith(InflateEngine::Zlib, stream, {push});
                const Outcome isal = RunWith(InflateEngine::Isal, stream, {push});
                EXPECT_TRUE(Same(zlib, isal))
                    << c.name << prefixNames[static_cast<int>(prefix)] << ", pushes of " << push << ": zlib "
                    << zlib.code << " with " << zlib.bytes.size() << " bytes, ISA-L " << isal.code << " with "
                    << isal.bytes.size();
                if (c.name.rfind("well-formed", 0) == 0) {
                    EXPECT_EQ(zlib.code, 0) << c.name;
                    EXPECT_TRUE(zlib.bytes == plain) << c.name;
                }
            }
        }
    }
}

// The blocks that ISA-L takes and the ones zlib takes: a long stream goes mostly to ISA-L, the
// malformed block behind 40 KiB to zlib, the well-formed one to ISA-L. Within the first 32 KiB a
// block stays ISA-L's only when ISA-L ends it in the same call; else zlib does it again.
TEST(IsalInflater, TakesCompleteDynamicBlocks) {
    auto inflate = [](const Bytes& stream, IsalInflater& inflater, Bytes& out) {
        inflater.Start();
        const std::uint8_t* in = stream.data();
        auto availIn = static_cast<std::uint32_t>(stream.size());
        std::uint8_t* next = out.data();
        auto availOut = static_cast<std::uint32_t>(out.size());
        const int result = inflater.Inflate(in, availIn, next, availOut);
        out.resize(out.size() - availOut);
        return result;
    };
    IsalInflater* inflater = IsalInflater::Create();
    ASSERT_NE(inflater, nullptr);
    const Bytes data = MixedData(3 * MiB, 5);
    Bytes out(data.size());
    ASSERT_EQ(inflate(ZlibCompress(data), *inflater, out), Z_STREAM_END);
    EXPECT_TRUE(out == data);
    EXPECT_GT(inflater->isalBlocks, 10 * inflater->zlibBlocks)
        << inflater->isalBlocks << " by ISA-L, " << inflater->zlibBlocks << " by zlib";
    inflater->Wipe();

    for (const bool wellFormed : {true, false}) {
        BitWriter writer;
        Bytes plain;
        WriteStoredBlock(writer, false, MixedData(40000, 3), plain);
        WriteDynamicBlock(writer, true, CompleteLiterals(),
                          wellFormed ? CompleteDistances() : Lengths{1, 2, 3},
                          {Item::Byte('a'), Item::Copy(20, 1)}, plain);
        Bytes result(plain.size() + 100);
        EXPECT_EQ(inflate(ZlibWrapped(writer.Take(), plain), *inflater, result),
                  wellFormed ? Z_STREAM_END : Z_DATA_ERROR);
        EXPECT_EQ(inflater->isalBlocks, wellFormed ? 1u : 0u);
        EXPECT_EQ(inflater->zlibBlocks, wellFormed ? 1u : 2u);
        inflater->Wipe();
    }

    struct EarlyCase {
        const char* name;
        std::vector<Item> items;
        std::size_t outputRoom; // 0: all of it
        int result;
        std::uint32_t isalBlocks;
    };
    const EarlyCase earlyCases[] = {
        {"whole at hand", {Item::Byte('a'), Item::Copy(20, 1)}, 0, Z_STREAM_END, 1},
        {"distance before the start", {Item::Byte('a'), Item::Copy(20, 2)}, 0, Z_DATA_ERROR, 0},
        {"output window too small", {Item::Byte('a'), Item::Copy(20, 1)}, 10, Z_OK, 0},
    };
    for (const EarlyCase& c : earlyCases) {
        BitWriter writer;
        Bytes plain;
        WriteDynamicBlock(writer, true, CompleteLiterals(), CompleteDistances(), c.items, plain);
        Bytes result(c.outputRoom != 0 ? c.outputRoom : plain.size() + 100);
        EXPECT_EQ(inflate(ZlibWrapped(writer.Take(), plain), *inflater, result), c.result) << c.name;
        EXPECT_EQ(inflater->isalBlocks, c.isalBlocks) << c.name;
        EXPECT_EQ(inflater->zlibBlocks, 1 - c.isalBlocks) << c.name;
        const std::size_t expected =
            c.result == Z_STREAM_END ? plain.size() : std::min(result.size(), plain.size());
        if (c.result != Z_DATA_ERROR) {
            EXPECT_TRUE(IsPrefix(result, plain) && result.size() == expected) << c.name;
        }
        inflater->Wipe();
    }
    IsalInflater::Destroy(inflater);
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
    struct WipeCase {
        std::size_t size;
        std::uint32_t inPiece; // 0: all at once
        std::uint32_t outPiece;
        int calls; // 0: to the end of the stream
    };
    // Whole calls, and small output windows, where ISA-L holds decoded bytes that it has not
    // handed out yet; also a stream left in the middle.
    for (const WipeCase c :
         {WipeCase{3000, 0, 0, 0}, WipeCase{100000, 0, 0, 0}, WipeCase{3000, 7, 100, 0},
          WipeCase{100000, 0, 1000, 0}, WipeCase{100000, 4096, 70000, 0}, WipeCase{100000, 0, 1000, 40}}) {
        const Bytes data = MixedData(c.size, 12);
        const Bytes stream = ZlibCompress(data);
        IsalInflater* inflater = IsalInflater::Create();
        ASSERT_NE(inflater, nullptr);
        Bytes out(data.size());
        const std::uint8_t* in = stream.data();
        std::uint32_t inLeft = static_cast<std::uint32_t>(stream.size());
        std::uint8_t* next = out.data();
        int result = Z_OK;
        for (int call = 0; (result == Z_OK || result == Z_BUF_ERROR) && (c.calls == 0 || call < c.calls);
             ++call) {
            std::uint32_t availIn = c.inPiece != 0 ? std::min(c.inPiece, inLeft) : inLeft;
            const std::uint32_t outLeft = static_cast<std::uint32_t>(out.data() + out.size() - next);
            std::uint32_t availOut = c.outPiece != 0 ? std::min(c.outPiece, outLeft) : outLeft;
            const std::uint32_t inBefore = availIn;
            const std::uint32_t outBefore = availOut;
            result = inflater->Inflate(in, availIn, next, availOut);
            inLeft -= inBefore - availIn;
            if (result == Z_BUF_ERROR && inBefore == availIn && outBefore == availOut) break;
        }
        if (c.calls == 0) {
            ASSERT_EQ(result, Z_STREAM_END) << c.size;
            ASSERT_TRUE(out == data) << c.size;
        }

        // Looks for 32-byte pieces of the data in the inflater's memory.
        const auto* memory = reinterpret_cast<const std::uint8_t*>(inflater);
        const std::size_t memorySize = IsalInflater::BlockSize();
        auto holdsData = [&] {
            for (std::size_t at = 0; at + 32 <= c.size; at += 97)
                if (std::search(memory, memory + memorySize, data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(at + 32)) != memory + memorySize)
                    return true;
            return false;
        };
        EXPECT_TRUE(holdsData()) << c.size; // the search can see what the state keeps
        inflater->Wipe();
        EXPECT_FALSE(holdsData()) << c.size << " in pieces of " << c.inPiece << ", out " << c.outPiece;
        IsalInflater::Destroy(inflater);
    }
}

// Crc32Update and Adler32Update on this build are ISA-L's; zlib's crc32 and adler32 are the
// references, from any running value.
TEST(Checksums, EqualZlibOnRandomDataAndSplits) {
    struct Checksum {
        const char* name;
        std::uint32_t (*ours)(std::uint32_t, const std::uint8_t*, std::size_t);
        uLong (*zlib)(uLong, const Bytef*, uInt);
        std::uint32_t (*start)(std::uint32_t random); // a running value the checksum can reach
    };
    const Checksum checksums[] = {
        {"CRC-32",
         [](std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
             return Crc32Update(crc, data, static_cast<std::uint32_t>(size));
         },
         crc32, [](std::uint32_t random) { return random; }},
        {"Adler-32", Adler32Update, adler32,
         [](std::uint32_t random) { return (random >> 16) % 65521 << 16 | (random & 0xFFFF) % 65521; }},
    };
    for (const Checksum& checksum : checksums) {
        std::mt19937 random(5);
        const Bytes data = RandomData(300000, 41);
        for (int round = 0; round < 200; ++round) {
            const std::uint32_t start = round == 0 ? checksum.start(0) : checksum.start(random());
            const std::size_t offset = random() % 1000;
            const std::size_t size =
                round < 40 ? static_cast<std::size_t>(round) : random() % (data.size() - offset);
            std::uint32_t ours = start;
            for (std::size_t done = 0; done < size;) {
                const std::size_t n = std::min<std::size_t>(size - done, 1 + random() % 70000);
                ours = checksum.ours(ours, data.data() + offset + done, n);
                done += n;
            }
            const auto zlib = static_cast<std::uint32_t>(
                checksum.zlib(start, data.data() + offset, static_cast<uInt>(size)));
            ASSERT_EQ(ours, zlib) << checksum.name << ", round " << round;
        }
    }
}

} // namespace

#endif
