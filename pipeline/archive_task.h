// The job's control interface: prepare, extract, finish. Holds the settings and the chain.
#pragma once

#include "pipeline/operation_context.h"
#include "pipeline/stage_chain.h"

#include <memory>

class ArchiveSettings;

class ArchiveTask : public virtual OperationContext {
public:
    ArchiveTask(HANDLE eventHandle, ArchiveSettings* settings)
        : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), settings(settings) {}
    ~ArchiveTask() override = default;

    virtual int prepare() { return 0; }
    virtual int extract() { return 0; }
    virtual int finish(int /*code*/) { return 0; }

    ArchiveSettings* settings;         // null when built without settings
    std::unique_ptr<StageChain> chain; // the job stores its chain here
};
