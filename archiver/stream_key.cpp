/*
 * Holds the cipher key and schedule made from a password, and hands out chaining vectors from a
 * pool of system random bytes. Each used byte is wiped once it is taken. SetPassword must succeed
 * before Schedule returns anything but null. DrawChainingVector does not depend on the key, and it
 * refills its pool only when less than one block is left.
 */
#include "archiver/stream_key.h"

#include "archiver/random_bytes.h"
#include "common/secure_memory.h"
#include "crypto/cipher_table.h"
#include "crypto/password_key.h"

StreamKey::~StreamKey() {
    WipeBytes(randomPool, sizeof randomPool);
}

bool StreamKey::SetPassword(const WCHAR* password, std::uint8_t cipherId) {
    // Both blocks are released first, so any failure below leaves them null rather than holding
    // the previous password's key.
    key.Release();
    schedule.Release();
    if (password == nullptr || EnsureCipherTable() != 0) return false;
    const CipherServiceTable& table = Ciphers();
    const int keyBytes = table.keyLength(cipherId);
    const int scheduleBytes = table.scheduleSize(cipherId);
    if (keyBytes <= 0 || scheduleBytes <= 0 || table.blockSize(cipherId) != static_cast<int>(kBlockSize))
        return false;
    // The new key and schedule are built in local blocks and moved into the members only after
    // every step has succeeded.
    SecureBlock newKey(static_cast<std::size_t>(keyBytes));
    SecureBlock newSchedule(static_cast<std::size_t>(scheduleBytes));
    if (!newKey.Valid() || !newSchedule.Valid()) return false;
    const auto units = static_cast<std::uint32_t>(lstrlenW(password));
    // lstrlenW counts UTF-16 units without the terminator, so "abc" gives 3 units and 6 bytes of
    // key material.
    if (DeriveKey(reinterpret_cast<const std::uint8_t*>(password), 2 * units, newKey.Data(),
                  static_cast<std::uint32_t>(keyBytes)) != 0)
        return false;
    table.setKey(newKey.Data(), cipherId, newSchedule.Data(), static_cast<std::int16_t>(keyBytes), 0, 0);
    key = std::move(newKey);
    schedule = std::move(newSchedule);
    return true;
}

bool StreamKey::DrawChainingVector(std::uint8_t out[kBlockSize]) {
    // randomLeft starts at 0 and moves in steps of 8 from 512, so it is always a multiple of the
    // block size. After 64 draws it reaches 0, and the next call refills the pool.
    if (randomLeft < kBlockSize) {
        if (!RandomBytes(randomPool, sizeof randomPool)) return false;
        randomLeft = sizeof randomPool;
    }
    randomLeft -= kBlockSize;
    // Each byte is used once and then forgotten.
    std::uint8_t* taken = randomPool + randomLeft;
    for (std::uint32_t i = 0; i < kBlockSize; ++i) out[i] = taken[i];
    WipeBytes(taken, kBlockSize);
    return true;
}
