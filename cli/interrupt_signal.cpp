#include "cli/interrupt_signal.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI ConsoleControlHandler(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        g_interrupted.store(true);
        return TRUE;
    }
    return FALSE;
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

void InstallInterruptHandlers() {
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
