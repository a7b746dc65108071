// Manual- and auto-reset events.
#include "scoped_handle.h"

#include <gtest/gtest.h>

#include <thread>

using vntest::ScopedHandle;

namespace {

// Once set, a manual-reset event satisfies any number of waits, whether the timeout is 0, 10 ms or
// INFINITE, until ResetEvent.
TEST(Win32Events, ManualResetStaysSignalledUntilReset) {
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 10), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 20), WAIT_TIMEOUT);
}

TEST(Win32Events, AutoResetReleasesOneWait) {
    // Created signalled as auto-reset: the first wait consumes the signal and the next one times
    // out.
    ScopedHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event.get()));
    EXPECT_TRUE(SetEvent(event.get())); // setting twice still releases one wait
    EXPECT_EQ(WaitForSingleObject(event.get(), 10), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 10), WAIT_TIMEOUT);
}

// The main thread waits with no timeout until the other thread sets the event about 30 ms later.
TEST(Win32Events, WaitEndsWhenAnotherThreadSets) {
    for (const BOOL manual : {TRUE, FALSE}) {
        ScopedHandle event(CreateEventA(nullptr, manual, FALSE, nullptr));
        std::thread setter([&] {
            Sleep(30);
            SetEvent(event.get());
        });
        EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
        setter.join();
        // After the wake-up, a manual-reset event is still set, while an auto-reset event was
        // consumed by the wait.
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

// A closed handle makes SetEvent fail with ERROR_INVALID_HANDLE, and a wait returns WAIT_FAILED.
TEST(Win32Events, ClosedEventFails) {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

} // namespace
