// One entry of the settings' entry list: the catalogue record exactly as stored, and a text
// the extractor leaves empty.
#pragma once

#include "common/records.h"
#include "common/wide_text.h"

#include <memory>

class ArchiveEntry {
public:
    // Either text may be null. At most 260 units of path are kept.
    explicit ArchiveEntry(const WCHAR* path = nullptr, const WCHAR* extraText = nullptr);
    virtual ~ArchiveEntry();
    ArchiveEntry(const ArchiveEntry&) = delete;
    ArchiveEntry& operator=(const ArchiveEntry&) = delete;

    // Zeroes the whole record and empties the text.
    void Clear();

    bool IsFolder() const { return (record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsSkipped() const { return (record.header.entryFlags & SkipMark) != 0; }
    void MarkSkipped() { record.header.entryFlags |= SkipMark; }

    CatalogueRecord record;
    std::unique_ptr<WideText> extra;
};
