// A small CHD v5 writer: every hunk zstd-compressed, or stored when that
// does not make it smaller.
#include "tests/support/chd_writer.h"

#include <openssl/evp.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace zktest {
namespace {

// Builds the whole image in one growing byte vector: 124 header bytes are reserved, then hunks,
// map and metadata are appended, and the header is filled last, once offsets and hashes are known.
// Every hunk leaves an entry with its type, length, offset and CRC. The map is made from these
// entries twice, as packed bits for the file and as 12-byte records that feed only the map CRC.
// Numbers go in big-endian through put_be, which overwrites in place, so the vector must already
// reach past the field.
void put_be(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[at + size_t(i)] = uint8_t(v);
}

// Packs values most significant bit first and opens a zero byte whenever the bit count is a
// multiple of 8, so unused low bits of the last byte stay zero. Putting 4 in four bits twice gives
// the byte 0x44.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    void put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// CRC-16/CCITT-FALSE, bit by bit.
uint16_t crc16(const uint8_t* p, size_t n, uint16_t crc = 0xffff)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Hashes the parts as if joined end to end. A failed step is only remembered in ok, so the context
// is freed before the throw.
std::array<uint8_t, 20> sha1(const std::vector<std::vector<uint8_t>>& parts)
{
    std::array<uint8_t, 20> out{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    for (const auto& p : parts)
        ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("chd writer: SHA-1 failed");
    return out;
}

} // namespace

std::vector<uint8_t> make_zstd_chd(const ChdContents& c)
{
    // Rounds up: 5,000 bytes in hunks of 4,096 make 2 hunks, and empty data makes none. hunk_bytes
    // must not be zero.
    const uint32_t hunks = uint32_t((c.data.size() + c.hunk_bytes - 1) / c.hunk_bytes);
    std::vector<uint8_t> file(124, 0);
    struct Entry {
        uint8_t type;
        uint32_t length;
        uint64_t offset;
        uint16_t crc;
    };
    std::vector<Entry> entries;
    for (uint32_t h = 0; h < hunks; ++h) {
        std::vector<uint8_t> hunk(c.hunk_bytes, 0);
        size_t from = size_t(h) * c.hunk_bytes;
        std::copy(c.data.begin() + long(from), c.data.begin() + long(std::min(c.data.size(), from + c.hunk_bytes)),
                  hunk.begin());
        std::vector<uint8_t> packed(ZSTD_compressBound(hunk.size()));
        size_t n = ZSTD_compress(packed.data(), packed.size(), hunk.data(), hunk.size(), 3);
        if (ZSTD_isError(n))
            throw std::runtime_error("chd writer: zstd failed");
        // The offset is read before the bytes are appended, so it is the hunk's start. The CRC
        // covers the unpacked hunk with its zero padding, not the zstd output.
        Entry e{0, uint32_t(n), file.size(), crc16(hunk.data(), hunk.size())};
        if (n >= hunk.size()) {
            e.type = 4;
            e.length = c.hunk_bytes;
            file.insert(file.end(), hunk.begin(), hunk.end());
        } else {
            file.insert(file.end(), packed.begin(), packed.begin() + long(n));
        }
        entries.push_back(e);
    }

    // The map: sixteen 4-bit code lengths make symbol s the 4 bits of s.
    int length_bits = 1;
    // Finds the smallest width that holds every compressed length: 300 needs 9 bits, as 300 >> 8
    // is 1 and 300 >> 9 is 0. Stored hunks are left out because their length is not written to the
    // bit stream.
    for (const Entry& e : entries) {
        while (e.type == 0 && (e.length >> length_bits) != 0)
            ++length_bits;
    }
    BitWriter bits;
    for (int i = 0; i < 16; ++i)
        bits.put(4, 4);
    for (const Entry& e : entries)
        bits.put(e.type, 4);
    // The CRC is carried from record to record through crc16's third argument, so it covers all
    // the 12-byte records as one run.
    uint16_t map_crc = 0xffff;
    for (const Entry& e : entries) {
        if (e.type == 0)
            bits.put(e.length, length_bits);
        bits.put(e.crc, 16);
        std::vector<uint8_t> raw(12, 0);
        raw[0] = e.type;
        put_be(raw, 1, e.length, 3);
        put_be(raw, 4, e.offset, 6);
        put_be(raw, 10, e.crc, 2);
        map_crc = crc16(raw.data(), raw.size(), map_crc);
    }
    uint64_t map_offset = file.size();
    std::vector<uint8_t> map_header(16, 0);
    put_be(map_header, 0, bits.bytes.size(), 4);
    put_be(map_header, 4, 124, 6);
    put_be(map_header, 10, map_crc, 2);
    map_header[12] = uint8_t(length_bits);
    file.insert(file.end(), map_header.begin(), map_header.end());
    file.insert(file.end(), bits.bytes.begin(), bits.bytes.end());

    uint64_t meta_offset = c.metadata.empty() ? 0 : file.size();
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < c.metadata.size(); ++i) {
        const auto& [tag, text] = c.metadata[i];
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        size_t at = file.size();
        file.resize(at + 16, 0);
        put_be(file, at, tag, 4);
        file[at + 4] = 0x01;  // checksummed
        put_be(file, at + 5, data.size(), 3);
        // Each record links to the next by absolute file offset, and the last holds 0. A text of 5
        // characters is stored as 6 bytes, so the next record starts 22 bytes further on.
        uint64_t next = i + 1 < c.metadata.size() ? at + 16 + data.size() : 0;
        put_be(file, at + 8, next, 8);
        file.insert(file.end(), data.begin(), data.end());
        std::vector<uint8_t> record(24, 0);
        put_be(record, 0, tag, 4);
        auto hash = sha1({data});
        std::copy(hash.begin(), hash.end(), record.begin() + 4);
        records.push_back(record);
    }
    // Sorting makes the overall hash independent of the order in which the metadata was given.
    std::sort(records.begin(), records.end());

    auto raw_sha1 = sha1({c.data});
    // The overall SHA-1 covers the data's own digest followed by the sorted tag-and-hash records,
    // not the data again.
    std::vector<std::vector<uint8_t>> overall{std::vector<uint8_t>(raw_sha1.begin(), raw_sha1.end())};
    overall.insert(overall.end(), records.begin(), records.end());
    auto sha1_all = sha1(overall);

    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    std::memcpy(&file[16], "zstd", 4);
    put_be(file, 32, c.data.size(), 8);
    put_be(file, 40, map_offset, 8);
    put_be(file, 48, meta_offset, 8);
    put_be(file, 56, c.hunk_bytes, 4);
    put_be(file, 60, c.unit_bytes, 4);
    std::copy(raw_sha1.begin(), raw_sha1.end(), file.begin() + 64);
    std::copy(sha1_all.begin(), sha1_all.end(), file.begin() + 84);
    return file;
}

} // namespace zktest
