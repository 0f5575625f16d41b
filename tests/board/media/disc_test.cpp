// Disc images: the track list, sectors from chdman's CHDs, the ISO 9660
// look-up, the game file of both layouts, and a disc set's loading.
#include "board/media/disc.h"

#include "board/media/romset.h"
#include "platform/chd/chd.h"
#include "tests/support/chd_writer.h"
#include "tests/support/files.h"
#include "tests/support/gdi_image.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

// Ends in a slash, so fixture names are appended directly.
const std::string kDiscDir = std::string(ZK_BINARY_DIR) + "/fixtures/disc/";

struct GdiTrackInfo {
    uint32_t lba;
    uint32_t sector_size;
    std::string file;
};

// Parses the track count, then six columns per track separated by white space, of which the track
// number, type and offset are dropped. A file name containing spaces would shift the columns. If
// the count does not parse it becomes 0 and the list is empty.
std::vector<GdiTrackInfo> read_gdi(const std::string& folder, const std::string& name)
{
    std::istringstream in(zktest::read_text(folder + name + ".gdi"));
    int count = 0;
    in >> count;
    std::vector<GdiTrackInfo> tracks;
    for (int i = 0; i < count; ++i) {
        GdiTrackInfo t;
        int number, type;
        std::string offset;
        in >> number >> t.lba >> type >> t.sector_size >> t.file >> offset;
        tracks.push_back(t);
    }
    return tracks;
}

TEST(Disc, TrackListOfAChdmanImage)
{
    orvex2::Disc disc;
    ASSERT_TRUE(disc.open(kDiscDir + "high_default.chd")) << disc.error;
    auto gdi = read_gdi(kDiscDir + "high/", "high");
    // Must stop the test on a mismatch, because the loop below indexes three tracks.
    ASSERT_EQ(disc.tracks.size(), 3u);
    const char* types[] = {"MODE1_RAW", "AUDIO", "MODE1_RAW"};
    uint32_t chd_frame = 0;
    // Tracks 1 and 2 are expected to run up to the next track's start. Track 3 has no successor,
    // so its length comes from its source file, at 2,352 bytes a sector.
    for (size_t i = 0; i < 3; ++i) {
        const auto& t = disc.tracks[i];
        EXPECT_EQ(t.number, int(i) + 1);
        EXPECT_EQ(t.type, types[i]);
        EXPECT_EQ(t.lba, gdi[i].lba);
        // chdman stretches each track to the next one's start.
        uint32_t frames = i + 1 < 3 ? gdi[i + 1].lba - gdi[i].lba
                                    : uint32_t(zktest::read_file(kDiscDir + "high/" + gdi[i].file).size() / 2352);
        EXPECT_EQ(t.frames, frames);
        EXPECT_EQ(t.chd_frame, chd_frame);
        EXPECT_EQ(t.pregap, 0u);
        EXPECT_EQ(t.postgap, 0u);
        // Tracks begin on a multiple of four frames inside the CHD, so the running position is
        // rounded up: a track of 10 frames takes 12, one of 12 takes 12. The LBA has no such
        // rounding, which is why the two are checked separately.
        chd_frame += (frames + 3) / 4 * 4;
    }
    EXPECT_EQ(disc.tracks[2].lba, orvex2::kHighDensityLba);
}

struct SectorCase {
    const char* chd;
    const char* source;  // the .gdi folder
};

class DiscSectors : public ::testing::TestWithParam<SectorCase> {};

TEST_P(DiscSectors, EveryDataSectorIsTheSourceTracksUserData)
{
    orvex2::Disc disc;
    ASSERT_TRUE(disc.open(kDiscDir + GetParam().chd + ".chd")) << disc.error;
    std::string folder = kDiscDir + GetParam().source + "/";
    int checked = 0;
    for (const auto& t : read_gdi(folder, GetParam().source)) {
        // Tracks stored as .raw files are left out, as the comparison is about the 2,048 user
        // bytes of data sectors.
        if (t.file.find(".raw") != std::string::npos)
            continue;
        std::vector<uint8_t> bytes = zktest::read_file(folder + t.file);
        // Raw sectors carry sync and header before their 2,048 bytes.
        size_t skip = t.sector_size == 2352 ? 16 : 0;
        for (size_t s = 0; s < bytes.size() / t.sector_size; ++s) {
            uint8_t sector[2048];
            ASSERT_TRUE(disc.read_sector(t.lba + uint32_t(s), sector)) << "LBA " << t.lba + s;
            ASSERT_EQ(std::memcmp(sector, &bytes[s * t.sector_size + skip], 2048), 0) << "LBA " << t.lba + s;
            ++checked;
        }
    }
    // Guards against passing without comparing anything, as would happen if the .gdi list came
    // back empty.
    EXPECT_GT(checked, 40);
    // The empty frames chdman added to a track read as zeros; past the last
    // track there is nothing.
    const auto& last = disc.tracks.back();
    uint8_t sector[2048];
    // Filled with a nonzero byte first, so the zeros counted below must have been written by
    // read_sector.
    std::memset(sector, 0xAA, sizeof sector);
    // The sector just before track 2 is the last frame of the stretched track 1, beyond the end of
    // its source file.
    ASSERT_TRUE(disc.read_sector(disc.tracks[1].lba - 1, sector));
    EXPECT_EQ(std::count(sector, sector + 2048, 0), 2048);
    // Track LBAs count from zero within the track, so lba + frames is the first address past the
    // end.
    EXPECT_FALSE(disc.read_sector(last.lba + last.frames, sector));
}

// The CHD's name becomes the test's name suffix. GoogleTest accepts only letters, digits and
// underscores there and wants no duplicates, so new fixtures must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Codecs, DiscSectors,
                         ::testing::Values(SectorCase{"high_none", "high"}, SectorCase{"high_cdzl", "high"},
                                           SectorCase{"high_cdlz", "high"}, SectorCase{"high_cdfl", "high"},
                                           SectorCase{"high_default", "high"}, SectorCase{"high_cdzl_32", "high"},
                                           SectorCase{"low_default", "low"}),
                         [](const auto& info) { return std::string(info.param.chd); });

// A CHD of our own writer with CD-sized hunks of four frames, each frame's
// user data (after 16 bytes) filled with its frame number, and the given
// track lines as disc metadata.
std::vector<uint8_t> frame_numbered_chd(uint32_t frames, const std::vector<std::string>& tracks,
                                        uint32_t hunk_bytes = 4 * orvex2::kDiscFrameBytes)
{
    zktest::ChdContents c;
    c.hunk_bytes = hunk_bytes;
    // A hunk size that is no multiple of the frame size still needs a unit that divides it: 4,096
    // is not a multiple of 2,448, but it is eight units of 512.
    c.unit_bytes = hunk_bytes % orvex2::kDiscFrameBytes == 0 ? orvex2::kDiscFrameBytes : 512;
    c.data.assign(size_t(frames) * orvex2::kDiscFrameBytes, 0);
    // Numbering starts at 1 so that frame 0 can be told from zero padding. The fill is a single
    // byte, so numbers would repeat once a CHD had more than 255 frames.
    for (uint32_t f = 0; f < frames; ++f)
        std::memset(&c.data[size_t(f) * orvex2::kDiscFrameBytes + 16], int(f + 1), 2048);
    for (const auto& line : tracks)
        c.metadata.emplace_back(GDROM_TRACK_METADATA_TAG, line);
    return zktest::make_zstd_chd(c);
}

std::string track_line(int number, const char* type, int frames)
{
    // PAD, PREGAP and POSTGAP stay 0, so that a track's position follows from the frame counts
    // alone.
    return "TRACK:" + std::to_string(number) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames)
           + " PAD:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
}

TEST(Disc, TrackThreeStartsTheHighDensityAreaAndFramesGoInFours)
{
    zktest::TempDir dir;
    std::string path = dir.file("disc.chd");
    // Track 3 lies at 45,000 however short the tracks before it; a line that
    // does not parse (here a type too long for its field) ends the list.
    zktest::write_file(path, frame_numbered_chd(32, {track_line(1, "MODE1_RAW", 10), track_line(2, "MODE1_RAW", 6),
                                                     track_line(3, "MODE1_RAW", 5), track_line(4, "MODE1", 3),
                                                     track_line(5, std::string(80, 'X').c_str(), 1)}));
    orvex2::Disc disc;
    ASSERT_TRUE(disc.open(path)) << disc.error;
    ASSERT_EQ(disc.tracks.size(), 4u);
    // Tracks of 10, 6, 5 and 3 frames start at CHD frames 0, 12 (10 rounded up), 20 (12 + 6 = 18
    // rounded up) and 28 (20 + 5 = 25 rounded up). The last one ends at 31, hence the 32 frames
    // written above. By LBA, track 2 starts at 10 without rounding, and track 3 at 45,000 instead
    // of 16.
    uint32_t lbas[] = {0, 10, 45000, 45005}, frames[] = {0, 12, 20, 28};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(disc.tracks[i].lba, lbas[i]);
        EXPECT_EQ(disc.tracks[i].chd_frame, frames[i]);
    }
    // The cases sit on the edges of tracks. LBA 15 is the sixth sector of track 2, so CHD frame 12
    // + 5 = 17; LBA 16 is past that track and lies in the gap that lasts until 44,999. LBA 45,007
    // is the third sector of track 4, frame 28 + 2 = 30, and 45,008 is past the disc.
    struct {
        uint32_t lba;
        int frame;      // -1: no such sector
        size_t offset;  // where the frame's user data starts in what is read
    } reads[] = {{0, 0, 0}, {9, 9, 0}, {10, 12, 0}, {15, 17, 0}, {16, -1, 0}, {44999, -1, 0},
                 {45000, 20, 0}, {45004, 24, 0}, {45005, 28, 16}, {45007, 30, 16}, {45008, -1, 0}};
    for (const auto& r : reads) {
        uint8_t sector[2048];
        bool ok = disc.read_sector(r.lba, sector);
        ASSERT_EQ(ok, r.frame >= 0) << "LBA " << r.lba;
        if (!ok)
            continue;
        // A cooked (not RAW) track is read from the frame's start, so its
        // first 16 bytes are the zeros before the numbered data.
        std::vector<uint8_t> want(2048, uint8_t(r.frame + 1));
        if (r.offset)
            std::fill(want.begin(), want.begin() + 16, 0);
        EXPECT_EQ(std::vector<uint8_t>(sector, sector + 2048), want) << "LBA " << r.lba;
    }
}

TEST(Disc, OpenFailuresSayWhy)
{
    zktest::TempDir dir;
    std::string odd = dir.file("odd.chd");
    // The track line is valid here, so the hunk size is the sole reason for the refusal. The plain
    // image below is the reverse: good hunks and no track lines.
    zktest::write_file(odd, frame_numbered_chd(4, {track_line(1, "MODE1", 4)}, 4096));
    std::string plain = dir.file("plain.chd");
    zktest::write_file(plain, frame_numbered_chd(4, {}));
    std::string missing = dir.file("missing.chd");
    struct {
        std::string path;
        std::string error;
    } cases[] = {
        {missing, "cannot open " + missing + ": file not found"},
        {odd, odd + ": the hunk size of 4096 bytes is not a multiple of 2,448 (not a disc image)"},
        {plain, plain + ": not a disc image (no disc track list)"},
    };
    for (const auto& c : cases) {
        orvex2::Disc disc;
        EXPECT_FALSE(disc.open(c.path));
        EXPECT_EQ(disc.error, c.error);
        EXPECT_TRUE(disc.tracks.empty());
        uint8_t sector[2048];
        // After a failed open the object can still be called, and must answer false.
        EXPECT_FALSE(disc.read_sector(0, sector));
    }
}

TEST(Disc, AFailedHunkReadDoesNotLeaveABadCache)
{
    // Hunk 1 is noise, so it is stored as it is and a flipped byte in it is
    // caught by its CRC after it was copied into the reader's buffer.
    zktest::ChdContents c;
    c.hunk_bytes = 4 * orvex2::kDiscFrameBytes;
    c.unit_bytes = orvex2::kDiscFrameBytes;
    // Two hunks of four frames, matching the 8 frames in the track line. Hunk 0 holds 0x11 in its
    // first sector, a value that tells it from the noise in hunk 1.
    c.data.assign(2 * c.hunk_bytes, 0);
    std::memset(&c.data[16], 0x11, 2048);
    // A fixed seed makes the same noise on every run. The top byte of the generator is used
    // because its low bits repeat after short periods and might compress.
    uint32_t x = 1;
    for (size_t i = c.hunk_bytes; i < c.data.size(); ++i) {
        x = x * 1664525 + 1013904223;
        c.data[i] = uint8_t(x >> 24);
    }
    c.metadata.emplace_back(GDROM_TRACK_METADATA_TAG, track_line(1, "MODE1_RAW", 8));
    std::vector<uint8_t> bytes = zktest::make_zstd_chd(c);
    // Finds hunk 1 in the finished file by its first 64 bytes. Had the writer compressed it, the
    // search would fail and the ASSERT below would say so, before a byte is changed through the
    // end iterator.
    auto noise = std::search(bytes.begin(), bytes.end(), c.data.begin() + c.hunk_bytes,
                             c.data.begin() + c.hunk_bytes + 64);
    ASSERT_NE(noise, bytes.end());
    noise[100] ^= 0xff;
    zktest::TempDir dir;
    std::string path = dir.file("disc.chd");
    zktest::write_file(path, bytes);

    orvex2::Disc disc;
    ASSERT_TRUE(disc.open(path)) << disc.error;
    uint8_t sector[2048];
    ASSERT_TRUE(disc.read_sector(0, sector));
    // With four frames to a hunk, sector 4 is the first one in the damaged hunk.
    EXPECT_FALSE(disc.read_sector(4, sector));
    // The order of the three reads is the test: hunk 0 is cached, the failed read overwrites the
    // buffer, and then hunk 0 is wanted again. A reader that still took its buffer for hunk 0
    // would return noise instead of 0x11.
    ASSERT_TRUE(disc.read_sector(0, sector));
    EXPECT_EQ(std::count(sector, sector + 2048, 0x11), 2048);
}

// Directory sectors made of records, for the look-up.
std::vector<uint8_t> directory_sector(const std::vector<std::vector<uint8_t>>& records, size_t first = 0)
{
    // Records are laid end to end from the given offset, and the zeros left after them act as the
    // zero length that ends a directory. Nothing checks the total, so the caller must keep it
    // within 2,048 bytes.
    std::vector<uint8_t> sector(2048, 0);
    size_t at = first;
    for (const auto& r : records) {
        std::copy(r.begin(), r.end(), sector.begin() + long(at));
        at += r.size();
    }
    return sector;
}

TEST(IsoFindFile, MatchesWholeNamesOfFilesOnly)
{
    // A file name stored without the ";1" suffix.
    auto version_less = zktest::iso_directory_record("N", 77, 5, true);
    // Byte 25 of a directory record holds the file flags. The record was made as a directory to
    // get a name without a version suffix; clearing the flags turns it into a file.
    version_less[25] = 0;
    // The first name, a single zero byte, is how ISO 9660 stores a directory's own "." entry. It
    // must not match the empty name looked up below.
    auto sector = directory_sector({
        zktest::iso_directory_record(std::string(1, '\0'), 20, 2048, true),
        zktest::iso_directory_record("ROM", 21, 2048, true),
        zktest::iso_directory_record("GAME.BIN", 30, 6000, false),
        version_less,
    });
    struct {
        const char* name;
        uint32_t lba, size;
    } cases[] = {
        {"GAME.BIN", 30, 6000}, {"game.bin", 0, 0}, {"GAME", 0, 0}, {"GAME.BIN;1", 0, 0},
        {"ROM", 0, 0},  // a directory, not a file
        {"N", 77, 5},   {"", 0, 0},
    };
    // A pair of zeros means not found. The look-up is case-sensitive, takes no prefix such as
    // GAME, and expects the name without its version, so GAME.BIN;1 fails although the record
    // stores that suffix.
    for (const auto& c : cases)
        EXPECT_EQ(orvex2::iso_find_file(c.name, sector.data()), std::make_pair(c.lba, c.size)) << c.name;
}

TEST(IsoFindFile, DamagedRecordsEndTheWalk)
{
    auto game = zktest::iso_directory_record("GAME.BIN", 30, 6000, false);
    auto filler = zktest::iso_directory_record(std::string(200, 'F'), 40, 1, false);
    // After a zero length nothing is read.
    auto gap = directory_sector({filler}, 0);
    // An intact record stands two bytes after the filler, but the byte right behind the filler is
    // zero. A walk that skipped over zeros would find the game.
    std::copy(game.begin(), game.end(), gap.begin() + long(filler.size()) + 2);
    EXPECT_EQ(orvex2::iso_find_file("GAME.BIN", gap.data()).first, 0u);
    // A record whose length passes the sector's end is not read, nor one too
    // short for its name. Directory records of 234 and 132 bytes lead the
    // game's record to the sector's last 44 bytes.
    ASSERT_EQ(game.size(), 44u);
    // Eight records of 234 bytes make 1,872, and the one of 132 brings that to 2,004; the game's
    // 44 bytes then end exactly at 2,048.
    std::vector<std::vector<uint8_t>> records(8, zktest::iso_directory_record(std::string(200, 'D'), 40, 1, true));
    records.push_back(zktest::iso_directory_record(std::string(98, 'E'), 41, 1, true));
    records.push_back(game);
    auto tail = directory_sector(records);
    // Checked undamaged first: a record ending exactly at the sector's end is valid, and this
    // proves that the walk gets that far.
    EXPECT_EQ(orvex2::iso_find_file("GAME.BIN", tail.data()).first, 30u);
    // A length of 45 puts the end at 2,004 + 45 = 2,049, one byte outside the sector.
    tail[2048 - game.size()] = uint8_t(game.size() + 1);
    EXPECT_EQ(orvex2::iso_find_file("GAME.BIN", tail.data()).first, 0u);
    auto short_record = directory_sector({game});
    // The name starts at byte 33 of a record, so a length of 38 leaves room for 5 characters where
    // GAME.BIN;1 needs 10.
    short_record[0] = 38;
    EXPECT_EQ(orvex2::iso_find_file("GAME.BIN", short_record.data()).first, 0u);
}

// A disc in memory: sectors by LBA, with a set of LBAs that fail to read.
struct MemoryDisc {
    std::map<uint32_t, std::vector<uint8_t>> sectors;
    std::set<uint32_t> unreadable;

    // Cuts the volume into sectors keyed by absolute LBA. A remainder shorter than 2,048 bytes is
    // dropped, and sectors already at those addresses are replaced.
    void place(uint32_t lba, const std::vector<uint8_t>& volume)
    {
        for (size_t s = 0; s < volume.size() / 2048; ++s)
            sectors[lba + uint32_t(s)].assign(volume.begin() + long(s * 2048), volume.begin() + long((s + 1) * 2048));
    }
    orvex2::SectorReader reader()
    {
        // The function keeps a pointer to this disc, so the disc must outlive it and stay in
        // place. On failure the output buffer is left untouched.
        return [this](uint32_t lba, uint8_t* out) {
            auto it = sectors.find(lba);
            if (it == sectors.end() || unreadable.count(lba))
                return false;
            std::memcpy(out, it->second.data(), 2048);
            return true;
        };
    }
};

MemoryDisc high_disc(const std::vector<zktest::IsoFile>& files)
{
    MemoryDisc d;
    // The start address is passed twice and must be the same both times: the volume's own pointers
    // are absolute disc addresses, and the tests use them directly as keys into sectors.
    d.place(orvex2::kHighDensityLba, zktest::make_iso(files, orvex2::kHighDensityLba));
    return d;
}

TEST(ReadGameFile, SizesRoundToSectorsAndTheImageToAPowerOfTwo)
{
    // The size goes up to whole sectors, then to a power of two, with 4,096 as the smallest image.
    // So 6,000 bytes take 3 sectors (6,144) and give 8,192, while 8,193 bytes take 5 (10,240) and
    // give 16,384. Even an empty file gives 4,096 zeros.
    struct {
        size_t size;
        size_t image;
    } cases[] = {{6000, 8192}, {4096, 4096}, {1, 4096}, {8193, 16384}, {0, 4096}};
    for (const auto& c : cases) {
        auto data = zktest::pattern_bytes(c.size, 9);
        MemoryDisc d = high_disc({{"GAME.BIN", data}, {"AFTER.BIN", std::vector<uint8_t>(4096, 0xEE)}});
        std::string error;
        auto image = orvex2::read_game_file(d.reader(), true, "GAME.BIN", error);
        ASSERT_EQ(image.size(), c.image) << c.size << ": " << error;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin())) << c.size;
        // Only whole sectors of the file are read: the next file's bytes never appear.
        EXPECT_EQ(std::count(image.begin() + long(c.size), image.end(), 0), long(c.image - c.size)) << c.size;
        EXPECT_TRUE(error.empty());
    }
}

TEST(ReadGameFile, APointerFileNamesTheRealOne)
{
    // The pointer file is 256 bytes long with the real name at offset 192, ended by the zeros
    // around it. The image must then be made from REAL.BIN alone: 5,000 bytes, 3 sectors, 8,192.
    std::vector<uint8_t> pointer(256, 0);
    std::memcpy(&pointer[192], "REAL.BIN", 8);
    auto real = zktest::pattern_bytes(5000, 4);
    MemoryDisc d = high_disc({{"GAME.BIN", pointer}, {"REAL.BIN", real}});
    std::string error;
    auto image = orvex2::read_game_file(d.reader(), true, "GAME.BIN", error);
    ASSERT_EQ(image.size(), 8192u) << error;
    EXPECT_TRUE(std::equal(real.begin(), real.end(), image.begin()));

    std::memcpy(&pointer[192], "GONE.BIN", 8);
    // The disc holds copies of the file's bytes, so it is rebuilt for the changed pointer to
    // count. The error must give the name pointed to, not GAME.BIN.
    d = high_disc({{"GAME.BIN", pointer}, {"REAL.BIN", real}});
    EXPECT_TRUE(orvex2::read_game_file(d.reader(), true, "GAME.BIN", error).empty());
    EXPECT_EQ(error, "the game's file GONE.BIN was not found on the disc");
}

TEST(ReadGameFile, LowDensityTakesRomBinFromTheRomDirectory)
{
    auto rom = zktest::pattern_bytes(3000, 6);
    MemoryDisc d;
    // Two decoys share the file's name, one in the root and one in a directory placed before ROM.
    // Their contents differ from the 3,000 bytes expected, so taking either would show.
    d.place(0, zktest::make_iso({{"ROM.BIN", zktest::pattern_bytes(10, 1)}, {"AAA/ROM.BIN", {1}}, {"ROM/ROM.BIN", rom}}));
    std::string error;
    auto image = orvex2::read_game_file(d.reader(), false, "IGNORED", error);
    ASSERT_EQ(image.size(), 4096u) << error;
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), image.begin()));
}

uint32_t le32_at(const std::vector<uint8_t>& s, size_t at)
{
    // Built with shifts, so the result does not depend on the host's byte order. The tests use it
    // at offset 140 of the volume descriptor, where ISO 9660 keeps the address of the
    // little-endian path table.
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}

TEST(ReadGameFile, FailuresSayWhy)
{
    auto game = zktest::pattern_bytes(5000, 2);
    // Each case damages one step of the look-up, in the order the loader takes them: descriptor,
    // path table, directory, file. In "descriptor elsewhere" nothing is damaged; the low-density
    // layout looks for it at LBA 16, while this disc has it at 45,016.
    struct Case {
        const char* what;
        bool high;
        void (*damage)(MemoryDisc&);
        std::string error;
    } cases[] = {
        {"descriptor unreadable", true, [](MemoryDisc& d) { d.unreadable.insert(orvex2::kHighDensityLba + 16); },
         "cannot read the disc's volume descriptor"},
        {"descriptor elsewhere", false, [](MemoryDisc&) {}, "cannot read the disc's volume descriptor"},
        {"no CD001", true, [](MemoryDisc& d) { d.sectors[orvex2::kHighDensityLba + 16][1] = 'X'; },
         "the disc's volume descriptor is not where expected"},
        {"path table unreadable", true,
         [](MemoryDisc& d) { d.unreadable.insert(le32_at(d.sectors[orvex2::kHighDensityLba + 16], 140)); },
         "cannot read the disc's path table"},
        {"root directory unreadable", true, [](MemoryDisc& d) { d.unreadable.insert(orvex2::kHighDensityLba + 20); },
         "cannot read sector 45020 of the disc"},
        {"file sector unreadable", true, [](MemoryDisc& d) { d.unreadable.insert(orvex2::kHighDensityLba + 22); },
         "cannot read sector 45022 of the disc"},
        {"file larger than 1 GiB", true,
         [](MemoryDisc& d) {
             auto& root = d.sectors[orvex2::kHighDensityLba + 20];
             // The third record (after "." and "..") is the game's; its size
             // is stored little- then big-endian.
             size_t at = root[0] + root[root[0]];
             // One byte over the limit. The size is refused from the directory record, as the disc
             // holds no such amount of data.
             uint32_t size = (1u << 30) + 1;
             for (int i = 0; i < 4; ++i) {
                 // The size fills bytes 10 to 13 with the low byte first and 14 to 17 with the
                 // high byte first, so i = 0 writes the low byte to both 10 and 17. Changing both
                 // copies keeps the record consistent.
                 root[at + 10 + size_t(i)] = uint8_t(size >> (8 * i));
                 root[at + 17 - size_t(i)] = uint8_t(size >> (8 * i));
             }
         },
         "the game's file GAME.BIN is larger than 1 GiB"},
    };
    for (const Case& c : cases) {
        // A new disc for each case, because the damage is done in place.
        MemoryDisc d = high_disc({{"GAME.BIN", game}});
        c.damage(d);
        std::string error;
        EXPECT_TRUE(orvex2::read_game_file(d.reader(), c.high, "GAME.BIN", error).empty()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    MemoryDisc d = high_disc({{"GAME.BIN", game}});
    std::string error;
    EXPECT_TRUE(orvex2::read_game_file(d.reader(), true, "OTHER.BIN", error).empty());
    EXPECT_EQ(error, "the game's file OTHER.BIN was not found on the disc");
}

TEST(ReadGameFile, PathTableRecordsPassingTheSectorEndEndTheWalk)
{
    MemoryDisc d;
    d.place(0, zktest::make_iso({{"ROM/ROM.BIN", zktest::pattern_bytes(100, 1)}}));
    auto& descriptor = d.sectors[16];
    uint32_t table = le32_at(descriptor, 140);
    auto& records = d.sectors[table];
    // Seven records of 256 bytes and one of 248 lead to offset 2,040, where a
    // "ROM" record would need 11 bytes: 8 are left.
    std::fill(records.begin(), records.end(), 0);
    size_t at = 0;
    for (int i = 0; i < 8; ++i) {
        uint8_t length = i < 7 ? 247 : 239;
        // A record is 8 bytes, the name, and a pad byte when the name's length is odd: 8 + 247 + 1
        // = 256, and 8 + 239 + 1 = 248. These lengths are above 127, so they also need reading as
        // unsigned.
        records[at] = length;
        std::fill(records.begin() + long(at) + 8, records.begin() + long(at) + 8 + length, 'Z');
        at += 8 + length + 1;
    }
    ASSERT_EQ(at, 2040u);
    // Just the length byte is set. The name would start at 2,048, outside the sector, so the walk
    // must end there and report the file as not found.
    records[at] = 3;
    std::string error;
    EXPECT_TRUE(orvex2::read_game_file(d.reader(), false, "", error).empty());
    EXPECT_EQ(error, "the game's file ROM.BIN was not found on the disc");
}

TEST(LoadDiscSet, FindsTheImageAndReadsTheGameFile)
{
    const char* set = "zk4zam";
    const orvex2::DiscLayout* layout = orvex2::find_disc_layout(set);
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(layout->high_density);
    std::string image = std::string(orvex2::find_disc_set(set)->image) + ".chd";
    // The same size and seed as the high-density fixtures' game file, 70,000 bytes: 35 sectors
    // make 71,680, which rounds up to 131,072.
    auto game = zktest::pattern_bytes(70000, 1);

    zktest::TempDir dir;
    std::string folder = dir.path().string() + "/";
    std::string zip = folder + set + ".zip";
    std::string error;
    // The zip itself never exists; its path supplies the set's name and the folder to search. With
    // no image anywhere, the message lists both places, the sub-folder first.
    EXPECT_TRUE(orvex2::load_disc_set(zip, error).empty());
    EXPECT_EQ(error, "the disc image " + image + " was not found in " + folder + set + "/ or " + folder);

    // Beside the zip; then also in the set's sub-folder, which wins.
    std::filesystem::copy_file(kDiscDir + "high_cdlz.chd", folder + image);
    error.clear();
    auto bytes = orvex2::load_disc_set(zip, error);
    ASSERT_EQ(bytes.size(), 131072u) << error;
    EXPECT_TRUE(std::equal(game.begin(), game.end(), bytes.begin()));

    // The image beside the zip is swapped for the low-density one, whose game file is different.
    // Getting the same 70,000 bytes again therefore proves that the sub-folder was preferred.
    std::filesystem::remove(folder + image);
    std::filesystem::copy_file(kDiscDir + "low_default.chd", folder + image);
    std::filesystem::create_directory(folder + set);
    std::filesystem::copy_file(kDiscDir + "high_default.chd", folder + set + "/" + image);
    bytes = orvex2::load_disc_set(zip, error);
    ASSERT_EQ(bytes.size(), 131072u) << error;
    EXPECT_TRUE(std::equal(game.begin(), game.end(), bytes.begin()));

    // An unknown set is refused by its name, whatever images lie in the folder.
    EXPECT_TRUE(orvex2::load_disc_set(folder + "zk4zamct.zip", error).empty());
    EXPECT_EQ(error, "zk4zamct is not a disc set this build knows");
}

TEST(LoadDiscSet, EveryDiscSetHasALayout)
{
    // Sets and layouts are separate tables, so a set added without its layout fails here under its
    // own name. A game file name may have at most 15 characters.
    for (const auto& row : orvex2::disc_sets) {
        const orvex2::DiscLayout* layout = orvex2::find_disc_layout(row.set);
        ASSERT_NE(layout, nullptr) << row.set;
        EXPECT_LE(std::strlen(layout->game_file), 15u) << row.set;
    }
}

TEST(Disc, GameFilesFromChdmanImages)
{
    // The same rounding as in the in-memory tests, now through real CHD reads: 9,000 bytes take 5
    // sectors (10,240) and give 16,384. For NAMED.BIN the size and seed are those of the file it
    // points to.
    struct {
        const char* chd;
        bool high;
        const char* name;
        size_t size;
        uint8_t seed;
        size_t image;
    } cases[] = {
        {"high_cdlz", true, "PLACEHOLDER.BIN", 70000, 1, 131072},
        {"high_cdfl", true, "NAMED.BIN", 6000, 2, 8192},  // names REAL.BIN
        {"high_default", true, "ONE.BIN", 1, 3, 4096},
        {"low_default", false, "", 9000, 4, 16384},
    };
    for (const auto& c : cases) {
        orvex2::Disc disc;
        ASSERT_TRUE(disc.open(kDiscDir + c.chd + ".chd")) << disc.error;
        std::string error;
        auto image = orvex2::read_game_file(
            [&disc](uint32_t lba, uint8_t* out) { return disc.read_sector(lba, out); }, c.high, c.name, error);
        ASSERT_EQ(image.size(), c.image) << c.chd << " " << c.name << ": " << error;
        auto want = zktest::pattern_bytes(c.size, c.seed);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin())) << c.name;
        // Checks the tail after the file's last byte, where leftovers from another file or a
        // reused buffer would show as nonzero.
        EXPECT_EQ(std::count(image.begin() + long(c.size), image.end(), 0), long(c.image - c.size)) << c.name;
    }
}

} // namespace
