#include "archive/file_sinks.h"

#include "codec/crc_check.h"

ResultCode FileSink::Write(const std::uint8_t* data, std::uint32_t length) {
    lastWritten = 0;
    ResultCode result = 0;
    if (length != 0) {
        DWORD written = 0;
        const BOOL ok = WriteFile(file, data, length, &written, nullptr);
        lastWritten = written;
        if (!ok || written == 0) result = GetLastError() == ERROR_DISK_FULL ? ErrNoSpace : ErrWrite;
    }
    totalWritten += lastWritten;
    callWritten += lastWritten;
    return result;
}

ResultCode CrcFileSink::Open() {
    crc = kCrc32Initial;
    decoded = 0;
    return 0;
}

ResultCode CrcFileSink::Write(const std::uint8_t* data, std::uint32_t length) {
    crc = Crc32Update(crc, data, length);
    const std::uint64_t room = decoded < declaredSize ? declaredSize - decoded : 0;
    decoded += length;
    if (length <= room) return FileSink::Write(data, length);
    const ResultCode result = FileSink::Write(data, static_cast<std::uint32_t>(room));
    return result != 0 ? result : ErrData;
}
