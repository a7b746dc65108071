// The handle registry: handles are object addresses, checked against the live set so that a stale
// or foreign handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
#include "internal.h"

#include <atomic>
#include <cstdint>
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

// The live handles, spread over shards by address, each with its own lock on its own cache line:
// two threads working on different handles (the writer on its files, the decoding thread on its
// archive handle) then never touch the same lock.
struct alignas(64) Shard {
    SpinLock lock;
    std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> live;
};

constexpr std::size_t kShards = 16;

struct Registry {
    Shard shards[kShards];
};

Shard& ShardOf(HANDLE handle) {
    static Registry* registry = new Registry; // outlives static destructors that close handles
    // Objects are at least 16-byte aligned: the bits above those spread them.
    return registry->shards[(reinterpret_cast<std::uintptr_t>(handle) >> 4) % kShards];
}

// The registry's entry of a live handle of the wanted kind, or null; the shard's lock is held.
std::shared_ptr<HandleObject>* FindLive(Shard& shard, HANDLE handle, HandleObject::Kind kind) {
    const auto found = shard.live.find(handle);
    return found != shard.live.end() && found->second->kind == kind ? &found->second : nullptr;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    HANDLE handle = object.get();
    auto& shard = ShardOf(handle);
    std::lock_guard guard(shard.lock);
    shard.live.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle, HandleObject::Kind kind) {
    auto& shard = ShardOf(handle);
    {
        std::lock_guard guard(shard.lock);
        if (const auto* live = FindLive(shard, handle, kind)) return *live;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool ReadHandle(HANDLE handle, HandleObject::Kind kind, void (*read)(const HandleObject&, void*),
                void* context) {
    auto& shard = ShardOf(handle);
    {
        std::lock_guard guard(shard.lock);
        if (const auto* live = FindLive(shard, handle, kind)) {
            read(**live, context);
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

bool ReleaseHandle(HANDLE handle, bool findHandle) {
    auto& shard = ShardOf(handle);
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard guard(shard.lock);
        const auto found = shard.live.find(handle);
        if (found == shard.live.end() || (found->second->kind == HandleObject::Kind::Find) != findHandle)
            return Fail(ERROR_INVALID_HANDLE, false);
        object = std::move(found->second);
        shard.live.erase(found);
    }
    return true; // the object goes when its last user (a waiting thread, say) lets go
}

} // namespace posix_win32

// Find handles are closed by FindClose only, as on Windows.
BOOL CloseHandle(HANDLE object) {
    return posix_win32::ReleaseHandle(object, false) ? TRUE : FALSE;
}
