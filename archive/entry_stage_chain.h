// The chain of the extraction job: decrypt, inflate and pass-through as the archive flags say.
// It lives above the pipeline because it builds the cipher and codec stages.
#pragma once

#include "pipeline/stage_chain.h"

class ArchiveSettings;

class EntryStageChain : public StageChain {
public:
    explicit EntryStageChain(HANDLE eventHandle) : StageChain(eventHandle) {}
    ResultCode Configure(ArchiveSettings* settings) override;
};
