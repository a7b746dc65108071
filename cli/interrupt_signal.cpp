#include "cli/interrupt_signal.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Manual-reset: once set, any later close returns at once too. Made before a handler runs.
HANDLE CleanupDoneEvent() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

#ifdef _WIN32
// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI ConsoleControlHandler(DWORD event) {
    return HandleConsoleEvent(event, kCleanupWaitMilliseconds) ? TRUE : FALSE;
}
#else
void SignalHandler(int) {
    g_interrupted.store(true);
}
#endif

} // namespace

ResultCode InterruptSignal::RequestCancel() {
    g_interrupted.store(true);
    return 0;
}

ResultCode InterruptSignal::ClearCancel() {
    g_interrupted.store(false);
    return 0;
}

ResultCode InterruptSignal::CheckCancel() {
    return g_interrupted.load() ? ResultAborted : 0;
}

bool HandleConsoleEvent(DWORD event, DWORD waitMilliseconds) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_interrupted.store(true);
        return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        g_interrupted.store(true);
        // The process ends as soon as this returns: hold it until the command has removed what
        // it leaves behind on a cancel.
        const HANDLE cleanedUp = CleanupDoneEvent();
        if (cleanedUp != nullptr) WaitForSingleObject(cleanedUp, waitMilliseconds);
        return true;
    }
    default:
        return false;
    }
}

void SignalCleanupDone() {
    const HANDLE cleanedUp = CleanupDoneEvent();
    if (cleanedUp != nullptr) SetEvent(cleanedUp);
}

void InstallInterruptHandlers() {
    CleanupDoneEvent();
#ifdef _WIN32
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked terminal read returns and sees the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#endif
}
