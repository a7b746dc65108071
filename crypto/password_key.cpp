#include "crypto/password_key.h"

#include "crypto/md5.h"
#include "settings/archive_settings.h"
#include "common/secure_block.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kDigestSize = 16;
// D1 hashes the password; each of the further 999 steps hashes the previous digest.
constexpr int kChainSteps = 999;

static_assert(std::endian::native == std::endian::little, "WCHAR text in memory is UTF-16LE");

std::uint32_t UnitCount(const WCHAR* text) {
    std::uint32_t count = 0;
    if (text != nullptr) {
        while (text[count] != 0) ++count;
    }
    return count;
}

void Md5(Md5Context* context, const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
    Md5Init(context);
    Md5Update(context, data, length);
    Md5Final(digest, context);
}

} // namespace

bool ComputePasswordDigest(const WCHAR* password, std::uint16_t formatVersion, std::uint8_t* digest) {
    SecureBlock contextMemory(sizeof(Md5Context));
    if (!contextMemory.Valid()) return false;
    auto* context = contextMemory.As<Md5Context>();

    // Archives up to version 0x0100 were written with a verifier over only the first N of the
    // 2N UTF-16LE bytes; they must keep opening with the same rule.
    const std::uint32_t units = UnitCount(password);
    const std::uint32_t byteCount = formatVersion <= kFormatVersionHalfVerifier ? units : 2 * units;
    Md5(context, reinterpret_cast<const std::uint8_t*>(password), byteCount, digest);
    return true;
}

ResultCode DeriveKey(const std::uint8_t* password, std::uint32_t byteCount, std::uint8_t* key,
                     std::uint32_t keyLength) {
    SecureBlock previousMemory(kDigestSize), digestMemory(kDigestSize), contextMemory(sizeof(Md5Context));
    std::uint8_t* previous = previousMemory.Data();
    std::uint8_t* digest = digestMemory.Data();
    auto* context = contextMemory.As<Md5Context>();
    ResultCode result = ErrFailed;

    if (previous != nullptr && digest != nullptr && context != nullptr) {
        Md5(context, password, byteCount, digest);
        for (int step = 0; step < kChainSteps; ++step) {
            std::memcpy(previous, digest, kDigestSize);
            Md5(context, previous, kDigestSize, digest);
        }

        // Keys longer than one digest continue the chain: D1000 || D1001 || ...
        for (std::uint32_t offset = 0; offset < keyLength;) {
            const std::uint32_t n = std::min(keyLength - offset, kDigestSize);
            std::memcpy(key + offset, digest, n);
            std::memcpy(previous, digest, kDigestSize);
            Md5(context, previous, kDigestSize, digest);
            offset += n;
        }
        result = ResultOk;
    }
    return result;
}

bool ArchiveSettings::PasswordDigest(std::uint8_t* digest, std::uint16_t formatVersion) {
    return ComputePasswordDigest(password, formatVersion, digest);
}
