// The settings record: defaults, reset, the password buffer, sizes, owned entries and the overwrite bits.
#include "settings/archive_settings.h"
#include "common/archive_entry.h"
#include "common/secure_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies a NUL-terminated WCHAR string into a u16string, so tests can count its units and compare
// it with u"" literals.
std::u16string Units(const WCHAR* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Release observer: for each block handed to it, it logs the size and whether every byte was
// already zero. The log is static and shared, so a test clears it before installing the observer.
struct ReleaseLog {
    static inline std::vector<std::pair<std::size_t, bool>> blocks;
    static void Observe(const void* block, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        blocks.emplace_back(size, std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; }));
    }
};

TEST(ArchiveSettings, DefaultsAndReset) {
    // A record built with (true, false) has no work buffer, while the (true, true) record in the
    // password test gets one.
    ArchiveSettings settings(true, false);
    EXPECT_EQ(settings.cipherId, kDefaultCipherId);
    EXPECT_EQ(settings.level, 9);
    EXPECT_EQ(settings.options, 0u);
    EXPECT_EQ(settings.archiveFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(settings.outputFile, INVALID_HANDLE_VALUE);
    ASSERT_NE(settings.sources, nullptr);
    EXPECT_EQ(settings.workBuffer, nullptr);

    settings.SetPassword(WIDE_TEXT("heslo"));
    settings.options = kOptionOverwriteAll | kOptionCreateFolders;
    settings.cipherId = 8;
    settings.level = 3;
    settings.destination[0] = 'Z';
    settings.trailerCopy.totalFileSize = 9;
    // reset returns true and clears the password buffer, options, cipher id, destination and
    // trailer copy. The compression level is left as it was.
    EXPECT_TRUE(settings.reset());
    const auto* password = reinterpret_cast<const std::uint8_t*>(settings.password);
    EXPECT_TRUE(std::all_of(password, password + kPasswordBufferSize, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(settings.options, 0u);
    EXPECT_EQ(settings.cipherId, kDefaultCipherId);
    EXPECT_EQ(settings.level, 3); // kept by reset
    EXPECT_EQ(settings.destination[0], 0);
    EXPECT_EQ(std::uint64_t{settings.trailerCopy.totalFileSize}, 0u);
}

TEST(ArchiveSettings, PasswordIsCutAt256UnitsAndWipedWhenFreed) {
    // 300 units with the last one as terminator make a 299-unit password, longer than the 256
    // units that are kept.
    std::vector<WCHAR> longPassword(300, WIDE_TEXT('p'));
    longPassword.back() = 0;
    ReleaseLog::blocks.clear();
    // The observer is installed only around the record's lifetime, so the log holds the blocks its
    // destruction released. Removing it afterwards keeps later tests out of the log.
    SetReleaseObserver(ReleaseLog::Observe);
    {
        ArchiveSettings settings(true, true);
        settings.SetPassword(longPassword.data());
        EXPECT_EQ(Units(settings.password).size(), 256u);
        ASSERT_NE(settings.workBuffer, nullptr);
    }
    SetReleaseObserver(nullptr);
    const auto password = std::find_if(ReleaseLog::blocks.begin(), ReleaseLog::blocks.end(),
                                       [](const auto& block) { return block.first == kPasswordBufferSize; });
    ASSERT_NE(password, ReleaseLog::blocks.end());
    // Every logged block, the password buffer and the work buffer alike, must have been zeroed
    // before release.
    for (const auto& block : ReleaseLog::blocks) EXPECT_TRUE(block.second) << block.first;
}

TEST(ArchiveSettings, AddSizesCarriesIntoTheHighWord) {
    ArchiveSettings settings(true, false);
    // Arguments are the low and high words of the file size, then of the stored size. File sizes
    // 0xFFFFFFFF + 1 carry to 0x1_0000_0000, and stored sizes 0x1_8000_0000 + 0x8000_0000 give
    // 0x2_0000_0000.
    settings.addSizes(0xFFFFFFFFu, 0, 0x80000000u, 1);
    settings.addSizes(1, 0, 0x80000000u, 0);
    EXPECT_EQ(std::uint64_t{settings.trailerCopy.totalFileSize}, 0x100000000ull);
    EXPECT_EQ(std::uint64_t{settings.trailerCopy.totalStoredSize}, 0x200000000ull);
}

TEST(ArchiveSettings, OwnedEntriesAreDeletedWithTheSettings) {
    struct Counted : ArchiveEntry {
        explicit Counted(int& count) : count(count) {}
        // Counts destructions through a reference, so the count can still be read after the
        // entries are gone.
        ~Counted() override { ++count; }
        int& count;
    };
    int deleted = 0;
    {
        ArchiveSettings settings(true, false);
        settings.sources->Append(new Counted(deleted));
        settings.sources->Append(new Counted(deleted));
    }
    // Both appended entries were deleted when the record went out of scope, so sources owns what
    // is appended to it.
    EXPECT_EQ(deleted, 2);
}

TEST(ArchiveSettings, DestinationFromFirstInputDropsTheFileName) {
    ArchiveSettings settings(true, false);
    // With no input list set there is no first input, and the call fails.
    EXPECT_EQ(settings.takeDestinationFromFirstInput(), ErrFailed);
    NodeList<WideText> inputs;
    inputs.Append(new WideText(WIDE_TEXT("Z:\\data\\in\\archive.exe")));
    settings.inputs = &inputs;
    EXPECT_EQ(settings.takeDestinationFromFirstInput(), 0);
    // Everything after the last backslash is dropped; the backslash itself is kept.
    EXPECT_EQ(Units(settings.destination), u"Z:\\data\\in\\");
    // The list and its WideText entries belong to the test, which frees them here.
    inputs.DestroyOwningList();
}

TEST(ArchiveSettings, OverwriteModeDecodesBits39And40SkipWinning) {
    struct Case {
        std::uint64_t options;
        OverwriteMode mode;
    };
    const Case cases[] = {
        {0, OverwriteMode::Ask},
        {kOptionCreateFolders | kOptionCompressed, OverwriteMode::Ask},
        {kOptionOverwriteAll, OverwriteMode::OverwriteAll},
        {kOptionSkipExisting, OverwriteMode::SkipExisting},
        {kOptionOverwriteAll | kOptionSkipExisting, OverwriteMode::SkipExisting},
    };
    // Bit 39 alone gives OverwriteAll and bit 40 gives SkipExisting. Both together also give
    // SkipExisting, and unrelated bits such as create-folders and compressed are ignored.
    for (const Case& c : cases) EXPECT_EQ(OverwriteModeOf(c.options), c.mode) << std::hex << c.options;
    // Round trip: the bits OptionBitsOf gives for each mode decode back to that mode, even with
    // another option bit set.
    for (OverwriteMode mode : {OverwriteMode::Ask, OverwriteMode::OverwriteAll, OverwriteMode::SkipExisting})
        EXPECT_EQ(OverwriteModeOf(OptionBitsOf(mode) | kOptionCreateFolders), mode);
    EXPECT_EQ(OptionBitsOf(OverwriteMode::OverwriteAll), 1ull << 39);
    EXPECT_EQ(OptionBitsOf(OverwriteMode::SkipExisting), 1ull << 40);
}

} // namespace
