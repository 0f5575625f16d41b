// The synthetic firmware booting the synthetic sets: both cartridge layouts
// and the disc set, the program copied through the data port or by
// cartridge DMA, run by board-run and again in this process, where the
// game's signature and the firmware's record are read back and the RAM
// hash is compared with board-run's.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "board/media/romset.h"
#include "tests/firmware/boot/boot_layout.h"
#include "tests/firmware/cart/cart_layout.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kFields = 3;

struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs board-run with `args` (already shell-safe: paths made by the build).
ToolRun board_run(const std::string& args)
{
    ToolRun run;
    std::string command = std::string("'") + ZK_BOARD_RUN + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char buffer[512];
    std::string text;
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

struct Set {
    const char* zip;   // relative to the fixture folder
    const char* kind;  // as board-run names it
    uint32_t media;
    uint32_t dimm_info;  // the information word, 0 on a cartridge
    bool dma_by_tool;    // board-run boots the DMA variant too (loading a cartridge costs seconds)
};

// 8 KB of DIMM memory: (0 - 16) MB in the size field.
constexpr uint32_t kSmallDimmInfo = 0x70010FF0;

const Set kSets[] = {
    {"a/zk4cart.zip", "cartridge A", BOOT_CARTRIDGE, 0, false},
    {"b/zk4zamct.zip", "cartridge B", BOOT_CARTRIDGE, 0, false},
    {"disc/zk4.zip", "disc", BOOT_DIMM, kSmallDimmInfo, true},
};

uint32_t word(const orvex2::Board& board, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, board.system_ram.data() + offset, 4);
    return v;
}

std::string ram_hash_line(const orvex2::Board& board)
{
    char line[64];
    std::snprintf(line, sizeof line, "system RAM fnv1a64 %016" PRIx64, fnv1a(board.system_ram));
    return line;
}

// Each set is loaded once here and booted by both firmware variants: the
// data-port one from the set's folder, then the DMA one swapped in as a
// region-specific firmware would be. board-run boots the same and must end
// with the same RAM.
TEST(Boot, TheFirmwareBootsEverySetAndTheGameRunsFromRam)
{
    const std::vector<uint8_t> game = zktest::read_file(ZK_CART_GAME);
    ASSERT_FALSE(game.empty());
    for (const Set& c : kSets) {
        const std::string set = std::string(ZK_CART_SETS) + "/" + c.zip;
        SCOPED_TRACE(c.zip);
        orvex2::BiosFiles port, dma;
        ASSERT_TRUE(port.load(set)) << port.error;
        ASSERT_TRUE(dma.load(ZK_BOOT_DMA_ARCHIVE)) << dma.error;
        auto board = std::make_unique<orvex2::Board>(port.bios, port.secure, port.main_eeprom);
        ASSERT_TRUE(board->rom_board.load(set)) << board->rom_board.error;
        EXPECT_FALSE(port.apply_region(board->rom_board.game_image));

        for (bool by_dma : {false, true}) {
            SCOPED_TRACE(by_dma ? "by DMA" : "by the data port");
            board->bios = by_dma ? dma.bios : port.bios;
            board->reset();
            for (int field = 0; field < kFields; ++field)
                board->cpu.run();

            const orvex2::Board& b = *board;
            EXPECT_EQ(word(b, BOOT_EXCEPTION), 0u);
            EXPECT_EQ(word(b, BOOT_STAGE), uint32_t{BOOT_COPIED});
            EXPECT_EQ(word(b, BOOT_MEDIA), c.media);
            EXPECT_EQ(word(b, BOOT_ENTRY), CART_LOAD_ADDRESS);
            EXPECT_EQ(word(b, BOOT_LENGTH), game.size());
            // The firmware sees the header after the region agreement.
            EXPECT_EQ(word(b, BOOT_REGION), 0x04u);
            EXPECT_EQ(word(b, BOOT_DIMM_INFO), c.dimm_info);
            EXPECT_EQ(word(b, BOOT_DIMM_REPLY), c.media == BOOT_DIMM ? 0x8600u : 0u);
            EXPECT_EQ(word(b, BOOT_DMA_ENDS), by_dma ? 1u : 0u);
            EXPECT_TRUE(std::equal(game.begin(), game.end(), b.system_ram.begin() + (CART_LOAD_ADDRESS & 0xFFFFFF)));
            EXPECT_EQ(word(b, GAME_SIGNATURE), GAME_SIGNATURE_VALUE);
            EXPECT_GT(word(b, GAME_TURNS), 1000u);

            if (by_dma && !c.dma_by_tool)
                continue;
            ToolRun run = board_run("--fields " + std::to_string(kFields) + " --rom " + quoted(set) +
                                    (by_dma ? " " + quoted(ZK_BOOT_DMA_ARCHIVE) : ""));
            ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines[0]);
            ASSERT_EQ(run.lines.size(), kFields + 2u);
            EXPECT_EQ(run.lines[0].rfind("rom " + orvex2::rom_set_name(set) + " " + c.kind + ", ", 0), 0u)
                << run.lines[0];
            EXPECT_NE(run.lines[0].find("entry 0x8C100000"), std::string::npos) << run.lines[0];
            EXPECT_EQ(run.lines.back(), ram_hash_line(b));
        }
    }
}

TEST(Boot, BoardRunReportsASetItCannotLoad)
{
    zktest::TempDir empty, no_set;
    zktest::write_file(no_set.file("orvex2.zip"), zktest::read_file(std::string(ZK_CART_SETS) + "/a/orvex2.zip"));
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"--rom " + quoted(empty.file("zk4cart.zip")), "board-run: can't open " + empty.file("orvex2.zip")},
        {"--rom " + quoted(no_set.file("zk4cart.zip")), "board-run: can't open " + no_set.file("zk4cart.zip")},
        {"--rom " + quoted(no_set.file("zk4.zip")),
         "board-run: the disc image placeholder-disc-zk4.chd was not found in " + no_set.file("zk4/") + " or " +
             no_set.file("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = board_run(c.args);
        EXPECT_EQ(run.status, 1);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0], c.message);
    }
}

} // namespace
