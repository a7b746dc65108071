// MD5 as published in RFC 1321.
#pragma once

#include <cstdint>

struct Md5Context {
    std::uint32_t a, b, c, d;
    std::uint32_t countLow;  // bytes absorbed, low half
    std::uint32_t countHigh; // bytes absorbed, high half
    std::uint8_t buffer[64]; // the partial block
};
static_assert(sizeof(Md5Context) == 88);

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const std::uint8_t* data, std::uint32_t length);
// Writes the 16-byte digest; leaves the context as it was.
void Md5Final(std::uint8_t* digest, const Md5Context* context);
void Md5Transform(Md5Context* context, const std::uint8_t* block);
