/*
 * Builds an entry record that is zeroed except for its signature and a path cut to fit, and wipes
 * the record on Clear and on destruction.
 */
#include "common/archive_entry.h"

#include "common/secure_memory.h"

#include <cstring>
#include <new>

ArchiveEntry::ArchiveEntry(const WCHAR* path, const WCHAR* extraText) {
    std::memset(&record, 0, sizeof record);
    // A failed allocation leaves extra null, which Clear checks.
    extra.reset(new (std::nothrow) WideText(extraText));
    std::memcpy(record.header.signature, kEntrySignature, kSignatureLength);
    if (path != nullptr) {
        // The last unit stays the terminator.
        for (std::size_t i = 0; i + 1 < kRelativePathUnits && path[i] != 0; ++i)
            record.header.relativePath[i] = path[i];
    }
}

ArchiveEntry::~ArchiveEntry() {
    Clear();
}

void ArchiveEntry::Clear() {
    WipeBytes(&record, sizeof record);
    if (extra != nullptr) extra->Assign(nullptr);
}
