/*
 * Manages the settings record's buffers and reset rules. The constructor allocates a zeroed
 * password buffer and, on request, the work buffer and an owned source list. reset wipes the work
 * and password buffers and restores the defaults, and the destructors wipe the buffers and the
 * trailer copy before freeing them. ArchiveSettings adds the destination paths and a copy of the
 * payload trailer, whose size totals addSizes accumulates, and it derives the destination folder
 * from the first input path.
 */
#include "settings/archive_settings.h"

#include "common/file_io.h"
#include "common/secure_memory.h"

#include <cstring>
#include <new>

SettingsBase::SettingsBase(bool ownsSourcesFlag, bool withWorkBuffer)
    : ownsSources(ownsSourcesFlag), hasWorkBuffer(withWorkBuffer) {
    // An allocation may fail and leave a null pointer, so reset and SetPassword check for it.
    password = static_cast<WCHAR*>(AllocZeroed(kPasswordBufferSize));
    if (ownsSources) sources = new (std::nothrow) NodeList<ArchiveEntry>();
    if (hasWorkBuffer) workBuffer = static_cast<std::uint8_t*>(AllocZeroed(kWorkBufferSize));
}

SettingsBase::~SettingsBase() {
    WipeAndFree(password, kPasswordBufferSize);
    password = nullptr;
    WipeAndFree(workBuffer, kWorkBufferSize);
    workBuffer = nullptr;
    if (ownsSources && sources != nullptr) {
        sources->DestroyOwningList();
        delete sources;
        sources = nullptr;
    }
}

bool SettingsBase::reset() {
    if (workBuffer != nullptr) WipeBytes(workBuffer, kWorkBufferSize);
    clearWork();
    counter = 0;
    if (password != nullptr) WipeBytes(password, kPasswordBufferSize);
    options = 0;
    cipherId = kDefaultCipherId;
    return true;
}

ResultCode SettingsBase::addSizes(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0;
}

ResultCode SettingsBase::clearWork() {
    for (auto& value : work) value = 0;
    return 0;
}

ResultCode SettingsBase::takeDestinationFromFirstInput() {
    return 0;
}

ArchiveSettings::ArchiveSettings(bool ownsSourcesFlag, bool withWorkBuffer)
    : SettingsBase(ownsSourcesFlag, withWorkBuffer) {
    // The base constructor does not reset, so this qualified call sets both the derived fields and
    // the base defaults here.
    ArchiveSettings::reset();
}

ArchiveSettings::~ArchiveSettings() {
    WipeBytes(&trailerCopy, sizeof trailerCopy);
}

bool ArchiveSettings::reset() {
    std::memset(destination, 0, sizeof destination);
    std::memset(secondPath, 0, sizeof secondPath);
    std::memset(&trailerCopy, 0, sizeof trailerCopy);
    extraValue = 0;
    return SettingsBase::reset();
}

ResultCode ArchiveSettings::addSizes(std::uint32_t fileLow, std::uint32_t fileHigh, std::uint32_t storedLow,
                                     std::uint32_t storedHigh) {
    // fileHigh 1 with fileLow 0 adds 4,294,967,296 bytes.
    trailerCopy.totalFileSize += (static_cast<std::uint64_t>(fileHigh) << 32) | fileLow;
    trailerCopy.totalStoredSize += (static_cast<std::uint64_t>(storedHigh) << 32) | storedLow;
    return 0;
}

ResultCode ArchiveSettings::takeDestinationFromFirstInput() {
    if (inputs == nullptr || inputs->Empty()) return ErrFailed;
    const WideText* first = inputs->FirstValue();
    if (first == nullptr || first->text == nullptr) return ErrFailed;
    // The byte beyond the MAX_PATH passed below stays 0, so the text is still terminated even when
    // the conversion fills all the room it is given.
    char path[MAX_PATH + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, first->text, -1, path, MAX_PATH, nullptr, nullptr);
    char drive[_MAX_DRIVE] = {};
    char dir[_MAX_DIR] = {};
    _splitpath(path, drive, dir, nullptr, nullptr);
    char folder[MAX_PATH + 1] = {};
    // Keeps only the drive and folder, so C:\Data\a.txt becomes C:\Data\.
    _makepath(folder, drive, dir, nullptr, nullptr);
    std::memset(destination, 0, sizeof destination);
    MultiByteToWideChar(CP_ACP, 0, folder, -1, destination, MAX_PATH);
    return 0;
}

bool ArchiveSettings::seekToCatalogue() {
    return SeekFile(archiveFile, trailerCopy.catalogueOffset);
}

void ArchiveSettings::SetPassword(const WCHAR* text) {
    if (password == nullptr) return;
    // Wiping first means a shorter new password leaves no tail of the old one; the 514-byte buffer
    // holds 257 units, so unit 256 stays 0 after the copy.
    WipeBytes(password, kPasswordBufferSize);
    if (text == nullptr) return;
    for (std::size_t i = 0; i < kPasswordMaxUnits && text[i] != 0; ++i) password[i] = text[i];
}
