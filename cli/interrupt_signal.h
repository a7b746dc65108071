// Ctrl+C and termination requests as the cancel flag of the tool's work: the handlers only raise
// an atomic flag, which the writer polls between blocks and then cleans up after itself.
#pragma once

#include "pipeline/cancel_signal.h"
#include "win32_platform.h"

class InterruptSignal : public CancelSignal {
public:
    InterruptSignal() : CancelSignal(nullptr) {}
    // The flag, not an event: a signal handler may only touch a lock-free atomic.
    ResultCode RequestCancel() override;
    ResultCode ClearCancel() override;
    ResultCode CheckCancel() override;
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (Linux) or the console control events
// (Windows).
void InstallInterruptHandlers();

// Called by the main thread once the command has cleaned up after itself (temporary archive,
// partly written file), just before the process exits.
void SignalCleanupDone();

// How long the console handler holds the process open after the console was closed, the user
// logged off or the system shuts down: Windows ends the process when the handler returns, and
// by force after 5 s; this leaves a second for the exit itself.
inline constexpr DWORD kCleanupWaitMilliseconds = 4000;

// What the Windows console handler does with one event (with kCleanupWaitMilliseconds). Ctrl+C
// and Ctrl+Break raise the flag and return at once; a close, logoff or shutdown raises it and
// then waits up to waitMilliseconds for SignalCleanupDone. False for any other event.
bool HandleConsoleEvent(DWORD event, DWORD waitMilliseconds);
