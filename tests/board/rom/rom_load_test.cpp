// Loading sets into the ROM board: both cartridge layouts from the
// synthetic set fixtures, the layout probe and the failures, the disc set.
#include "board/media/maker_names.h"
#include "board/rom_board.h"
#include "tests/firmware/cart/cart_layout.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>
#include <string>
#include <vector>

namespace {

using orvex2::RomBoard;
namespace names = orvex2::maker_names;

// Each test builds its own RomBoard, calls load on a zip path and compares the public fields left
// behind: error, cartridge_kind, disc and game_image. The successful loads share
// expect_game_header for the start of the image, and the cartridge tests use marker and all_ff to
// tell which chip landed where and what stayed blank. Image sizes are asserted before contents,
// because the helpers index the vector without bounds checks. The failure cases build their zips
// in a temporary directory instead of using the fixtures.
const std::string kSets = ZK_CART_SETS;

// Covers the half-open range [from, to); an empty range passes, and both ends must lie within the
// image.
bool all_ff(const std::vector<uint8_t>& image, size_t from, size_t to)
{
    return std::all_of(image.begin() + from, image.begin() + to, [](uint8_t b) { return b == 0xFF; });
}

// Neighbouring chips start 17 apart, so a swapped chip shows up. The sum wraps to a byte: chip 20
// starts at 340 - 256 = 84.
uint8_t marker(uint32_t chip, uint32_t j) { return static_cast<uint8_t>(chip * 17 + j); }

void expect_game_header(const std::vector<uint8_t>& image)
{
    const std::vector<uint8_t> game = zktest::read_file(ZK_CART_GAME);
    // An empty file would make the comparison below pass trivially. A failed ASSERT here leaves
    // only this helper; the calling test carries on.
    ASSERT_FALSE(game.empty());
    EXPECT_EQ(std::memcmp(image.data(), CART_MAGIC, CART_MAGIC_SIZE), 0);
    EXPECT_TRUE(std::equal(game.begin(), game.end(), image.begin() + CART_PROGRAM_OFFSET));
}

TEST(RomLoad, LayoutAPlacesItsChipsWholeAndLeavesTheSecond4MbBlank)
{
    RomBoard rom;
    // Cleared first so that the 0x500 expected at the end must come from load.
    rom.dma_address = 0;
    ASSERT_TRUE(rom.load(kSets + "/a/zk4cart.zip")) << rom.error;
    EXPECT_TRUE(rom.error.empty());
    EXPECT_TRUE(rom.cartridge_kind);
    EXPECT_FALSE(rom.disc);
    const std::vector<uint8_t>& image = rom.game_image;
    ASSERT_EQ(image.size(), 0xB800000u);
    expect_game_header(image);
    EXPECT_TRUE(all_ff(image, 0x400000, 0x800000));
    for (uint32_t chip = 1; chip <= 11; ++chip) {
        SCOPED_TRACE(chip);
        // Chip 1 starts at 8 MB and each chip takes 16 MB, so chip 11 ends at 0x800000 + 11 *
        // 0x1000000 = 0xB800000, the image size.
        size_t at = 0x800000 + 0x1000000 * size_t(chip - 1);
        for (uint32_t j = 0; j < CART_MARKER_SIZE; ++j)
            EXPECT_EQ(image[at + j], marker(chip, j));
        EXPECT_EQ(image[at + CART_MARKER_SIZE], 0xFF);
        EXPECT_EQ(image[at + 0xFFFFFF], 0xFF);
    }
    EXPECT_EQ(rom.dma_address, 0x500u);  // reset after loading
}

TEST(RomLoad, LayoutBInterleavesItsChipPairsAndMirrorsTheFirst12Mb)
{
    RomBoard rom;
    ASSERT_TRUE(rom.load(kSets + "/b/zk4zamct.zip")) << rom.error;
    EXPECT_FALSE(rom.cartridge_kind);
    EXPECT_FALSE(rom.disc);
    const std::vector<uint8_t>& image = rom.game_image;
    ASSERT_EQ(image.size(), 0xB000000u);
    expect_game_header(image);
    for (uint32_t k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        // Block k holds chips 2k - 1 and 2k. For k = 3 and j = 2, bytes 4 and 5 come from chip 5
        // and bytes 6 and 7 from chip 6.
        size_t block = 0x1000000 * size_t(k);
        // Chip word i lands at 4i, its partner's at 4i + 2.
        for (uint32_t j = 0; j < CART_MARKER_SIZE; j += 2) {
            EXPECT_EQ(image[block + 2 * j], marker(2 * k - 1, j));
            EXPECT_EQ(image[block + 2 * j + 1], marker(2 * k - 1, j + 1));
            EXPECT_EQ(image[block + 2 * j + 2], marker(2 * k, j));
            EXPECT_EQ(image[block + 2 * j + 3], marker(2 * k, j + 1));
        }
        EXPECT_TRUE(all_ff(image, block + 2 * CART_MARKER_SIZE, block + 0x1000000));
    }
    // The 12 MB between the 4 MB program and the first block repeat the start of that block.
    EXPECT_EQ(std::memcmp(image.data() + 0x400000, image.data() + 0x1000000, 0xC00000), 0);
}

TEST(RomLoad, TheProgramChipDecidesTheLayoutAndFailuresNameTheChip)
{
    zktest::TempDir dir;
    const std::string a_program = names::kCartridgeChips[0];
    // The name table lists layout A's chips first, so this index is layout B's first chip.
    const std::string b_program = names::kCartridgeChips[names::kLayoutAChips];
    auto zip = [&](const std::string& name, std::vector<zktest::ZipEntry> entries) {
        std::string path = dir.file(name);
        zktest::write_file(path, zktest::make_zip(entries));
        return path;
    };
    // Layout A's program chip stored whole with one byte changed afterwards.
    auto crc_text = [](const std::vector<uint8_t>& data) {
        // Eight hex digits and the terminator.
        char text[9];
        std::snprintf(text, sizeof text, "%08x",
                      static_cast<unsigned>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
        return std::string(text);
    };
    const std::vector<uint8_t> program(0x400000, 0xFF);
    std::vector<uint8_t> changed = program;
    changed[100] = 0xFE;
    std::vector<uint8_t> damaged = zktest::make_zip({{a_program, program, false}});
    // A zip local header has 30 fixed bytes, then the name, then the stored data, so this hits
    // program byte 100, the one altered in changed. The recorded CRC-32 still belongs to the
    // intact program.
    damaged[30 + a_program.size() + 100] = 0xFE;
    zktest::write_file(dir.file("damaged_a.zip"), damaged);
    // A zip without layout A's program chip, or one that can't be opened, is treated as layout B.
    // The short_a and short_b sizes miss 4 MB by one byte, below and above.
    struct Case {
        std::string path;
        bool layout_a;
        std::string error;
    } cases[] = {
        {dir.file("damaged_a.zip"), true,
         a_program + " is damaged: its CRC-32 is " + crc_text(changed) + ", the zip says " + crc_text(program)},
        {zip("only_a.zip", {{a_program, std::vector<uint8_t>(0x400000, 0xFF), true}}), true,
         std::string(names::kCartridgeChips[1]) + " not found in " + dir.file("only_a.zip")},
        {zip("short_a.zip", {{a_program, std::vector<uint8_t>(0x3FFFFF, 0xFF), true}}), true,
         a_program + " has the wrong size"},
        {zip("other.zip", {{"readme.txt", {'x'}, false}}), false,
         b_program + " not found in " + dir.file("other.zip")},
        {zip("short_b.zip", {{b_program, std::vector<uint8_t>(0x400001, 0xFF), true}}), false,
         b_program + " has the wrong size"},
        {dir.file("missing.zip"), false, "can't open " + dir.file("missing.zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RomBoard rom;
        EXPECT_FALSE(rom.load(c.path));
        EXPECT_EQ(rom.cartridge_kind, c.layout_a);
        EXPECT_EQ(rom.error, c.error);
        // Even a failed load leaves the image at the full size of the chosen layout.
        EXPECT_EQ(rom.game_image.size(), c.layout_a ? 0xB800000u : 0xB000000u);
    }
}

TEST(RomLoad, ADiscSetServesItsGameFileAsDimmMemory)
{
    RomBoard rom;
    // Set beforehand to show that loading a disc set clears it.
    rom.cartridge_kind = true;
    ASSERT_TRUE(rom.load(kSets + "/disc/zk4.zip")) << rom.error;
    EXPECT_TRUE(rom.disc);
    EXPECT_FALSE(rom.cartridge_kind);
    const std::vector<uint8_t>& image = rom.game_image;
    const size_t file = CART_PROGRAM_OFFSET + zktest::read_file(ZK_CART_GAME).size();
    ASSERT_EQ(image.size(), 8192u);  // the file rounded up to a power of two
    ASSERT_LT(file, image.size());
    expect_game_header(image);
    // Padding here is zero, not the 0xFF of blank cartridge space. A game file with nonzero bytes
    // from 6144 on would fail this check.
    EXPECT_TRUE(std::all_of(image.begin() + 6144, image.end(), [](uint8_t b) { return b == 0; }));

    zktest::TempDir dir;
    // Unlike a failed cartridge load, a missing disc image leaves game_image empty, though the set
    // is still recognised as a disc.
    RomBoard missing;
    EXPECT_FALSE(missing.load(dir.file("zk4.zip")));
    EXPECT_TRUE(missing.disc);
    EXPECT_TRUE(missing.game_image.empty());
    // The message names both places: the folder called after the zip, then the zip's own folder.
    EXPECT_EQ(missing.error, "the disc image placeholder-disc-zk4.chd was not found in " + dir.file("zk4/") +
                                 " or " + dir.file(""));
}

} // namespace
