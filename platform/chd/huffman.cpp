// Canonical Huffman decoding for CHD hunk maps and the "huff" codec.
#include "platform/chd/huffman.h"

#include <algorithm>
#include <cstring>

namespace chd {

uint32_t BitReader::peek(int bits) const
{
    if (bits == 0)
        return 0;
    uint64_t byte = pos >> 3;
    uint64_t window = 0;
    if (byte + 8 <= size) {
        std::memcpy(&window, data + byte, 8);
        window = __builtin_bswap64(window);
    } else {
        for (int i = 0; i < 8; ++i)
            window = window << 8 | (byte + i < size ? data[byte + i] : 0);
    }
    // At most 7 bits of the first byte are already used, so 57 remain.
    return uint32_t((window << (pos & 7)) >> (64 - bits));
}

uint64_t BitReader::read_wide(int bits)
{
    if (bits <= 32)
        return read(bits);
    uint64_t high = read(bits - 32);
    return high << 32 | read(32);
}

Huffman::Huffman(int numcodes, int maxbits)
    : numcodes(numcodes), maxbits(maxbits), lengths(size_t(numcodes)), lookup(size_t(1) << maxbits)
{
}

bool Huffman::import_tree_rle(BitReader& bits)
{
    // A length of 1 is the escape: 1 again means a real 1, anything else is
    // that length repeated (next field + 3) times.
    int field = maxbits >= 16 ? 5 : maxbits >= 8 ? 4 : 3;
    int code = 0;
    while (code < numcodes) {
        uint32_t len = bits.read(field);
        if (len != 1) {
            lengths[size_t(code++)] = uint8_t(len);
            continue;
        }
        len = bits.read(field);
        if (len == 1) {
            lengths[size_t(code++)] = 1;
            continue;
        }
        uint32_t repeat = bits.read(field) + 3;
        while (repeat-- > 0 && code < numcodes)
            lengths[size_t(code++)] = uint8_t(len);
    }
    return !bits.overflowed() && build();
}

bool Huffman::import_tree_huffman(BitReader& bits)
{
    // First a small code of 24 symbols with 3-bit lengths: symbol 0 is a
    // repeat of the previous length, symbol n a length of n - 1.
    Huffman small(24, 6);
    small.lengths[0] = uint8_t(bits.read(3));
    uint32_t start = bits.read(3) + 1;
    uint32_t count = 0;
    for (uint32_t i = 1; i < 24; ++i) {
        if (i < start || count == 7) {
            small.lengths[i] = 0;
        } else {
            count = bits.read(3);
            small.lengths[i] = uint8_t(count == 7 ? 0 : count);
        }
    }
    if (bits.overflowed() || !small.build())
        return false;

    int run_bits = 0;
    for (uint32_t rest = uint32_t(numcodes - 9); rest != 0; rest >>= 1)
        ++run_bits;
    uint8_t last = 0;
    int code = 0;
    while (code < numcodes) {
        int value = small.decode(bits);
        if (value < 0 || bits.overflowed())
            return false;
        if (value != 0) {
            last = uint8_t(value - 1);
            lengths[size_t(code++)] = last;
            continue;
        }
        uint32_t repeat = bits.read(3) + 2;
        if (repeat == 7 + 2)
            repeat += bits.read(run_bits);
        for (; repeat != 0 && code < numcodes; --repeat)
            lengths[size_t(code++)] = last;
    }
    return !bits.overflowed() && build();
}

bool Huffman::build()
{
    // Canonical codes, handed out from the longest length down; every length
    // but 1 must fill its level exactly (a lone 1-bit code may stand alone).
    uint32_t first[33] = {};
    for (uint8_t len : lengths) {
        if (len > maxbits)
            return false;
        ++first[len];
    }
    uint32_t start = 0;
    for (int len = 32; len > 0; --len) {
        uint32_t next = (start + first[len]) >> 1;
        if (len != 1 && next * 2 != start + first[len])
            return false;
        first[len] = start;
        start = next;
    }
    std::fill(lookup.begin(), lookup.end(), 0);
    for (int symbol = 0; symbol < numcodes; ++symbol) {
        int len = lengths[size_t(symbol)];
        if (len == 0)
            continue;
        uint32_t code = first[len]++;
        int shift = maxbits - len;
        uint64_t lo = uint64_t(code) << shift;
        uint64_t hi = uint64_t(code + 1) << shift;
        if (hi > lookup.size())
            return false;
        for (uint64_t i = lo; i < hi; ++i)
            lookup[i] = uint32_t(symbol) << 5 | uint32_t(len);
    }
    return true;
}

} // namespace chd
