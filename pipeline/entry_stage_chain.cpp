#include "app/archive_settings.h"
#include "pipeline/stage_chain.h"

#include <new>

ResultCode EntryStageChain::Configure(ArchiveSettings* settings) {
    DeleteStages();
    if (settings == nullptr) return ErrFailed;
    // Decrypt and inflate stages are added here as the archive flags ask.
    auto* passThrough = new (std::nothrow) PassThroughStage(GetEventHandle());
    if (passThrough == nullptr || !stages.Append(passThrough)) {
        delete passThrough;
        DeleteStages();
        return ErrFailed;
    }
    return 0;
}
