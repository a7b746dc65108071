// Owns or borrows the job's settings record.
#pragma once

#include "pipeline/archive_task.h"

class SettingsHolder : public virtual ArchiveTask {
public:
    // Without settings, a fresh record is made and owned.
    SettingsHolder(HANDLE eventHandle, ArchiveSettings* settings);
    ~SettingsHolder() override;

    bool ownsSettings = false;
};
