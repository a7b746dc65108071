// A fixed heap block for archive data or secrets: zero-filled when allocated, wiped when freed.
#pragma once

#include "common/secure_memory.h"

#include <cstddef>
#include <cstdint>

class SecureBlock {
public:
    explicit SecureBlock(std::size_t size)
        : data(static_cast<std::uint8_t*>(AllocZeroed(size))), size(size) {}
    ~SecureBlock() { WipeAndFree(data, size); }
    SecureBlock(const SecureBlock&) = delete;
    SecureBlock& operator=(const SecureBlock&) = delete;

    bool Valid() const { return data != nullptr; }
    std::uint8_t* Data() { return data; }
    std::size_t Size() const { return size; }

private:
    std::uint8_t* data;
    std::size_t size;
};
