// Large files written on a second core: the caller's blocks are copied into a ring and a thread
// of its own writes them out in order and keeps their CRC-32, while the caller goes on reading,
// decrypting and inflating. The file is touched by nobody else until the sink's Flush, which
// waits for the last write and says the first write error, so that the caller reports it as the
// write in place would have: the run stops at the next block it offers.
#pragma once

#include "archive/file_sinks.h"
#include "win32_platform.h"

#include <atomic>
#include <cstdint>
#include <memory>

class WriteBehind : public LargeFileSinks {
public:
    // Ring of the bytes not yet written: a whole block of the chain, so that the caller rarely waits.
    static constexpr std::uint32_t kRingSize = 1024 * 1024;
    // Smaller files are written in place: the ring (peak memory) is only worth it for large files.
    static constexpr std::uint64_t kLeastFileSize = 4 * 1024 * 1024;

    WriteBehind() = default;
    // Stops the thread and wipes the ring. No sink of it may be left.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A sink that writes file on the thread, or null when the file is small, the machine has one
    // core, or the ring or the thread cannot be had. One sink at a time.
    std::unique_ptr<CrcFileSink> SinkFor(HANDLE file, std::uint64_t declaredSize) override;

    // Tests: the least file size written behind (0 restores the default).
    static void SetLeastFileSize(std::uint64_t bytes);

private:
    friend class WriteBehindSink;

    bool Start();
    static unsigned WINAPI Run(void* self);
    // The thread's side: writes what is in the ring, in pieces up to the ring's end.
    void WriteOut();
    // The caller's side: copies size bytes into the ring, waiting for room; stops early when a
    // write has failed.
    void Put(const std::uint8_t* data, std::uint32_t size);
    // Waits until every byte put has been written; the ring's used part is then wiped.
    void Drain();

    std::uint8_t* ring = nullptr; // kRingSize bytes, raw so that only the part ever used is wiped
    std::uint32_t ringTouched = 0;
    // Bytes ever put (caller) and written (thread); modulo 2^32, as the ring's size divides it.
    std::atomic<std::uint32_t> put{0};
    std::atomic<std::uint32_t> written{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> callerWaits{false};
    // The current file, its CRC-32 and its first failure, set while the thread is idle.
    HANDLE file = INVALID_HANDLE_VALUE;
    std::uint32_t crc = 0;
    std::atomic<ResultCode> failure{0};
    DWORD failureError = 0;     // the system's code of that failure, for the caller's thread
    HANDLE workReady = nullptr; // auto-reset: bytes were put, or stop was asked
    HANDLE roomFreed = nullptr; // auto-reset: bytes were written (when the caller waits)
    HANDLE finished = nullptr;  // manual-reset: the thread touches nothing more
    bool started = false;
    bool unavailable = false;
};
