/*
 * Detects Wine through the wine_get_version export of ntdll, and root through USERNAME being
 * exactly "root".
 */
#include "support/wine_probe.h"

#include "win32_platform.h"

#include <cstring>

namespace vntest {

bool IsWineRunByRoot() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    char user[64] = {};
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr &&
           GetEnvironmentVariableA("USERNAME", user, sizeof user) > 0 && std::strcmp(user, "root") == 0;
#else
    return false;
#endif
}

} // namespace vntest
