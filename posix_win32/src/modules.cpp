// Module handles: the program itself and a stand-in for kernel32.dll, whose exports are the functions
// that callers look up at run time.
#include "internal.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

// HMODULE values are the addresses of objects of this type, and the functions below tell modules
// apart by comparing those addresses.
struct PosixModule {
    const char* name;
};

using namespace posix_win32;

namespace {

// These two static objects are the only handles GetModuleHandleA returns, and their addresses stay
// the same for the life of the process.
PosixModule programModule{"program"};
PosixModule kernel32Module{"kernel32.dll"};

struct Export {
    const char* name;
    FARPROC function;
};

// Turns any function pointer into a FARPROC. A caller must cast the result back to the exact
// original type before calling it.
template <typename F> FARPROC AsProc(F* function) {
    return reinterpret_cast<FARPROC>(function);
}

// GetProcAddress matches these names with strcmp, so lookups are case-sensitive.
const Export kKernel32Exports[] = {
    {"GetDiskFreeSpaceExA", AsProc(&GetDiskFreeSpaceExA)},
    {"GetDiskFreeSpaceA", AsProc(&GetDiskFreeSpaceA)},
    {"GetFileAttributesA", AsProc(&GetFileAttributesA)},
    {"SetFileAttributesA", AsProc(&SetFileAttributesA)},
    {"MoveFileExA", AsProc(&MoveFileExA)},
    {"GetTempPathA", AsProc(&GetTempPathA)},
    {"GetTempFileNameA", AsProc(&GetTempFileNameA)},
};

// readlink does not add a terminator, so the returned length is used instead. A result that fills
// the whole 4096-byte buffer may be cut short, so it is treated as failure.
bool ProgramPath(std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
    path.assign(buffer.data(), static_cast<std::size_t>(length));
    return true;
}

bool IsProgramName(LPCSTR name) {
    std::string path;
    if (!ProgramPath(path)) return false;
    // When the path has no '/', rfind returns npos, and npos + 1 wraps to 0, so the whole path is
    // used. Example: "/usr/bin/app" gives "app", which matches "APP" but not "app.exe".
    const std::string bare = path.substr(path.rfind('/') + 1);
    return strcasecmp(name, bare.c_str()) == 0;
}

} // namespace

// A null name means the program itself. The kernel32 names are checked before the slower
// comparison against the program's file name.
HMODULE GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) return &programModule;
    if (strcasecmp(name, "kernel32.dll") == 0 || strcasecmp(name, "kernel32") == 0) return &kernel32Module;
    if (IsProgramName(name)) return &programModule;
    return Fail(ERROR_MOD_NOT_FOUND, HMODULE{nullptr});
}

// A null or program handle passes this check, but only kernel32Module has exports to search, so
// those handles always end in ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module != &programModule && module != &kernel32Module && module != nullptr)
        return Fail(ERROR_INVALID_HANDLE, FARPROC{nullptr});
    // Small values are ordinals, which nothing here exports.
    if (module == &kernel32Module && reinterpret_cast<std::uintptr_t>(name) > 0xFFFF)
        for (const auto& entry : kKernel32Exports)
            if (std::strcmp(entry.name, name) == 0) return entry.function;
    return Fail(ERROR_PROC_NOT_FOUND, FARPROC{nullptr});
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    // The stand-in kernel32 has no file of its own.
    if (module != nullptr && module != &programModule) return Fail(ERROR_MOD_NOT_FOUND, DWORD{0});
    std::string path;
    if (!ProgramPath(path)) return Fail(ERROR_GEN_FAILURE, DWORD{0});
    const std::string windowsPath = ToWindowsPath(path);
    // This check comes after the path is fetched, so a path failure reports ERROR_GEN_FAILURE even
    // when the buffer is null.
    if (size == 0 || buffer == nullptr) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    if (windowsPath.size() >= size) {
        // Truncated to the buffer and terminated; the full size and error 122 say so.
        std::memcpy(buffer, windowsPath.data(), size - 1);
        buffer[size - 1] = '\0';
        return Fail(ERROR_INSUFFICIENT_BUFFER, size);
    }
    std::memcpy(buffer, windowsPath.c_str(), windowsPath.size() + 1);
    // The returned length leaves out the terminator.
    return static_cast<DWORD>(windowsPath.size());
}
