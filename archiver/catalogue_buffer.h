// The catalogue being built: 632-byte records in extraction order, kept in one growing block
// that is zero-filled when allocated and wiped when released.
#pragma once

#include "common/records.h"

#include <cstddef>
#include <cstdint>

class CatalogueBuffer {
public:
    CatalogueBuffer() = default;
    ~CatalogueBuffer();
    CatalogueBuffer(const CatalogueBuffer&) = delete;
    CatalogueBuffer& operator=(const CatalogueBuffer&) = delete;

    // Makes room for this many records in all, so that appending them moves nothing. False
    // when memory is short.
    bool Reserve(std::size_t total);
    // Appends a copy of the record. False when memory is short.
    bool Append(const CatalogueRecord& record);

    std::size_t Count() const { return count; }
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(records); }
    std::uint64_t ByteCount() const { return static_cast<std::uint64_t>(count) * sizeof(CatalogueRecord); }

private:
    bool Grow(std::size_t total);

    CatalogueRecord* records = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};
