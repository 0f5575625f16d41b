// Reads one member of a zip archive, keeping the last archive in memory.
//
// Only what the loaders need: the end record, the central directory, local
// header lengths, stored and deflated members. No zip64, no encryption, no CRC.
#include "board/media/zip_reader.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <zlib.h>

namespace orvex2 {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kEntrySize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint64_t kMaxCommentSearch = 65558;  // 22 + the longest comment
// Deflate's best case is a little over 1,032 output bytes per input byte.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlack = 64;

struct Cache {
    std::mutex lock;
    std::string path;
    std::vector<uint8_t> bytes;
};

Cache& cache()
{
    static Cache c;
    return c;
}

uint32_t get16(const std::vector<uint8_t>& b, uint64_t at)
{
    return b[at] | (b[at + 1] << 8);
}

uint32_t get32(const std::vector<uint8_t>& b, uint64_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

bool refill(Cache& c, const std::string& path, std::string& error)
{
    c.path.clear();
    std::vector<uint8_t>().swap(c.bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "can't open " + path;
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    bool ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            c.bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = ok && std::fread(c.bytes.data(), 1, c.bytes.size(), f) == c.bytes.size();
    std::fclose(f);
    if (!ok) {
        std::vector<uint8_t>().swap(c.bytes);
        error = "can't read " + path;
        return false;
    }
    c.path = path;
    return true;
}

// Offset of the end-of-central-directory record, or -1.
int64_t find_end_record(const std::vector<uint8_t>& b)
{
    uint64_t size = b.size();
    if (size < kEndSize)
        return -1;
    uint64_t lowest = size > kMaxCommentSearch ? size - kMaxCommentSearch : 0;
    for (uint64_t at = size - kEndSize + 1; at-- > lowest;) {
        if (get32(b, at) == kEndSignature)
            return static_cast<int64_t>(at);
    }
    return -1;
}

struct Entry {
    uint32_t method = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t local_offset = 0;
};

bool find_entry(const std::vector<uint8_t>& b, uint64_t end_record, const std::string& member, Entry& out)
{
    uint32_t count = get16(b, end_record + 10);
    uint64_t at = get32(b, end_record + 16);
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kEntrySize > b.size() || get32(b, at) != kEntrySignature)
            return false;
        uint64_t name_length = get16(b, at + 28);
        uint64_t extra_length = get16(b, at + 30);
        uint64_t comment_length = get16(b, at + 32);
        if (at + kEntrySize + name_length > b.size())
            return false;
        if (name_length == member.size() &&
            std::equal(member.begin(), member.end(), b.begin() + static_cast<ptrdiff_t>(at + kEntrySize))) {
            out.method = get16(b, at + 10);
            out.compressed = get32(b, at + 20);
            out.uncompressed = get32(b, at + 24);
            out.local_offset = get32(b, at + 42);
            return true;
        }
        at += kEntrySize + name_length + extra_length + comment_length;
    }
    return false;
}

bool inflate_member(const uint8_t* in, uint64_t in_size, std::vector<uint8_t>& out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::vector<uint8_t> extract(const std::vector<uint8_t>& b, const Entry& e, const std::string& member,
                             std::string& error)
{
    uint64_t header = e.local_offset;
    if (header + kLocalSize > b.size()) {
        error = member + ": truncated";
        return {};
    }
    uint64_t start = header + kLocalSize + get16(b, header + 26) + get16(b, header + 28);
    if (start + e.compressed > b.size()) {
        error = member + ": truncated";
        return {};
    }
    if (e.method != 0 && e.method != 8) {
        error = member + ": unknown compression";
        return {};
    }
    // Refuse what the sizes make impossible before allocating anything.
    if (e.uncompressed > kZipMemberCap) {
        error = member + ": too large";
        return {};
    }
    if (e.method == 0 && e.uncompressed != e.compressed) {
        error = member + ": stored sizes differ";
        return {};
    }
    if (e.method == 8 && e.uncompressed > e.compressed * kDeflateMaxRatio + kDeflateSlack) {
        error = member + ": bad deflate data";
        return {};
    }

    std::vector<uint8_t> result;
    try {
        result.resize(static_cast<size_t>(e.uncompressed));
    } catch (const std::bad_alloc&) {
        error = member + ": too large";
        return {};
    }
    const uint8_t* data = b.data() + start;
    if (e.method == 0) {
        std::copy(data, data + e.uncompressed, result.begin());
    } else if (!inflate_member(data, e.compressed, result)) {
        error = member + ": bad deflate data";
        return {};
    }
    return result;
}

} // namespace

std::vector<uint8_t> read_zip_member(const std::string& archive, const std::string& member, std::string& error)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (archive != c.path && !refill(c, archive, error))
        return {};
    return zip_member_in(c.bytes, archive, member, error);
}

std::vector<uint8_t> zip_member_in(const std::vector<uint8_t>& bytes, const std::string& archive,
                                   const std::string& member, std::string& error)
{
    int64_t end_record = find_end_record(bytes);
    if (end_record < 0) {
        error = archive + " is not a zip";
        return {};
    }
    Entry entry;
    if (!find_entry(bytes, static_cast<uint64_t>(end_record), member, entry)) {
        error = member + " not found in " + archive;
        return {};
    }
    return extract(bytes, entry, member, error);
}

} // namespace orvex2
