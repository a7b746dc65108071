#include "archive/write_behind.h"

#include "codec/crc_check.h"
#include "common/second_core.h"
#include "common/secure_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
std::atomic<std::uint64_t> g_leastFileSize{WriteBehind::kLeastFileSize};
} // namespace

// The caller's view of one file: every block goes into the ring; the CRC-32 is the thread's, of
// the bytes written, continued here over any bytes beyond the declared size.
class WriteBehindSink : public CrcFileSink {
public:
    WriteBehindSink(WriteBehind& owner, HANDLE file, std::uint64_t declaredSize)
        : CrcFileSink(file, declaredSize), owner(owner) {}
    ~WriteBehindSink() override { static_cast<void>(WriteBehindSink::Flush()); }

    ResultCode Open() override {
        if (pending) owner.Drain(); // the thread is idle before the file changes
        pending = false;
        crc = kCrc32Initial;
        decoded = 0;
        owner.file = file;
        owner.crc = kCrc32Initial;
        owner.failure = 0;
        owner.failureError = 0;
        return 0;
    }

    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& taken) override {
        if (const ResultCode failed = Failure()) {
            taken = 0;
            return failed;
        }
        const std::uint64_t room = decoded < declaredSize ? declaredSize - decoded : 0;
        decoded += length;
        const auto fits = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, room));
        if (fits != 0) {
            owner.Put(data, fits);
            pending = true;
        }
        taken = fits;
        if (length <= room) return 0;
        // Beyond the declared size: nothing more is written, and the CRC covers these bytes too.
        const ResultCode failed = Flush();
        crc = Crc32Update(crc, data + fits, length - fits);
        return failed != 0 ? failed : ErrData;
    }

    ResultCode Flush() override {
        if (pending) {
            owner.Drain();
            crc = owner.crc;
            pending = false;
        }
        return Failure();
    }

private:
    ResultCode Failure() const {
        const ResultCode failed = owner.failure.load();
        if (failed != 0) SetLastError(owner.failureError);
        return failed;
    }

    WriteBehind& owner;
    bool pending = false; // bytes were put since the last drain
};

void WriteBehind::SetLeastFileSize(std::uint64_t bytes) {
    g_leastFileSize = bytes != 0 ? bytes : kLeastFileSize;
}

WriteBehind::~WriteBehind() {
    if (started) {
        stopping = true;
        SetEvent(workReady);
        // The thread touches nothing of ours after it has signalled this.
        WaitForSingleObject(finished, INFINITE);
    }
    WipeAndFree(ring, ringTouched);
    for (HANDLE event : {workReady, roomFreed, finished})
        if (event != nullptr) CloseHandle(event);
}

std::unique_ptr<CrcFileSink> WriteBehind::SinkFor(HANDLE target, std::uint64_t declaredSize) {
    if (declaredSize < g_leastFileSize.load() || !Start()) return nullptr;
    return std::unique_ptr<CrcFileSink>(new (std::nothrow) WriteBehindSink(*this, target, declaredSize));
}

bool WriteBehind::Start() {
    if (started) return true;
    if (unavailable) return false;
    unavailable = true;
    if (!HasSecondCore()) return false;
    ring = static_cast<std::uint8_t*>(AllocZeroed(kRingSize));
    workReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    roomFreed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ring == nullptr || workReady == nullptr || roomFreed == nullptr || finished == nullptr) return false;
    unsigned id = 0;
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, &id));
    if (thread == nullptr) return false;
    CloseHandle(thread); // `finished` says when it is done
    started = true;
    unavailable = false;
    return true;
}

unsigned WINAPI WriteBehind::Run(void* self) {
    auto* behind = static_cast<WriteBehind*>(self);
    for (;;) {
        WaitForSingleObject(behind->workReady, INFINITE);
        if (behind->stopping) break;
        behind->WriteOut();
    }
    SetEvent(behind->finished);
    return 0;
}

void WriteBehind::WriteOut() {
    for (;;) {
        const std::uint32_t end = put.load();
        const std::uint32_t done = written.load();
        if (done == end) return;
        const std::uint32_t at = done % kRingSize;
        const std::uint32_t size = std::min(end - done, kRingSize - at);
        crc = Crc32Update(crc, ring + at, size);
        // After a failure the rest is not written, as the run in place would have stopped there.
        if (failure.load() == 0) {
            DWORD count = 0;
            if (!WriteFile(file, ring + at, size, &count, nullptr) || count == 0) {
                failureError = GetLastError();
                failure = failureError == ERROR_DISK_FULL ? ErrNoSpace : ErrWrite;
            }
        }
        written = done + size;
        if (callerWaits.load()) SetEvent(roomFreed);
    }
}

void WriteBehind::Put(const std::uint8_t* data, std::uint32_t size) {
    while (size != 0 && failure.load() == 0) {
        const std::uint32_t at = put.load() % kRingSize;
        const std::uint32_t room = kRingSize - (put.load() - written.load());
        if (room == 0) {
            // Said before looking again, so that the thread's next write wakes this wait.
            callerWaits = true;
            if (put.load() - written.load() == kRingSize) WaitForSingleObject(roomFreed, INFINITE);
            callerWaits = false;
            continue;
        }
        const std::uint32_t size1 = std::min({size, room, kRingSize - at});
        std::memcpy(ring + at, data, size1);
        ringTouched = std::max(ringTouched, at + size1);
        put = put.load() + size1;
        SetEvent(workReady);
        data += size1;
        size -= size1;
    }
}

void WriteBehind::Drain() {
    callerWaits = true;
    while (written.load() != put.load()) WaitForSingleObject(roomFreed, INFINITE);
    callerWaits = false;
    // What the file's bytes left in the ring.
    WipeBytes(ring, ringTouched);
    ringTouched = 0;
}
