// Read-only CHD v5 images: the calls the disc reader makes, in libchdr's shape
// (C names, an opaque handle, error codes) so that library can replace this one.
#pragma once

#include <cstddef>
#include <cstdint>

enum chd_error {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY,
    CHDERR_INVALID_FILE,
    CHDERR_INVALID_PARAMETER,
    CHDERR_INVALID_DATA,
    CHDERR_FILE_NOT_FOUND,
    CHDERR_REQUIRES_PARENT,
    CHDERR_READ_ERROR,
    CHDERR_CODEC_ERROR,
    CHDERR_HUNK_OUT_OF_RANGE,
    CHDERR_DECOMPRESSION_ERROR,
    CHDERR_NOT_SUPPORTED,
    CHDERR_METADATA_NOT_FOUND,
    CHDERR_UNSUPPORTED_VERSION,
    CHDERR_INVALID_METADATA,
    CHDERR_CHECKSUM_MISMATCH,
    CHDERR_CANT_VERIFY,
};

// Four-character codes, stored big-endian in the file.
constexpr uint32_t chd_tag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

inline constexpr int CHD_OPEN_READ = 1;

inline constexpr uint32_t CHD_CODEC_NONE = 0;
inline constexpr uint32_t CHD_CODEC_ZLIB = chd_tag('z', 'l', 'i', 'b');
inline constexpr uint32_t CHD_CODEC_LZMA = chd_tag('l', 'z', 'm', 'a');
inline constexpr uint32_t CHD_CODEC_HUFFMAN = chd_tag('h', 'u', 'f', 'f');
inline constexpr uint32_t CHD_CODEC_FLAC = chd_tag('f', 'l', 'a', 'c');
inline constexpr uint32_t CHD_CODEC_ZSTD = chd_tag('z', 's', 't', 'd');
inline constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_tag('c', 'd', 'z', 'l');
inline constexpr uint32_t CHD_CODEC_CD_LZMA = chd_tag('c', 'd', 'l', 'z');
inline constexpr uint32_t CHD_CODEC_CD_FLAC = chd_tag('c', 'd', 'f', 'l');

inline constexpr uint32_t CHDMETATAG_WILDCARD = 0;
inline constexpr uint32_t HARD_DISK_METADATA_TAG = chd_tag('G', 'D', 'D', 'D');
inline constexpr uint32_t GDROM_TRACK_METADATA_TAG = chd_tag('C', 'H', 'G', 'D');

// A CD frame as the CD codecs store it: a 2,352-byte sector and 96 bytes of subcode.
inline constexpr uint32_t CD_MAX_SECTOR_DATA = 2352;
inline constexpr uint32_t CD_MAX_SUBCODE_DATA = 96;
inline constexpr uint32_t CD_FRAME_SIZE = CD_MAX_SECTOR_DATA + CD_MAX_SUBCODE_DATA;

struct chd_header {
    uint32_t length;          // header bytes (124 for version 5)
    uint32_t version;
    uint32_t compression[4];  // codec tags; 0 ends the list, all 0 = uncompressed map
    uint32_t hunkbytes;
    uint32_t totalhunks;
    uint64_t logicalbytes;
    uint64_t metaoffset;
    uint64_t mapoffset;
    uint8_t rawsha1[20];      // of the logical data
    uint8_t sha1[20];         // of the data and the checksummed metadata
    uint8_t parentsha1[20];   // all zero without a parent
    uint32_t unitbytes;
    uint64_t unitcount;
    uint32_t hunkcount;       // same as totalhunks
    uint32_t mapentrybytes;   // 4 for an uncompressed map, 12 for a compressed one
};

struct chd_file;

// Opens a file; mode must be CHD_OPEN_READ and parent null (no parent images).
chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd);
// The same over bytes in memory, which the caller keeps alive until chd_close.
chd_error chd_open_memory(const void* data, size_t size, int mode, chd_file* parent, chd_file** chd);
void chd_close(chd_file* chd);

const chd_header* chd_get_header(chd_file* chd);

// Decompresses one hunk (hunkbytes long) into buffer. On failure the buffer's
// contents are unspecified.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);

// The searchindex-th metadata entry whose tag is searchtag (or any tag for
// CHDMETATAG_WILDCARD). Copies at most outputlen bytes; resultlen gets the
// entry's full length. Any of the result pointers may be null.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);

// Reads every hunk and checks the data's SHA-1 and the overall SHA-1 (data and
// checksummed metadata) against the header. CHDERR_CANT_VERIFY when the
// header has no checksums, as in uncompressed CHDs.
chd_error chd_verify(chd_file* chd);

const char* chd_error_string(chd_error err);
