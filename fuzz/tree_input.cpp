/*
 * Turns fuzz bytes into a folder tree on disk, and lets seeds write the same byte format.
 * BuildTree reads a settings byte, then records that each start with one kind byte: folder,
 * literal file, generated file or up, with names given as letter indices. TreeInput's builder
 * methods append records that BuildTree reads back as the same tree. Reader returns zero past the
 * end, so a cut-off record still completes, and both depth and total contents are capped.
 */
#include "tree_input.h"

#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vnfuzz {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr std::size_t kLetters = sizeof kAlphabet - 1;
constexpr std::uint64_t kMostContents = 4u << 20;
constexpr std::size_t kMostDepth = 8;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool AtEnd() const { return at >= size; }
    // Past the end, a byte reads as 0, so a cut-off name fills with 'a' and a cut-off size reads
    // as 0.
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::size_t Take(std::size_t wanted, const std::uint8_t*& from) {
        from = data + at;
        // Hands out fewer bytes than wanted when the input runs out, and never more than remain.
        const std::size_t n = std::min(wanted, size - at);
        at += n;
        return n;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

std::string ReadName(Reader& in, std::uint8_t kind) {
    std::string name;
    // Bits 2 to 4 of the kind byte give a length of 1 to 8 letters, and each byte picks a letter
    // modulo the 38 in kAlphabet.
    for (std::size_t i = 0, length = 1 + (kind >> 2) % 8; i < length; ++i)
        name += kAlphabet[in.Byte() % kLetters];
    // Device names are refused as entry names on Windows; they are not what this target tests.
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char* device : kDevices)
        if (name == device) name += '_';
    if (name.size() == 4 && (name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0) && name[3] >= '0' &&
        name[3] <= '9')
        name += '_';
    return name;
}

std::vector<std::uint8_t> MadeUpContents(std::uint64_t size, std::uint8_t style) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = style * 2654435761u + 1;
    static const char kWords[] = "the quick brown fox jumps over the lazy dog\n";
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        switch ((style & 0x7F) % 3) {
        case 0:
            bytes[i] = static_cast<std::uint8_t>(x >> 16);
            break;
        case 1:
            bytes[i] = static_cast<std::uint8_t>(kWords[(i + (x >> 28)) % (sizeof kWords - 1)]);
            break;
        default:
            bytes[i] = 0;
            break;
        }
    }
    return bytes;
}

} // namespace

TreeSettings BuildTree(const std::uint8_t* data, std::size_t size, const std::filesystem::path& root) {
    Reader in(data, size);
    const std::uint8_t first = in.Byte();
    // The first byte's low two bits give 2 to 5, and bits 2 to 5 modulo 10 give 0 to 9. For
    // example, TreeInput(2, 9) writes 36, which reads back as 2 and 9.
    TreeSettings settings{2 + (first & 3u), ((first >> 2) & 15) % 10};
    fs::create_directories(root);
    fs::path current = root;
    std::size_t depth = 0;
    std::uint64_t contents = 0;
    while (!in.AtEnd()) {
        const std::uint8_t kind = in.Byte();
        if ((kind & 3) == 3) {
            // An up at the root is ignored.
            if (depth > 0) {
                current = current.parent_path();
                --depth;
            }
            continue;
        }
        const fs::path path = current / ReadName(in, kind);
        std::vector<std::uint8_t> bytes;
        if ((kind & 3) == 1) {
            const std::uint8_t* from = nullptr;
            const std::size_t n = in.Take(in.Byte(), from);
            bytes.assign(from, from + n);
        } else if ((kind & 3) == 2) {
            std::uint64_t made = in.Byte();
            made |= std::uint64_t{in.Byte()} << 8;
            const std::uint8_t style = in.Byte();
            // Bit 7 of the style scales the 16-bit size by 32, to just under 2 MiB per file before
            // the cap.
            if (style & 0x80) made *= 32;
            // The size is cut to what is left of the 4 MiB total.
            bytes = MadeUpContents(std::min(made, kMostContents - contents), style);
        }
        std::error_code ec;
        // A record that names an existing entry is dropped only after its bytes were read, so the
        // input stays aligned with the next record.
        if (fs::exists(fs::symlink_status(path, ec))) continue;
        if ((kind & 3) == 0) {
            fs::create_directory(path);
            // Folders deeper than kMostDepth are still created but not entered, so later records
            // stay at that depth.
            if (depth < kMostDepth) {
                current = path;
                ++depth;
            }
        } else {
            WriteFile(path, bytes.data(), bytes.size());
            contents += bytes.size();
        }
    }
    return settings;
}

TreeInput::TreeInput(unsigned threads, int level) {
    bytes.push_back(static_cast<std::uint8_t>(((threads - 2) & 3) | (level << 2)));
}

void TreeInput::Name(int kind, const std::string& name) {
    // Length minus one lands in bits 2 and up, where ReadName reads it modulo 8, so names of 1 to
    // 8 letters round-trip. For example, "deeper" gives kind byte 20.
    bytes.push_back(static_cast<std::uint8_t>(kind | ((name.size() - 1) << 2)));
    for (const char c : name) {
        const char* at = std::strchr(kAlphabet, c);
        // c == 0 needs its own check, because strchr finds the terminating zero of kAlphabet.
        if (c == 0 || at == nullptr) std::abort(); // a seed written wrongly
        bytes.push_back(static_cast<std::uint8_t>(at - kAlphabet));
    }
}

TreeInput& TreeInput::Folder(const std::string& name) {
    Name(0, name);
    return *this;
}

TreeInput& TreeInput::File(const std::string& name, const std::string& contents) {
    Name(1, name);
    // Literal contents are cut to 255 bytes, the most one length byte holds.
    const std::size_t length = std::min<std::size_t>(contents.size(), 255);
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.insert(bytes.end(), contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(length));
    return *this;
}

TreeInput& TreeInput::MadeUp(const std::string& name, std::uint32_t size, Style style) {
    Name(2, name);
    // Sizes above 0xFFFF are stored divided by 32 with bit 7 set, so 70000 reads back as 2187
    // times 32 = 69984 bytes.
    const bool scaled = size > 0xFFFF;
    const std::uint32_t stored = scaled ? size / 32 : size;
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(stored), static_cast<std::uint8_t>(stored >> 8),
                               static_cast<std::uint8_t>(style | (scaled ? 0x80 : 0))});
    return *this;
}

TreeInput& TreeInput::Up() {
    // Writes kind 3 with no name, the record that BuildTree treats as going up one folder.
    bytes.push_back(3);
    return *this;
}

} // namespace vnfuzz
