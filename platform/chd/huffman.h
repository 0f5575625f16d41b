// The canonical Huffman codes that CHD files use for the compressed hunk map
// and the "huff" codec, with the MSB-first bit reader they are read through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chd {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data(data), size(size) {}

    // Up to 32 bits; bits past the end read as zero (see overflowed()).
    uint32_t peek(int bits) const;
    void skip(int bits) { pos += uint64_t(bits); }
    uint32_t read(int bits)
    {
        uint32_t v = peek(bits);
        skip(bits);
        return v;
    }
    uint64_t read_wide(int bits);  // up to 64 bits
    // True once more bits were consumed than the data holds.
    bool overflowed() const { return pos > uint64_t(size) * 8; }
    // Bytes consumed, counting a partly read byte as whole.
    uint64_t bytes_used() const { return (pos + 7) / 8; }

private:
    const uint8_t* data;
    size_t size;
    uint64_t pos = 0;
};

class Huffman {
public:
    Huffman(int numcodes, int maxbits);

    // The code lengths as the hunk map stores them: small fields with a
    // repeat escape.
    bool import_tree_rle(BitReader& bits);
    // The code lengths themselves Huffman-coded, as the "huff" codec stores them.
    bool import_tree_huffman(BitReader& bits);
    // The next symbol, or -1 for a bit pattern that no code has.
    int decode(BitReader& bits) const
    {
        uint32_t entry = lookup[bits.peek(maxbits)];
        if (entry == 0)
            return -1;
        bits.skip(int(entry & 31));
        return int(entry >> 5);
    }

private:
    bool build();

    int numcodes;
    int maxbits;
    std::vector<uint8_t> lengths;
    // Indexed by the next maxbits bits: symbol << 5 | code length; 0 for no code.
    std::vector<uint32_t> lookup;
};

} // namespace chd
