/*
 * Gives the job a settings record, making and owning a default one when none is passed. Only an
 * owned record is deleted, so a borrowed one outlives the holder.
 */
#include "pipeline/settings_holder.h"

#include "app/archive_settings.h"

#include <new>

SettingsHolder::SettingsHolder(HANDLE eventHandle, ArchiveSettings* given)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), ArchiveTask(eventHandle, given) {
    settings = given;
    SetTotal(0);
    if (given == nullptr) {
        settings = new (std::nothrow) ArchiveSettings(true, false);
        ownsSettings = settings != nullptr;
    }
}

SettingsHolder::~SettingsHolder() {
    if (ownsSettings) delete settings;
}
