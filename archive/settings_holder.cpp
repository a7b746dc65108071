/*
 * Keeps the job's settings record, either borrowed from the caller or allocated and owned here. It
 * finds the payload trailer by a backward signature search through the task's transfer buffer,
 * then reads the trailer and checks its version.
 */
#include "archive/settings_holder.h"

#include "settings/archive_settings.h"
#include "archive/payload_location.h"
#include "crypto/password_key.h"
#include "common/file_io.h"

#include <cstring>

#include <new>

SettingsHolder::SettingsHolder(HANDLE eventHandle, ArchiveSettings* given)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), ArchiveTask(eventHandle, given) {
    settings = given;
    SetTotal(0);
    if (given == nullptr) {
        settings = new (std::nothrow) ArchiveSettings(true, false);
        // When the nothrow allocation fails, settings stays null and ownsSettings false, so the
        // destructor deletes nothing and LocatePayload without a file returns ErrFailed.
        ownsSettings = settings != nullptr;
    }
}

SettingsHolder::~SettingsHolder() {
    if (ownsSettings) delete settings;
}

ResultCode SettingsHolder::LocatePayload(PayloadTrailer* trailerCopy, HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        if (settings == nullptr) return ErrFailed;
        file = settings->archiveFile;
        if (file == INVALID_HANDLE_VALUE) return ErrFailed;
    }
    if (trailerCopy == nullptr || transferBuffer == nullptr) return ErrFailed;

    std::memset(trailerCopy, 0, sizeof *trailerCopy);
    std::memcpy(trailerCopy->signature, kArchiveSignature, kSignatureLength);

    ResultCode kind = 0;
    const std::uint64_t position = FindSignature(file, transferBuffer, transferBufferSize, &kind);
    // This covers both cases: no signature at all (kind stays 0), and an entry signature nearer
    // the end than any trailer.
    if (kind != SigArchive) return ErrNotArchive;
    // A trailer signature at offset 0 comes back as position 0 with its kind set, so it is refused
    // here.
    if (position == 0) return ErrFailed;

    if (!SeekFile(file, position)) return ErrFailed;
    DWORD read = 0;
    if (!ReadFile(file, trailerCopy, sizeof *trailerCopy, &read, nullptr) || read == 0) return ErrFailed;
    // A trailer cut short by the end of the file: the archive was truncated, not empty.
    if (read < sizeof *trailerCopy) return ErrRead;
    if (trailerCopy->formatVersion > kFormatVersion) return ErrVersion;
    return 0;
}
