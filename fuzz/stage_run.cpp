/*
 * Runs the extractor's entry stage chain over one stored stream. ChainFor keeps one configured
 * chain per flag combination and reuses it across calls. RunStages cuts the stream into pushes and
 * drives Begin, Push and End, and ResultSink collects what comes out.
 */
#include "stage_run.h"

#include "archive/entry_stage_chain.h"
#include "archiver/entry_name.h"
#include "crypto/cipher_table.h"
#include "fuzz_support.h"
#include "pipeline/block_sink.h"
#include "pipeline/stream_stage.h"
#include "settings/archive_settings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <zlib.h>

namespace vnfuzz {
namespace {

// Counts and checksums every decoded byte but keeps only the first keep of them. With keep 0, only
// size and CRC are filled.
class ResultSink : public BlockSink {
public:
    ResultSink(StageResult& result, std::size_t keep) : result(result), keep(keep) {}
    ResultCode Open() override { return 0; }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        result.crc = static_cast<std::uint32_t>(crc32(result.crc, data, length));
        // This is the room left under keep: with keep 10, 8 bytes already held and a 5-byte write,
        // 2 more are kept.
        const std::size_t kept = std::min<std::size_t>(length, keep - std::min(keep, result.bytes.size()));
        result.bytes.insert(result.bytes.end(), data, data + kept);
        result.size += length;
        return 0;
    }

private:
    StageResult& result;
    std::size_t keep;
};

// One chain per combination of flags, configured once and run again for every stream, as the
// job runs its chain for the catalogue and then for each file, also after a failed run.
EntryStageChain& ChainFor(std::uint32_t archiveFlags) {
    static std::unique_ptr<EntryStageChain> chains[4];
    // Only the two low flag bits choose the slot, so values that differ only in higher bits share
    // a chain.
    std::unique_ptr<EntryStageChain>& chain = chains[archiveFlags & 3];
    if (chain == nullptr) {
        if (EnsureCipherTable() != 0) std::abort();
        ArchiveSettings settings(true, false);
        settings.trailerCopy.archiveFlags = archiveFlags & 3;
        settings.cipherId = static_cast<std::int32_t>(kDefaultCipherId);
        WideString password;
        AnsiToWide(kPassword, password);
        settings.SetPassword(password.c_str());
        chain = std::make_unique<EntryStageChain>(nullptr);
        if (chain->Configure(&settings) != 0) std::abort();
    }
    return *chain;
}

} // namespace

StageResult RunStages(std::uint32_t archiveFlags, const std::uint8_t* stream, std::size_t size,
                      const std::vector<std::size_t>& pieces, std::size_t keepBytes) {
    StageResult result;
    ResultSink sink(result, keepBytes);
    EntryStageChain& chain = ChainFor(archiveFlags);
    sink.Open();
    result.code = chain.Begin(&sink, 0, 0);
    // The pushes as the reader makes them: never empty, the last one flagged.
    std::vector<std::pair<std::size_t, std::size_t>> pushes;
    std::size_t offset = 0;
    for (const std::size_t piece : pieces) {
        // Pieces longer than what remains are clamped. For example, size 20 with pieces 1, 7, 9
        // and 8 gives pushes at offsets 0, 1, 8 and 17 with lengths 1, 7, 9 and 3.
        const std::size_t length = std::min(piece, size - offset);
        if (length != 0) pushes.emplace_back(offset, length);
        offset += length;
    }
    // An empty stream gets no push at all and goes straight to End.
    if (offset < size) pushes.emplace_back(offset, size - offset);
    for (std::size_t i = 0; result.code == 0 && i < pushes.size(); ++i)
        result.code = chain.Push(stream + pushes[i].first, static_cast<std::uint32_t>(pushes[i].second),
                                 i + 1 == pushes.size() ? StageFinished : 0);
    // End runs only when Begin and every push succeeded, so the first error code is the one the
    // caller sees.
    if (result.code == 0) result.code = chain.End();
    return result;
}

} // namespace vnfuzz
