/*
 * Turns decoded catalogue bytes into list entries: each write is folded into a running CRC-32,
 * then cut into fixed-size records whatever the block boundaries. A record split across writes is
 * gathered in recordBuffer, with pending and writePos tracking its progress. Each completed record
 * becomes one ArchiveEntry that the list owns.
 */
#include "archive/catalogue_sink.h"

#include "codec/crc_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr std::uint32_t kRecordSize = sizeof(CatalogueRecord);
}

CatalogueSink::CatalogueSink(NodeList<ArchiveEntry>* entryList, std::uint32_t maxEntryCount)
    : entries(entryList), recordBuffer(kRecordSize), maxEntries(maxEntryCount) {
    writePos = recordBuffer.Data();
}

CatalogueSink::~CatalogueSink() {
    writePos = nullptr;
}

ResultCode CatalogueSink::Open() {
    // Called before the first write, so the CRC the reader compares with the trailer covers the
    // whole stream.
    crc = kCrc32Initial;
    return 0;
}

ResultCode CatalogueSink::DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) {
    if (!Usable()) {
        taken = 0;
        return ErrFailed;
    }
    crc = Crc32Update(crc, data, length);
    cursor = data;
    left = length;
    if (length == 0) return 0;

    // With 632-byte records, pending 500 and a 1000-byte write: 132 bytes complete the record, one
    // whole record follows, and 236 bytes stay pending.
    if (pending != 0) {
        const std::uint32_t n = std::min(kRecordSize - pending, left);
        std::memcpy(writePos, cursor, n);
        writePos += n;
        cursor += n;
        pending += n;
        left -= n;
        if (pending == kRecordSize) {
            const ResultCode result = AppendEntry(recordBuffer.Data());
            if (result != 0) return result;
            pending = 0;
            writePos = recordBuffer.Data();
        }
    }
    // Records lying wholly inside this block are appended straight from the input, without passing
    // through the buffer.
    while (left >= kRecordSize) {
        const ResultCode result = AppendEntry(cursor);
        if (result != 0) return result;
        cursor += kRecordSize;
        left -= kRecordSize;
    }
    if (left != 0) {
        std::memcpy(writePos, cursor, left);
        writePos += left;
        pending += left;
        cursor += left;
        left = 0;
    }
    return 0;
}

ResultCode CatalogueSink::AppendEntry(const std::uint8_t* record) {
    try {
        // Checked before allocating, so the first record beyond maxEntries stops decoding with
        // ErrCatalogueTooLarge.
        if (entries->Count() >= maxEntries) return ErrCatalogueTooLarge;
        std::unique_ptr<ArchiveEntry> entry(new (std::nothrow) ArchiveEntry(nullptr, nullptr));
        if (entry == nullptr) return ErrFailed;
        std::memcpy(&entry->record, record, kRecordSize);
        // A stored path without its terminator must not run on into the following fields.
        entry->record.header.relativePath[kRelativePathUnits - 1] = 0;
        // If the append fails, the unique_ptr still owns the entry and deletes it.
        if (!entries->Append(entry.get())) return ErrException;
        entry.release(); // the list owns it now
        return 0;
    } catch (...) {
        return ErrException;
    }
}
