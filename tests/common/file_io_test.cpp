/*
 * Checks SeekFile and CheckArchiveMagic against real files made in a temporary directory. MakeFile
 * writes the bytes with CreateFileA, and OpenForReading reopens the file read-only, so each case
 * hands the code under test an ordinary Win32 handle. The seek test moves past 4 GiB and back. The
 * magic test runs a table of file contents against the expected ResultCode, and each function is
 * also given INVALID_HANDLE_VALUE.
 */
#include "common/records.h"
#include "common/file_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// CREATE_ALWAYS truncates any earlier file of the same name. A failed create is only reported with
// EXPECT_NE, because gtest's ASSERT macros cannot return from a function that returns a value.
std::string MakeFile(const vntest::TempDir& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.file(name);
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // An empty vector skips WriteFile, which leaves a zero-length file.
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// FILE_SHARE_READ with OPEN_EXISTING opens only files MakeFile has already created and closed.
HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::vector<std::uint8_t> MagicBytes() {
    std::vector<std::uint8_t> bytes(sizeof kArchiveMagicWords);
    std::memcpy(bytes.data(), kArchiveMagicWords, sizeof kArchiveMagicWords);
    return bytes;
}

// SeekFile treats an invalid handle as nothing to do and reports success. CheckArchiveMagic, at
// the end of the next test, fails on the same handle.
TEST(SeekFile, InvalidHandleIsNotAnError) {
    EXPECT_TRUE(SeekFile(INVALID_HANDLE_VALUE, 12345));
}

TEST(SeekFile, ReachesPositionsBeyondFourGiB) {
    vntest::TempDir dir;
    const std::string path = MakeFile(dir, "sparse.bin", {});
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The high 32-bit word is 1 and the low word is 0xFFFFFFFF, so the position is 8 GiB minus one
    // byte.
    const std::uint64_t beyond4GiB = 5ull << 30 | 0xFFFFFFFFull; // low word of all ones is a valid position
    ASSERT_TRUE(SeekFile(file, beyond4GiB));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
    // Seeking to 0 and back again makes the read below depend on a second long seek, not on where
    // the write left the pointer.
    ASSERT_TRUE(SeekFile(file, 0));
    ASSERT_TRUE(SeekFile(file, beyond4GiB));
    char byte = 0;
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(byte, 'x');
    CloseHandle(file);
}

TEST(CheckArchiveMagic, RecognisesOnlyTheWholeMagic) {
    vntest::TempDir dir;
    auto swapped = MagicBytes();
    // Swaps the first four bytes with the next four, so every byte of the magic is still present
    // but in the wrong order.
    std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 4);
    auto longer = MagicBytes();
    longer.resize(100, 0xAB);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ResultCode expected;
    } cases[] = {
        {"magic.arc", MagicBytes(), 0},      {"longer.arc", longer, 0},
        {"empty.arc", {}, ErrRead},          {"short.arc", std::vector<std::uint8_t>(10, 0x37), ErrFailed},
        {"swapped.arc", swapped, ErrFailed},
    };
    for (const auto& c : cases) {
        HANDLE file = OpenForReading(MakeFile(dir, c.name, c.bytes));
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(CheckArchiveMagic(file), c.expected) << c.name;
        CloseHandle(file);
    }
    // An invalid handle gives ErrFailed, while an empty file gives ErrRead.
    EXPECT_EQ(CheckArchiveMagic(INVALID_HANDLE_VALUE), ErrFailed);
}

} // namespace
