// Sinks that write the decoded blocks of one entry into its output file.
#pragma once

#include "pipeline/block_sink.h"
#include "win32_platform.h"

#include <cstdint>

// Writes every block to a borrowed file handle (never closed here).
class FileSink : public BlockSink {
public:
    explicit FileSink(HANDLE file) : file(file) {}

    ResultCode Open() override { return 0; }
    // 0; ErrNoSpace when the disk is full; ErrWrite for any other failure. A short write of
    // more than 0 bytes counts as success.
    ResultCode Write(const std::uint8_t* data, std::uint32_t length) override;

    HANDLE file;
    std::uint32_t lastWritten = 0; // count of the last WriteFile
};

// Also keeps the CRC-32 of every byte offered, whether or not writing it succeeded.
class CrcFileSink : public FileSink {
public:
    explicit CrcFileSink(HANDLE file) : FileSink(file) {}

    ResultCode Open() override;
    ResultCode Write(const std::uint8_t* data, std::uint32_t length) override;

    std::uint32_t crc = 0;
};
