// A growable run of bytes that may hold archive data, kept in a SecureBlock: every block it
// lets go of (when it grows, is released or destroyed) is wiped whole before it is freed, and
// bytes it drops are wiped at once. Bytes past the contents are always zero, so the contents can
// grow in place without being filled. Moved, never copied.
#pragma once

#include "common/secure_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

class SecureBytes {
public:
    SecureBytes() = default;
    SecureBytes(SecureBytes&& other) noexcept
        : block(std::move(other.block)), size(std::exchange(other.size, 0)) {}
    SecureBytes& operator=(SecureBytes&& other) noexcept {
        block = std::move(other.block);
        size = std::exchange(other.size, 0);
        return *this;
    }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    std::uint8_t* Data() { return block.Data(); }
    const std::uint8_t* Data() const { return block.Data(); }
    std::size_t Size() const { return size; }
    std::size_t Capacity() const { return block.Size(); }
    bool Empty() const { return size == 0; }

    // Room for capacity bytes in all, the contents kept (moved into a new block, the old one
    // wiped). False when memory is short.
    bool Reserve(std::size_t capacity) {
        if (capacity <= block.Size()) return true;
        SecureBlock larger(capacity);
        if (!larger.Valid()) return false;
        if (size != 0) std::memcpy(larger.Data(), block.Data(), size);
        block = std::move(larger);
        return true;
    }
    // Bytes added are zero, bytes dropped are wiped. False when memory is short.
    bool Resize(std::size_t newSize) {
        if (newSize > block.Size() && !Reserve(newSize)) return false;
        if (newSize < size) WipeBytes(block.Data() + newSize, size - newSize);
        size = newSize;
        return true;
    }
    // Grows at least twofold, so that appending piece after piece moves the bytes only a few
    // times. False when memory is short.
    bool Append(const void* bytes, std::size_t length) {
        if (length > Capacity() - size && !Reserve(std::max(size + length, 2 * Capacity()))) return false;
        if (length != 0) std::memcpy(block.Data() + size, bytes, length);
        size += length;
        return true;
    }

    // The free room after the contents: a writer fills it, then Commits what it wrote, or wipes
    // it with WipeRoom when it gives up.
    std::uint8_t* Room() { return block.Data() + size; }
    std::size_t RoomSize() const { return block.Size() - size; }
    void Commit(std::size_t length) { size += std::min(length, RoomSize()); }
    void WipeRoom() { WipeBytes(Room(), RoomSize()); }

    // Wipes the contents; the block stays for the next use.
    void Clear() {
        WipeBytes(block.Data(), size);
        size = 0;
    }
    // Wipes and frees the block.
    void Release() {
        block.Release();
        size = 0;
    }

private:
    SecureBlock block;
    std::size_t size = 0;
};
