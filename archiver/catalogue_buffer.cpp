#include "archiver/catalogue_buffer.h"

#include "common/secure_memory.h"

#include <cstring>

CatalogueBuffer::~CatalogueBuffer() {
    WipeAndFree(records, capacity * sizeof(CatalogueRecord));
}

bool CatalogueBuffer::Append(const CatalogueRecord& record) {
    if (count == capacity) {
        const std::size_t grown = capacity == 0 ? 64 : capacity * 2;
        if (grown > static_cast<std::size_t>(-1) / sizeof(CatalogueRecord)) return false;
        auto* larger = static_cast<CatalogueRecord*>(AllocZeroed(grown * sizeof(CatalogueRecord)));
        if (larger == nullptr) return false;
        if (count != 0) std::memcpy(larger, records, count * sizeof(CatalogueRecord));
        WipeAndFree(records, capacity * sizeof(CatalogueRecord));
        records = larger;
        capacity = grown;
    }
    std::memcpy(&records[count++], &record, sizeof record);
    return true;
}
