// Manual- and auto-reset events over a mutex and a condition variable.
#include "internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace posix_win32;

namespace {

struct EventObject : HandleObject {
    EventObject(bool manual, bool initial)
        : HandleObject(Kind::Event), manualReset(manual), signaled(initial) {}
    const bool manualReset;
    std::mutex lock;
    std::condition_variable changed;
    // Changed under the lock; atomic so that a poll may read it without.
    std::atomic<bool> signaled;
};

enum class PollState { Clear, Signaled, ToTake };

void ReadPollState(const HandleObject& object, void* state) {
    const auto& event = static_cast<const EventObject&>(object);
    *static_cast<PollState*>(state) = !event.signaled.load() ? PollState::Clear
                                      : event.manualReset    ? PollState::Signaled
                                                             : PollState::ToTake;
}

std::shared_ptr<EventObject> LookupEvent(HANDLE handle) {
    return std::static_pointer_cast<EventObject>(LookupHandle(handle, HandleObject::Kind::Event));
}

} // namespace

// Named events would be shared between processes on Windows; here a name is ignored.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES /*security*/, BOOL manualReset, BOOL initialState,
                    LPCSTR /*name*/) {
    HANDLE handle =
        RegisterHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
    SetLastError(NO_ERROR);
    return handle;
}

BOOL SetEvent(HANDLE event) {
    const auto object = LookupEvent(event);
    if (!object) return FALSE;
    {
        std::lock_guard guard(object->lock);
        object->signaled = true;
    }
    if (object->manualReset)
        object->changed.notify_all();
    else
        object->changed.notify_one();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    const auto object = LookupEvent(event);
    if (!object) return FALSE;
    std::lock_guard guard(object->lock);
    object->signaled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (milliseconds == 0) {
        // Polls come several times per extracted file from both threads, mostly of the cancel
        // event: a look at the flag takes neither a reference nor the event's lock, so the two
        // threads share no cache line but the registry's. Only taking the signal of an
        // auto-reset event needs them.
        PollState state = PollState::Clear;
        if (!ReadHandle(handle, HandleObject::Kind::Event, ReadPollState, &state)) return WAIT_FAILED;
        if (state == PollState::Clear) return WAIT_TIMEOUT;
        if (state == PollState::Signaled) return WAIT_OBJECT_0;
    }
    const auto object = LookupEvent(handle);
    if (!object) return WAIT_FAILED;
    std::unique_lock guard(object->lock);
    const auto isSignaled = [&] { return object->signaled.load(); };
    // A poll must not sleep: even an expired timed wait costs a system call and a task switch.
    if (milliseconds == 0) {
        if (!isSignaled()) return WAIT_TIMEOUT;
    } else if (milliseconds == INFINITE)
        object->changed.wait(guard, isSignaled);
    else if (!object->changed.wait_until(
                 guard, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                 isSignaled))
        return WAIT_TIMEOUT;
    if (!object->manualReset) object->signaled = false; // an auto-reset event releases one waiter
    return WAIT_OBJECT_0;
}
