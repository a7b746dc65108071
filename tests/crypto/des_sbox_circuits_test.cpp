// The generated S-box networks against the S-box tables, over all 64 inputs at once: with
// 64-bit words whose bit x is input point x, one evaluation is the whole truth table.
#include "crypto/des_sbox_circuits.h"
#include "crypto/des_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct ScalarLut {
    template <int Imm> static std::uint64_t Lut(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        std::uint64_t result = 0;
        for (int m = 0; m < 8; ++m)
            if ((Imm >> m) & 1) result |= ((m & 4) ? a : ~a) & ((m & 2) ? b : ~b) & ((m & 1) ? c : ~c);
        return result;
    }
};

using Sbox = void (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::uint64_t, std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint64_t&);

constexpr Sbox kGateSboxes[] = {des_sbox::Sbox1<std::uint64_t>, des_sbox::Sbox2<std::uint64_t>,
                                des_sbox::Sbox3<std::uint64_t>, des_sbox::Sbox4<std::uint64_t>,
                                des_sbox::Sbox5<std::uint64_t>, des_sbox::Sbox6<std::uint64_t>,
                                des_sbox::Sbox7<std::uint64_t>, des_sbox::Sbox8<std::uint64_t>};
constexpr Sbox kLutSboxes[] = {
    des_sbox::Sbox1Lut<ScalarLut, std::uint64_t>, des_sbox::Sbox2Lut<ScalarLut, std::uint64_t>,
    des_sbox::Sbox3Lut<ScalarLut, std::uint64_t>, des_sbox::Sbox4Lut<ScalarLut, std::uint64_t>,
    des_sbox::Sbox5Lut<ScalarLut, std::uint64_t>, des_sbox::Sbox6Lut<ScalarLut, std::uint64_t>,
    des_sbox::Sbox7Lut<ScalarLut, std::uint64_t>, des_sbox::Sbox8Lut<ScalarLut, std::uint64_t>};

// Input bit i + 1 of point x is bit 5 - i of x.
std::uint64_t InputBits(int i) {
    std::uint64_t bits = 0;
    for (int x = 0; x < 64; ++x)
        if ((x >> (5 - i)) & 1) bits |= std::uint64_t{1} << x;
    return bits;
}

void ExpectTable(Sbox sbox, int box, std::uint64_t start) {
    std::uint64_t out[4] = {start, start, start, start};
    sbox(InputBits(0), InputBits(1), InputBits(2), InputBits(3), InputBits(4), InputBits(5), out[0], out[1],
         out[2], out[3]);
    for (int x = 0; x < 64; ++x) {
        const int row = ((x >> 4) & 2) | (x & 1);
        const int column = (x >> 1) & 15;
        const int expected = des_tables::kS[box][row][column];
        int got = 0;
        for (int j = 0; j < 4; ++j) got |= static_cast<int>(((out[j] ^ start) >> x) & 1) << (3 - j);
        ASSERT_EQ(got, expected) << "S-box " << box + 1 << ", input " << x;
    }
}

TEST(DesSboxCircuits, EveryNetworkGivesItsTableOnAll64Inputs) {
    // The outputs are XORed into what the words held: start from zeros and from a pattern.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{0xA5C3F00F5A3C0FF0}}) {
        for (int box = 0; box < 8; ++box) {
            ExpectTable(kGateSboxes[box], box, start);
            ExpectTable(kLutSboxes[box], box, start);
        }
    }
}

} // namespace
