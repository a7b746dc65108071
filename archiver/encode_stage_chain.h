// The archiver's chain: deflate, encrypt and pass-through as the archive flags say; the
// mirror image of the extraction job's chain.
#pragma once

#include "pipeline/stage_chain.h"

class EncodeStageChain : public StageChain {
public:
    explicit EncodeStageChain(HANDLE eventHandle) : StageChain(eventHandle) {}
    // Reads archiveFlags and cipherId from the settings' trailerCopy, the compression level from
    // level and the password from password. 0, or ErrFailed (and no stages) on any failure.
    ResultCode Configure(ArchiveSettings* settings) override;
};
