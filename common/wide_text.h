// Owner of one heap copy of a zero-terminated UTF-16 string, wiped before it is freed.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

class WideText {
public:
    explicit WideText(const WCHAR* text = nullptr) { Assign(text); }
    ~WideText() { Release(); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Replaces the held string; a null text counts as the empty string. 0 or ErrFailed.
    ResultCode Assign(const WCHAR* text);
    ResultCode Release();

    const WCHAR* Text() const { return text; }
    std::uint32_t ByteSize() const { return byteSize; }

    WCHAR* text = nullptr;
    std::uint32_t byteSize = 0;
};
