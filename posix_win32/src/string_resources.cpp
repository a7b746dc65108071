// LoadStringA and LoadStringW over the string table compiled into the program. The table is UTF-8,
// which is the ANSI code page of this layer, so LoadStringA copies and LoadStringW converts.
#include "internal.h"
#include "string_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

using namespace posix_win32;

namespace {

// UTF-16 copies made once and kept for the life of the process: LoadStringW with size 0 hands out
// pointers into them, as Windows hands out pointers into the loaded resource.
const std::u16string* WideText(UINT id) {
    static std::mutex lock;
    static auto* cache = new std::unordered_map<UINT, std::u16string>;
    std::lock_guard guard(lock);
    const auto found = cache->find(id);
    if (found != cache->end()) return &found->second;
    const char* text = FindStringResource(id);
    if (text == nullptr) return nullptr;
    std::u16string wide;
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units > 0) {
        wide.resize(static_cast<std::size_t>(units));
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), units);
        wide.pop_back(); // the terminator is kept by the string itself
    }
    return &cache->emplace(id, std::move(wide)).first->second;
}

} // namespace

int LoadStringA(HINSTANCE /*instance*/, UINT id, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
    const char* text = FindStringResource(id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
    }
    const std::size_t limit = static_cast<std::size_t>(size) - 1;
    std::size_t length = std::strlen(text);
    if (length > limit) length = Utf8BoundaryBefore(text, limit);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int LoadStringW(HINSTANCE /*instance*/, UINT id, LPWSTR buffer, int size) {
    if (buffer == nullptr || size < 0) return Fail(ERROR_INVALID_PARAMETER, 0);
    const std::u16string* text = WideText(id);
    if (text == nullptr) {
        if (size > 0) buffer[0] = 0;
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
    }
    if (size == 0) {
        // The buffer receives a read-only pointer to the text (terminated here, unlike Windows).
        const WCHAR* pointer = text->c_str();
        std::memcpy(buffer, &pointer, sizeof pointer);
        return static_cast<int>(text->size());
    }
    std::size_t length = std::min(text->size(), static_cast<std::size_t>(size) - 1);
    // Keep surrogate pairs whole.
    if (length > 0 && length < text->size() && (*text)[length - 1] >= 0xD800 && (*text)[length - 1] <= 0xDBFF)
        --length;
    std::memcpy(buffer, text->data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    return static_cast<int>(length);
}
