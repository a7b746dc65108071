/*
 * Keeps a UTF-16 copy in a zeroed block and records its byte size, so that Release wipes the whole
 * block before freeing it.
 */
#include "common/wide_text.h"

#include "common/secure_memory.h"

#include <cstring>

ResultCode WideText::Assign(const WCHAR* source) {
    if (text != nullptr) Release();
    std::uint32_t units = 0;
    if (source != nullptr)
        while (source[units] != 0) ++units;
    // For each unit two bytes are reserved, plus two for the terminator, which AllocZeroed has
    // already zeroed.
    const std::uint32_t size = 2 * units + 2;
    text = static_cast<WCHAR*>(AllocZeroed(size));
    if (text == nullptr) {
        byteSize = 0;
        return ErrFailed;
    }
    byteSize = size;
    if (units != 0) std::memcpy(text, source, 2 * units);
    return 0;
}

ResultCode WideText::Release() {
    if (text != nullptr) {
        WipeAndFree(text, byteSize);
        text = nullptr;
        byteSize = 0;
    }
    return 0;
}
