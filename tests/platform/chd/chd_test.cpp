// The CHD reader on files made by chdman (and zstd files of our own writer):
// every hunk back as it went in, checksums, metadata, and damaged files
// refused with the right error.
#include "platform/chd/chd.h"

#include "tests/support/chd_writer.h"
#include "tests/support/files.h"
#include "tests/support/gdi_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both folder names end in a slash, because the tests append file names to them directly.
const std::string kChdDir = std::string(ZK_BINARY_DIR) + "/fixtures/chd/";
const std::string kDiscDir = std::string(ZK_BINARY_DIR) + "/fixtures/disc/";

// unique_ptr calls its deleter only for a non-null pointer, so an open that left no handle needs
// no special case.
struct Closer {
    void operator()(chd_file* f) const { chd_close(f); }
};
using Chd = std::unique_ptr<chd_file, Closer>;

Chd open_file(const std::string& path, chd_error& err)
{
    // The handle starts null, so when chd_open fails without setting it the caller gets an empty
    // Chd, with the reason in err.
    chd_file* f = nullptr;
    err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &f);
    return Chd(f);
}

// Every caller declares its byte vector before the Chd, so the buffer outlives the handle opened
// on it. Keep that order in new tests.
Chd open_bytes(const std::vector<uint8_t>& bytes, chd_error& err)
{
    chd_file* f = nullptr;
    err = chd_open_memory(bytes.data(), bytes.size(), CHD_OPEN_READ, nullptr, &f);
    return Chd(f);
}

// All logical bytes, hunk by hunk; fails the test at the first bad hunk.
std::vector<uint8_t> read_all(chd_file* f)
{
    const chd_header* h = chd_get_header(f);
    // The buffer holds whole hunks, because chd_read fills a full hunk even when the logical data
    // ends inside the last one; the resize at the end cuts off that tail. The cast makes the
    // product size_t instead of 32 bits.
    std::vector<uint8_t> out(size_t(h->hunkcount) * h->hunkbytes);
    for (uint32_t i = 0; i < h->hunkcount; ++i) {
        chd_error err = chd_read(f, i, out.data() + size_t(i) * h->hunkbytes);
        if (err != CHDERR_NONE) {
            // The fatal ASSERT macros can't be used in a function that returns a value, so this
            // records a failure and returns an empty vector.
            ADD_FAILURE() << "hunk " << i << ": " << chd_error_string(err);
            return {};
        }
    }
    out.resize(size_t(h->logicalbytes));
    return out;
}

// How many hunks chdman's listing says it stored with the named method
// (rows like "     5,617    99.7%  Copy from self").
long hunks_stored_as(const std::string& info, const std::string& method)
{
    std::istringstream in(info);
    std::string line;
    while (std::getline(in, line)) {
        // A row counts only if the method follows the percent sign and two spaces, with nothing
        // but spaces after it. A longer method name that merely starts with the same words is
        // passed over.
        size_t at = line.find("%  " + method);
        if (at == std::string::npos || line.find_first_not_of(' ', at + 3 + method.size()) != std::string::npos)
            continue;
        std::istringstream row(line);
        // The count is the row's first word and has thousands separators: "5,617" loses its comma
        // and becomes 5617.
        std::string count, digits;
        row >> count;
        for (char c : count)
            if (c != ',')
                digits += c;
        return std::stol(digits);
    }
    // A method the listing doesn't name counts as 0, which the caller's ASSERT_GT turns into a
    // failure.
    return 0;
}

struct HdCase {
    // Base name shared by the .chd file and its .info listing.
    const char* name;
    const char* method;  // chdman's name for the codec under test
};

class HardDiskChd : public ::testing::TestWithParam<HdCase> {};

TEST_P(HardDiskChd, ReadsBackTheSampleAndVerifies)
{
    const HdCase& c = GetParam();
    std::string info = zktest::read_text(kChdDir + c.name + ".info");
    // Without this check a file in which chdman never used the codec would still read back
    // correctly, and the decoder under test would never have run.
    ASSERT_GT(hunks_stored_as(info, c.method), 0) << "chdman stored no hunk with " << c.method << ":\n" << info;

    chd_error err;
    Chd f = open_file(kChdDir + c.name + ".chd", err);
    ASSERT_EQ(err, CHDERR_NONE) << chd_error_string(err);
    std::vector<uint8_t> sample = zktest::read_file(kChdDir + "sample.bin");
    std::vector<uint8_t> data = read_all(f.get());
    // The CHD may hold less than the whole sample but never more, so the sample is cut to the
    // length read before the two are compared.
    ASSERT_LE(data.size(), sample.size());
    sample.resize(data.size());
    EXPECT_TRUE(data == sample);
    // chdman records no checksums in an uncompressed CHD.
    bool uncompressed = chd_get_header(f.get())->compression[0] == CHD_CODEC_NONE;
    EXPECT_EQ(chd_verify(f.get()), uncompressed ? CHDERR_CANT_VERIFY : CHDERR_NONE);
}

// hd_default appears twice, since one file has to prove both LZMA hunks and hunks copied from
// elsewhere in the same file.
INSTANTIATE_TEST_SUITE_P(Codecs, HardDiskChd,
                         ::testing::Values(HdCase{"raw_none", "Uncompressed"}, HdCase{"raw_zlib", "Deflate"},
                                           HdCase{"raw_lzma", "LZMA"}, HdCase{"raw_huff", "Huffman"},
                                           HdCase{"raw_flac", "FLAC"}, HdCase{"hd_default", "LZMA"},
                                           HdCase{"hd_default", "Copy from self"}),
                         [](const auto& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores. The method is appended because the file name alone
                             // would give hd_default twice; the second becomes
                             // hd_default_Copy_from_self.
                             std::string n = std::string(info.param.name) + "_" + info.param.method;
                             for (char& ch : n)
                                 if (!isalnum(uint8_t(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(Chd, HeaderAndMetadataOfAHardDisk)
{
    chd_error err;
    Chd f = open_file(kChdDir + "hd_default.chd", err);
    ASSERT_EQ(err, CHDERR_NONE) << chd_error_string(err);
    const chd_header* h = chd_get_header(f.get());
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->hunkbytes, 8192u);
    EXPECT_EQ(h->unitbytes, 512u);
    // The sizes agree with each other: 24 hunks of 8,192 bytes are 196,608, and so is the geometry
    // in the metadata below, 1 x 8 x 48 x 512.
    EXPECT_EQ(h->logicalbytes, 196608u);
    EXPECT_EQ(h->hunkcount, 24u);
    EXPECT_EQ(h->compression[0], CHD_CODEC_LZMA);

    char text[64] = {};
    uint32_t length = 0, tag = 0;
    uint8_t flags = 0;
    ASSERT_EQ(chd_get_metadata(f.get(), HARD_DISK_METADATA_TAG, 0, text, sizeof text, &length, &tag, &flags),
              CHDERR_NONE);
    EXPECT_STREQ(text, "CYLS:1,HEADS:8,SECS:48,BPS:512");
    // The stored length includes the terminating zero, so the 30 characters count as 31.
    EXPECT_EQ(length, std::strlen(text) + 1);
    EXPECT_EQ(tag, HARD_DISK_METADATA_TAG);
    // A short buffer gets the start; the length is still the whole entry's.
    char start[5] = {};
    // Only 4 of the 5 bytes are offered, so the last one stays zero and ends the string for the
    // comparison.
    ASSERT_EQ(chd_get_metadata(f.get(), CHDMETATAG_WILDCARD, 0, start, 4, &length, &tag, nullptr), CHDERR_NONE);
    EXPECT_STREQ(start, "CYLS");
    EXPECT_EQ(length, std::strlen(text) + 1);
    // The index counts entries that match the tag, from 0. This disk has one, so index 1 finds
    // nothing.
    EXPECT_EQ(chd_get_metadata(f.get(), HARD_DISK_METADATA_TAG, 1, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(f.get(), GDROM_TRACK_METADATA_TAG, 0, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    std::vector<uint8_t> hunk(h->hunkbytes);
    // Hunks run from 0 to 23, so the hunk count itself is the first number out of range.
    EXPECT_EQ(chd_read(f.get(), h->hunkcount, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
}

TEST(Chd, ZstdHunksAndMetadataOfOurOwnWriter)
{
    zktest::ChdContents contents;
    contents.data = zktest::read_file(kChdDir + "sample.bin");
    ASSERT_FALSE(contents.data.empty());
    // Two entries share a tag, so the lookup of index 1 below has to step past the first match.
    contents.metadata = {{chd_tag('T', 'E', 'S', 'T'), "first"}, {chd_tag('T', 'E', 'S', 'T'), "second"}};
    std::vector<uint8_t> bytes = zktest::make_zstd_chd(contents);
    // A file under half the size of its data shows that the writer really compressed hunks, so the
    // zstd decoder has work to do.
    ASSERT_LT(bytes.size(), contents.data.size() / 2);

    chd_error err;
    Chd f = open_bytes(bytes, err);
    ASSERT_EQ(err, CHDERR_NONE) << chd_error_string(err);
    EXPECT_EQ(chd_get_header(f.get())->compression[0], CHD_CODEC_ZSTD);
    EXPECT_TRUE(read_all(f.get()) == contents.data);
    EXPECT_EQ(chd_verify(f.get()), CHDERR_NONE);
    char text[16] = {};
    ASSERT_EQ(chd_get_metadata(f.get(), chd_tag('T', 'E', 'S', 'T'), 1, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_NONE);
    EXPECT_STREQ(text, "second");
}

// The disc fixtures' tracks from the .gdi: raw data at LBA 0, audio after
// it, data at 45,000. chdman pads each track with empty frames up to the
// next track's LBA, and then to a multiple of four frames in the CHD.
struct SourceTrack {
    // First frame of the track within the CHD. It counts the padded frames of the tracks before it
    // and isn't the LBA from the .gdi.
    uint32_t chd_frame;
    std::vector<uint8_t> bytes;  // 2,352 bytes a sector as the CHD holds them
};

// Rebuilds from the .gdi and its track files what the CHD should hold. The first pass collects the
// start LBAs, because a track's padded length depends on where the next one starts; the second
// loads the bytes and adds up the frame positions.
std::vector<SourceTrack> source_tracks()
{
    const std::string folder = kDiscDir + "high/";
    std::istringstream gdi(zktest::read_text(folder + "high.gdi"));
    int count = 0;
    gdi >> count;
    std::vector<uint32_t> lba;
    for (int t = 0; t < count; ++t) {
        uint32_t number, start, type, size;
        std::string file, offset;
        // All six fields must be read to stay in step with the lines, though only the start is
        // kept.
        gdi >> number >> start >> type >> size >> file >> offset;
        lba.push_back(start);
    }
    std::vector<SourceTrack> tracks;
    uint32_t frame = 0;
    for (int t = 0; t < count; ++t) {
        bool audio = t == 1;
        // The track takes the current frame before it is moved on below, so the first track starts
        // at 0.
        SourceTrack s{frame, zktest::read_file(folder + zktest::gdi_track_file(t + 1, audio))};
        // The CHD keeps audio samples big-endian.
        if (audio)
            for (size_t i = 0; i + 1 < s.bytes.size(); i += 2)
                std::swap(s.bytes[i], s.bytes[i + 1]);
        // A track followed by another fills the whole distance to that track's LBA, gap included.
        // The last has no successor, so its length comes from its file size.
        uint32_t frames = t + 1 < count ? lba[size_t(t) + 1] - lba[size_t(t)] : uint32_t(s.bytes.size() / 2352);
        // Rounds up to a multiple of four: 600 frames stay 600, while 601 become 604.
        frame += (frames + 3) / 4 * 4;
        tracks.push_back(std::move(s));
    }
    return tracks;
}

class DiscChd : public ::testing::TestWithParam<const char*> {};


TEST_P(DiscChd, EveryFrameMatchesTheSourceTracks)
{
    chd_error err;
    Chd f = open_file(kDiscDir + GetParam() + ".chd", err);
    ASSERT_EQ(err, CHDERR_NONE) << chd_error_string(err);
    const chd_header* h = chd_get_header(f.get());
    // The frame arithmetic below needs units of one CD frame and hunks made of whole frames, so
    // the test stops here if either is untrue.
    ASSERT_EQ(h->unitbytes, CD_FRAME_SIZE);
    ASSERT_EQ(h->hunkbytes % CD_FRAME_SIZE, 0u);

    // Frame by frame: the track's sector where one lies, zeros elsewhere,
    // and no subcode anywhere.
    std::vector<SourceTrack> tracks = source_tracks();
    std::vector<uint8_t> expected(CD_FRAME_SIZE), hunk(h->hunkbytes);
    uint32_t frames_per_hunk = h->hunkbytes / CD_FRAME_SIZE;
    uint64_t frames = h->logicalbytes / CD_FRAME_SIZE, bad_frames = 0;
    for (uint32_t i = 0; i < h->hunkcount; ++i) {
        ASSERT_EQ(chd_read(f.get(), i, hunk.data()), CHDERR_NONE) << "hunk " << i;
        // The last hunk can run past the logical end, so the loop also stops at the total frame
        // count; what lies beyond isn't compared.
        for (uint32_t k = 0; k < frames_per_hunk && uint64_t(i) * frames_per_hunk + k < frames; ++k) {
            uint64_t frame = uint64_t(i) * frames_per_hunk + k;
            std::fill(expected.begin(), expected.end(), 0);
            for (const SourceTrack& t : tracks) {
                // For a frame before the track this unsigned subtraction wraps to a meaningless
                // offset. That does no harm because the next line tests the frame against the
                // track's start before it uses the offset.
                uint64_t at = (frame - t.chd_frame) * CD_MAX_SECTOR_DATA;
                if (frame >= t.chd_frame && at < t.bytes.size())
                    std::memcpy(expected.data(), &t.bytes[at], CD_MAX_SECTOR_DATA);
            }
            // Every differing frame is counted, but only the first is reported, so a shifted track
            // doesn't flood the log.
            if (std::memcmp(expected.data(), &hunk[k * CD_FRAME_SIZE], CD_FRAME_SIZE) != 0 && bad_frames++ == 0)
                ADD_FAILURE() << "frame " << frame << " differs";
        }
    }
    EXPECT_EQ(bad_frames, 0u);
    bool uncompressed = h->compression[0] == CHD_CODEC_NONE;
    EXPECT_EQ(chd_verify(f.get()), uncompressed ? CHDERR_CANT_VERIFY : CHDERR_NONE);

    char text[256];
    // The disc has three tracks with one metadata entry each, so indexes 0 to 2 succeed and 3 must
    // not be found.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(chd_get_metadata(f.get(), GDROM_TRACK_METADATA_TAG, i, text, sizeof text, nullptr, nullptr, nullptr),
                  CHDERR_NONE);
    EXPECT_EQ(chd_get_metadata(f.get(), GDROM_TRACK_METADATA_TAG, 3, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
}

// All of these files are compared with the same source tracks, so the expected frames don't depend
// on the codec or the hunk size.
INSTANTIATE_TEST_SUITE_P(Codecs, DiscChd,
                         ::testing::Values("high_none", "high_cdzl", "high_cdlz", "high_cdfl", "high_default",
                                           "high_cdzl_32"));

// Damage to a chdman file, in memory.
struct Damage {
    const char* what;
    // Edits the bytes in place and may shorten them. A plain function pointer is enough because
    // the lambdas in the table capture nothing.
    void (*apply)(std::vector<uint8_t>&);
    chd_error expected;
};

// Writes the low bytes of v, most significant first, by filling from the last byte backwards:
// value 4 in 4 bytes at offset 12 puts 0, 0, 0, 4 at 12 to 15. It never grows the vector, so the
// whole field must already lie inside it.
void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        b[at + size_t(i)] = uint8_t(v);
}

// Reads what put_be writes. The damage cases use it to find the map through the offset stored at
// byte 40, since the map's place depends on how well the hunks compressed.
uint64_t get_be(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

// Each case damages one thing in an otherwise good file, so the expected error tells which check
// caught it. The map cases start from the stored map offset: the map's own header takes 16 bytes,
// with its length at 0, the first hunk's offset at 4 and the CRC at 10, and the packed tree and
// entries follow.
const Damage kDamage[] = {
    {"shorter than a header", [](auto& b) { b.resize(100); }, CHDERR_INVALID_FILE},
    {"wrong tag", [](auto& b) { b[0] = 'X'; }, CHDERR_INVALID_FILE},
    {"version 4", [](auto& b) { put_be(b, 12, 4, 4); }, CHDERR_UNSUPPORTED_VERSION},
    {"header length", [](auto& b) { put_be(b, 8, 125, 4); }, CHDERR_INVALID_FILE},
    {"hunk size 0", [](auto& b) { put_be(b, 56, 0, 4); }, CHDERR_INVALID_FILE},
    {"hunk size not whole units", [](auto& b) { put_be(b, 56, 4000, 4); }, CHDERR_INVALID_FILE},
    {"unit size 0", [](auto& b) { put_be(b, 60, 0, 4); }, CHDERR_INVALID_FILE},
    {"more hunks than 32 bits count", [](auto& b) { put_be(b, 32, uint64_t(1) << 60, 8); }, CHDERR_INVALID_FILE},
    {"more hunks than the map holds", [](auto& b) { put_be(b, 32, get_be(b, 32, 8) * 1000, 8); },
     CHDERR_INVALID_DATA},
    {"a parent", [](auto& b) { b[110] = 1; }, CHDERR_REQUIRES_PARENT},
    {"unknown codec", [](auto& b) { std::memcpy(&b[16], "abcd", 4); }, CHDERR_CODEC_ERROR},
    {"map offset past the end", [](auto& b) { put_be(b, 40, b.size() + 1, 8); }, CHDERR_INVALID_FILE},
    {"map cut short", [](auto& b) { b.resize(b.size() - 10); }, CHDERR_INVALID_DATA},
    {"map CRC", [](auto& b) { b[get_be(b, 40, 8) + 10] ^= 0x40; }, CHDERR_INVALID_DATA},
    {"map tree", [](auto& b) { b[get_be(b, 40, 8) + 16 + 2] ^= 0x10; }, CHDERR_INVALID_DATA},
    {"map entries", [](auto& b) { b[get_be(b, 40, 8) + 16 + 40] ^= 0x10; }, CHDERR_INVALID_DATA},
    {"map length field", [](auto& b) { put_be(b, get_be(b, 40, 8), 0xffffff, 4); }, CHDERR_INVALID_DATA},
    {"hunks beyond the end", [](auto& b) { put_be(b, get_be(b, 40, 8) + 4, b.size(), 6); }, CHDERR_INVALID_DATA},
};

class DamagedChd : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedChd, IsRefusedWithItsError)
{
    std::vector<uint8_t> bytes = zktest::read_file(kChdDir + "raw_zlib.chd");
    ASSERT_FALSE(bytes.empty());
    // The damage is done to a fresh copy in memory, so the file on disk stays whole for the other
    // cases and tests.
    GetParam().apply(bytes);
    chd_error err;
    Chd f = open_bytes(bytes, err);
    EXPECT_EQ(err, GetParam().expected) << chd_error_string(err);
    // A refused open must leave no handle behind.
    EXPECT_EQ(f, nullptr);
}

// The description becomes the test name, with other characters turned into underscores, so two
// descriptions must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Header, DamagedChd, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string n = info.param.what;
    for (char& c : n)
        if (!isalnum(uint8_t(c)))
            c = '_';
    return n;
});

TEST(Chd, UncompressedMapPointingPastTheEndIsRefused)
{
    std::vector<uint8_t> bytes = zktest::read_file(kChdDir + "raw_none.chd");
    ASSERT_FALSE(bytes.empty());
    // One missing byte leaves a hunk reaching past the end. The error has to come from the open
    // itself, before any hunk is read.
    bytes.resize(bytes.size() - 1);
    chd_error err;
    Chd f = open_bytes(bytes, err);
    EXPECT_EQ(err, CHDERR_INVALID_DATA);
}

TEST(Chd, DamagedHunkFailsAloneAndVerifyNotices)
{
    std::vector<uint8_t> bytes = zktest::read_file(kChdDir + "raw_zlib.chd");
    ASSERT_FALSE(bytes.empty());
    // The first hunk follows the 124-byte header.
    bytes[124 + 40] ^= 0x55;
    chd_error err;
    Chd f = open_bytes(bytes, err);
    ASSERT_EQ(err, CHDERR_NONE);
    std::vector<uint8_t> hunk(chd_get_header(f.get())->hunkbytes);
    chd_error first = chd_read(f.get(), 0, hunk.data());
    // Which error appears depends on what the flipped bits hit: they can break the Deflate stream,
    // or let it decode to wrong bytes that only the checksum notices. Both count as a refusal.
    EXPECT_TRUE(first == CHDERR_DECOMPRESSION_ERROR || first == CHDERR_CHECKSUM_MISMATCH) << chd_error_string(first);
    // The next hunk is read through the same handle, so a failed read must not leave the reader
    // unusable.
    EXPECT_EQ(chd_read(f.get(), 1, hunk.data()), CHDERR_NONE);
    EXPECT_NE(chd_verify(f.get()), CHDERR_NONE);
}

TEST(Chd, VerifyCoversTheMetadata)
{
    std::vector<uint8_t> bytes = zktest::read_file(kChdDir + "hd_default.chd");
    ASSERT_FALSE(bytes.empty());
    // Byte 48 of the header holds the offset of the first metadata entry. Zero means there is
    // none, and the edits below would then land in the header.
    uint64_t meta = get_be(bytes, 48, 8);
    ASSERT_NE(meta, 0u);
    // The entry's text starts after a 16-byte entry header.
    bytes[meta + 16] = 'X';  // "CYLS" becomes "XYLS"; no hunk changes
    chd_error err;
    Chd f = open_bytes(bytes, err);
    ASSERT_EQ(err, CHDERR_NONE);
    // The open and all hunk reads still succeed, so only the verify can notice the changed
    // metadata.
    EXPECT_FALSE(read_all(f.get()).empty());
    EXPECT_EQ(chd_verify(f.get()), CHDERR_CHECKSUM_MISMATCH);

    // A metadata chain that points back at itself ends instead of looping.
    put_be(bytes, meta + 8, meta, 8);
    // The new handle is opened before the assignment closes the old one, so for a moment both
    // exist on the same buffer.
    f = open_bytes(bytes, err);
    ASSERT_EQ(err, CHDERR_NONE);
    char text[8];
    // The tag asked for isn't in the chain. A search for the hard disk tag would stop at the first
    // entry and never follow the link back.
    EXPECT_EQ(chd_get_metadata(f.get(), GDROM_TRACK_METADATA_TAG, 0, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_INVALID_METADATA);
}

TEST(Chd, OpenRefusesWhatItCannotDo)
{
    chd_error err;
    Chd f = open_file(kChdDir + "no-such-file.chd", err);
    EXPECT_EQ(err, CHDERR_FILE_NOT_FOUND);
    // The folder exists, so this is an invalid file and not a missing one.
    f = open_file(kChdDir, err);
    EXPECT_EQ(err, CHDERR_INVALID_FILE);

    // A bare pointer is enough because both opens below must fail; the final check that it is
    // still null shows there is nothing to close.
    chd_file* raw = nullptr;
    std::string path = kChdDir + "raw_zlib.chd";
    EXPECT_EQ(chd_open(path.c_str(), 2, nullptr, &raw), CHDERR_NOT_SUPPORTED);
    Chd parent = open_file(path, err);
    ASSERT_EQ(err, CHDERR_NONE);
    // The parent is itself a good, open CHD, so the refusal is about having a parent at all.
    EXPECT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, parent.get(), &raw), CHDERR_NOT_SUPPORTED);
    EXPECT_EQ(raw, nullptr);
}

TEST(Chd, EveryErrorHasItsOwnText)
{
    std::set<std::string> texts;
    // The loop relies on CHDERR_CANT_VERIFY being the last code; one added after it would go
    // untested until this bound is moved.
    for (int e = CHDERR_NONE; e <= CHDERR_CANT_VERIFY; ++e)
        texts.insert(chd_error_string(chd_error(e)));
    EXPECT_EQ(texts.size(), size_t(CHDERR_CANT_VERIFY) + 1);
    // The count above would still be right if a single code fell through to the fallback text, so
    // that text is ruled out separately.
    EXPECT_EQ(texts.count("unknown error"), 0u);
}

} // namespace
