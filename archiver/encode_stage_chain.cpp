/*
 * Builds the encoding chain from the archive settings. Any earlier stages are deleted first.
 * Deflate and encrypt stages are then appended as the archive flags ask, and a pass-through stage
 * always ends the chain.
 */
#include "archiver/encode_stage_chain.h"

#include "settings/archive_settings.h"
#include "archiver/deflate_stage.h"
#include "archiver/encrypt_stage.h"

#include <new>

ResultCode EncodeStageChain::Configure(ArchiveSettings* settings) {
    DeleteStages();
    if (settings == nullptr) return ErrFailed;
    const std::uint32_t archiveFlags = settings->trailerCopy.archiveFlags;
    // Frees a stage the chain does not hold yet and empties the chain, so a failure leaves no
    // stages behind.
    const auto fail = [this](StreamStage* notAppended) {
        delete notAppended;
        DeleteStages();
        return ErrFailed;
    };
    if ((archiveFlags & kArchiveCompressed) != 0) {
        auto* deflate = new (std::nothrow) DeflateStage(GetEventHandle(), settings->level);
        if (deflate == nullptr || !stages.Append(deflate)) return fail(deflate);
    }
    if ((archiveFlags & kArchiveEncrypted) != 0) {
        auto* encrypt = new (std::nothrow) EncryptStage(GetEventHandle());
        if (encrypt == nullptr || !stages.Append(encrypt)) return fail(encrypt);
        const auto cipherId = static_cast<std::uint8_t>(settings->trailerCopy.cipherId & 0xFF);
        // The encrypt stage is already in the chain here, so fail gets null and leaves its removal
        // to DeleteStages.
        if (encrypt->SetPassword(settings->password, cipherId) != 0) return fail(nullptr);
    }
    auto* passThrough = new (std::nothrow) PassThroughStage(GetEventHandle());
    if (passThrough == nullptr || !stages.Append(passThrough)) return fail(passThrough);
    return 0;
}
