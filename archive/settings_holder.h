// Owns or borrows the job's settings record.
#pragma once

#include "common/records.h"
#include "archive/payload_location.h"
#include "pipeline/archive_task.h"

class SettingsHolder : public virtual ArchiveTask {
public:
    // Without settings, a fresh record is made and owned.
    SettingsHolder(HANDLE eventHandle, ArchiveSettings* settings);
    ~SettingsHolder() override;

    // Finds the payload trailer in file (INVALID_HANDLE_VALUE: the settings' archiveFile) by a
    // backward search through the transfer buffer and reads it into trailerCopy: 0, ErrFailed,
    // ErrNotArchive (no trailer signature, or an entry signature nearer to the end) or ErrVersion.
    ResultCode LocatePayload(PayloadTrailer* trailerCopy, HANDLE file);

    bool ownsSettings = false;
    // How the host is told to be an executable (no magic at its start): by its ".exe" name, as
    // the extractor does, or, for the tool, by the "MZ" of an executable's header, so that a
    // renamed self-extractor still opens.
    HostRule hostRule = HostRule::ByName;
};
