// Frame files. Every number is little-endian; a file is laid out as:
//
//   offset  bytes   field
//   0       4       "ZK4F"
//   4       4       version, 1
//   8       8       the SH-4 cycle count at the render start
//   16      4       P: bytes of the parameter stream, a multiple of 32
//   20      4       Q: bytes of the Quarn record stream
//   24      4       N: video RAM pages that follow, at most 4,096
//   28      32768   the graphics core register block, 0x5F8000 onward
//   then    P       the parameter stream: 32-byte blocks as the game sent them
//   then    Q       the Quarn records, each a kind byte, a u32 length and that
//                   many bytes: kind 0 pass-through parameters (a non-zero
//                   multiple of 32 bytes), 1 a command (at least 32), 2 the
//                   call command that opens a called list (32), 3 the call's
//                   end (0); OR 0x80 when the bytes came from the command
//                   window rather than the Quarn's RAM
//   then    N pages in ascending order, each a u32 word (bits 0-11 the page
//           number, bit 31 set for a page that is all zero, every other
//           bit clear) followed, unless bit 31 is set, by the page's 4,096
//           bytes of video RAM in its 64-bit layout
//
// Nothing follows the last page. The pages are those written since the
// previous frame was handed over, so the first frame after a reset carries
// all of them (mostly as zero pages).
#include "board/frame_file.h"

#include "board/quarn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex2 {

namespace {

constexpr char kMagic[4] = {'Z', 'K', '4', 'F'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 28;
constexpr size_t kRegsSize = sizeof(Ta::Frame::regs);
constexpr uint32_t kZeroPage = 0x80000000;

uint32_t get32(const uint8_t* p)
{
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The record stream must parse to its end with known kinds and lengths.
bool records_valid(const uint8_t* p, uint32_t size, std::string& error)
{
    uint32_t at = 0;
    while (at < size) {
        if (size - at < quarn::kRecordHeader) {
            error = "frame file has a cut Quarn record at byte " + std::to_string(at);
            return false;
        }
        uint8_t kind = p[at] & 0x7F;
        uint32_t length = get32(p + at + 1);
        bool fits = length <= size - at - quarn::kRecordHeader;
        bool shaped = (kind == quarn::kPassThrough && length > 0 && length % 32 == 0) ||
                      (kind == quarn::kCommand && length >= 32) || (kind == quarn::kCallStart && length == 32) ||
                      (kind == quarn::kCallEnd && length == 0);
        if (!fits || !shaped) {
            error = "frame file has a bad Quarn record at byte " + std::to_string(at);
            return false;
        }
        at += quarn::kRecordHeader + length;
    }
    return true;
}

} // namespace

std::vector<uint8_t> encode_frame_file(const Ta::Frame& frame, uint64_t cycle, const uint8_t* video_ram,
                                       const std::vector<uint32_t>& pages)
{
    auto zero = [&](uint32_t page) {
        const uint8_t* bytes = video_ram + size_t{page} * kFramePageSize;
        return std::all_of(bytes, bytes + kFramePageSize, [](uint8_t b) { return b == 0; });
    };
    size_t size = kHeaderSize + kRegsSize + frame.params.size() + frame.quarn_records.size();
    for (uint32_t page : pages)
        size += 4 + (zero(page) ? 0 : kFramePageSize);
    std::vector<uint8_t> out(size);
    uint8_t* at = out.data();
    auto put = [&](const void* bytes, size_t n) {
        if (n)
            std::memcpy(at, bytes, n);
        at += n;
    };
    auto put32 = [&](uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        put(b, 4);
    };
    put(kMagic, 4);
    put32(kVersion);
    put32(static_cast<uint32_t>(cycle));
    put32(static_cast<uint32_t>(cycle >> 32));
    put32(static_cast<uint32_t>(frame.params.size()));
    put32(static_cast<uint32_t>(frame.quarn_records.size()));
    put32(static_cast<uint32_t>(pages.size()));
    put(frame.regs.data(), kRegsSize);
    put(frame.params.data(), frame.params.size());
    put(frame.quarn_records.data(), frame.quarn_records.size());
    for (uint32_t page : pages) {
        bool empty = zero(page);
        put32(page | (empty ? kZeroPage : 0));
        if (!empty)
            put(video_ram + size_t{page} * kFramePageSize, kFramePageSize);
    }
    return out;
}

bool decode_frame_file(const uint8_t* data, size_t size, FrameFile& out, std::string& error)
{
    if (size < 8 || std::memcmp(data, kMagic, 4) != 0) {
        error = "not a frame file";
        return false;
    }
    if (get32(data + 4) != kVersion) {
        error = "frame file version " + std::to_string(get32(data + 4)) + " is not supported";
        return false;
    }
    if (size < kHeaderSize + kRegsSize) {
        error = "frame file is truncated";
        return false;
    }
    uint64_t cycle = get32(data + 8) | (uint64_t{get32(data + 12)} << 32);
    uint32_t params = get32(data + 16), records = get32(data + 20), page_count = get32(data + 24);
    size_t at = kHeaderSize + kRegsSize;
    if (params % 32) {
        error = "frame file's parameter stream is not in 32-byte blocks";
        return false;
    }
    if (page_count > kFramePages) {
        error = "frame file has more than 4096 video RAM pages";
        return false;
    }
    if (uint64_t{params} + records > size - at) {
        error = "frame file is truncated";
        return false;
    }
    const uint8_t* params_at = data + at;
    const uint8_t* records_at = params_at + params;
    if (!records_valid(records_at, records, error))
        return false;
    at += size_t{params} + records;

    // The pages: checked and sized before anything is copied.
    std::vector<uint32_t> pages;
    std::vector<size_t> sources;  // offset of each page's bytes, 0 for a zero page
    pages.reserve(page_count);
    sources.reserve(page_count);
    for (uint32_t k = 0; k < page_count; ++k) {
        if (size - at < 4) {
            error = "frame file is truncated";
            return false;
        }
        uint32_t entry = get32(data + at);
        at += 4;
        uint32_t page = entry & ~kZeroPage;
        if (page >= kFramePages) {
            error = "frame file has a bad video RAM page word";
            return false;
        }
        if (!pages.empty() && page <= pages.back()) {
            error = "frame file's video RAM pages are out of order";
            return false;
        }
        pages.push_back(page);
        if (entry & kZeroPage) {
            sources.push_back(0);
            continue;
        }
        if (size - at < kFramePageSize) {
            error = "frame file is truncated";
            return false;
        }
        sources.push_back(at);
        at += kFramePageSize;
    }
    if (at != size) {
        error = "frame file has bytes after its last page";
        return false;
    }

    out.cycle = cycle;
    std::memcpy(out.frame.regs.data(), data + kHeaderSize, kRegsSize);
    out.frame.params.assign(params_at, params_at + params);
    out.frame.quarn_records.assign(records_at, records_at + records);
    out.page_bytes.assign(pages.size() * size_t{kFramePageSize}, 0);
    for (size_t k = 0; k < pages.size(); ++k)
        if (sources[k])
            std::memcpy(out.page_bytes.data() + k * kFramePageSize, data + sources[k], kFramePageSize);
    out.pages = std::move(pages);
    return true;
}

bool write_frame_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "couldn't write " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = ok && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "couldn't write " + path;
        return false;
    }
    return true;
}

bool read_frame_file(const std::string& path, FrameFile& out, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "couldn't read " + path;
        return false;
    }
    struct stat st{};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        error = "couldn't read " + path;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFrameFile) {
        std::fclose(file);
        error = "frame file is too large";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    bool ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!ok) {
        error = "couldn't read " + path;
        return false;
    }
    return decode_frame_file(bytes.data(), bytes.size(), out, error);
}

void apply_frame_pages(const FrameFile& file, uint8_t* video_ram)
{
    for (size_t k = 0; k < file.pages.size(); ++k)
        std::memcpy(video_ram + size_t{file.pages[k]} * kFramePageSize, file.page_bytes.data() + k * kFramePageSize,
                    kFramePageSize);
}

} // namespace orvex2
