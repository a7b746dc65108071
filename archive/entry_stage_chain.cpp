#include "archive/entry_stage_chain.h"

#include "codec/inflate_stage.h"
#include "crypto/decrypt_stage.h"
#include "settings/archive_settings.h"

#include <memory>
#include <new>

namespace {
// Appends a new stage; false (and nothing appended) when memory is short.
template <typename Stage> Stage* AppendStage(NodeList<StreamStage>& stages, HANDLE eventHandle) {
    std::unique_ptr<Stage> stage(new (std::nothrow) Stage(eventHandle));
    if (stage == nullptr || !stages.Append(stage.get())) return nullptr;
    return stage.release(); // the list owns it now
}
} // namespace

ResultCode EntryStageChain::Configure(ArchiveSettings* settings) {
    DeleteStages();
    if (settings == nullptr) return ErrFailed;
    const std::uint32_t archiveFlags = settings->trailerCopy.archiveFlags;
    const HANDLE event = GetEventHandle();
    bool ok = true;

    if ((archiveFlags & kArchiveEncrypted) != 0 && decryption == Decryption::Included) {
        // The cipher table takes the low byte of the archive's identifier (and ignores it).
        const auto cipherId = static_cast<std::uint8_t>(settings->cipherId);
        DecryptStage* decrypt = AppendStage<DecryptStage>(stages, event);
        ok = decrypt != nullptr && decrypt->PrepareChainingVector(cipherId) == 0 &&
             decrypt->SetPassword(settings->password, cipherId) == 0;
    }
    if (ok && (archiveFlags & kArchiveCompressed) != 0)
        ok = AppendStage<InflateStage>(stages, event) != nullptr;
    if (ok) ok = AppendStage<PassThroughStage>(stages, event) != nullptr;

    if (!ok) {
        DeleteStages();
        return ErrFailed;
    }
    return 0;
}
