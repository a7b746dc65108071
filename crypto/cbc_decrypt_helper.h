// CBC decryption of one window on two cores. Each plaintext block needs only its own and the
// previous ciphertext block, so the back half of a window can be decrypted on a helper thread
// while the calling thread does the front half; the result is the same as one pass.
#pragma once

#include "win32_platform.h"

#include <cstdint>

class CbcDecryptHelper {
public:
    CbcDecryptHelper() = default;
    // Stops the helper thread.
    ~CbcDecryptHelper();
    CbcDecryptHelper(const CbcDecryptHelper&) = delete;
    CbcDecryptHelper& operator=(const CbcDecryptHelper&) = delete;

    // Decrypts length bytes of data in place with the cipher table's CBC operation, starting from
    // vector (blockSize bytes), which becomes the last ciphertext block, exactly as one call of
    // the cipher table would. Windows too small to be worth it, a machine with one core, or a
    // helper that cannot be started: the calling thread does it all.
    void Decrypt(const std::uint8_t* schedule, std::uint8_t* vector, std::uint32_t blockSize,
                 std::uint8_t* data, std::int32_t length);

    // Tests: the least window split between the threads (0 restores the default).
    static void SetSmallestSplitWindow(std::int32_t bytes);

private:
    bool Start();
    static unsigned WINAPI Run(void* self);

    HANDLE workReady = nullptr;
    HANDLE workDone = nullptr;
    bool started = false;
    bool unavailable = false;
    // The helper's part, set before workReady is signalled.
    bool quit = false;
    const std::uint8_t* jobSchedule = nullptr;
    std::uint8_t jobVector[16] = {};
    std::uint8_t* jobData = nullptr;
    std::int32_t jobLength = 0;
};
