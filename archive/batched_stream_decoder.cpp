#include "archive/batched_stream_decoder.h"

#include "archive/memory_sink.h"
#include "common/file_io.h"
#include "common/records.h"
#include "common/secure_memory.h"
#include "crypto/cipher_table.h"
#include "settings/archive_settings.h"

#include <algorithm>
#include <cstring>
#include <new>

bool BatchedStreamDecoder::Begin(ArchiveSettings* given, HANDLE event) {
    DropRun();
    key.reset();
    chain.reset();
    prepared = false;
    settings = given;
    eventHandle = event;
    return settings != nullptr && (settings->trailerCopy.archiveFlags & kArchiveEncrypted) != 0 &&
           Ciphers().cryptBuffer != nullptr;
}

bool BatchedStreamDecoder::Prepare() {
    if (prepared) return chain != nullptr;
    prepared = true;
    const auto cipherId = static_cast<std::uint8_t>(settings->cipherId);
    key.reset(new (std::nothrow) DecryptStage(eventHandle));
    chain.reset(new (std::nothrow) EntryStageChain(eventHandle, EntryStageChain::Decryption::Done));
    if (stored == nullptr) stored.reset(new (std::nothrow) std::uint8_t[kReadBytes]);
    if (!run.Valid()) run = SecureBlock(kReadBytes);
    if (key == nullptr || key->PrepareChainingVector(cipherId) != 0 || key->Vector().Size() > kMostBlock ||
        key->SetPassword(settings->password, cipherId) != 0 || chain == nullptr ||
        chain->Configure(settings) != 0 || stored == nullptr || !run.Valid()) {
        key.reset();
        chain.reset();
        return false;
    }
    block = static_cast<std::uint32_t>(key->Vector().Size());
    return true;
}

void BatchedStreamDecoder::DropRun() {
    WipeBytes(run.Data(), runUsed);
    runUsed = 0;
    heldCount = heldNext = 0;
}

bool BatchedStreamDecoder::ReadRun(HANDLE file, const StreamPrefetch::Stream* streams, std::size_t left) {
    DropRun();
    // The run: the streams from the first on, while each is whole blocks with a vector and at
    // least one more block, and all lie within one read. The list's offsets rise.
    const std::uint64_t first = streams[0].offset;
    std::uint32_t span = 0;
    std::uint32_t total = 0;
    std::size_t taken = 0;
    for (; taken < left && taken < kMostStreams; ++taken) {
        const StreamPrefetch::Stream& stream = streams[taken];
        const std::uint64_t from = stream.offset - first;
        if (stream.storedSize < 2 * block || stream.storedSize % block != 0 ||
            stream.storedSize > kMostStoredSize || from > kReadBytes ||
            stream.storedSize > kReadBytes - from || stream.storedSize > kReadBytes - total)
            break;
        span = std::max(span, static_cast<std::uint32_t>(from + stream.storedSize));
        total += static_cast<std::uint32_t>(stream.storedSize);
    }
    if (taken == 0 || !SeekFile(file, first)) return false;
    DWORD read = 0;
    if (!ReadFile(file, stored.get(), span, &read, nullptr)) return false;

    // Only streams read whole; streams may overlap, so each is copied on its own.
    for (std::size_t i = 0; i < taken; ++i) {
        const StreamPrefetch::Stream& stream = streams[i];
        const std::uint64_t from = stream.offset - first;
        if (from + stream.storedSize > read) break;
        std::memcpy(run.Data() + runUsed, stored.get() + from, static_cast<std::size_t>(stream.storedSize));
        held[heldCount++] = {stream.offset, stream.storedSize, runUsed};
        runUsed += static_cast<std::uint32_t>(stream.storedSize);
    }
    if (heldCount == 0) return false;
    // The first block of the run is the first stream's vector and decrypts to nothing of use;
    // every later block's vector is the stored block before it, so each stream's vector too.
    std::uint8_t vector[kMostBlock] = {};
    Ciphers().cryptBuffer(key->Schedule().Data(), vector, run.Data(), static_cast<std::int32_t>(runUsed), 1);
    WipeBytes(vector, sizeof vector);
    return true;
}

const BatchedStreamDecoder::Held* BatchedStreamDecoder::Find(const StreamPrefetch::Stream& stream) {
    // Streams the writer decoded itself were passed over by the thread: their plaintext goes.
    for (; heldNext < heldCount && held[heldNext].offset < stream.offset; ++heldNext)
        WipeBytes(run.Data() + held[heldNext].begin, static_cast<std::size_t>(held[heldNext].storedSize));
    if (heldNext == heldCount || held[heldNext].offset != stream.offset ||
        held[heldNext].storedSize != stream.storedSize)
        return nullptr;
    return &held[heldNext++];
}

bool BatchedStreamDecoder::Decode(HANDLE file, const StreamPrefetch::Stream* streams, std::size_t left,
                                  std::uint8_t* room, std::uint32_t& decoded, bool& clean) {
    if (settings == nullptr || left == 0 || !Prepare()) return false;
    const Held* stream = Find(streams[0]);
    if (stream == nullptr) {
        if (!ReadRun(file, streams, left)) return false;
        stream = Find(streams[0]);
        if (stream == nullptr) return false;
    }
    // As the decrypt stage ends a stream: the last byte counts the padding, one block at most. A
    // stream padded wrongly is taken unclean; the writer decodes it again and reports it.
    const std::uint8_t* plain = run.Data() + stream->begin + block;
    const auto cipherBytes = static_cast<std::uint32_t>(stream->storedSize - block);
    const std::uint8_t padding = plain[cipherBytes - 1];
    const bool padded = DecryptStage::IsPaddingCount(padding, block);
    const std::uint32_t plainBytes = padded ? cipherBytes - padding : 0;
    decoded = 0;
    clean = false;
    // Without plaintext there is nothing to push: the chain decides on its own.
    const bool taken = !padded || plainBytes != 0;
    if (padded && plainBytes != 0) {
        MemorySink sink(room, streams[0].fileSize);
        sink.Open();
        ResultCode code = chain->Begin(&sink, plainBytes, 0);
        if (code == 0) code = chain->Push(plain, plainBytes, StageFinished);
        if (code == 0) code = chain->End();
        decoded = static_cast<std::uint32_t>(sink.length);
        clean = code == 0 && sink.length == streams[0].fileSize;
    }
    WipeBytes(run.Data() + stream->begin, static_cast<std::size_t>(stream->storedSize));
    return taken;
}
