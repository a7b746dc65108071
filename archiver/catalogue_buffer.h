// The catalogue being built: 632-byte records in extraction order, kept in one growing block
// that is zero-filled when allocated and wiped when released.
#pragma once

#include "common/records.h"
#include "common/secure_bytes.h"

#include <cstddef>
#include <cstdint>

class CatalogueBuffer {
public:
    // Makes room for this many records in all, so that appending them moves nothing. False
    // when memory is short.
    bool Reserve(std::size_t total);
    // Appends a copy of the record. False when memory is short.
    bool Append(const CatalogueRecord& record);

    std::size_t Count() const { return bytes.Size() / sizeof(CatalogueRecord); }
    const std::uint8_t* Bytes() const { return bytes.Data(); }
    std::uint64_t ByteCount() const { return bytes.Size(); }

private:
    SecureBytes bytes;
};
