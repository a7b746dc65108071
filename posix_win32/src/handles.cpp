// The handle registry: handles are object addresses, checked against the live set so that a stale
// or foreign handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
#include "internal.h"

#include <atomic>
#include <mutex>
#include <sched.h>
#include <unordered_map>

namespace posix_win32 {
namespace {

// Every file and event call looks its handle up, from every thread, for a few dozen
// nanoseconds: a lock that puts a waiting thread to sleep (a futex round trip each time two
// threads meet) costs far more than spinning for that long.
class SpinLock {
public:
    void lock() noexcept {
        while (held.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; held.load(std::memory_order_relaxed); ++spins)
                if (spins >= 64) sched_yield(); // the holder may have been preempted
        }
    }
    void unlock() noexcept { held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held{false};
};

struct Registry {
    SpinLock lock;
    std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> live;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // outlives static destructors that close handles
    return *registry;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    auto& registry = TheRegistry();
    HANDLE handle = object.get();
    std::lock_guard guard(registry.lock);
    registry.live.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle, HandleObject::Kind kind) {
    auto& registry = TheRegistry();
    {
        std::lock_guard guard(registry.lock);
        const auto found = registry.live.find(handle);
        if (found != registry.live.end() && found->second->kind == kind) return found->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool ReleaseHandle(HANDLE handle, bool findHandle) {
    auto& registry = TheRegistry();
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard guard(registry.lock);
        const auto found = registry.live.find(handle);
        if (found == registry.live.end() || (found->second->kind == HandleObject::Kind::Find) != findHandle)
            return Fail(ERROR_INVALID_HANDLE, false);
        object = std::move(found->second);
        registry.live.erase(found);
    }
    return true; // the object goes when its last user (a waiting thread, say) lets go
}

} // namespace posix_win32

// Find handles are closed by FindClose only, as on Windows.
BOOL CloseHandle(HANDLE object) {
    return posix_win32::ReleaseHandle(object, false) ? TRUE : FALSE;
}
