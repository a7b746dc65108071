#include "crypto/cbc_decrypt_helper.h"

#include "common/second_core.h"
#include "common/secure_memory.h"
#include "crypto/cipher_table.h"

#include <atomic>
#include <cstring>

namespace {

// Below this the hand-over costs more than the second core saves.
constexpr std::int32_t kDefaultSmallestSplit = 256 * 1024;
std::atomic<std::int32_t> g_smallestSplit{kDefaultSmallestSplit};

} // namespace

void CbcDecryptHelper::SetSmallestSplitWindow(std::int32_t bytes) {
    g_smallestSplit = bytes > 0 ? bytes : kDefaultSmallestSplit;
}

CbcDecryptHelper::~CbcDecryptHelper() {
    if (started) {
        quit = true;
        SetEvent(workReady);
        // The helper touches nothing of ours after it has signalled this.
        WaitForSingleObject(workDone, INFINITE);
    }
    if (workReady != nullptr) CloseHandle(workReady);
    if (workDone != nullptr) CloseHandle(workDone);
    WipeBytes(jobVector, sizeof jobVector);
}

bool CbcDecryptHelper::Start() {
    if (started) return true;
    if (unavailable) return false;
    unavailable = true;
    if (!HasSecondCore()) return false;
    workReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    workDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (workReady == nullptr || workDone == nullptr) return false;
    unsigned id = 0;
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, &id));
    if (thread == nullptr) return false;
    CloseHandle(thread); // the events say when it is done; its handle is not needed
    started = true;
    unavailable = false;
    return true;
}

unsigned WINAPI CbcDecryptHelper::Run(void* self) {
    auto* helper = static_cast<CbcDecryptHelper*>(self);
    for (;;) {
        WaitForSingleObject(helper->workReady, INFINITE);
        if (helper->quit) break;
        Ciphers().cryptBuffer(helper->jobSchedule, helper->jobVector, helper->jobData, helper->jobLength, 1);
        SetEvent(helper->workDone);
    }
    SetEvent(helper->workDone);
    return 0;
}

void CbcDecryptHelper::Decrypt(const std::uint8_t* schedule, std::uint8_t* vector, std::uint32_t blockSize,
                               std::uint8_t* data, std::int32_t length) {
    const CryptBufferFn crypt = Ciphers().cryptBuffer;
    if (crypt == nullptr) return;
    // The split falls on a multiple of 4 KiB, which is whole blocks and whole vector passes.
    const std::int32_t front = length / 2 / 4096 * 4096;
    if (length < g_smallestSplit || blockSize == 0 || blockSize > sizeof jobVector || front == 0 ||
        static_cast<std::uint32_t>(front) % blockSize != 0 || !Start()) {
        crypt(schedule, vector, data, length, 1);
        return;
    }
    // The back half chains from the last ciphertext block of the front half, taken before the
    // front half is decrypted in place.
    jobSchedule = schedule;
    std::memcpy(jobVector, data + front - blockSize, blockSize);
    jobData = data + front;
    jobLength = length - front;
    SetEvent(workReady);
    crypt(schedule, vector, data, front, 1);
    WaitForSingleObject(workDone, INFINITE);
    // Whole blocks only move the vector; a ragged tail stays undecrypted in either half, as in one pass.
    if (jobLength >= static_cast<std::int32_t>(blockSize)) std::memcpy(vector, jobVector, blockSize);
    WipeBytes(jobVector, sizeof jobVector);
}
