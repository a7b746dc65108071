// The chain of the extraction job: decrypt, inflate and pass-through as the archive flags say.
// It lives above the pipeline because it builds the cipher and codec stages. A chain made
// without decryption takes streams that were decrypted already.
#pragma once

#include "pipeline/stage_chain.h"

class ArchiveSettings;

class EntryStageChain : public StageChain {
public:
    enum class Decryption { Included, Done };
    explicit EntryStageChain(HANDLE eventHandle, Decryption decryption = Decryption::Included)
        : StageChain(eventHandle), decryption(decryption) {}
    ResultCode Configure(ArchiveSettings* settings) override;

private:
    const Decryption decryption;
};
