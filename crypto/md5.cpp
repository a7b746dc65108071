/*
 * MD5 over byte input: Md5Init loads the starting state, Md5Update copies bytes into the 64-byte
 * buffer and runs Md5Transform on each full block, and Md5Final pads a copy of the context and
 * writes the 16-byte digest. The context holds the four state words, a 64-bit byte count split
 * into countLow and countHigh, and the partial block. The fill level of that block is never
 * stored; it is always derived from countLow. Md5Init must run before any update, and a context
 * can keep absorbing bytes after Md5Final because Final leaves it as it was.
 */
#include "crypto/md5.h"

#include "common/secure_memory.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kInitA = 0x67452301;
constexpr std::uint32_t kInitB = 0xefcdab89;
constexpr std::uint32_t kInitC = 0x98badcfe;
constexpr std::uint32_t kInitD = 0x10325476;

// Bitwise choice: each result bit is y's where x has a 1 and z's where x has a 0, so x=0xF0,
// y=0xAA, z=0x55 give a low byte of 0xA5.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
// The same choice keyed by z: x's bit where z has a 1, y's where z has a 0.
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// One step adds the chosen function of the other three words, the message word and the step
// constant to a modulo 2^32, rotates the sum left by shift and adds b. Only a changes, and the
// callers rotate which variable plays a from one step to the next.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                 int shift, std::uint32_t constant) {
    a = b + std::rotl(a + Fn(b, c, d) + word + constant, shift);
}

// Reads four bytes as a little-endian word, so 01 02 03 04 gives 0x04030201; StoreLittle32 below
// writes the same order back.
std::uint32_t LoadLittle32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void StoreLittle32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace

void Md5Init(Md5Context* context) {
    context->a = kInitA;
    context->b = kInitB;
    context->c = kInitC;
    context->d = kInitD;
    context->countLow = 0;
    context->countHigh = 0;
}

void Md5Update(Md5Context* context, const std::uint8_t* data, std::uint32_t length) {
    // Because 2^32 is a multiple of 64, the low half of the count alone gives the fill level, even
    // after it wraps.
    std::uint32_t position = context->countLow % 64;
    const std::uint32_t before = context->countLow;
    context->countLow += length;
    // An unsigned sum smaller than its old value means the low half wrapped, so the carry goes
    // into the high half.
    if (context->countLow < before) ++context->countHigh;

    // Inputs are passwords and 16-byte digests, so a byte loop is all that is needed.
    for (std::uint32_t i = 0; i < length; ++i) {
        context->buffer[position++] = data[i];
        // With 60 bytes buffered and 10 new ones, four bytes complete the block, which is
        // transformed, and the other six start the next block at position 6.
        if (position == 64) {
            Md5Transform(context, context->buffer);
            position = 0;
        }
    }
}

void Md5Final(std::uint8_t* digest, const Md5Context* context) {
    // Padding works on a copy so that the caller's context stays as it was.
    Md5Context work = *context;
    std::uint32_t position = work.countLow % 64;
    work.buffer[position++] = 0x80;
    // If the 0x80 marker leaves no room for the eight length bytes, the rest of this block is
    // zeroed and hashed, and the length goes into a fresh block. With 55 bytes buffered, the
    // marker sits at 55 and everything fits in one block; 56 bytes need two.
    if (position > 56) {
        std::memset(work.buffer + position, 0, 64 - position);
        Md5Transform(&work, work.buffer);
        position = 0;
    }
    std::memset(work.buffer + position, 0, 56 - position);
    // The length is stored in bits as a 64-bit little-endian number, and the bits that countLow
    // loses when multiplied by eight move into the high word. For example, 0x20000000 bytes give a
    // low word of 0 and a high word of 1.
    StoreLittle32(work.buffer + 56, work.countLow << 3);
    StoreLittle32(work.buffer + 60, work.countHigh << 3 | work.countLow >> 29);
    Md5Transform(&work, work.buffer);

    StoreLittle32(digest, work.a);
    StoreLittle32(digest + 4, work.b);
    StoreLittle32(digest + 8, work.c);
    StoreLittle32(digest + 12, work.d);
    WipeBytes(&work, sizeof work);
}

// Mixes one 64-byte block into the state. The block is read as sixteen little-endian words,
// working copies of the four state words go through four rounds of sixteen steps, each round with
// its own function, word order and shifts, and the results are added back to the state.
void Md5Transform(Md5Context* context, const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle32(block + 4 * i);

    std::uint32_t a = context->a;
    std::uint32_t b = context->b;
    std::uint32_t c = context->c;
    std::uint32_t d = context->d;

    // Round 1
    Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[2], 17, 0x242070db);
    Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding the result to the state held on entry, modulo 2^32, rather than replacing it, is what
    // chains each block to the ones before it.
    context->a += a;
    context->b += b;
    context->c += c;
    context->d += d;
    WipeBytes(x, sizeof x);
}
