// Small file streams decoded ahead of the writer on a second core: while the writer creates,
// fills and closes one file, the next ones are read, decrypted, inflated and held in memory.
// Only a stream that decoded cleanly to exactly its declared size is handed over; any other is
// decoded again where it is written, so every error is found and reported as it always was.
#pragma once

#include "win32_platform.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ArchiveSettings;
class EntryStageChain;

struct PrefetchedStream {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

class StreamPrefetch {
public:
    struct Stream {
        std::uint64_t offset = 0;
        std::uint64_t storedSize = 0;
        std::uint64_t fileSize = 0;
    };
    // Streams of at most these sizes are decoded ahead; larger ones gain nothing from it.
    static constexpr std::uint64_t kMostFileSize = 64 * 1024;
    static constexpr std::uint64_t kMostStoredSize = 96 * 1024;
    static bool Fits(std::uint64_t storedSize, std::uint64_t fileSize) {
        return storedSize <= kMostStoredSize && fileSize <= kMostFileSize;
    }

    StreamPrefetch() = default;
    // Stops the thread; every held byte is wiped.
    ~StreamPrefetch();
    StreamPrefetch(const StreamPrefetch&) = delete;
    StreamPrefetch& operator=(const StreamPrefetch&) = delete;

    // Takes the list of streams, in the order they will be asked for (offsets rising), and starts
    // decoding them from a handle of its own on archivePath, which must be the same file as
    // archiveFile. False, and nothing started, when there are too few, the machine has one core,
    // or anything needed is missing; the list is then dropped.
    bool Start(ArchiveSettings* settings, HANDLE eventHandle, const char* archivePath, HANDLE archiveFile,
               std::unique_ptr<Stream[]> streams, std::size_t count);

    // The stream at offset when it is one of the list, not yet passed, and already decoded
    // cleanly; the streams listed before it are dropped. Never waits: null, decode it yourself
    // (and the thread passes over it). What it returns stays valid until Release.
    const PrefetchedStream* Take(std::uint64_t offset, std::uint64_t storedSize);
    // Wipes the taken stream and gives its room back to the decoding thread.
    void Release();

    // Tests: the least number of streams worth a thread (0 restores the default), and how many
    // streams Take has handed over in this process.
    static void SetLeastStreams(std::size_t count);
    // Tests: Take waits for the thread instead of decoding in its place, so that what is
    // handed over does not depend on timing.
    static void SetWriterWaits(bool waits);
    static std::size_t HandedOver();

private:
    enum : int { kFree = 0, kReady = 1 };
    struct Slot {
        std::atomic<int> state{kFree};
        std::size_t index = 0; // the stream it holds, set before state turns ready
        bool clean = false;
        PrefetchedStream stream;
        std::uint8_t* room = nullptr; // kMostFileSize bytes, allocated on first use
    };
    static constexpr std::size_t kSlots = 32;

    static unsigned WINAPI Run(void* self);
    void DecodeInto(const Stream& stream, Slot& slot);
    bool IsReady(std::size_t index);
    void FreeSlot(Slot& slot, std::size_t index);
    void Stop();

    std::unique_ptr<Stream[]> streams;
    std::size_t count = 0;
    std::size_t next = 0; // the first stream not yet taken or dropped (writer's side)
    Slot slots[kSlots];
    Slot* taken = nullptr;
    std::size_t takenIndex = 0;

    EntryStageChain* chain = nullptr;
    HANDLE cancelEvent = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::uint8_t* readBuffer = nullptr;
    HANDLE slotFreed = nullptr; // auto-reset: a slot turned free, or stop was asked
    HANDLE finished = nullptr;  // manual-reset: the thread touches nothing more
    // Which stream's freeing wakes the thread (kNobody: it is not waiting). Sequentially
    // consistent with the slot states, so a change and a wait cannot miss each other.
    static constexpr std::size_t kNobody = SIZE_MAX;
    std::atomic<std::size_t> wakeWhenFreed{kNobody}; // the thread waits until this one is freed
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> claimed{0}; // streams below this the writer decodes itself
    bool running = false;
};
