#include "cli/cli_job.h"

#include "common/archive_entry.h"
#include "codec/crc_check.h"
#include "pipeline/block_sink.h"

namespace {

// Keeps the CRC-32 and the count of the decoded bytes, and drops the bytes.
class CrcSink : public BlockSink {
public:
    ResultCode Open() override {
        crc = kCrc32Initial;
        return 0;
    }
    ResultCode Write(const std::uint8_t* data, std::uint32_t length) override {
        crc = Crc32Update(crc, data, length);
        totalWritten += length;
        callWritten += length;
        return 0;
    }

    std::uint32_t crc = kCrc32Initial;
};

} // namespace

CliJob::CliJob(HANDLE eventHandle, ArchiveSettings* given, CancelSignal* interrupt)
    : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), CatalogueSource(eventHandle),
      CatalogueReader(eventHandle), ArchiveTask(eventHandle, given), SettingsHolder(eventHandle, given),
      FileWriter(eventHandle, given), EntryExtractor(eventHandle, given),
      ExtractionJob(eventHandle, given, false), interrupt(interrupt) {}

ResultCode CliJob::CheckCancel() {
    if (interrupt != nullptr && interrupt->CheckCancel() != 0) {
        RequestCancel();
        return ResultAborted;
    }
    return CancelSignal::CheckCancel();
}

EntryDecodeResult CliJob::DecodeEntry(const ArchiveEntry& entry) {
    CrcSink sink;
    EntryDecodeResult result;
    result.code = DecodeStream(entry.record.streamOffset, entry.record.header.storedSize, sink);
    result.size = sink.GetTotalCount();
    result.crc = sink.crc;
    return result;
}
