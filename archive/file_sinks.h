// Sinks that write the decoded blocks of one entry into its output file.
#pragma once

#include "pipeline/block_sink.h"
#include "win32_platform.h"

#include <cstdint>
#include <memory>

// Writes every block to a borrowed file handle (never closed here).
class FileSink : public BlockSink {
public:
    explicit FileSink(HANDLE file) : file(file) {}

    ResultCode Open() override { return 0; }
    // 0; ErrNoSpace when the disk is full; ErrWrite for any other failure. A short write of
    // more than 0 bytes counts as success.
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override;

    HANDLE file;
    std::uint32_t lastWritten = 0; // count of the last WriteFile
};

// Also keeps the CRC-32 of every byte offered, whether or not writing it succeeded, and never
// writes more than the entry's declared size: a stream that decodes to more is a data error, so
// a decompression bomb cannot fill the disk.
class CrcFileSink : public FileSink {
public:
    explicit CrcFileSink(HANDLE file, std::uint64_t declaredSize = UINT64_MAX)
        : FileSink(file), declaredSize(declaredSize) {}

    ResultCode Open() override;
    // As FileSink::Write; ErrData, after writing what still fits, for bytes beyond the declared size.
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override;
    // Called once the stream is through, before the file is touched otherwise: a sink that writes
    // later than it is given the bytes finishes here, and says the first write error (0: none).
    virtual ResultCode Flush() { return 0; }

    std::uint32_t crc = 0;
    const std::uint64_t declaredSize;
    std::uint64_t decoded = 0; // bytes offered since Open
};

// Makes the sinks of files that are written on another thread (the tool has one; the
// self-extractor writes every file in place).
class LargeFileSinks {
public:
    // A sink for the file, or null: write it in place.
    virtual std::unique_ptr<CrcFileSink> SinkFor(HANDLE file, std::uint64_t declaredSize) = 0;

protected:
    ~LargeFileSinks() = default;
};
