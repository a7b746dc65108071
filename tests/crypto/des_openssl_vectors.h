// DES-CBC decryptions made by OpenSSL's command-line tool, for builds that cannot run it (the
// Windows tests under Wine). Each case is a xorshift32 byte stream from `seed`: 8 key bytes,
// 8 chaining-vector bytes, then `blocks` ciphertext blocks; `plainMd5` is the MD5 digest of
//   openssl enc -d -des-cbc -provider legacy -provider default -nopad -K <key> -iv <vector>
// over that ciphertext.
#pragma once

#include <cstdint>

struct OpensslDecryptCase {
    std::uint32_t seed;
    int blocks;
    const char* plainMd5;
};

inline constexpr OpensslDecryptCase kOpensslDecryptCases[] = {
    {0x9E3779B1u, 1, "984b209fc72fb1a7cebed3d0c368029a"},
    {0x3C6EF362u, 63, "4ebda5c393a23d7aa367f82967e04caa"},
    {0xDAA66D13u, 64, "dbc7723a2e140701c675d86d411d572f"},
    {0x78DDE6C4u, 65, "6b420071ecb8d083bece4d97f9040c18"},
    {0x17156075u, 127, "107f7eccada3a96ab0dbf66d4b693c5a"},
    {0xB54CDA26u, 128, "157d7117255b17c3829990b70ed057cf"},
    {0x538453D7u, 129, "28fc5209d8df2e94852c31eb440035da"},
    {0xF1BBCD88u, 255, "b825d60ab782dbb2b8875b6aa0d096a9"},
    {0x8FF34739u, 256, "b7ab235dee0cc5c74b470b67ea02f9e0"},
    {0x2E2AC0EAu, 257, "f76cb5086a640c875180975d44b700f2"},
    {0xCC623A9Bu, 511, "89cae258854b375b796c812ed15fd0a2"},
    {0x6A99B44Cu, 512, "6f91e2d100055bb38e00ec3d8d6cecb9"},
    {0x08D12DFDu, 513, "453035a4fed2e05b81154b92fd59df59"},
    {0xA708A7AEu, 1991, "1f03da6f1178bc6477b547d14ec61874"},
    {0x4540215Fu, 131075, "886d8f645163d564daa570fe27bedf50"},
};
