/*
 * Writes an entry's decoded blocks to its output file: FileSink hands them to WriteFile and maps
 * failures to result codes; CrcFileSink checksums each offered byte and passes on only what fits
 * the declared size.
 */
#include "archive/file_sinks.h"

#include "codec/crc_check.h"

ResultCode FileSink::DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) {
    lastWritten = 0;
    ResultCode result = 0;
    if (length != 0) {
        DWORD written = 0;
        const BOOL ok = WriteFile(file, data, length, &written, nullptr);
        lastWritten = written;
        if (!ok || written == 0) result = GetLastError() == ERROR_DISK_FULL ? ErrNoSpace : ErrWrite;
    }
    taken = lastWritten;
    return result;
}

ResultCode CrcFileSink::Open() {
    crc = kCrc32Initial;
    decoded = 0;
    return 0;
}

ResultCode CrcFileSink::DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) {
    crc = Crc32Update(crc, data, length);
    // Declared 100, decoded 90, length 20: room is 10, those 10 bytes are written, then ErrData is
    // returned.
    const std::uint64_t room = decoded < declaredSize ? declaredSize - decoded : 0;
    decoded += length;
    if (length <= room) return FileSink::DoWrite(data, length, taken);
    const ResultCode result = FileSink::DoWrite(data, static_cast<std::uint32_t>(room), taken);
    return result != 0 ? result : ErrData;
}
