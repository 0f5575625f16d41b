// The hunk map of a CHD v5 file: where each hunk lies and how it is stored.
#pragma once

#include "platform/chd/chd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chd {

// The file's numbers are big-endian, of 1 to 8 bytes.
inline uint64_t be(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// Hunk kinds as the compressed map stores them; 0-3 name the header's codecs.
enum HunkType : uint8_t {
    kHunkCodec0 = 0,
    kHunkCodec3 = 3,
    kHunkNone = 4,        // stored as it is
    kHunkSelf = 5,        // the same bytes as an earlier hunk
    kHunkParent = 6,      // bytes of the parent image
    kHunkRleSmall = 7,    // map coding only: repeat the last kind
    kHunkRleLarge = 8,
    kHunkSelf0 = 9,       // map coding only: self, relative to the last self
    kHunkSelf1 = 10,
    kHunkParentSelf = 11, // map coding only: parent references
    kHunkParent0 = 12,
    kHunkParent1 = 13,
    kHunkZero = 0xff,     // uncompressed map: nothing stored, all zero
};

struct MapEntry {
    uint8_t type = kHunkZero;
    bool has_crc = false;   // the compressed map keeps a CRC-16 of every stored hunk
    uint16_t crc = 0;
    uint32_t length = 0;    // compressed bytes (codec hunks)
    uint64_t offset = 0;    // file offset; for self references the hunk number
};

// The 16-byte header in front of a compressed map.
struct MapHeader {
    uint32_t length;        // bytes of coded map after the header
    uint64_t first_offset;  // file offset of the first stored hunk
    uint16_t crc;           // CRC-16 of the decoded map, 12 bytes per hunk
    uint8_t length_bits;
    uint8_t self_bits;
    uint8_t parent_bits;
};
inline constexpr size_t kMapHeaderBytes = 16;

MapHeader parse_map_header(const uint8_t* bytes);

// Fewer hunks than this cannot be coded in `length` bytes, so a larger count
// is a damaged header rather than a reason to allocate.
uint64_t max_hunks_for_map(uint32_t length);

// 4 bytes per hunk: the hunk's offset in units of the hunk size, 0 for none.
chd_error parse_raw_map(const uint8_t* bytes, const chd_header& header, uint64_t file_size, std::vector<MapEntry>& map);

chd_error decode_map(const MapHeader& map_header, const uint8_t* bits, const chd_header& header, uint64_t file_size,
                     std::vector<MapEntry>& map);

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0xffff);

} // namespace chd
