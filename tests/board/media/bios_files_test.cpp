// Reading orvex2.zip and agreeing the region between game and firmware.
#include "board/media/bios_files.h"

#include "board/media/maker_names.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using orvex2::BiosFiles;
using zktest::ZipEntry;

// The order matters: RefusesEachWrongOrMissingImage picks a member by index, 0 for the BIOS, 1 for
// the secure EEPROM, 2 for the main one. The three fill bytes differ, so images loaded into the
// wrong field would show.
std::vector<ZipEntry> good_members()
{
    return {
        {orvex2::maker_names::kBios, std::vector<uint8_t>(orvex2::kBiosSize, 0x11), true},
        {"secure_eeprom.bin", std::vector<uint8_t>(132, 0x22)},
        {"main_eeprom.bin", std::vector<uint8_t>(128, 0x33)},
    };
}

TEST(BiosFiles, LoadsTheThreeImagesFromTheGamesFolder)
{
    zktest::TempDir dir;
    zktest::write_file(dir.file("orvex2.zip"), zktest::make_zip(good_members()));
    BiosFiles files;
    // No zk4cart.zip is ever written: load takes just the folder from this path and looks there
    // for orvex2.zip.
    ASSERT_TRUE(files.load(dir.file("zk4cart.zip"))) << files.error;
    EXPECT_EQ(files.archive, dir.file("orvex2.zip"));
    EXPECT_EQ(files.bios, std::vector<uint8_t>(orvex2::kBiosSize, 0x11));
    EXPECT_EQ(files.secure, std::vector<uint8_t>(132, 0x22));
    EXPECT_EQ(files.main_eeprom, std::vector<uint8_t>(128, 0x33));
    EXPECT_EQ(files.error, "");
}

TEST(BiosFiles, RefusesEachWrongOrMissingImage)
{
    struct Case {
        const char* what;
        size_t index;
        std::optional<size_t> size;  // none: leave the member out
        std::string error;           // "%" stands for the archive path
    } cases[] = {
        {"BIOS one byte short", 0, orvex2::kBiosSize - 1, "BIOS has the wrong size"},
        {"BIOS one byte long", 0, orvex2::kBiosSize + 1, "BIOS has the wrong size"},
        {"BIOS missing", 0, std::nullopt, std::string(orvex2::maker_names::kBios) + " not found in %"},
        {"secure EEPROM short", 1, 131, "secure_eeprom.bin has the wrong size"},
        {"secure EEPROM missing", 1, std::nullopt, "secure_eeprom.bin not found in %"},
        {"main EEPROM long", 2, 129, "main_eeprom.bin has the wrong size"},
        {"main EEPROM empty", 2, 0, "main_eeprom.bin has the wrong size"},
    };
    zktest::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered folder per case keeps one case's damaged archive away from the next.
        auto folder = dir.path() / std::to_string(n++);
        std::filesystem::create_directory(folder);
        auto members = good_members();
        // This asks whether a size is given, not whether it is nonzero. The case with size 0
        // therefore stays in the archive as an empty member and must be reported as a wrong size,
        // not as missing.
        if (c.size)
            members[c.index].data.resize(*c.size, 0x44);
        else
            members.erase(members.begin() + static_cast<ptrdiff_t>(c.index));
        zktest::write_file((folder / "orvex2.zip").string(), zktest::make_zip(members));
        BiosFiles files;
        EXPECT_FALSE(files.load((folder / "zk4cart.zip").string()));
        std::string expected = c.error;
        // The expected text needs the path that load worked out, so a failing load must still have
        // set files.archive.
        if (auto at = expected.find('%'); at != std::string::npos)
            expected.replace(at, 1, files.archive);
        EXPECT_EQ(files.error, expected);
    }

    BiosFiles files;
    EXPECT_FALSE(files.load(dir.file("nowhere/zk4cart.zip")));
    EXPECT_EQ(files.error, "can't open " + dir.file("nowhere/orvex2.zip"));
}

TEST(BiosFiles, AGamePathWithoutFolderUsesTheCurrentFolder)
{
    BiosFiles files;
    // The result is ignored because the current folder may or may not hold an archive; the test is
    // about the path, which must come out without a leading "./".
    files.load("zk4cart.zip");
    EXPECT_EQ(files.archive, "orvex2.zip");
}

class Region : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is cleared before a test, in case the shell
    // set it, and again afterwards, even when an ASSERT ended the test early.
    void SetUp() override { unsetenv("ZK4_JAPAN_BIOS"); }
    void TearDown() override { unsetenv("ZK4_JAPAN_BIOS"); }
};

TEST_F(Region, StandardFirmwareRunsTheGame)
{
    // Bit 2 (0x04) is added to the header byte: 0x03 becomes 0x07, while 0x05 has it already and
    // stays. A game of 1,279 bytes, one short of the smallest size patched here, is left alone.
    struct Case {
        size_t size;
        uint8_t before, after;
    } cases[] = {
        {1280, 0x03, 0x07},
        {1280, 0x00, 0x04},
        {1280, 0x05, 0x05},
        {1279, 0x03, 0x03},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> game(c.size, 0);
        game[orvex2::kRegionByte] = c.before;
        BiosFiles files;
        EXPECT_FALSE(files.apply_region(game));
        EXPECT_EQ(game[orvex2::kRegionByte], c.after) << c.size << " " << int(c.before);
    }
}

TEST_F(Region, JapaneseFirmwareChosenByTheHeader)
{
    zktest::TempDir dir;
    auto members = good_members();
    members.push_back({orvex2::maker_names::kJapanBiosA, std::vector<uint8_t>(orvex2::kBiosSize, 0xAA), true});
    // The short second image must not make load fail; it matters only once a header asks for it.
    members.push_back({orvex2::maker_names::kJapanBiosB, std::vector<uint8_t>(orvex2::kBiosSize - 1, 0xBB), true});
    zktest::write_file(dir.file("orvex2.zip"), zktest::make_zip(members));
    setenv("ZK4_JAPAN_BIOS", "", 1);

    struct Case {
        uint8_t header;
        bool replaced;
        uint8_t bios_byte;
    } cases[] = {
        {0x01, true, 0xAA},
        {0x03, true, 0xAA},   // both bits: the first image
        {0x02, false, 0x11},  // the second image has the wrong size: standard kept
        {0x00, false, 0x11},  // neither bit: nothing changes
        {0x07, false, 0x11},  // bit 2 already set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.header));
        // Loaded afresh for each case, since apply_region can overwrite files.bios and a 0xAA
        // image would otherwise carry over into the next case.
        BiosFiles files;
        ASSERT_TRUE(files.load(dir.file("zk4cart.zip")));
        std::vector<uint8_t> game(4096, 0);
        game[orvex2::kRegionByte] = c.header;
        EXPECT_EQ(files.apply_region(game), c.replaced);
        EXPECT_EQ(files.bios[0], c.bios_byte);
        // The header stays as it was even where the standard BIOS is kept: 0x00 remains 0x00 here,
        // though it becomes 0x04 when the variable is unset.
        EXPECT_EQ(game[orvex2::kRegionByte], c.header);
    }
}

} // namespace
