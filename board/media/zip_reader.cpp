// Reads one member of a zip archive, keeping the last archive in memory.
//
// Only what the loaders need: the end record, the central directory, local
// header lengths, stored and deflated members, and each member's CRC-32. No
// zip64, no encryption. What a file is, is learnt from its end: a file that
// has no zip directory there is never read whole.
#include "board/media/zip_reader.h"

#include <algorithm>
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
// Offsets and sizes are 32-bit: a larger file is no zip this reader can read.
constexpr uint64_t kLargestArchive = uint64_t{1} << 32;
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

struct View {
    const uint8_t* data;
    uint64_t size;
};

uint32_t get16(View b, uint64_t at) { return b.data[at] | (b.data[at + 1] << 8); }

uint32_t get32(View b, uint64_t at)
{
    return b.data[at] | (b.data[at + 1] << 8) | (b.data[at + 2] << 16) | (uint32_t(b.data[at + 3]) << 24);
}

// Offset of the end-of-central-directory record, or -1.
int64_t find_end_record(View b)
{
    if (b.size < kEndSize)
        return -1;
    uint64_t lowest = b.size > kMaxCommentSearch ? b.size - kMaxCommentSearch : 0;
    for (uint64_t at = b.size - kEndSize + 1; at-- > lowest;) {
        if (get32(b, at) == kEndSignature)
            return static_cast<int64_t>(at);
    }
    return -1;
}

// A directory that holds entries must begin with one, inside the file; the
// four bytes of its start are `first` (read by the caller from wherever the
// archive is).
bool directory_plausible(uint32_t count, uint64_t offset, uint64_t size, uint32_t first)
{
    return count == 0 || (offset + 4 <= size && first == kEntrySignature);
}

// Reads the file's tail, where the end record and (for an archive with
// members) the start of its directory lie; false with the reason when the
// file is no zip. Only a file that passes is read whole.
bool looks_like_zip(std::FILE* f, uint64_t size, const std::string& path, std::string& error)
{
    if (size >= kLargestArchive) {
        error = path + " is 4 GB or more: no zip this program reads is that large";
        return false;
    }
    const uint64_t tail_size = std::min(size, kMaxCommentSearch);
    std::vector<uint8_t> tail(static_cast<size_t>(tail_size));
    if (std::fseek(f, static_cast<long>(size - tail_size), SEEK_SET) != 0 ||
        std::fread(tail.data(), 1, tail.size(), f) != tail.size()) {
        error = "can't read " + path;
        return false;
    }
    const View view{tail.data(), tail.size()};
    const int64_t end = find_end_record(view);
    if (end < 0) {
        error = path + " is not a zip";
        return false;
    }
    const uint32_t count = get16(view, static_cast<uint64_t>(end) + 10);
    const uint64_t offset = get32(view, static_cast<uint64_t>(end) + 16);
    uint8_t first[4] = {0, 0, 0, 0};
    if (count > 0 && offset + 4 <= size) {
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(first, 1, 4, f) != 4) {
            error = "can't read " + path;
            return false;
        }
    }
    if (!directory_plausible(count, offset, size, get32(View{first, 4}, 0))) {
        error = path + " is not a zip";
        return false;
    }
    return true;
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
    if (size < 0) {
        std::fclose(f);
        error = "can't read " + path;
        return false;
    }
    if (!looks_like_zip(f, static_cast<uint64_t>(size), path, error)) {
        std::fclose(f);
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_SET) == 0;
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

struct Entry {
    uint32_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t local_offset = 0;
};

bool find_entry(View b, uint64_t end_record, const std::string& member, Entry& out)
{
    uint32_t count = get16(b, end_record + 10);
    uint64_t at = get32(b, end_record + 16);
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kEntrySize > b.size || get32(b, at) != kEntrySignature)
            return false;
        uint64_t name_length = get16(b, at + 28);
        uint64_t extra_length = get16(b, at + 30);
        uint64_t comment_length = get16(b, at + 32);
        if (at + kEntrySize + name_length > b.size)
            return false;
        if (name_length == member.size() &&
            std::equal(member.begin(), member.end(), b.data + at + kEntrySize)) {
            out.method = get16(b, at + 10);
            out.crc = get32(b, at + 16);
            out.compressed = get32(b, at + 20);
            out.uncompressed = get32(b, at + 24);
            out.local_offset = get32(b, at + 42);
            return true;
        }
        at += kEntrySize + name_length + extra_length + comment_length;
    }
    return false;
}

bool inflate_member(const uint8_t* in, uint64_t in_size, uint8_t* out, uint64_t out_size)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(out_size);
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::string hex32(uint32_t v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// What can be told of the member before its data is read: where its data
// starts, or false with the reason.
bool member_readable(View b, const Entry& e, const std::string& member, uint64_t& start, std::string& error)
{
    uint64_t header = e.local_offset;
    if (header + kLocalSize > b.size) {
        error = member + ": truncated";
        return false;
    }
    start = header + kLocalSize + get16(b, header + 26) + get16(b, header + 28);
    if (start + e.compressed > b.size) {
        error = member + ": truncated";
        return false;
    }
    if (e.method != 0 && e.method != 8) {
        error = member + ": unknown compression";
        return false;
    }
    // Refuse what the sizes make impossible before allocating anything.
    if (e.uncompressed > kZipMemberCap) {
        error = member + ": too large";
        return false;
    }
    if (e.method == 0 && e.uncompressed != e.compressed) {
        error = member + ": stored sizes differ";
        return false;
    }
    if (e.method == 8 && e.uncompressed > e.compressed * kDeflateMaxRatio + kDeflateSlack) {
        error = member + ": bad deflate data";
        return false;
    }
    return true;
}

// Unpacks the member's data into `out`, which holds e.uncompressed bytes.
bool unpack(View b, const Entry& e, uint64_t start, const std::string& member, uint8_t* out, std::string& error)
{
    const uint8_t* data = b.data + start;
    if (e.method == 0) {
        std::copy(data, data + e.uncompressed, out);
    } else if (!inflate_member(data, e.compressed, out, e.uncompressed)) {
        error = member + ": bad deflate data";
        return false;
    }
    // A damaged member must not reach the board as if it were the chip.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out, static_cast<uInt>(e.uncompressed)));
    if (crc != e.crc) {
        error = member + " is damaged: its CRC-32 is " + hex32(crc) + ", the zip says " + hex32(e.crc);
        return false;
    }
    return true;
}

std::vector<uint8_t> extract(View b, const Entry& e, const std::string& member,
                             std::string& error)
{
    uint64_t start = 0;
    if (!member_readable(b, e, member, start, error))
        return {};
    std::vector<uint8_t> result;
    try {
        result.resize(static_cast<size_t>(e.uncompressed));
    } catch (const std::bad_alloc&) {
        error = member + ": too large";
        return {};
    }
    if (!unpack(b, e, start, member, result.data(), error))
        return {};
    return result;
}

// Looks the member up in the archive's directory; false with the reason.
bool member_entry(View bytes, const std::string& archive, const std::string& member, Entry& entry,
                  std::string& error)
{
    int64_t end_record = find_end_record(bytes);
    if (end_record < 0) {
        error = archive + " is not a zip";
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(end_record);
    const uint32_t count = get16(bytes, end + 10);
    const uint64_t offset = get32(bytes, end + 16);
    const uint32_t first = count > 0 && offset + 4 <= bytes.size ? get32(bytes, offset) : 0;
    if (!directory_plausible(count, offset, bytes.size, first)) {
        error = archive + " is not a zip";
        return false;
    }
    if (!find_entry(bytes, end, member, entry)) {
        error = member + " not found in " + archive;
        return false;
    }
    return true;
}

View view_of(const std::vector<uint8_t>& bytes) { return View{bytes.data(), bytes.size()}; }

} // namespace

std::vector<uint8_t> read_zip_member(const std::string& archive, const std::string& member, std::string& error)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (archive != c.path && !refill(c, archive, error))
        return {};
    return zip_member_in(c.bytes, archive, member, error);
}

bool read_zip_member_into(const std::string& archive, const std::string& member, uint8_t* out, uint64_t size,
                          std::string& error)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (archive != c.path && !refill(c, archive, error))
        return false;
    const View bytes = view_of(c.bytes);
    Entry entry;
    uint64_t start = 0;
    if (!member_entry(bytes, archive, member, entry, error) || !member_readable(bytes, entry, member, start, error))
        return false;
    if (entry.uncompressed != size) {
        error = member + " has the wrong size";
        return false;
    }
    return unpack(bytes, entry, start, member, out, error);
}

bool zip_has_member(const std::string& archive, const std::string& member, std::string& error)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (archive != c.path && !refill(c, archive, error))
        return false;
    Entry entry;
    return member_entry(view_of(c.bytes), archive, member, entry, error);
}

std::vector<uint8_t> zip_member_in(const std::vector<uint8_t>& bytes, const std::string& archive,
                                   const std::string& member, std::string& error)
{
    Entry entry;
    if (!member_entry(view_of(bytes), archive, member, entry, error))
        return {};
    return extract(view_of(bytes), entry, member, error);
}

} // namespace orvex2
