#include "cli/cli_job.h"

#include "common/archive_entry.h"
#include "codec/crc_check.h"
#include "pipeline/block_sink.h"

#include <algorithm>

namespace {

// Keeps the CRC-32 and the count of the decoded bytes, and drops the bytes. A stream that goes
// beyond the declared size is stopped there, so a decompression bomb costs no more time than
// the size it claims.
class CrcSink : public BlockSink {
public:
    CrcSink(std::uint64_t declaredSize, std::ostream* copyTo) : declaredSize(declaredSize), copyTo(copyTo) {}

    ResultCode Open() override {
        crc = kCrc32Initial;
        exceeded = false;
        return 0;
    }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        crc = Crc32Update(crc, data, length);
        const std::uint64_t room = totalWritten < declaredSize ? declaredSize - totalWritten : 0;
        if (copyTo != nullptr && room != 0) {
            copyTo->write(reinterpret_cast<const char*>(data),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(room, length)));
            if (!*copyTo) return ErrWrite;
        }
        if (length <= room) return 0;
        exceeded = true;
        return ErrData;
    }

    std::uint64_t declaredSize;
    std::ostream* copyTo;
    std::uint32_t crc = kCrc32Initial;
    bool exceeded = false;
};

} // namespace

CliJob::CliJob(HANDLE eventHandle, ArchiveSettings* given, CancelSignal* interrupt)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), CatalogueSource(eventHandle),
      CatalogueReader(eventHandle), ArchiveTask(eventHandle, given), SettingsHolder(eventHandle, given),
      FileWriter(eventHandle, given), EntryExtractor(eventHandle, given),
      ExtractionJob(eventHandle, given, false), interrupt(interrupt) {
    // A self-extractor renamed on its way (photos.ex_, photos.bin) is still one.
    hostRule = HostRule::ByContent;
    largeFileSinks = &writeBehind;
    missingFileCreator = &createMissing;
    aheadDecoder = &batchedStreams;
}

ResultCode CliJob::CheckCancel() {
    if (interrupt != nullptr && interrupt->CheckCancel() != 0) {
        RequestCancel();
        return ResultAborted;
    }
    return CancelSignal::CheckCancel();
}

EntryDecodeResult CliJob::DecodeEntry(const ArchiveEntry& entry, std::ostream* copyTo) {
    CrcSink sink(entry.record.header.fileSize, copyTo);
    EntryDecodeResult result;
    result.code = DecodeStream(entry.record.streamOffset, entry.record.header.storedSize, sink);
    result.size = sink.GetTotalCount();
    result.crc = sink.crc;
    result.exceededDeclaredSize = sink.exceeded;
    if (sink.exceeded) result.code = 0; // the size check names what is wrong
    return result;
}
