/*
 * The last system error is read first, before any other call can change it. Its system message
 * text then goes to the hook, if one is set, and the buffer is freed afterwards.
 */
#include "settings/service_registry.h"
#include "pipeline/stream_stage.h"

ResultCode ReportSystemError(ResultCode code) {
    const DWORD error = GetLastError();
    const ErrorTextHookFn hook = g_serviceRegistry.textTable.errorTextHook;
    if (hook == nullptr) return 0;
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    hook(code, text, 0);
    if (text != nullptr) LocalFree(text);
    return 0;
}
