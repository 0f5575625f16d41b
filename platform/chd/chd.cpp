// Opening CHD v5 files, reading hunks and metadata, and the integrity check.
#include "platform/chd/chd.h"

#include "platform/chd/codecs.h"
#include "platform/chd/hunk_map.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chd {
namespace {

constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kMaxHunkBytes = (1u << 24) - 1;  // the map stores lengths in 24 bits
constexpr uint32_t kMetaHeaderBytes = 16;
constexpr uint8_t kMetaChecksummed = 0x01;

// Random access to the bytes of an image, from a file or from memory. A read delivers all n bytes
// or returns false, and size must be set before the first read because the bounds checks depend on
// it.
class Source {
public:
    virtual ~Source() = default;
    virtual bool read(uint64_t offset, void* dst, size_t n) const = 0;
    uint64_t size = 0;
};

// Owns the descriptor and closes it on destruction. size starts at 0, so chd_open has to fill it
// in before handing the source on.
class FileSource final : public Source {
public:
    explicit FileSource(int fd) : fd(fd) {}
    ~FileSource() override { ::close(fd); }

    bool read(uint64_t offset, void* dst, size_t n) const override
    {
        // Testing offset first keeps size - offset from wrapping, and offset + n is never formed
        // because it could overflow. With size 100, offset 90 and n 20, 20 > 10 refuses the read.
        if (offset > size || n > size - offset)
            return false;
        auto* out = static_cast<uint8_t*>(dst);
        while (n > 0) {
            ssize_t got = ::pread(fd, out, n, off_t(offset));
            // A signal can interrupt pread before it has read anything; that is retried, not
            // reported.
            if (got < 0 && errno == EINTR)
                continue;
            // A result of 0 means the file ended before the size taken at opening. A short but
            // positive read just goes round the loop for the rest.
            if (got <= 0)
                return false;
            out += got;
            offset += uint64_t(got);
            n -= size_t(got);
        }
        return true;
    }

private:
    int fd;
};

// Only borrows the bytes; the caller of chd_open_memory keeps them alive.
class MemorySource final : public Source {
public:
    MemorySource(const void* data, size_t bytes) : data(static_cast<const uint8_t*>(data)) { size = bytes; }

    bool read(uint64_t offset, void* dst, size_t n) const override
    {
        if (offset > size || n > size - offset)
            return false;
        // An empty image may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n)
            std::memcpy(dst, data + offset, n);
        return true;
    }

private:
    const uint8_t* data;
};

bool all_zero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// SHA-1 through OpenSSL. A failure at any step sticks in ok and turns the later calls into no-ops,
// so callers need to check only finish, which may be called once.
class Sha1 {
public:
    Sha1() : ctx(EVP_MD_CTX_new()) { ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1; }
    ~Sha1() { EVP_MD_CTX_free(ctx); }
    void add(const void* data, size_t n) { ok = ok && EVP_DigestUpdate(ctx, data, n) == 1; }
    bool finish(uint8_t out[20])
    {
        unsigned len = 0;
        return ok && EVP_DigestFinal_ex(ctx, out, &len) == 1 && len == 20;
    }

private:
    EVP_MD_CTX* ctx;
    bool ok;
};

} // namespace
} // namespace chd

// The state behind the opaque handle. Reading changes it (the scratch buffer, the codecs, the
// repeated hunk), so two threads must not read through one handle at the same time.
struct chd_file {
    std::unique_ptr<chd::Source> source;
    chd_header header{};
    std::vector<chd::MapEntry> map;
    // Indexed by the type of a map entry: a hunk of type 2 is decompressed by codecs[2]. Slots
    // whose tag is 0 stay null.
    std::array<std::unique_ptr<chd::Codec>, 4> codecs;
    // Scratch space for one hunk's stored bytes, kept between reads to save allocations.
    std::vector<uint8_t> compressed;
    // The last hunk that self references led to: runs of repeated hunks
    // (empty sectors of a disc) are decompressed once.
    uint32_t repeated_hunk = UINT32_MAX;
    // The data of repeated_hunk, meaningful only while that is not UINT32_MAX. No real hunk has
    // that number, as parse_header caps the count at UINT32_MAX and so the last index at one less.
    std::vector<uint8_t> repeated;
};

namespace chd {
namespace {

// Decodes the big-endian header fields and checks those that later arithmetic relies on. raw must
// hold kHeaderBytes bytes. The parent check comes last, so a damaged header is reported as damaged
// even if it also names a parent.
chd_error parse_header(const uint8_t* raw, uint64_t file_size, chd_header& h)
{
    if (std::memcmp(raw, "MComprHD", 8) != 0)
        return CHDERR_INVALID_FILE;
    h.length = uint32_t(be(raw + 8, 4));
    h.version = uint32_t(be(raw + 12, 4));
    // Tested before the length, so that a file of another version is called unsupported and not
    // damaged.
    if (h.version != 5)
        return CHDERR_UNSUPPORTED_VERSION;
    if (h.length != kHeaderBytes)
        return CHDERR_INVALID_FILE;
    for (int i = 0; i < 4; ++i)
        h.compression[i] = uint32_t(be(raw + 16 + 4 * i, 4));
    h.logicalbytes = be(raw + 32, 8);
    h.mapoffset = be(raw + 40, 8);
    h.metaoffset = be(raw + 48, 8);
    h.hunkbytes = uint32_t(be(raw + 56, 4));
    h.unitbytes = uint32_t(be(raw + 60, 4));
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);

    // The zero checks come before the divisions and remainders that use these sizes.
    if (h.hunkbytes == 0 || h.hunkbytes > kMaxHunkBytes || h.unitbytes == 0 || h.hunkbytes % h.unitbytes != 0)
        return CHDERR_INVALID_FILE;
    // Rounds up without adding to logicalbytes first, which could overflow. 10,000 bytes in hunks
    // of 4,096 give 2 + 1 = 3 hunks, the last one partly filled.
    uint64_t hunks = h.logicalbytes / h.hunkbytes + (h.logicalbytes % h.hunkbytes != 0);
    if (hunks > UINT32_MAX)
        return CHDERR_INVALID_FILE;
    h.totalhunks = h.hunkcount = uint32_t(hunks);
    h.unitcount = h.logicalbytes / h.unitbytes + (h.logicalbytes % h.unitbytes != 0);
    h.mapentrybytes = h.compression[0] == CHD_CODEC_NONE ? 4 : 12;
    // load_map subtracts mapoffset from the file size and counts on this check to keep the result
    // from wrapping. A metaoffset of 0 is accepted and means no metadata.
    if (h.mapoffset < kHeaderBytes || h.mapoffset > file_size || h.metaoffset > file_size)
        return CHDERR_INVALID_FILE;
    if (!all_zero(h.parentsha1, 20))
        return CHDERR_REQUIRES_PARENT;
    return CHDERR_NONE;
}

// Reads the hunk map in either form: a plain table of 4 bytes a hunk when the first codec tag is
// 0, otherwise a map header followed by a packed map. Sizes are compared with the file before
// memory is allocated for them.
chd_error load_map(chd_file& f)
{
    const chd_header& h = f.header;
    const Source& src = *f.source;
    std::vector<uint8_t> bytes;
    if (h.compression[0] == CHD_CODEC_NONE) {
        // Widened to 64 bits first, since a 32-bit count times 4 can overflow.
        uint64_t size = uint64_t(h.hunkcount) * 4;
        if (size > src.size - h.mapoffset)
            return CHDERR_INVALID_FILE;
        bytes.resize(size_t(size));
        if (!src.read(h.mapoffset, bytes.data(), bytes.size()))
            return CHDERR_READ_ERROR;
        return parse_raw_map(bytes.data(), h, src.size, f.map);
    }
    uint8_t head[kMapHeaderBytes];
    if (!src.read(h.mapoffset, head, sizeof head))
        return CHDERR_INVALID_FILE;
    MapHeader mh = parse_map_header(head);
    // The header was just read in full, so at least kMapHeaderBytes follow mapoffset and the
    // subtraction cannot wrap. The hunk count is held against the map's length before decode_map
    // has to work with it.
    if (mh.length > src.size - h.mapoffset - kMapHeaderBytes || h.hunkcount > max_hunks_for_map(mh.length))
        return CHDERR_INVALID_DATA;
    bytes.resize(mh.length);
    if (!src.read(h.mapoffset + kMapHeaderBytes, bytes.data(), bytes.size()))
        return CHDERR_READ_ERROR;
    return decode_map(mh, bytes.data(), h, src.size, f.map);
}

// Shared by both ways of opening. It takes over the source, so every failure also releases it and,
// for a file, closes the descriptor. *out stays null until the header, the codecs and the map have
// all been accepted.
chd_error open_source(std::unique_ptr<Source> source, int mode, chd_file* parent, chd_file** out)
{
    if (!out)
        return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (mode != CHD_OPEN_READ || parent)
        return CHDERR_NOT_SUPPORTED;
    uint8_t raw[kHeaderBytes];
    if (source->size < kHeaderBytes)
        return CHDERR_INVALID_FILE;
    if (!source->read(0, raw, sizeof raw))
        return CHDERR_READ_ERROR;
    // Allocation failures become an error code here, so that they do not leave the C-style
    // interface as exceptions.
    try {
        auto f = std::make_unique<chd_file>();
        f->source = std::move(source);
        if (chd_error err = parse_header(raw, f->source->size, f->header))
            return err;
        for (int i = 0; i < 4; ++i) {
            uint32_t tag = f->header.compression[i];
            // A zero tag skips only its own slot. Later codecs keep their positions because map
            // entries refer to them by slot number.
            if (tag == CHD_CODEC_NONE)
                continue;
            f->codecs[size_t(i)] = make_codec(tag);
            // An unknown codec fails the opening at once, even if no hunk would turn out to use
            // it.
            if (!f->codecs[size_t(i)])
                return CHDERR_CODEC_ERROR;
        }
        if (chd_error err = load_map(*f))
            return err;
        *out = f.release();
        return CHDERR_NONE;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Fills dst with one hunk of hunkbytes bytes, by the type of its map entry. Self references are
// followed to their end first: if hunk 9 points to 7 and 7 to 3, the data comes from hunk 3.
chd_error read_hunk(chd_file& f, uint32_t hunknum, uint8_t* dst)
{
    const chd_header& h = f.header;
    if (hunknum >= h.hunkcount)
        return CHDERR_HUNK_OUT_OF_RANGE;
    // Self references point strictly backwards (checked when the map was read).
    uint32_t source = hunknum;
    while (f.map[source].type == kHunkSelf)
        source = uint32_t(f.map[source].offset);
    if (source != hunknum) {
        if (source != f.repeated_hunk) {
            // The copy is marked invalid before anything can fail, and gets its number only once
            // it is complete. Otherwise a failed read or allocation could leave a number that does
            // not match the bytes.
            f.repeated_hunk = UINT32_MAX;
            // Recurses only one level, because source is no longer a self reference. The inner
            // call also does the CRC check, so the copy kept below has already passed it.
            if (chd_error err = read_hunk(f, source, dst))
                return err;
            f.repeated.assign(dst, dst + h.hunkbytes);
            f.repeated_hunk = source;
        } else {
            std::memcpy(dst, f.repeated.data(), h.hunkbytes);
        }
        return CHDERR_NONE;
    }
    const MapEntry* e = &f.map[hunknum];

    if (e->type == kHunkZero) {
        std::memset(dst, 0, h.hunkbytes);
        return CHDERR_NONE;
    }
    if (e->type == kHunkNone) {
        // Stored uncompressed, so the hunk is read straight into dst with no scratch buffer.
        if (!f.source->read(e->offset, dst, h.hunkbytes))
            return CHDERR_READ_ERROR;
    } else if (e->type <= kHunkCodec3) {
        // For the compressed types the type value is itself the codec's slot number.
        f.compressed.resize(e->length);
        if (!f.source->read(e->offset, f.compressed.data(), e->length))
            return CHDERR_READ_ERROR;
        if (!f.codecs[e->type]->decompress(f.compressed.data(), e->length, dst, h.hunkbytes))
            return CHDERR_DECOMPRESSION_ERROR;
    } else {
        // Whatever type is left is reported as needing a parent image, which this reader does not
        // open.
        return CHDERR_REQUIRES_PARENT;
    }
    // The CRC covers the decompressed hunk, so it catches both damaged input and a codec that
    // filled dst with wrong bytes. Entries without a CRC are accepted as they are.
    if (e->has_crc && crc16(dst, h.hunkbytes) != e->crc)
        return CHDERR_CHECKSUM_MISMATCH;
    return CHDERR_NONE;
}

// One metadata entry as found in the file. length counts the data alone, and data_offset points
// just past the 16-byte entry header.
struct MetaEntry {
    uint32_t tag;
    uint8_t flags;
    uint32_t length;
    uint64_t data_offset;
};

// Walks the metadata chain; `visit` returns true to stop. Each entry takes at
// least its 16-byte header, so a chain longer than the file allows is a loop.
template <typename Visit>
chd_error walk_metadata(const chd_file& f, Visit visit)
{
    const Source& src = *f.source;
    uint64_t offset = f.header.metaoffset;
    for (uint64_t steps = 0; offset != 0; ++steps) {
        // For a 1,600-byte file the limit is 100: steps 0 to 100 may be read, and step 101 ends
        // the walk as damaged.
        if (steps > src.size / kMetaHeaderBytes)
            return CHDERR_INVALID_METADATA;
        uint8_t raw[kMetaHeaderBytes];
        if (!src.read(offset, raw, sizeof raw))
            return CHDERR_INVALID_METADATA;
        // The entry header is a 4-byte tag, 1 byte of flags, a 3-byte length and the 8-byte offset
        // of the next entry, where 0 ends the chain.
        MetaEntry e{uint32_t(be(raw, 4)), raw[4], uint32_t(be(raw + 5, 3)), offset + kMetaHeaderBytes};
        // The header read succeeded, so data_offset is at most the file size and the subtraction
        // cannot wrap.
        if (e.length > src.size - e.data_offset)
            return CHDERR_INVALID_METADATA;
        if (visit(e))
            return CHDERR_NONE;
        offset = be(raw + 8, 8);
    }
    // Also the result when the visitor saw every entry and never asked to stop; verify treats it
    // as the normal end.
    return CHDERR_METADATA_NOT_FOUND;
}

// Hashes the logical data through read_hunk, so each hunk's own CRC is checked on the way, and
// compares it with rawsha1. Only then does it combine that hash with the metadata for the overall
// SHA-1.
chd_error verify(chd_file& f)
{
    const chd_header& h = f.header;
    if (all_zero(h.rawsha1, 20) && all_zero(h.sha1, 20))
        return CHDERR_CANT_VERIFY;
    try {
        std::vector<uint8_t> hunk(h.hunkbytes);
        Sha1 data;
        uint64_t left = h.logicalbytes;
        for (uint32_t i = 0; i < h.hunkcount; ++i) {
            if (chd_error err = read_hunk(f, i, hunk.data()))
                return err;
            // The padding of the last hunk is not hashed. 10,000 logical bytes in hunks of 4,096
            // add 4,096, 4,096 and then 1,808 bytes.
            size_t n = size_t(std::min<uint64_t>(left, h.hunkbytes));
            data.add(hunk.data(), n);
            left -= n;
        }
        uint8_t raw_sha1[20];
        if (!data.finish(raw_sha1))
            return CHDERR_OUT_OF_MEMORY;
        if (std::memcmp(raw_sha1, h.rawsha1, 20) != 0)
            return CHDERR_CHECKSUM_MISMATCH;

        // The overall hash: the data's hash, then tag and hash of every
        // checksummed metadata entry, those records sorted.
        std::vector<std::array<uint8_t, 24>> records;
        std::vector<uint8_t> bytes;
        bool read_failed = false;
        // Returning true stops the walk, which then reports CHDERR_NONE. A failure inside the
        // visitor therefore travels in read_failed, and that has to be looked at before err.
        chd_error err = walk_metadata(f, [&](const MetaEntry& e) {
            if (!(e.flags & kMetaChecksummed))
                return false;
            bytes.resize(e.length);
            if (!f.source->read(e.data_offset, bytes.data(), bytes.size())) {
                read_failed = true;
                return true;
            }
            std::array<uint8_t, 24> r{};
            // The tag goes back to its big-endian file order in bytes 0 to 3; the 20-byte hash
            // fills the other 4 to 23.
            for (int i = 0; i < 4; ++i)
                r[size_t(i)] = uint8_t(e.tag >> (24 - 8 * i));
            Sha1 meta;
            meta.add(bytes.data(), bytes.size());
            read_failed = !meta.finish(r.data() + 4);
            records.push_back(r);
            return read_failed;
        });
        if (read_failed)
            return CHDERR_INVALID_METADATA;
        if (err != CHDERR_NONE && err != CHDERR_METADATA_NOT_FOUND)
            return err;
        // Arrays compare byte by byte, so records order by tag, then by hash, and their order in
        // the chain does not affect the result.
        std::sort(records.begin(), records.end());
        Sha1 overall;
        overall.add(raw_sha1, 20);
        for (const auto& r : records)
            overall.add(r.data(), r.size());
        uint8_t sha1[20];
        if (!overall.finish(sha1))
            return CHDERR_OUT_OF_MEMORY;
        return std::memcmp(sha1, h.sha1, 20) == 0 ? CHDERR_NONE : CHDERR_CHECKSUM_MISMATCH;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

} // namespace
} // namespace chd

chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd)
{
    if (!filename || !chd)
        return CHDERR_INVALID_PARAMETER;
    *chd = nullptr;
    // O_CLOEXEC keeps the descriptor from being inherited by programs started later with exec.
    int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? CHDERR_FILE_NOT_FOUND : CHDERR_READ_ERROR;
    struct stat st {};
    // Only a regular file has an st_size that can serve as the image size. No FileSource owns the
    // descriptor yet, so it is closed by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return CHDERR_INVALID_FILE;
    }
    auto source = std::make_unique<chd::FileSource>(fd);
    source->size = uint64_t(st.st_size);
    return chd::open_source(std::move(source), mode, parent, chd);
}

chd_error chd_open_memory(const void* data, size_t size, int mode, chd_file* parent, chd_file** chd)
{
    // Null data with size 0 passes here and is then refused by open_source as too short for a
    // header.
    if (!chd || (!data && size))
        return CHDERR_INVALID_PARAMETER;
    return chd::open_source(std::make_unique<chd::MemorySource>(data, size), mode, parent, chd);
}

void chd_close(chd_file* chd)
{
    delete chd;
}

// The pointer leads into the handle and is valid until chd_close.
const chd_header* chd_get_header(chd_file* chd)
{
    return chd ? &chd->header : nullptr;
}

// buffer must have room for hunkbytes bytes; its size cannot be checked here.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer)
{
    if (!chd || !buffer)
        return CHDERR_INVALID_PARAMETER;
    try {
        return chd::read_hunk(*chd, hunknum, static_cast<uint8_t*>(buffer));
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Walks the chain from its start on every call, so listing entries by rising searchindex rereads
// the earlier ones. Passing a null output with outputlen 0 asks just for the length, tag and
// flags.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags)
{
    if (!chd || (!output && outputlen))
        return CHDERR_INVALID_PARAMETER;
    bool copied = true;
    chd_error err = chd::walk_metadata(*chd, [&](const chd::MetaEntry& e) {
        if (searchtag != CHDMETATAG_WILDCARD && e.tag != searchtag)
            return false;
        // Counts down on matching entries only. With searchindex 2 the first two matches are
        // passed over and the third is returned.
        if (searchindex-- != 0)
            return false;
        uint32_t n = std::min(outputlen, e.length);
        copied = chd->source->read(e.data_offset, output, n);
        if (resultlen)
            *resultlen = e.length;
        if (resulttag)
            *resulttag = e.tag;
        if (resultflags)
            *resultflags = e.flags;
        return true;
    });
    // The walk reports success once the visitor stops it, so a failed copy has to be told apart
    // here. The result fields have been filled in even then.
    if (err == CHDERR_NONE && !copied)
        return CHDERR_READ_ERROR;
    return err;
}

chd_error chd_verify(chd_file* chd)
{
    return chd ? chd::verify(*chd) : CHDERR_INVALID_PARAMETER;
}

// The switch has no default, so compilers can warn about an error code without a text. The last
// return covers values outside the enum. The strings are literals and must not be freed.
const char* chd_error_string(chd_error err)
{
    switch (err) {
    case CHDERR_NONE:
        return "no error";
    case CHDERR_OUT_OF_MEMORY:
        return "out of memory";
    case CHDERR_INVALID_FILE:
        return "not a CHD file, or its header is damaged";
    case CHDERR_INVALID_PARAMETER:
        return "invalid parameter";
    case CHDERR_INVALID_DATA:
        return "the CHD's hunk map is damaged";
    case CHDERR_FILE_NOT_FOUND:
        return "file not found";
    case CHDERR_REQUIRES_PARENT:
        return "the CHD needs a parent image, which is not supported";
    case CHDERR_READ_ERROR:
        return "read error (the file may be cut short)";
    case CHDERR_CODEC_ERROR:
        return "the CHD uses a compression codec this reader does not have";
    case CHDERR_HUNK_OUT_OF_RANGE:
        return "hunk number out of range";
    case CHDERR_DECOMPRESSION_ERROR:
        return "a hunk of the CHD failed to decompress";
    case CHDERR_NOT_SUPPORTED:
        return "not supported (read-only, without a parent image)";
    case CHDERR_METADATA_NOT_FOUND:
        return "metadata not found";
    case CHDERR_UNSUPPORTED_VERSION:
        return "unsupported CHD version (only version 5 is read)";
    case CHDERR_INVALID_METADATA:
        return "the CHD's metadata is damaged";
    case CHDERR_CHECKSUM_MISMATCH:
        return "the CHD's data does not match its checksum";
    case CHDERR_CANT_VERIFY:
        return "the CHD carries no checksum to verify";
    }
    return "unknown error";
}
