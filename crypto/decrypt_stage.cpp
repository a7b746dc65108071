#include "crypto/decrypt_stage.h"

#include "crypto/cipher_table.h"
#include "crypto/password_key.h"

#include <algorithm>
#include <string>

namespace {
// Largest window that CryptBuffer's signed length can cover in one call, in whole DES blocks.
constexpr std::uint32_t kMaxWindow = 0x7FFFFFF8u;
} // namespace

DecryptStage::DecryptStage(HANDLE eventHandle) : StreamStage(eventHandle) {}

DecryptStage::~DecryptStage() {
    ReleaseKey();
}

void DecryptStage::ReleaseKey() {
    key.Release();
    schedule.Release();
}

ResultCode DecryptStage::PrepareChainingVector(std::uint8_t cipherId) {
    chainingVector.Release();
    const CipherSizeFn blockSizeOf = Ciphers().blockSize;
    if (blockSizeOf == nullptr) return ErrFailed;
    const int size = blockSizeOf(cipherId);
    if (size <= 0) return ErrFailed;
    chainingVector = SecureBlock(static_cast<std::size_t>(size));
    if (!chainingVector.Valid()) return ErrFailed;
    return 0;
}

ResultCode DecryptStage::SetPassword(const WCHAR* password, std::uint8_t cipherId) {
    ReleaseKey();
    const CipherServiceTable& table = Ciphers();
    if (password == nullptr || table.keyLength == nullptr || table.scheduleSize == nullptr ||
        table.setKey == nullptr)
        return ErrFailed;
    const int keyBytes = table.keyLength(cipherId);
    const int scheduleBytes = table.scheduleSize(cipherId);
    if (keyBytes <= 0 || keyBytes > INT16_MAX || scheduleBytes <= 0) return ErrFailed;

    key = SecureBlock(static_cast<std::size_t>(keyBytes));
    schedule = SecureBlock(static_cast<std::size_t>(scheduleBytes));
    if (!key.Valid() || !schedule.Valid()) {
        ReleaseKey();
        return ErrFailed;
    }

    // The key covers the whole UTF-16LE text: 2 bytes per unit, as the units lie in memory.
    const std::size_t units = std::char_traits<WCHAR>::length(password);
    if (DeriveKey(reinterpret_cast<const std::uint8_t*>(password), static_cast<std::uint32_t>(units * 2),
                  key.Data(), static_cast<std::uint32_t>(key.Size())) != 0) {
        ReleaseKey();
        return ErrFailed;
    }
    table.setKey(key.Data(), cipherId, schedule.Data(), static_cast<std::int16_t>(key.Size()), 0, 0);
    return 0;
}

ResultCode DecryptStage::Init(std::uint32_t previousFlags, BlockSink* sink, std::uint64_t expected,
                              std::uint32_t size) {
    // Without a vector buffer or a key schedule there is nothing to decrypt with.
    const auto block = static_cast<std::uint32_t>(chainingVector.Size());
    if (block == 0 || !schedule.Valid() || Ciphers().cryptBuffer == nullptr) return ErrFailed;
    // A window of whole cipher blocks keeps window-by-window decryption equal to one CBC pass.
    if (size != 0) size = std::max(block, std::min(size, kMaxWindow) / block * block);
    const ResultCode result = StreamStage::Init(previousFlags, sink, expected, size);
    padLength = 0;
    ivTaken = 0;
    if (result == 0) flags |= StageIvPending;
    return result;
}

void DecryptStage::TakeIv() {
    if ((flags & StageIvPending) == 0) return;
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(chainingVector.Size()) - ivTaken, availIn);
    TakeInput(chainingVector.Data() + ivTaken, n);
    ivTaken += n;
    if (ivTaken == chainingVector.Size()) flags &= ~StageIvPending;
}

ResultCode DecryptStage::Process(std::uint32_t flagsIn, BlockSink* sink) {
    if (availIn == 0) return 0;
    TakeIv();
    const ResultCode result = StreamStage::Process(flagsIn, sink);
    if (result != 0) return result;
    // Only a full window is decrypted here; a partly filled one waits for more input or the end.
    if (availOut == 0) return DecryptWindow(flagsIn);
    return 0;
}

ResultCode DecryptStage::Finish(std::uint32_t flagsIn, BlockSink*) {
    return DecryptWindow(flagsIn);
}

ResultCode DecryptStage::Reset(BlockSink* sink) {
    ivTaken = 0;
    return StreamStage::Reset(sink);
}

ResultCode DecryptStage::DecryptWindow(std::uint32_t flagsIn) {
    flags &= ~StageHasMore;
    TakeIv();
    const ResultCode result = StreamStage::Process(flagsIn, nullptr);
    if (result != 0) return result;

    const bool lastInput = availIn == 0 && (flagsIn & StageFinished) != 0 && (flags & StageFinished) == 0;
    // A stream that ends inside its chaining vector has no ciphertext at all.
    if ((flags & StageIvPending) != 0) return lastInput ? ErrPadding : 0;

    const std::uint32_t filled = HeldBytes();
    twoCores.Decrypt(schedule.Data(), chainingVector.Data(),
                     static_cast<std::uint32_t>(chainingVector.Size()), buffer,
                     static_cast<std::int32_t>(filled));
    if (!lastInput) return 0;

    // The last window must end in a whole cipher block carrying the padding. An empty window (only
    // the vector, or a stream whose last block already went downstream unmarked) or a partial block
    // is a damaged stream; reading its "last byte" would read outside the decrypted data.
    const auto block = static_cast<std::uint32_t>(chainingVector.Size());
    if (filled == 0 || filled % block != 0) return ErrPadding;
    padLength = buffer[filled - 1];
    if (!IsPaddingCount(padLength, block)) return ErrPadding;
    NoteWritten(); // the padding stays in the window and is wiped with the rest
    availOut += padLength;
    nextOut -= padLength;
    totalOut -= padLength;
    flags |= StageFinished;
    return 0;
}
