// The sink that turns the decoded catalogue into entries: it keeps a CRC-32 of every byte it is
// given and cuts the bytes into 632-byte records, however the blocks split them.
#pragma once

#include "common/secure_block.h"
#include "common/archive_entry.h"
#include "pipeline/block_sink.h"
#include "common/node_list.h"
#include "archive/catalogue_reader.h"

#include <cstdint>

class CatalogueSink : public BlockSink {
public:
    // entries is borrowed; the entries appended to it belong to the list.
    explicit CatalogueSink(NodeList<ArchiveEntry>* entries, std::uint32_t maxEntries = kMaxCatalogueEntries);
    ~CatalogueSink() override;

    // False when the record buffer could not be allocated.
    bool Usable() const { return recordBuffer.Valid() && entries != nullptr; }

    ResultCode Open() override;
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override;

    std::uint32_t crc = 0;
    NodeList<ArchiveEntry>* entries;
    SecureBlock recordBuffer;             // one record spread over two writes
    std::uint32_t pending = 0;            // bytes already in recordBuffer
    std::uint8_t* writePos = nullptr;     // where the next pending byte goes
    std::uint32_t left = 0;               // bytes of the current Write not yet taken
    const std::uint8_t* cursor = nullptr; // the first of them

private:
    // Appends a new entry holding a copy of the 632 bytes at record.
    ResultCode AppendEntry(const std::uint8_t* record);

    std::uint32_t maxEntries;
};
