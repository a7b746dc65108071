/*
 * Keeps catalogue records as raw bytes in one secure block, sized in whole records after an
 * overflow check.
 */
#include "archiver/catalogue_buffer.h"

bool CatalogueBuffer::Reserve(std::size_t total) {
    if (total > static_cast<std::size_t>(-1) / sizeof(CatalogueRecord)) return false;
    return bytes.Reserve(total * sizeof(CatalogueRecord));
}

bool CatalogueBuffer::Append(const CatalogueRecord& record) {
    // The first append reserves room for 64 records.
    if (bytes.Capacity() == 0 && !Reserve(64)) return false;
    return bytes.Append(&record, sizeof record);
}
