// An entry as the catalogue holds it: a record whose path is cut to fit, and its skip mark.
#include "common/archive_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the WCHAR text as 16-bit units up to its terminating zero, so paths can be compared with
// u"" literals.
std::u16string Units(const WCHAR* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

TEST(ArchiveEntry, NewEntryIsZeroButForSignatureAndPath) {
    ArchiveEntry entry(WIDE_TEXT("dir\\file.txt"));
    EXPECT_EQ(std::memcmp(entry.record.header.signature, "OMRF-SIGNATURE", kSignatureLength), 0);
    EXPECT_EQ(Units(entry.record.header.relativePath), u"dir\\file.txt");
    EXPECT_EQ(std::uint64_t{entry.record.streamOffset}, 0u);
    EXPECT_EQ(entry.record.header.entryFlags, 0u);
    ASSERT_NE(entry.extra, nullptr);
    // A new entry also gets an extra object, and that object starts with a byte size of 2.
    EXPECT_EQ(entry.extra->ByteSize(), 2u);

    entry.MarkSkipped();
    EXPECT_TRUE(entry.IsSkipped());
    // Clear zeroes the whole record, signature and path included, not only the skip mark set just
    // before.
    entry.Clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry.record);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof entry.record, [](std::uint8_t b) { return b == 0; }));
}

TEST(ArchiveEntry, OverlongPathIsCutAndStaysTerminated) {
    // 399 'a' units plus a terminator. The path must be cut to kRelativePathUnits - 1 units so
    // that the zero still fits in the fixed-size field.
    std::vector<WCHAR> path(400, WIDE_TEXT('a'));
    path.back() = 0;
    ArchiveEntry entry(path.data());
    EXPECT_EQ(Units(entry.record.header.relativePath).size(), kRelativePathUnits - 1);
}

} // namespace
