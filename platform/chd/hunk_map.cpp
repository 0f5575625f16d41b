// Reads the raw and the Huffman-coded hunk maps and checks every entry
// against the file before a hunk is ever read.
#include "platform/chd/hunk_map.h"

#include "platform/chd/huffman.h"

#include <array>

namespace chd {
namespace {

// Turns both stored forms of the hunk map into MapEntry lists and refuses entries that do not fit
// the file. parse_raw_map scales plain 4-byte units into offsets. decode_map reads the kinds of
// all hunks first and then their fields from the same bit reader, so the two passes must stay in
// that order. It rebuilds each entry in a 12-byte form to check the map's CRC, and only then tests
// ranges and references.
void put_be(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = uint8_t(v);
}

// Built on first use; C++ runs a local static's initialiser once even when threads arrive
// together. Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021, the
// cast dropping the bits above 16.
const std::array<uint16_t, 256>& crc16_table()
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 8;
            for (int b = 0; b < 8; ++b)
                c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
            t[i] = uint16_t(c);
        }
        return t;
    }();
    return table;
}

// Subtracting avoids a sum that could wrap. In a 100-byte file, offset 90 fits with length 10 but
// not 11.
bool fits(uint64_t offset, uint64_t length, uint64_t file_size)
{
    return offset <= file_size && length <= file_size - offset;
}

} // namespace

// Passing an earlier result as crc continues it, which is how decode_map sums the map 12 bytes at
// a time.
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc)
{
    const auto& table = crc16_table();
    for (size_t i = 0; i < size; ++i)
        crc = uint16_t(crc << 8) ^ table[(crc >> 8) ^ data[i]];
    return crc;
}

// Reads bytes 0 to 14 and checks nothing; decode_map tests the field widths before using them.
MapHeader parse_map_header(const uint8_t* bytes)
{
    MapHeader h;
    h.length = uint32_t(be(bytes, 4));
    h.first_offset = be(bytes + 4, 6);
    h.crc = uint16_t(be(bytes + 10, 2));
    h.length_bits = bytes[12];
    h.self_bits = bytes[13];
    h.parent_bits = bytes[14];
    return h;
}

// 274 / 3 rounds up to 92 hunks per bit, so 10 bytes give (80 + 3) * 92 = 7,636.
uint64_t max_hunks_for_map(uint32_t length)
{
    // The cheapest coding is a long run: three symbols of at least one bit
    // each stand for up to 274 hunks.
    return (uint64_t(length) * 8 + 3) * 92;
}

// The caller must supply 4 * hunkcount bytes. A zero unit keeps the default kHunkZero entry.
// Stored hunks get no length or CRC here, as each is hunkbytes long: unit 3 with 4,096-byte hunks
// lies at 12,288.
chd_error parse_raw_map(const uint8_t* bytes, const chd_header& header, uint64_t file_size, std::vector<MapEntry>& map)
{
    map.assign(header.hunkcount, MapEntry{});
    for (uint32_t i = 0; i < header.hunkcount; ++i) {
        uint64_t unit = be(bytes + 4 * size_t(i), 4);
        if (unit == 0)
            continue;
        MapEntry& e = map[i];
        e.type = kHunkNone;
        e.offset = unit * header.hunkbytes;
        if (!fits(e.offset, header.hunkbytes, file_size))
            return CHDERR_INVALID_DATA;
    }
    return CHDERR_NONE;
}

chd_error decode_map(const MapHeader& mh, const uint8_t* data, const chd_header& header, uint64_t file_size,
                     std::vector<MapEntry>& map)
{
    // Field widths beyond what a decoded entry can hold (24-bit lengths,
    // 48-bit offsets) cannot come from a sound file.
    if (mh.length_bits > 24 || mh.self_bits > 32 || mh.parent_bits > 48)
        return CHDERR_INVALID_DATA;
    BitReader bits(data, mh.length);
    Huffman kinds(16, 8);
    if (!kinds.import_tree_rle(bits))
        return CHDERR_INVALID_DATA;

    // First pass: the kind of every hunk, with runs of the previous kind.
    map.assign(header.hunkcount, MapEntry{});
    // A run before any plain kind therefore repeats codec 0.
    uint8_t last = kHunkCodec0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < header.hunkcount; ++i) {
        if (repeat > 0) {
            map[i].type = last;
            --repeat;
            continue;
        }
        int kind = kinds.decode(bits);
        // This hunk takes the last kind as well, so n = 0 covers 3 hunks and n = 15 covers 18.
        if (kind == kHunkRleSmall) {
            int n = kinds.decode(bits);
            if (n < 0)
                return CHDERR_INVALID_DATA;
            map[i].type = last;
            repeat = 2 + uint32_t(n);
        } else if (kind == kHunkRleLarge) {
            int high = kinds.decode(bits);
            int low = kinds.decode(bits);
            if (high < 0 || low < 0)
                return CHDERR_INVALID_DATA;
            map[i].type = last;
            // High 1 and low 4 give 2 + 16 + 16 + 4 = 38 more hunks, 39 with this one.
            repeat = 2 + 16 + (uint32_t(high) << 4) + uint32_t(low);
        } else if (kind < 0 || kind > kHunkParent1) {
            return CHDERR_INVALID_DATA;
        } else {
            map[i].type = last = uint8_t(kind);
        }
        // Bits past the end read as zero and could still decode to a valid kind.
        if (bits.overflowed())
            return CHDERR_INVALID_DATA;
    }

    // Second pass: lengths, offsets and CRCs, folding the relative kinds into
    // plain self and parent references; the CRC covers the map as decoded.
    uint64_t next_offset = mh.first_offset;
    uint64_t last_self = 0, last_parent = 0;
    uint16_t crc = 0xffff;
    bool needs_parent = false;
    for (uint32_t i = 0; i < header.hunkcount; ++i) {
        MapEntry& e = map[i];
        switch (e.type) {
        case kHunkNone:
            e.length = header.hunkbytes;
            [[fallthrough]];
        case 0:
        case 1:
        case 2:
        case 3:
            if (e.type != kHunkNone)
                e.length = bits.read(mh.length_bits);
            e.crc = uint16_t(bits.read(16));
            e.has_crc = true;
            // Stored hunks lie back to back in hunk order, so the map holds lengths and each
            // offset is the sum of those before it.
            e.offset = next_offset;
            next_offset += e.length;
            break;
        case kHunkSelf:
            e.offset = last_self = bits.read(mh.self_bits);
            break;
        case kHunkSelf0:
        case kHunkSelf1:
            // Adds 0 or 1: the same hunk as the last self reference, or the one after it.
            last_self += e.type - kHunkSelf0;
            e.offset = last_self;
            e.type = kHunkSelf;
            break;
        case kHunkParent:
            e.offset = last_parent = bits.read_wide(mh.parent_bits);
            break;
        case kHunkParentSelf:
            // The same place in the parent, counted in units: hunk 3 with 4,096-byte hunks and
            // 512-byte units gives 24.
            e.offset = last_parent = uint64_t(i) * header.hunkbytes / header.unitbytes;
            e.type = kHunkParent;
            break;
        case kHunkParent1:
            last_parent += header.hunkbytes / header.unitbytes;
            [[fallthrough]];
        case kHunkParent0:
            e.offset = last_parent;
            e.type = kHunkParent;
            break;
        default:
            return CHDERR_INVALID_DATA;
        }
        // Kind, 3 bytes of length, 6 of offset, 2 of CRC. The kind must already be folded here, or
        // the sum would not match.
        uint8_t raw[12];
        raw[0] = e.type;
        put_be(raw + 1, e.length, 3);
        put_be(raw + 4, e.offset, 6);
        put_be(raw + 10, e.crc, 2);
        crc = crc16(raw, sizeof raw, crc);
    }
    if (bits.overflowed() || crc != mh.crc)
        return CHDERR_INVALID_DATA;

    for (uint32_t i = 0; i < header.hunkcount; ++i) {
        const MapEntry& e = map[i];
        if (e.type <= kHunkCodec3) {
            if (header.compression[e.type] == CHD_CODEC_NONE || !fits(e.offset, e.length, file_size))
                return CHDERR_INVALID_DATA;
        } else if (e.type == kHunkNone) {
            if (!fits(e.offset, e.length, file_size))
                return CHDERR_INVALID_DATA;
        } else if (e.type == kHunkSelf) {
            // Only backwards, so following references always ends.
            if (e.offset >= i)
                return CHDERR_INVALID_DATA;
        } else if (e.type == kHunkParent) {
            // Noted rather than returned at once, so a bad entry further on still reports invalid
            // data.
            needs_parent = true;
        }
    }
    return needs_parent ? CHDERR_REQUIRES_PARENT : CHDERR_NONE;
}

} // namespace chd
