#include "archive/catalogue_reader.h"

#include "settings/archive_settings.h"
#include "settings/text_services.h"
#include "archive/catalogue_sink.h"
#include "common/file_io.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "string_ids.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace {

constexpr std::uint32_t kCatalogueBlock = 1048576;
constexpr std::uint32_t kPushFinished = 0x1;

// Deflate cannot expand a stream by more than about 1032 to 1.
constexpr std::uint64_t kMaxInflateRatio = 1040;
// Real catalogues, even of empty files with similar names, shrink less than 200 to 1; records
// repeated to fill memory shrink more. Small catalogues are never judged by their ratio.
constexpr std::uint64_t kMaxCatalogueRatio = 256;
constexpr std::uint64_t kRatioFloor = 64 * 1048576ull;

// Counts the decoded bytes without keeping them, up to a limit.
class MeasureSink : public BlockSink {
public:
    explicit MeasureSink(std::uint64_t limit) : limit(limit) {}
    ResultCode Open() override { return 0; }
    ResultCode DoWrite(const std::uint8_t*, std::uint32_t length, std::uint32_t& /*taken*/) override {
        return totalWritten + length > limit ? ErrCatalogueTooLarge : 0;
    }

private:
    const std::uint64_t limit;
};

template <typename Sink>
ResultCode Decode(CatalogueReader& reader, ArchiveSettings& settings, StageChain& chain, Sink& sink,
                  std::uint8_t* buffer, std::uint32_t bufferSize) {
    const PayloadTrailer& trailer = settings.trailerCopy;
    const std::uint64_t storedSize = trailer.catalogueStoredSize;
    const std::uint32_t maxBlock = std::min(bufferSize, kCatalogueBlock);
    std::uint64_t remaining = storedSize;
    auto blockSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, maxBlock));

    ResultCode result = chain.Begin(&sink, storedSize, 0);
    if (result != 0) return result;
    // A failed seek shows as a short read below, and so as a stage error or a CRC mismatch.
    SeekFile(settings.archiveFile, trailer.catalogueOffset);
    result = reader.CheckCancel();
    if (result != 0) return result;

    std::uint32_t pushFlags = 0;
    while (remaining != 0) {
        result = reader.CheckCancel();
        if (result != 0) return result;
        DWORD read = 0;
        // A stored size beyond the end of the file ends here, as does any failed read.
        if (!ReadFile(settings.archiveFile, buffer, blockSize, &read, nullptr) || read == 0) break;
        remaining -= read;
        if (remaining == 0) pushFlags |= kPushFinished;
        result = chain.Push(buffer, read, pushFlags);
        if (result != 0) return result;
        blockSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, maxBlock));
    }

    result = reader.CheckCancel();
    if (result != 0) return result;
    result = chain.End();
    if (result != 0) return result;
    if constexpr (std::is_same_v<Sink, CatalogueSink>) {
        const std::uint32_t expected = trailer.catalogueCrc;
        return expected == 0 || expected == sink.crc ? 0 : ErrCrc;
    }
    return 0;
}

// The most decoded bytes a catalogue of storedSize may have: whole records up to the entry cap,
// and for a compressed one no more than a real catalogue shrinks by.
std::uint64_t DecodedLimit(std::uint64_t storedSize, bool compressed, std::uint32_t maxEntries) {
    const std::uint64_t byCount =
        std::uint64_t{maxEntries} * sizeof(CatalogueRecord) + sizeof(CatalogueRecord) - 1;
    if (!compressed || storedSize > byCount / kMaxCatalogueRatio) return byCount;
    return std::min(byCount, std::max(kRatioFloor, storedSize * kMaxCatalogueRatio));
}

} // namespace

int CatalogueReader::Prepare(void*, void*) {
    LoadUiText(kTextPreparingHeading, record.heading, sizeof record.heading);
    LoadUiText(kTextFilesLabel, record.label1, sizeof record.label1);
    LoadUiText(kTextTotalSizeLabel, record.label2, sizeof record.label2);
    record.label3[0] = '\0';
    return 0;
}

int CatalogueReader::ReadCatalogue(ArchiveSettings* settings, StageChain* chain) {
    if (settings == nullptr) return ErrFailed;
    if (settings->sources != nullptr) settings->sources->DestroyOwningList();
    settings->counter = 0;
    settings->clearWork();
    if (settings->sources == nullptr || transferBuffer == nullptr) return ErrFailed;

    std::unique_ptr<CatalogueSink> sink(new (std::nothrow) CatalogueSink(settings->sources, maxEntries));
    if (!sink || !sink->Usable()) return ErrFailed;

    // The job always passes its chain; a caller without one gets the chain the settings ask for
    // (an unconfigured chain would decode nothing). It goes before the sink it points to.
    std::unique_ptr<EntryStageChain> ownChain;
    if (chain == nullptr) {
        ownChain.reset(new (std::nothrow) EntryStageChain(GetEventHandle()));
        if (!ownChain || ownChain->Configure(settings) != 0) return ErrFailed;
        chain = ownChain.get();
    }

    // A catalogue that could decode beyond the limit is measured first, keeping nothing, so that a
    // bomb is refused before its entries fill memory; any other failure shows in the real pass.
    const PayloadTrailer& trailer = settings->trailerCopy;
    const bool compressed = (trailer.archiveFlags & kArchiveCompressed) != 0;
    const std::uint64_t stored = trailer.catalogueStoredSize;
    const std::uint64_t limit = DecodedLimit(stored, compressed, maxEntries);
    const std::uint64_t mostPossible =
        !compressed ? stored
                    : (stored > UINT64_MAX / kMaxInflateRatio ? UINT64_MAX : stored * kMaxInflateRatio);
    if (mostPossible > limit) {
        MeasureSink measure(limit);
        if (Decode(*this, *settings, *chain, measure, transferBuffer, transferBufferSize) ==
            ErrCatalogueTooLarge)
            return ErrCatalogueTooLarge;
    }

    sink->Open();
    return Decode(*this, *settings, *chain, *sink, transferBuffer, transferBufferSize);
}

int CatalogueReader::PollCancel(void*, void*) {
    return CheckCancel();
}
