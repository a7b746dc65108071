// The console handler of vnarc on Windows: Ctrl+C and Ctrl+Break only raise the cancel flag;
// closing the console (or logoff, shutdown) raises it and then holds the process, which Windows
// ends when the handler returns, until the main thread has cleaned up, or at most the bound.
#include "cli/interrupt_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// One test: the cleanup signal, once given, stays given for the rest of the process.
TEST(ConsoleHandler, ACloseWaitsForTheCleanupOrTheBoundACtrlCDoesNot) {
    InterruptSignal interrupt;
    constexpr auto kLong = std::chrono::milliseconds(60000);

    // Ctrl+C and Ctrl+Break return at once (a wait here would hold the test for a minute).
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        interrupt.ClearCancel();
        const auto start = Clock::now();
        EXPECT_TRUE(HandleConsoleEvent(event, static_cast<DWORD>(kLong.count())));
        EXPECT_LT(Since(start), kLong / 2);
        EXPECT_EQ(interrupt.CheckCancel(), ResultAborted);
    }
    interrupt.ClearCancel();
    EXPECT_FALSE(HandleConsoleEvent(3, static_cast<DWORD>(kLong.count()))); // not one of ours
    EXPECT_EQ(interrupt.CheckCancel(), 0);

    // No cleanup signal: each close-type event raises the flag and returns after the bound.
    for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        interrupt.ClearCancel();
        const auto start = Clock::now();
        EXPECT_TRUE(HandleConsoleEvent(event, 300));
        EXPECT_GE(Since(start).count(), 280); // the timer's granularity on Windows
        EXPECT_EQ(interrupt.CheckCancel(), ResultAborted);
    }

    // The handler runs on a thread of its own; it returns once the main thread has cleaned up.
    interrupt.ClearCancel();
    std::atomic<bool> returned{false};
    const auto start = Clock::now();
    std::thread handler([&] {
        HandleConsoleEvent(CTRL_CLOSE_EVENT, static_cast<DWORD>(kLong.count()));
        returned = true;
    });
    // The flag is raised before the wait, so the work sees the cancel while the handler holds.
    while (interrupt.CheckCancel() == 0 && Since(start) < kLong) std::this_thread::yield();
    EXPECT_EQ(interrupt.CheckCancel(), ResultAborted);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned);
    SignalCleanupDone();
    handler.join();
    EXPECT_TRUE(returned);
    EXPECT_LT(Since(start), kLong / 2);

    // Once cleaned up, a later close does not wait either.
    const auto later = Clock::now();
    EXPECT_TRUE(HandleConsoleEvent(CTRL_CLOSE_EVENT, static_cast<DWORD>(kLong.count())));
    EXPECT_LT(Since(later), kLong / 2);
    interrupt.ClearCancel();
}

} // namespace
