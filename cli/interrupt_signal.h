// Ctrl+C and termination requests as the cancel flag of the tool's work: the handlers only raise
// an atomic flag, which the writer polls between blocks and then cleans up after itself.
#pragma once

#include "pipeline/cancel_signal.h"

class InterruptSignal : public CancelSignal {
public:
    InterruptSignal() : CancelSignal(nullptr) {}
    // The flag, not an event: a signal handler may only touch a lock-free atomic.
    ResultCode RequestCancel() override;
    ResultCode ClearCancel() override;
    ResultCode CheckCancel() override;
};

// Installs the handlers for SIGINT and SIGTERM (Linux) or the console control events (Windows).
void InstallInterruptHandlers();
