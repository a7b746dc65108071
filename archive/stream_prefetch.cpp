#include "archive/stream_prefetch.h"

#include "archive/entry_stage_chain.h"
#include "archive/memory_sink.h"
#include "archive/stream_decode.h"
#include "common/second_core.h"
#include "common/secure_memory.h"
#include "pipeline/block_sink.h"
#include "pipeline/cancel_signal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Below this many streams the thread costs more than it saves.
constexpr std::size_t kDefaultLeastStreams = 16;
std::atomic<std::size_t> g_leastStreams{kDefaultLeastStreams};
std::atomic<std::size_t> g_handedOver{0};
std::atomic<bool> g_writerWaits{false};

bool SameFile(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a = {}, b = {};
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

void StreamPrefetch::SetLeastStreams(std::size_t least) {
    g_leastStreams = least != 0 ? least : kDefaultLeastStreams;
}

void StreamPrefetch::SetWriterWaits(bool waits) {
    g_writerWaits = waits;
}

std::size_t StreamPrefetch::HandedOver() {
    return g_handedOver;
}

StreamPrefetch::~StreamPrefetch() {
    Stop();
    // Every stream still held lies within the part of the ring that ever held data.
    WipeAndFree(ring, ringTouched);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    for (HANDLE event : {slotFreed, streamDecoded, finished})
        if (event != nullptr) CloseHandle(event);
}

bool StreamPrefetch::Start(ArchiveSettings* settings, HANDLE eventHandle, const char* archivePath,
                           HANDLE archiveFile, std::unique_ptr<Stream[]> list, std::size_t listed,
                           AheadDecoder* given) {
    if (running || settings == nullptr || archivePath == nullptr || list == nullptr ||
        listed < g_leastStreams || !HasSecondCore())
        return false;
    for (std::size_t i = 1; i < listed; ++i)
        if (list[i].offset <= list[i - 1].offset) return false; // looked up by offset
    // Each stream's room is placed whole in the ring: a stream beyond the bounds must never come.
    for (std::size_t i = 0; i < listed; ++i)
        if (!Fits(list[i].storedSize, list[i].fileSize)) return false;

    // Its own handle, so that its reads never move the writer's file position.
    file = CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !SameFile(file, archiveFile)) return false;
    // Pages of the ring are touched only as streams fill them.
    ring = static_cast<std::uint8_t*>(AllocZeroed(kBudget));
    readBuffer = SecureBlock(kReadBlock);
    chain.reset(new (std::nothrow) EntryStageChain(eventHandle));
    if (ring == nullptr || !readBuffer.Valid() || chain == nullptr) return false;
    slotFreed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    streamDecoded = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (slotFreed == nullptr || streamDecoded == nullptr || finished == nullptr) return false;

    if (given != nullptr && given->Begin(settings, eventHandle)) decoder = given;
    chainSettings = settings;
    cancelEvent = eventHandle;
    streams = std::move(list);
    count = listed;
    next = 0;
    unsigned id = 0;
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, &id));
    if (thread == nullptr) {
        streams.reset();
        count = 0;
        return false;
    }
    CloseHandle(thread); // `finished` says when it is done
    running = true;
    return true;
}

unsigned WINAPI StreamPrefetch::Run(void* self) {
    auto* prefetch = static_cast<StreamPrefetch*>(self);
    // The key is derived here, not on the writer's thread; without a chain every stream is passed.
    const bool configured = prefetch->chain->Configure(prefetch->chainSettings) == 0;
    for (std::size_t i = 0; i < prefetch->count; ++i) {
        // A stream the writer has already decoded itself is passed over and takes no room.
        const bool passed = !configured || i < prefetch->claimed.load();
        const auto length = passed ? 0u : static_cast<std::uint32_t>(prefetch->streams[i].fileSize);
        // Its room is contiguous: one that would cross the ring's end starts at its beginning.
        std::uint32_t begin = prefetch->ringHead;
        if (begin % kBudget + length > kBudget) begin += kBudget - begin % kBudget;
        const std::uint32_t end = begin + length;

        // Needed: its slot given back (by stream i - kSlots), and every stream still held placed
        // at most kBudget before its end. Woken once half the slots are free, or when it fits.
        std::size_t needed = std::max(i >= kSlots ? i - kSlots + 1 : 0, prefetch->freed.load());
        while (needed < i && end - prefetch->slots[needed % kSlots].begin > kBudget) ++needed;
        if (!prefetch->WaitForFreed(needed, std::max(needed, i >= kSlots / 2 ? i - kSlots / 2 + 1 : 0)))
            break;

        Slot& slot = prefetch->slots[i % kSlots];
        slot.begin = begin;
        prefetch->ringHead = end;
        if (passed) {
            slot.clean = false;
            slot.stream = PrefetchedStream{};
        } else {
            prefetch->ringTouched = std::max(prefetch->ringTouched, begin % kBudget + length);
            prefetch->DecodeInto(i, slot);
        }
        prefetch->Publish(i);
    }
    SetEvent(prefetch->finished);
    return 0;
}

bool StreamPrefetch::WaitForFreed(std::size_t needed, std::size_t wakeAt) {
    if (freed.load() < needed) {
        wakeWhenFreed = wakeAt;
        while (freed.load() < needed && !stopping) WaitForSingleObject(slotFreed, INFINITE);
        wakeWhenFreed = kNobody;
    }
    return !stopping;
}

void StreamPrefetch::Publish(std::size_t index) {
    published = index + 1;
    if (wakeWhenPublished.load() <= index) SetEvent(streamDecoded);
}

void StreamPrefetch::WaitForPublished(std::size_t index) {
    if (!g_writerWaits || IsPublished(index)) return;
    wakeWhenPublished = index;
    while (!IsPublished(index)) WaitForSingleObject(streamDecoded, INFINITE);
    wakeWhenPublished = kNobody;
}

void StreamPrefetch::DecodeInto(std::size_t index, Slot& slot) {
    const Stream& stream = streams[index];
    std::uint8_t* room = ring + slot.begin % kBudget;
    slot.stream.data = room;
    if (decoder != nullptr &&
        decoder->Decode(file, &stream, count - index, room, slot.stream.length, slot.clean))
        return;
    MemorySink sink(room, stream.fileSize);
    CancelSignal cancel(cancelEvent);
    const ResultCode code = DecodeStoredStream(*chain, file, readBuffer.Data(), kReadBlock, stream.offset,
                                               stream.storedSize, sink, cancel);
    slot.stream.length = static_cast<std::uint32_t>(sink.length);
    slot.clean = code == 0 && sink.length == stream.fileSize;
}

void StreamPrefetch::Free(std::size_t index) {
    Slot& slot = slots[index % kSlots];
    WipeBytes(ring + slot.begin % kBudget, slot.stream.length);
    slot.stream = PrefetchedStream{};
    slot.clean = false;
    freed = index + 1;
    if (wakeWhenFreed.load() <= index + 1) SetEvent(slotFreed);
}

const PrefetchedStream* StreamPrefetch::Take(std::uint64_t offset, std::uint64_t storedSize) {
    if (!running || taken != nullptr) return nullptr;
    // The list is in rising offsets, and the stream asked for is mostly the next one.
    std::size_t low = next, high = count;
    if (low < high && streams[low].offset >= offset) high = low;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (streams[middle].offset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == count || streams[low].offset != offset || streams[low].storedSize != storedSize)
        return nullptr;
    // Streams before it that were not asked for (skipped entries) give their room back.
    for (; next < low; ++next) {
        WaitForPublished(next);
        if (!IsPublished(next)) break;
        Free(next);
    }
    if (next == low) WaitForPublished(low);
    if (next != low || !IsPublished(low)) {
        // Not decoded yet: rather than wait, the writer decodes it itself, and the thread passes
        // over everything up to it.
        std::size_t seen = claimed.load();
        while (seen < low + 1 && !claimed.compare_exchange_weak(seen, low + 1)) {
        }
        return nullptr;
    }
    next = low + 1;
    Slot& slot = slots[low % kSlots];
    if (!slot.clean) {
        Free(low);
        return nullptr;
    }
    taken = &slot;
    takenIndex = low;
    g_handedOver.fetch_add(1, std::memory_order_relaxed);
    return &slot.stream;
}

void StreamPrefetch::Release() {
    if (taken == nullptr) return;
    Free(takenIndex);
    taken = nullptr;
}

void StreamPrefetch::Stop() {
    if (!running) return;
    stopping = true;
    SetEvent(slotFreed);
    // The thread touches nothing of ours after it has signalled this.
    WaitForSingleObject(finished, INFINITE);
    running = false;
}
