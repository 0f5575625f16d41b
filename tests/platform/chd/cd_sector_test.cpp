// The Mode 1 parity generator against the Reed-Solomon check equations.
#include "platform/chd/cd_sector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint8_t gf_mul(uint8_t a, uint8_t b)
{
    unsigned x = a, r = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11d;
    }
    return uint8_t(r);
}

uint8_t gf_alpha_pow(int e)
{
    uint8_t r = 1;
    while (e-- > 0)
        r = gf_mul(r, 2);
    return r;
}

// A codeword c_0..c_n-1 (data then two parity bytes) is valid when
// sum c_m = 0 and sum c_m * alpha^(n-1-m) = 0.
bool codeword_ok(const std::vector<uint8_t>& c)
{
    uint8_t s0 = 0, s1 = 0;
    int n = int(c.size());
    for (int m = 0; m < n; ++m) {
        s0 ^= c[size_t(m)];
        s1 ^= gf_mul(c[size_t(m)], gf_alpha_pow(n - 1 - m));
    }
    return s0 == 0 && s1 == 0;
}

// Counts the P columns (86 of 26 bytes) and Q diagonals (52 of 45 bytes)
// that fail their check; the grid starts after the sync bytes.
int bad_codewords(const uint8_t* sector)
{
    const uint8_t* b = sector + 12;
    int bad = 0;
    for (int k = 0; k < 86; ++k) {
        std::vector<uint8_t> c;
        for (int m = 0; m < 26; ++m)
            c.push_back(b[k + 86 * m]);
        bad += !codeword_ok(c);
    }
    for (int k = 0; k < 52; ++k) {
        std::vector<uint8_t> c;
        int start = (k >> 1) * 86 + (k & 1);
        for (int m = 0; m < 43; ++m)
            c.push_back(b[(start + 88 * m) % 2236]);
        c.push_back(b[2236 + k]);
        c.push_back(b[2288 + k]);
        bad += !codeword_ok(c);
    }
    return bad;
}

TEST(CdSector, ParityPassesEveryCheckAndCatchesAFlippedByte)
{
    std::vector<uint8_t> sector(2352, 0);
    uint32_t x = 12345;
    for (size_t i = 12; i < 2076; ++i) {
        x = x * 1103515245 + 12345;
        sector[i] = uint8_t(x >> 16);
    }
    chd::cd_ecc_generate(sector.data());
    EXPECT_EQ(bad_codewords(sector.data()), 0);
    // The parity covers only bytes 12 on: the sync pattern is not part of it.
    sector[0] ^= 0xff;
    EXPECT_EQ(bad_codewords(sector.data()), 0);
    sector[500] ^= 0x01;
    EXPECT_GT(bad_codewords(sector.data()), 0);
}

} // namespace
