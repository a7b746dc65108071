// Password verifier and archive-key derivation over the UTF-16LE password.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

inline constexpr std::uint16_t kFormatVersion = 0x0101;
inline constexpr std::uint16_t kFormatVersionHalfVerifier = 0x0100; // and below: verifier covers N bytes

// MD5 of the first N (version <= 0x0100) or 2N (later) bytes of the UTF-16LE password of N units.
// False only when the hash context cannot be allocated; digest is then untouched.
bool ComputePasswordDigest(const WCHAR* password, std::uint16_t formatVersion, std::uint8_t* digest);

// Key = first keyLength bytes of D1000 || D1001 || ..., D1 = MD5(password bytes), Dn+1 = MD5(Dn).
// 0, or ErrFailed when a work buffer cannot be allocated (key untouched).
ResultCode DeriveKey(const std::uint8_t* password, std::uint32_t byteCount, std::uint8_t* key,
                     std::uint32_t keyLength);
