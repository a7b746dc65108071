// The settings record that carries the user's choices to the extraction job.
#pragma once

#include "common/archive_entry.h"
#include "common/records.h"
#include "common/node_list.h"
#include "common/result_codes.h"
#include "common/wide_text.h"

#include <cstdint>

// Option bits of SettingsBase::options.
inline constexpr std::uint64_t kOptionCompressed = 0x1;
inline constexpr std::uint64_t kOptionEncrypted = 0x2;
inline constexpr std::uint64_t kOptionCreateFolders = 0x8;
inline constexpr std::uint64_t kOptionNeverCreateFolders = 0x10;
inline constexpr std::uint64_t kOptionNoCompletionBox = 0x40;
inline constexpr std::uint64_t kOptionOverwriteAll = 0x80'0000'0000ull;  // bit 39
inline constexpr std::uint64_t kOptionSkipExisting = 0x100'0000'0000ull; // bit 40

// What happens to a file that already exists, as bits 39 and 40 of the options word say.
enum class OverwriteMode { Ask, OverwriteAll, SkipExisting };

// Skipping wins when both bits are set: it never loses a file.
constexpr OverwriteMode OverwriteModeOf(std::uint64_t options) {
    if ((options & kOptionSkipExisting) != 0) return OverwriteMode::SkipExisting;
    if ((options & kOptionOverwriteAll) != 0) return OverwriteMode::OverwriteAll;
    return OverwriteMode::Ask;
}

constexpr std::uint64_t OptionBitsOf(OverwriteMode mode) {
    switch (mode) {
    case OverwriteMode::OverwriteAll:
        return kOptionOverwriteAll;
    case OverwriteMode::SkipExisting:
        return kOptionSkipExisting;
    case OverwriteMode::Ask:
        break;
    }
    return 0;
}

inline constexpr std::size_t kPasswordBufferSize = 514; // 256 UTF-16 units and the terminator
inline constexpr std::size_t kPasswordMaxUnits = 256;
inline constexpr std::size_t kWorkBufferSize = 128002;
inline constexpr std::size_t kDestinationUnits = 262;
inline constexpr std::size_t kSecondPathUnits = 261;

// Base with one embedded owning list; its destructor deletes the list's objects.
class ListHolder {
public:
    ListHolder() = default;
    virtual ~ListHolder() { list.DeleteValues(); }
    ListHolder(const ListHolder&) = delete;
    ListHolder& operator=(const ListHolder&) = delete;

protected:
    NodeList<WideText> list;
};

class SettingsBase : public ListHolder {
public:
    // ownsSources: create (and delete) the entry list; withWorkBuffer: allocate the work buffer.
    SettingsBase(bool ownsSources, bool withWorkBuffer);
    ~SettingsBase() override;

    virtual bool reset();
    virtual ResultCode addSizes(std::uint32_t fileLow, std::uint32_t fileHigh, std::uint32_t storedLow,
                                std::uint32_t storedHigh);
    virtual ResultCode clearWork();
    virtual ResultCode takeDestinationFromFirstInput();

    WCHAR* password = nullptr; // kPasswordBufferSize bytes, zero-filled
    std::int32_t cipherId = kDefaultCipherId;
    std::uint64_t options = 0;
    std::int32_t level = 9;
    std::uint8_t* workBuffer = nullptr;
    NodeList<ArchiveEntry>* sources = nullptr;
    NodeList<WideText>* inputs = nullptr;
    std::int32_t counter = 0;
    std::int32_t work[4] = {};
    HANDLE outputFile = INVALID_HANDLE_VALUE;
    HANDLE archiveFile = INVALID_HANDLE_VALUE;
    bool ownsSources;
    bool hasWorkBuffer;
};

class ArchiveSettings : public SettingsBase {
public:
    ArchiveSettings(bool ownsSources, bool withWorkBuffer);
    ~ArchiveSettings() override;

    bool reset() override;
    ResultCode addSizes(std::uint32_t fileLow, std::uint32_t fileHigh, std::uint32_t storedLow,
                        std::uint32_t storedHigh) override;
    ResultCode takeDestinationFromFirstInput() override;

    // Moves archiveFile to the trailer's catalogue offset. True when moved or no file is open.
    bool seekToCatalogue();
    // The verifier digest of the stored password under the format version's rule. Defined with the
    // digest code in crypto/, so this record does not depend on the hash.
    bool PasswordDigest(std::uint8_t* digest, std::uint16_t formatVersion);
    // Stores at most 256 units of text as the password (the rest of the buffer stays zero).
    void SetPassword(const WCHAR* text);

    WCHAR destination[kDestinationUnits] = {};
    WCHAR secondPath[kSecondPathUnits] = {};
    std::int32_t extraValue = 0;
    PayloadTrailer trailerCopy = {};
};
