// Reed-Solomon P and Q parity of CD-ROM Mode 1 sectors over GF(2^8).
#include "platform/chd/cd_sector.h"

#include <array>
#include <cstddef>

namespace chd {

const uint8_t cd_sync_header[kCdSyncBytes] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};

namespace {

struct Tables {
    std::array<uint8_t, 256> times_alpha;   // x * alpha, field polynomial x^8+x^4+x^3+x^2+1
    std::array<uint8_t, 256> div_one_plus;  // y such that y * (alpha + 1) = x
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables t{};
        for (int i = 0; i < 256; ++i) {
            int j = (i << 1) ^ ((i & 0x80) ? 0x11d : 0);
            t.times_alpha[size_t(i)] = uint8_t(j);
            t.div_one_plus[size_t(i ^ j) & 0xff] = uint8_t(i);
        }
        return t;
    }();
    return t;
}

// The parity bytes are computed over the sector from byte 12 viewed as a grid
// of 16-bit words: P runs down 86 columns of 24 bytes, Q along 52 diagonals
// of 43 bytes (and covers P). Each vector gets two parity bytes.
void parity(uint8_t* sector, uint32_t vectors, uint32_t length, uint32_t step_major, uint32_t step_minor, uint32_t dest)
{
    const Tables& t = tables();
    const uint8_t* base = sector + kCdSyncBytes;
    uint32_t size = vectors * length;
    for (uint32_t major = 0; major < vectors; ++major) {
        uint32_t index = (major >> 1) * step_major + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < length; ++minor) {
            uint8_t v = base[index];
            index += step_minor;
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = t.times_alpha[a];
        }
        a = t.div_one_plus[t.times_alpha[a] ^ b];
        sector[dest + major] = a;
        sector[dest + major + vectors] = a ^ b;
    }
}

} // namespace

void cd_ecc_generate(uint8_t* sector)
{
    parity(sector, 86, 24, 2, 86, kCdEccP);
    parity(sector, 52, 43, 86, 88, kCdEccQ);
}

} // namespace chd
