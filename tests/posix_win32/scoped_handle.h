// Small helpers shared by the Win32 behaviour tests.
#pragma once

#include "win32_platform.h"

#include <string>

namespace vntest {

// Closes a file or event handle when the test leaves the scope.
class ScopedHandle {
public:
    // Takes ownership of the handle. The default INVALID_HANDLE_VALUE means empty, and copying is
    // deleted so two objects never close the same handle.
    explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return handle_; }
    // Both INVALID_HANDLE_VALUE and nullptr count as no handle, so reset never passes either to
    // CloseHandle.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Closes the held handle, if any, before storing the new one. The destructor calls it with the
    // default, which leaves the object empty.
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// Share mode 0 keeps other opens of the file out while this handle lives.
inline HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition,
                       DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(path.c_str(), access, 0, nullptr, disposition, attributes, nullptr);
}

// Creates (or replaces) a file holding `content`.
inline bool WriteWholeFile(const std::string& path, const std::string& content) {
    // Succeeds only if the file opened and WriteFile wrote every byte. For empty content, written
    // 0 equals size 0.
    ScopedHandle file(OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS));
    DWORD written = 0;
    return file.valid() &&
           WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

inline std::string ReadWholeFile(const std::string& path) {
    ScopedHandle file(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
    std::string content;
    char block[4096];
    DWORD got = 0;
    // Reads 4096-byte blocks until ReadFile fails or reports 0 bytes at the end. A file that
    // cannot be opened yields "", the same as an empty file.
    while (file.valid() && ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0)
        content.append(block, got);
    return content;
}

// Any path whose attributes can be read counts, whether file or folder.
inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace vntest
