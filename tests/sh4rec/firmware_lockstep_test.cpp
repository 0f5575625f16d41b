// Whole programs in lock-step: the differential SH-4 programs and the synthetic board firmware, recompiled against interpreted.
#include "board/board.h"
#include "board/media/bios_files.h"
#include "tests/firmware/cart/cart_layout.h"
#include "tests/sh4rec/lockstep.h"
#include "tests/support/files.h"
#include "tools/sh4-run/process.h"
#include "tools/sh4-run/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace rectest {
namespace {

std::string firmware(const std::string& name) { return std::string(ZK_FIRMWARE_DIR) + "/" + name; }

TEST(RecFirmwareLockstepTest, DifferentialProgramsAgreeInstructionForInstruction)
{
    uint64_t native = 0, total = 0;
    for (const char* name : {"hello", "arith", "modes", "fpu_asm", "fpu", "cmix", "args", "documented"}) {
        SCOPED_TRACE(name);
        std::string elf = firmware(std::string("sh4rec_") + name + ".elf");
        auto rec_p = std::make_unique<sh4run::Process>();
        auto ref_p = std::make_unique<sh4run::Process>();
        std::string rec_out, ref_out, error;
        rec_p->output = [&](int, const uint8_t* d, size_t n) { rec_out.append(reinterpret_cast<const char*>(d), n); };
        ref_p->output = [&](int, const uint8_t* d, size_t n) { ref_out.append(reinterpret_cast<const char*>(d), n); };
        std::vector<std::string> args = {elf, "one", "two words", ""};
        ASSERT_TRUE(rec_p->load(elf, args, {}, error)) << error;
        ASSERT_TRUE(ref_p->load(elf, args, {}, error)) << error;
        LoggingBus rec_bus(rec_p->bus), ref_bus(ref_p->bus);
        rec_p->cpu.bus = &rec_bus;
        ref_p->cpu.bus = &ref_bus;

        std::vector<uint32_t> seed_list = sh4run::function_addresses(elf);
        seed_list.push_back(rec_p->cpu.pc);
        std::sort(seed_list.begin(), seed_list.end());
        sh4rec::Seeds seeds;
        seeds.program = seed_list.data();
        seeds.program_count = seed_list.size();
        auto rec = sh4rec::make(&seeds);
        Lockstep lockstep(*rec, rec_p->cpu, rec_bus, ref_p->cpu, ref_bus);
        rec_p->cpu.rec = &lockstep;
        ASSERT_TRUE(rec->build(rec_p->cpu));
        rec_p->run(400000000);
        rec_p->cpu.rec = nullptr;
        EXPECT_TRUE(lockstep.sync(0x2000000)) << lockstep.mismatch;
        EXPECT_EQ(rec_out, ref_out);
        EXPECT_FALSE(rec_out.empty());
        native += rec->native_instructions;
        total += rec_p->cpu.instructions;
    }
    // Most of the work (not of the shortest programs, which are mostly
    // start-up and system calls) ran as native code.
    EXPECT_GT(native * 10, total * 8) << native << " of " << total;
}

// A board booting a cartridge set, reset; null when the set cannot be read.
std::unique_ptr<orvex2::Board> cart_board(const std::string& set)
{
    orvex2::BiosFiles files;
    if (!files.load(set))
        return nullptr;
    auto b = std::make_unique<orvex2::Board>(files.bios, files.secure, files.main_eeprom);
    if (!b->rom_board.load(set))
        return nullptr;
    files.apply_region(b->rom_board.game_image);
    b->reset();
    return b;
}

struct Image {
    const char* name;
    const char* bios;  // firmware image, or an orvex2.zip for a ROM set
    const char* set;   // the path of a ROM set's zip, or null
    int fields;
};

// The synthetic firmware runs from the BIOS area; only the games the boot
// firmware copies into RAM are compiled: the cartridge game, and the busy
// set's, whose fields are nearly all FTRV, FIPR and other floating point
// besides integer logic and divisions. The rest still checks that the
// recompiler's presence (its write watch on every RAM write) changes
// nothing.
TEST(RecFirmwareLockstepTest, BoardFirmwareAgreesFieldForField)
{
    const Image images[] = {
        {"scene", "sh4_scene.bin", nullptr, 2},
        {"jvs", "jvs_poll.bin", nullptr, 2},
        {"sound tone", "sound_tone.bin", nullptr, 1},
        {"sound driver", "sound_driver.bin", nullptr, 1},
        {"boot and cart", nullptr, ZK_CART_SETS "/a/zk4cart.zip", 2},
        {"busy", nullptr, ZK_BUSY_SET, 3},
    };
    for (const Image& im : images) {
        SCOPED_TRACE(im.name);
        std::unique_ptr<orvex2::Board> boards[2];
        for (auto& b : boards) {
            if (im.set) {
                b = cart_board(im.set);
                ASSERT_TRUE(b) << im.set;
            } else {
                b = std::make_unique<orvex2::Board>(zktest::read_file(firmware(im.bios)),
                                                    std::vector<uint8_t>{}, std::vector<uint8_t>{});
                b->reset();
            }
        }
        orvex2::Board& rb = *boards[0];
        orvex2::Board& fb = *boards[1];
        LoggingBus rec_bus(rb), ref_bus(fb);
        rb.cpu.bus = &rec_bus;
        fb.cpu.bus = &ref_bus;
        // The game runs in RAM's P1 mirror, which is its seeds' window.
        uint32_t seed_list[] = {CART_LOAD_ADDRESS};
        sh4rec::Seeds seeds;
        seeds.ram_base = CART_LOAD_ADDRESS & 0xFE000000;
        seeds.program = seed_list;
        seeds.program_count = 1;
        auto rec = sh4rec::make(&seeds);
        Lockstep lockstep(*rec, rb.cpu, rec_bus, fb.cpu, ref_bus);
        lockstep.build_at = im.set ? CART_LOAD_ADDRESS : 0;
        rb.cpu.rec = &lockstep;
        for (int f = 0; f < im.fields && lockstep.mismatch.empty(); ++f)
            rb.cpu.run();
        EXPECT_TRUE(lockstep.sync(orvex2::kSystemRamSize)) << lockstep.mismatch;
        EXPECT_EQ(rb.sound_ram, fb.sound_ram);
        EXPECT_EQ(rb.video_ram, fb.video_ram);
        if (im.set) {
            EXPECT_EQ(rec->builds, 1u);
            EXPECT_GT(rec->native_instructions, 1000000u);
            EXPECT_GT(rec->native_instructions, 10 * rec->fallback_instructions);
        }
        rb.cpu.rec = nullptr;
    }
}

// Compiled code writes system RAM without the bus: the save state's page
// records must still see every page it wrote. A board with the recompiler
// and an interpreted twin save, run, save incrementally, load the middle
// state and run on; their states agree at every point.
TEST(RecFirmwareSaveStateTest, CompiledWritesReachIncrementalStates)
{
    const std::string set = std::string(ZK_CART_SETS) + "/a/zk4cart.zip";
    auto compiled = cart_board(set);
    auto twin = cart_board(set);
    ASSERT_TRUE(compiled && twin);
    uint32_t seed_list[] = {CART_LOAD_ADDRESS};
    sh4rec::Seeds seeds;
    seeds.ram_base = CART_LOAD_ADDRESS & 0xFE000000;
    seeds.program = seed_list;
    seeds.program_count = 1;
    auto rec = sh4rec::make(&seeds);
    compiled->cpu.rec = rec.get();
    // The boot copies the game into RAM during the first field.
    compiled->cpu.run();
    twin->cpu.run();
    ASSERT_TRUE(rec->build(compiled->cpu));

    // Everything after the 24-byte header, which names the board.
    auto body = [](const std::vector<uint8_t>& s) { return std::vector<uint8_t>(s.begin() + 24, s.end()); };
    std::vector<uint8_t> a, b;
    compiled->save_state(a);
    twin->save_state(b);
    ASSERT_EQ(body(a), body(b));
    uint64_t native_before = rec->native_instructions;
    for (int f = 0; f < 2; ++f) {
        compiled->cpu.run();
        twin->cpu.run();
    }
    EXPECT_GT(rec->native_instructions - native_before, 1000000u);
    compiled->save_state(a);  // incremental: only the pages written since
    twin->save_state(b);
    ASSERT_EQ(body(a), body(b));
    std::vector<uint8_t> middle_a = a, middle_b = b;

    for (int f = 0; f < 2; ++f) {
        compiled->cpu.run();
        twin->cpu.run();
    }
    ASSERT_TRUE(compiled->load_state(middle_a.data(), middle_a.size()));
    ASSERT_TRUE(twin->load_state(middle_b.data(), middle_b.size()));
    EXPECT_EQ(compiled->system_ram, twin->system_ram);
    for (int f = 0; f < 2; ++f) {
        compiled->cpu.run();
        twin->cpu.run();
    }
    compiled->save_state(a);
    twin->save_state(b);
    EXPECT_EQ(body(a), body(b));
    EXPECT_EQ(compiled->system_ram, twin->system_ram);
    compiled->cpu.rec = nullptr;
}

} // namespace
} // namespace rectest
