// Whether work handed to a second thread can run beside the caller's. Inline: an object of its
// own would add its unwind entries to the self-extracting stub.
#pragma once

#include "win32_platform.h"

inline bool HasSecondCore() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 1;
}
