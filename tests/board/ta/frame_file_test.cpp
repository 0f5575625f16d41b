// Frame files: what the writer keeps comes back from the reader, and the
// reader refuses every malformed file before it fills anything.
#include "board/frame_file.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using orvex2::FrameFile;
using orvex2::Ta;

// A 28-byte header and 32768 register bytes. The edits below show header fields at offset 4
// (version), 16 (parameter bytes), 20 (record bytes) and 24 (page count). Non-empty streams sit
// between the registers and the pages and move the pages further on.
constexpr size_t kPageStart = 28 + 32768;  // offset of the first page in a frame without streams

// Input chosen to cover the page cases: page 0 is all zero, page 5 is full, and page 4095, the
// last of the 16 MB, has a single non-zero byte.
struct Sample {
    Ta::Frame frame;
    std::vector<uint8_t> vram = std::vector<uint8_t>(16u << 20);
    std::vector<uint32_t> pages = {0, 5, 4095};

    Sample()
    {
        for (size_t i = 0; i < frame.regs.size(); ++i)
            frame.regs[i] = static_cast<uint8_t>(i * 7);
        // Two 32-byte blocks; the reader refuses a parameter length that is not a multiple of 32.
        frame.params.assign(64, 0xAB);
        // A command record and an empty call end, from the window.
        frame.quarn_records = {1, 32, 0, 0, 0};
        // A record is a kind byte, a four-byte length with the low byte first, then its data: 5 +
        // 32 = 37 bytes.
        frame.quarn_records.resize(37, 0x5C);
        frame.quarn_records.insert(frame.quarn_records.end(), {0x83, 0, 0, 0, 0});
        std::memset(vram.data() + 5 * 4096, 0x42, 4096);
        // One set byte is enough for the page to be stored in full, so the writer can't judge a
        // page by its first bytes.
        vram[4095 * 4096 + 17] = 1;
        vram[7 * 4096] = 9;  // written, but not among the pages asked for
    }
    // Encodes the sample as it stands at the call, so a test changes the fields first and encodes
    // afterwards.
    std::vector<uint8_t> encode() const { return orvex2::encode_frame_file(frame, 0x123456789AB, vram.data(), pages); }
};

TEST(FrameFile, RoundTripsFrameCycleAndPagesWithZeroPagesKeptShort)
{
    Sample s;
    // The records take 37 + 5 = 42 bytes. Three page words and two stored pages bring the file to
    // 41106 bytes.
    std::vector<uint8_t> bytes = s.encode();
    // Page 0 is all zero: its word alone.
    EXPECT_EQ(bytes.size(), 28 + 32768 + 64 + 42 + 3 * 4 + 2 * 4096u);
    FrameFile f;
    std::string error;
    ASSERT_TRUE(orvex2::decode_frame_file(bytes.data(), bytes.size(), f, error)) << error;
    EXPECT_EQ(f.cycle, 0x123456789ABu);
    EXPECT_EQ(f.frame.regs, s.frame.regs);
    EXPECT_EQ(f.frame.params, s.frame.params);
    // The writer takes the frame's records, and the reader returns the same bytes in the frame's
    // stream field.
    EXPECT_EQ(f.frame.quarn_stream, s.frame.quarn_records);
    EXPECT_EQ(f.pages, s.pages);

    // Filled with 0xFF so that page 0 matches only if applying the pages really writes its zeros,
    // and page 7 shows that an unlisted page is left alone.
    std::vector<uint8_t> rebuilt(16u << 20, 0xFF);
    orvex2::apply_frame_pages(f, rebuilt.data());
    for (uint32_t page : {0u, 5u, 4095u})
        EXPECT_EQ(std::memcmp(rebuilt.data() + page * 4096, s.vram.data() + page * 4096, 4096), 0) << page;
    EXPECT_EQ(rebuilt[7 * 4096], 0xFF);

    // Through a file, written whole.
    zktest::TempDir dir;
    std::string path = dir.file("frame-000001.bin");
    ASSERT_TRUE(orvex2::write_frame_file(path, bytes, error)) << error;
    EXPECT_EQ(zktest::read_file(path), bytes);
    FrameFile g;
    ASSERT_TRUE(orvex2::read_frame_file(path, g, error)) << error;
    EXPECT_EQ(g.page_bytes, f.page_bytes);
    // The temporary name must be gone once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Overwrites four bytes in host byte order without growing the vector, so `at + 4` must lie within
// it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(FrameFile, RefusesMalformedFilesWithTheirReason)
{
    Sample s;
    // With both streams empty the first page word is exactly at kPageStart, which the page edits
    // and with_records depend on.
    s.frame.params.clear();
    s.frame.quarn_records.clear();
    const std::vector<uint8_t> good = s.encode();  // pages start right after the registers
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Inserts the bytes and sets the record length to match, so the file stays consistent and only
    // the records can be at fault. The returned edit holds its own copy, because the parameter is
    // gone by the time it runs.
    auto with_records = [&](std::vector<uint8_t> records) {
        return Edit([records](std::vector<uint8_t>& b) {
            b.insert(b.begin() + kPageStart, records.begin(), records.end());
            put32(b, 20, static_cast<uint32_t>(records.size()));
        });
    };
    // Each edit breaks one rule. 0xFFFFFFE0 is a multiple of 32, so it passes the block check and
    // must fail on length, even though adding it in 32 bits would wrap. Page word 0x80001000 names
    // page 4096, one past the last. 0x80000005 puts page 5 before the sample's own page 5, so a
    // repeat counts as out of order. In the last case a valid 5-byte call end comes first, which
    // is why the error names byte 5.
    const struct {
        const char* name;
        Edit edit;
        const char* error;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a frame file"},
        {"another magic", [](auto& b) { b[3] = 'G'; }, "not a frame file"},
        {"another version", [](auto& b) { put32(b, 4, 2); }, "frame file version 2 is not supported"},
        {"cut in the registers", [](auto& b) { b.resize(1000); }, "frame file is truncated"},
        {"parameters not in blocks", [](auto& b) { put32(b, 16, 31); }, "frame file's parameter stream is not in 32-byte blocks"},
        {"streams longer than the file", [](auto& b) { put32(b, 16, 0xFFFFFFE0); }, "frame file is truncated"},
        {"too many pages", [](auto& b) { put32(b, 24, 4097); }, "frame file has more than 4096 video RAM pages"},
        {"a page missing", [](auto& b) { put32(b, 24, 4); }, "frame file is truncated"},
        {"cut inside a page", [](auto& b) { b.pop_back(); }, "frame file is truncated"},
        {"a byte after the last page", [](auto& b) { b.push_back(0); }, "frame file has bytes after its last page"},
        {"page number out of range", [](auto& b) { put32(b, kPageStart, 0x80001000); }, "frame file has a bad video RAM page word"},
        {"other bits in a page word", [](auto& b) { put32(b, kPageStart, 0x80010000); }, "frame file has a bad video RAM page word"},
        {"pages out of order", [](auto& b) { put32(b, kPageStart, 0x80000005); }, "frame file's video RAM pages are out of order"},
        {"a record cut in its head", with_records({1, 32, 0}), "frame file has a cut Quarn record at byte 0"},
        {"a record longer than the stream", with_records({1, 32, 0, 0, 0}), "frame file has a bad Quarn record at byte 0"},
        {"an unknown record kind", with_records({0x84, 0, 0, 0, 0}), "frame file has a bad Quarn record at byte 0"},
        {"a call end with bytes", with_records({3, 1, 0, 0, 0, 7}), "frame file has a bad Quarn record at byte 0"},
        {"an empty pass-through record", with_records({0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "frame file has a bad Quarn record at byte 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        FrameFile f;
        // A marker value: if the reader filled anything before refusing, the cycle or the page
        // list would show it.
        f.cycle = 77;
        std::string error;
        EXPECT_FALSE(orvex2::decode_frame_file(bytes.data(), bytes.size(), f, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(f.cycle, 77u);  // untouched
        EXPECT_TRUE(f.pages.empty());
    }
    std::string error;
    FrameFile f;
    // The unedited bytes decode, so each refusal above comes from its edit and not from the
    // sample.
    EXPECT_TRUE(orvex2::decode_frame_file(good.data(), good.size(), f, error)) << error;
    zktest::TempDir dir;
    EXPECT_FALSE(orvex2::read_frame_file(dir.file("missing.bin"), f, error));
    EXPECT_EQ(error, "couldn't read " + dir.file("missing.bin"));
}

} // namespace
