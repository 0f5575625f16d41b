// Writes zip archives for tests and fixtures.
#include "tests/support/zip_writer.h"

#include <stdexcept>
#include <zlib.h>

namespace zktest {
namespace {

// Builds a zip archive in memory from a list of entries. Each entry's local header, name and body
// go straight to the output, while its central directory record gathers in a second buffer,
// because the directory has to follow the last member. The directory and the end record, which
// says where it starts, close the archive. Numbers pass through the little-endian helpers, low
// byte first.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low half first: 0x04034b50 comes out as 50 4b 03 04, the PK signature.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put_bytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

} // namespace

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data)
{
    // Negative window bits ask zlib for a bare deflate stream with a 32 KB window.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Room for the worst case lets a single Z_FINISH call complete, so any result but Z_STREAM_END
    // is a failure.
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    // Released before the check so that the throw doesn't leak zlib's state; total_out stays
    // readable.
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    return out;
}

std::vector<uint8_t> make_zip(const std::vector<ZipEntry>& entries, const std::string& comment)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    for (const auto& e : entries) {
        std::vector<uint8_t> body = e.deflate ? raw_deflate(e.data) : e.data;
        // An override changes only the declared number, not the body: method 8 with deflate false
        // labels stored bytes as deflated. Overridden values go into both the local header and the
        // directory.
        uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
        // Zip takes the checksum over the uncompressed data, whichever way the body is stored.
        uint32_t crc = static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        uint32_t csize = e.compressed_size.value_or(static_cast<uint32_t>(body.size()));
        uint32_t usize = e.uncompressed_size.value_or(static_cast<uint32_t>(e.data.size()));
        // Taken before the header is written. After a first member named a with 5 stored bytes,
        // the second starts at 30 + 1 + 5 = 36.
        uint32_t local_offset = static_cast<uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);      // version needed
        put16(out, 0);       // flags
        put16(out, method);
        put16(out, 0);       // time
        put16(out, 0x21);    // date: 1980-01-01
        put32(out, crc);
        put32(out, csize);
        put32(out, usize);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);       // extra length
        put_bytes(out, e.name.data(), e.name.size());
        put_bytes(out, body.data(), body.size());

        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        put16(directory, 20);  // needed
        put16(directory, 0);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, csize);
        put32(directory, usize);
        put16(directory, static_cast<uint32_t>(e.name.size()));
        put16(directory, 0);   // extra
        put16(directory, 0);   // comment
        put16(directory, 0);   // disk
        put16(directory, 0);   // internal attributes
        put32(directory, 0);   // external attributes
        put32(directory, local_offset);
        put_bytes(directory, e.name.data(), e.name.size());
    }
    // Must be read before the directory is appended, since the end record points to its first
    // byte.
    uint32_t directory_offset = static_cast<uint32_t>(out.size());
    put_bytes(out, directory.data(), directory.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count goes in twice, for this disk and for the whole archive, which are the same in a
    // single-disk zip.
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, static_cast<uint32_t>(comment.size()));
    put_bytes(out, comment.data(), comment.size());
    return out;
}

} // namespace zktest
