// The owner of a heap block that may hold archive data or secrets: zero-filled when allocated,
// wiped over its whole length just before it is freed (through WipeAndFree, so the release
// observer sees every block it gives back). Moved, never copied.
#pragma once

#include "common/secure_memory.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class SecureBlock {
public:
    SecureBlock() = default;
    // size zero-filled bytes; not Valid when memory is short.
    explicit SecureBlock(std::size_t size)
        : data(static_cast<std::uint8_t*>(AllocZeroed(size))), size(data != nullptr ? size : 0) {}
    ~SecureBlock() { WipeAndFree(data, size); }
    SecureBlock(SecureBlock&& other) noexcept
        : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
    SecureBlock& operator=(SecureBlock&& other) noexcept {
        if (this != &other) {
            WipeAndFree(data, size);
            data = std::exchange(other.data, nullptr);
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    SecureBlock(const SecureBlock&) = delete;
    SecureBlock& operator=(const SecureBlock&) = delete;

    bool Valid() const { return data != nullptr; }
    std::uint8_t* Data() { return data; }
    const std::uint8_t* Data() const { return data; }
    std::size_t Size() const { return size; }
    // The block as an object of a plain type that the caller keeps in it (malloc alignment).
    template <class T> T* As() { return reinterpret_cast<T*>(data); }
    // Wipes and frees the block now.
    void Release() {
        WipeAndFree(data, size);
        data = nullptr;
        size = 0;
    }

private:
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
