#include "archive/stream_prefetch.h"

#include "archive/entry_stage_chain.h"
#include "archive/stream_decode.h"
#include "common/second_core.h"
#include "common/secure_memory.h"
#include "pipeline/block_sink.h"
#include "pipeline/cancel_signal.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Below this many small streams the thread costs more than it saves.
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

// Keeps at most `room` bytes; a stream that decodes to more stops at once.
class MemorySink : public BlockSink {
public:
    MemorySink(std::uint8_t* room, std::uint64_t roomSize) : room(room), roomSize(roomSize) {}
    ResultCode Open() override {
        length = 0;
        return 0;
    }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t size, std::uint32_t& taken) override {
        if (size > roomSize - length) {
            taken = 0;
            return ErrData;
        }
        std::memcpy(room + length, data, size);
        length += size;
        return 0;
    }
    std::uint8_t* const room;
    const std::uint64_t roomSize;
    std::uint64_t length = 0;
};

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
    for (Slot& slot : slots) {
        FreeSlot(slot, kNobody);
        WipeAndFree(slot.room, kMostFileSize);
    }
    delete chain;
    WipeAndFree(readBuffer, kMostStoredSize);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    for (HANDLE event : {slotFreed, finished})
        if (event != nullptr) CloseHandle(event);
}

bool StreamPrefetch::Start(ArchiveSettings* settings, HANDLE eventHandle, const char* archivePath,
                           HANDLE archiveFile, std::unique_ptr<Stream[]> list, std::size_t listed) {
    if (running || settings == nullptr || archivePath == nullptr || list == nullptr ||
        listed < g_leastStreams || !HasSecondCore())
        return false;
    for (std::size_t i = 1; i < listed; ++i)
        if (list[i].offset <= list[i - 1].offset) return false; // looked up by offset
    // The slots and the read buffer are sized by these bounds: a stream beyond them must never come.
    for (std::size_t i = 0; i < listed; ++i)
        if (!Fits(list[i].storedSize, list[i].fileSize)) return false;

    // Its own handle, so that its reads never move the writer's file position.
    file = CreateFileA(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !SameFile(file, archiveFile)) return false;
    readBuffer = static_cast<std::uint8_t*>(AllocZeroed(kMostStoredSize));
    chain = new (std::nothrow) EntryStageChain(eventHandle);
    if (readBuffer == nullptr || chain == nullptr || chain->Configure(settings) != 0) return false;
    slotFreed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (slotFreed == nullptr || finished == nullptr) return false;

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
    for (std::size_t i = 0; i < prefetch->count; ++i) {
        Slot& slot = prefetch->slots[i % kSlots];
        if (slot.state.load() != kFree) {
            // Woken only once half the slots are free again, not for every one: a wake-up per
            // file would cost more than the decoding it lets through.
            prefetch->wakeWhenFreed = i - kSlots / 2;
            while (slot.state.load() != kFree && !prefetch->stopping)
                WaitForSingleObject(prefetch->slotFreed, INFINITE);
            prefetch->wakeWhenFreed = kNobody;
        }
        if (prefetch->stopping) break;
        // A stream the writer has already decoded itself is passed over.
        if (i >= prefetch->claimed.load()) {
            prefetch->DecodeInto(prefetch->streams[i], slot);
        } else {
            slot.clean = false;
            slot.stream = PrefetchedStream{};
        }
        slot.index = i;
        slot.state.store(kReady);
    }
    SetEvent(prefetch->finished);
    return 0;
}

void StreamPrefetch::DecodeInto(const Stream& stream, Slot& slot) {
    slot.clean = false;
    slot.stream = PrefetchedStream{};
    if (slot.room == nullptr) slot.room = static_cast<std::uint8_t*>(AllocZeroed(kMostFileSize));
    if (slot.room == nullptr) return;
    MemorySink sink(slot.room, stream.fileSize);
    CancelSignal cancel(cancelEvent);
    const ResultCode code = DecodeStoredStream(*chain, file, readBuffer, kMostStoredSize, stream.offset,
                                               stream.storedSize, sink, cancel);
    slot.stream.data = slot.room;
    slot.stream.length = static_cast<std::uint32_t>(sink.length);
    slot.clean = code == 0 && sink.length == stream.fileSize;
}

void StreamPrefetch::FreeSlot(Slot& slot, std::size_t index) {
    WipeBytes(slot.room, slot.stream.length);
    slot.stream = PrefetchedStream{};
    slot.clean = false;
    slot.state.store(kFree);
    if (slotFreed != nullptr && wakeWhenFreed.load() <= index) SetEvent(slotFreed);
}

const PrefetchedStream* StreamPrefetch::Take(std::uint64_t offset, std::uint64_t storedSize) {
    if (!running || taken != nullptr) return nullptr;
    // The list is in rising offsets.
    std::size_t low = next, high = count;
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
        while (g_writerWaits && !IsReady(next)) Sleep(1);
        if (!IsReady(next)) break;
        FreeSlot(slots[next % kSlots], next);
    }
    while (g_writerWaits && next == low && !IsReady(low)) Sleep(1);
    if (next != low || !IsReady(low)) {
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
        FreeSlot(slot, low);
        return nullptr;
    }
    taken = &slot;
    takenIndex = low;
    g_handedOver.fetch_add(1, std::memory_order_relaxed);
    return &slot.stream;
}

bool StreamPrefetch::IsReady(std::size_t index) {
    const Slot& slot = slots[index % kSlots];
    return slot.state.load() == kReady && slot.index == index;
}

void StreamPrefetch::Release() {
    if (taken == nullptr) return;
    FreeSlot(*taken, takenIndex);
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
