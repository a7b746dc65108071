// The temporary folder and unique temporary file names.
#include "internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace posix_win32;

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = (folder && folder[0] == '/') ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string windowsPath = ToWindowsPath(path);
    if (windowsPath.back() != '\\') windowsPath += '\\';
    return CopyPathOut(windowsPath, size, buffer);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempName) {
    if (path == nullptr || tempName == nullptr) return Fail(ERROR_INVALID_PARAMETER, UINT{0});
    // Room for "\", three prefix characters, four digits, ".TMP" and the terminator.
    if (std::strlen(path) > MAX_PATH - 14) return Fail(ERROR_BUFFER_OVERFLOW, UINT{0});
    std::string base = path;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    if (prefix) base.append(prefix, strnlen(prefix, 3));

    const auto formName = [&](UINT number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%X.TMP", number & 0xFFFFu);
        std::strcpy(tempName, (base + digits).c_str());
    };
    if (unique != 0) {
        formName(unique);
        return unique & 0xFFFFu;
    }
    // Start somewhere unpredictable and walk the 65535 possible numbers until one is free.
    const auto seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(getpid()) << 16);
    UINT number = static_cast<UINT>(seed % 0xFFFFu) + 1;
    for (UINT tries = 0; tries < 0xFFFFu; ++tries, number = number % 0xFFFFu + 1) {
        formName(number);
        HANDLE file =
            CreateFileA(tempName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            SetLastError(NO_ERROR);
            return number;
        }
        // A file of that name exists (or a folder: access denied); anything else is final.
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) return Fail(ERROR_DIRECTORY, UINT{0}); // no such folder
        if (error != ERROR_FILE_EXISTS && error != ERROR_ACCESS_DENIED) return 0;
    }
    return Fail(ERROR_FILE_EXISTS, UINT{0});
}
