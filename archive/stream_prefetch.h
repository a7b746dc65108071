// File streams decoded ahead of the writer on a second core: while the writer creates, fills and
// closes one file, the next ones are read, decrypted, inflated and held in memory, within a fixed
// byte budget. Only a stream that decoded cleanly to exactly its declared size is handed over; any
// other is decoded again where it is written, so every error is found and reported as it always was.
#pragma once

#include "common/secure_block.h"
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

class AheadDecoder;

class StreamPrefetch {
public:
    struct Stream {
        std::uint64_t offset = 0;
        std::uint64_t storedSize = 0;
        std::uint64_t fileSize = 0;
    };
    // Decoded bytes held ahead at most: a ring that the writer empties in order. With the
    // catalogue of some ten thousand entries it keeps the whole extraction within 16 MiB.
    static constexpr std::uint32_t kBudget = 1024 * 1024; // a power of two
    // Streams of at most these sizes are decoded ahead: a quarter of the ring, so that several
    // are ready while the writer writes one; larger files are written as they are decoded.
    static constexpr std::uint64_t kMostFileSize = kBudget / 4;
    static constexpr std::uint64_t kMostStoredSize = kMostFileSize + kMostFileSize / 2;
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
    // decoder (borrowed, may be null) decodes the streams it takes in its own way.
    bool Start(ArchiveSettings* settings, HANDLE eventHandle, const char* archivePath, HANDLE archiveFile,
               std::unique_ptr<Stream[]> streams, std::size_t count, AheadDecoder* decoder);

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
    // What the thread made of one stream; slot i % kSlots belongs to stream i from the moment
    // the thread starts on it until the writer frees it.
    struct Slot {
        bool clean = false;
        PrefetchedStream stream;
        // Where its room starts, in bytes ever placed in the ring, modulo 2^32 (a multiple of the
        // ring's size: distances between the streams held stay right).
        std::uint32_t begin = 0;
    };
    static constexpr std::size_t kSlots = 128;
    static constexpr std::uint32_t kReadBlock = 64 * 1024;
    static constexpr std::size_t kNobody = SIZE_MAX;

    static unsigned WINAPI Run(void* self);
    void DecodeInto(std::size_t index, Slot& slot);
    // The thread's side: waits until the streams below `needed` are freed; false when stopping.
    bool WaitForFreed(std::size_t needed, std::size_t wakeAt);
    void Publish(std::size_t index);
    // The writer's side, only when tests make it wait: until the thread is done with stream index.
    void WaitForPublished(std::size_t index);
    bool IsPublished(std::size_t index) const { return index < published.load(); }
    void Free(std::size_t index);
    void Stop();

    std::unique_ptr<Stream[]> streams;
    std::size_t count = 0;
    std::size_t next = 0; // the first stream not yet taken or dropped (writer's side)
    Slot slots[kSlots];
    Slot* taken = nullptr;
    std::size_t takenIndex = 0;

    // kBudget bytes, raw rather than a SecureBlock: only the part that ever held data is wiped,
    // so that pages never touched are not brought in at the end.
    std::uint8_t* ring = nullptr;
    std::uint32_t ringHead = 0;    // bytes ever placed, modulo 2^32 (thread's side)
    std::uint32_t ringTouched = 0; // how much of the ring has held data, for the final wipe

    std::unique_ptr<EntryStageChain> chain; // configured by the thread
    ArchiveSettings* chainSettings = nullptr;
    AheadDecoder* decoder = nullptr;
    HANDLE cancelEvent = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    SecureBlock readBuffer;         // kReadBlock bytes
    HANDLE slotFreed = nullptr;     // auto-reset: streams were freed, or stop was asked
    HANDLE streamDecoded = nullptr; // auto-reset: a stream the waiting writer wants is done
    HANDLE finished = nullptr;      // manual-reset: the thread touches nothing more
    // Streams below `published` are done (thread to writer); below `freed`, given back (writer to
    // thread). Each side says which count wakes it (kNobody: not waiting); sequentially consistent
    // with the counts, so that a change and a wait cannot miss each other. A wake-up comes only
    // once much is free again, not for every stream: one per file would cost more than it saves.
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> freed{0};
    std::atomic<std::size_t> wakeWhenFreed{kNobody};
    std::atomic<std::size_t> wakeWhenPublished{kNobody};
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> claimed{0}; // streams below this the writer decodes itself
    bool running = false;
};

// Decodes streams for the thread in another way than one at a time through its chain (the tool
// decodes many small ones at once). It hands over the same bytes the chain would, and marks a
// stream clean only when the chain would decode it cleanly to exactly its file size.
class AheadDecoder {
public:
    virtual ~AheadDecoder() = default;
    // Before the first stream of a run; false: it takes none of them.
    virtual bool Begin(ArchiveSettings* settings, HANDLE eventHandle) = 0;
    // Decodes streams[0] into room, which holds its file size; streams[1] to streams[left - 1]
    // follow it in the list. False when it does not take it (the chain decodes it); else
    // decoded and clean are set.
    virtual bool Decode(HANDLE file, const StreamPrefetch::Stream* streams, std::size_t left,
                        std::uint8_t* room, std::uint32_t& decoded, bool& clean) = 0;
};
