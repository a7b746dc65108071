#include "archiver/catalogue_buffer.h"

#include "common/secure_memory.h"

#include <cstring>

CatalogueBuffer::~CatalogueBuffer() {
    WipeAndFree(records, capacity * sizeof(CatalogueRecord));
}

bool CatalogueBuffer::Grow(std::size_t total) {
    if (total > static_cast<std::size_t>(-1) / sizeof(CatalogueRecord)) return false;
    auto* larger = static_cast<CatalogueRecord*>(AllocZeroed(total * sizeof(CatalogueRecord)));
    if (larger == nullptr) return false;
    if (count != 0) std::memcpy(larger, records, count * sizeof(CatalogueRecord));
    WipeAndFree(records, capacity * sizeof(CatalogueRecord));
    records = larger;
    capacity = total;
    return true;
}

bool CatalogueBuffer::Reserve(std::size_t total) {
    return total <= capacity || Grow(total);
}

bool CatalogueBuffer::Append(const CatalogueRecord& record) {
    if (count == capacity && !Grow(capacity == 0 ? 64 : capacity * 2)) return false;
    std::memcpy(&records[count++], &record, sizeof record);
    return true;
}
