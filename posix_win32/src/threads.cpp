// Threads started the C runtime's way, and the processor count.
#include "internal.h"

#include <thread>
#include <unistd.h>

using namespace posix_win32;

namespace {
// Only marks the handle's kind; the object keeps no link to the thread it stands for.
struct ThreadObject : HandleObject {
    ThreadObject() : HandleObject(Kind::Thread) {}
};
} // namespace

std::uintptr_t _beginthreadex(void* /*security*/, unsigned /*stackSize*/, unsigned (*start)(void*),
                              void* argument, unsigned /*initFlags*/, unsigned* threadId) {
    if (start == nullptr) return Fail(ERROR_INVALID_PARAMETER, std::uintptr_t{0});
    try {
        // The thread is detached, and start's return value is thrown away.
        std::thread([start, argument] { start(argument); }).detach();
    } catch (const std::exception&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, std::uintptr_t{0});
    }
    // The thread id reported is always 0.
    if (threadId != nullptr) *threadId = 0;
    return reinterpret_cast<std::uintptr_t>(RegisterHandle(std::make_shared<ThreadObject>()));
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (info == nullptr) return;
    *info = SYSTEM_INFO{};
    // If the count cannot be read, one processor is reported; the other SYSTEM_INFO fields stay
    // zero.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = online > 0 ? static_cast<DWORD>(online) : 1;
}
