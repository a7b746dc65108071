// The creation target's input: a small folder tree described in bytes, and a writer of such
// descriptions for the seeds. Every byte string is a valid description.
//
//   byte 0: settings: threads for the parallel runs (2 + bits 0-1), compression level (bits 2-5 % 10)
//   then records, each starting with a kind byte k (its low 2 bits the kind):
//     0 folder:   name; the folder becomes the current one (up to 8 deep)
//     1 file:     name, length byte L, then L bytes of contents (0: an empty file)
//     2 made-up:  name, 16-bit size S (little-endian), style byte Y: S bytes, or S * 32 when
//                 Y's top bit is set, of random bytes, text or zeros (Y % 3)
//     3 up:       the parent folder becomes the current one
//   a name: 1 + (k >> 2) % 8 bytes, each mapped onto [a-z0-9_-]
// Trees stop growing at 4 MiB of contents; a name already used in its folder is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vnfuzz {

struct TreeSettings {
    unsigned threads = 2; // the parallel runs' thread count
    int level = 9;
};

// Builds the described tree in root (made, must not exist) and returns the settings.
TreeSettings BuildTree(const std::uint8_t* data, std::size_t size, const std::filesystem::path& root);

// Writes descriptions (names are given in the alphabet, 1 to 8 characters).
class TreeInput {
public:
    TreeInput(unsigned threads, int level);
    TreeInput& Folder(const std::string& name);
    TreeInput& File(const std::string& name, const std::string& contents);
    enum Style : std::uint8_t { Random = 0, Text = 1, Zeros = 2 };
    TreeInput& MadeUp(const std::string& name, std::uint32_t size, Style style);
    TreeInput& Up();
    const std::vector<std::uint8_t>& Bytes() const { return bytes; }

private:
    void Name(int kind, const std::string& name);
    std::vector<std::uint8_t> bytes;
};

} // namespace vnfuzz
