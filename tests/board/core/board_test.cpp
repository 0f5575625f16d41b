// The board's construction and reset invariants, its glue and the services
// it offers the front end.
#include "tests/board/core/fixtures.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using boardtest::Notified;
using boardtest::pattern_bios;
using boardtest::RecordingRecompiler;
using boardtest::reset_board;
using orvex2::Board;

bool all_zero(const std::vector<uint8_t>& m)
{
    return std::all_of(m.begin(), m.end(), [](uint8_t b) { return b == 0; });
}

std::set<int> armed(const orvex2::Scheduler& s)
{
    std::set<int> slots;
    for (int i = 0; i < orvex2::kSchedulerSlots; ++i)
        if (s.pending(i))
            slots.insert(i);
    return slots;
}

TEST(Board, ConstructionWithoutImages)
{
    bool hook_called = false;
    {
        Board b(pattern_bios(), {}, {});
        b.field_hook = [&] { hook_called = true; };
        EXPECT_EQ(b.bios.size(), 2u << 20);
        EXPECT_EQ(b.system_ram.size(), 33554432u);
        EXPECT_EQ(b.sound_ram.size(), 8388608u);
        EXPECT_EQ(b.video_ram.size(), 16777216u);
        EXPECT_EQ(b.quarn_ram.size(), 33554432u);
        EXPECT_TRUE(all_zero(b.system_ram) && all_zero(b.sound_ram) && all_zero(b.video_ram) && all_zero(b.quarn_ram));
        EXPECT_EQ(b.vram_generation, 1u);
        EXPECT_EQ(b.vram_page_marks, std::vector<uint32_t>(4096, 1));
        EXPECT_EQ(b.page_generations.system, std::vector<uint32_t>(8192, 0));
        EXPECT_EQ(b.page_generations.sound.size(), 2048u);
        EXPECT_EQ(b.page_generations.video.size(), 4096u);
        EXPECT_EQ(b.page_generations.quarn.size(), 8192u);
        EXPECT_EQ(b.eeprom_image, (std::array<uint8_t, 128>{}));
        EXPECT_EQ(b.main_serial_eeprom.answer_to_reset, 0x55AA0019u);
        EXPECT_EQ(b.rom_serial_eeprom.data, (std::array<uint8_t, 112>{}));
        EXPECT_EQ(b.generation, 1u);
        EXPECT_EQ(b.reset_epoch, 0u);
        EXPECT_EQ(b.tracking_generation, 0xFFFFFFFFu);
        EXPECT_EQ(b.recompiler_epoch, 0u);
        EXPECT_EQ(b.board_control, 15u);
        EXPECT_EQ(b.quarn_reg_30, 0x31u);
        EXPECT_EQ(b.brell.rtc_reset_value, 631152000u);
        EXPECT_FALSE(b.recolour_list);
        EXPECT_TRUE(b.recolour_cache.empty());
        // The CPU reaches its memories directly.
        EXPECT_EQ(b.cpu.bus, &b);
        EXPECT_EQ(b.cpu.ram, b.system_ram.data());
        EXPECT_EQ(b.cpu.ram2, b.quarn_ram.data());
        EXPECT_EQ(b.cpu.page_gen, b.page_generations.quarn.data());
        EXPECT_EQ(b.cpu.gen_ptr, &b.generation);
        // Not reset yet: nothing but the SH-4 would run.
        EXPECT_TRUE(armed(b.scheduler).empty());
    }
    EXPECT_FALSE(hook_called);
}

TEST(Board, EepromImagesAreTakenOnlyAtTheirExactSizes)
{
    std::vector<uint8_t> eeprom(128, 0);
    eeprom[0] = 0x01;
    eeprom[1] = 0x02;
    eeprom[127] = 0x7F;
    std::vector<uint8_t> serial(132);
    for (size_t k = 0; k < serial.size(); ++k)
        serial[k] = static_cast<uint8_t>(k + 1);
    Board b(pattern_bios(), serial, eeprom);
    EXPECT_EQ(b.eeprom_image[0], 0x02);
    EXPECT_EQ(b.eeprom_image[1], 0x01);
    EXPECT_EQ(b.eeprom_image[126], 0x7F);
    for (const orvex2::SerialEeprom* e : {&b.main_serial_eeprom, &b.rom_serial_eeprom}) {
        EXPECT_EQ(e->answer_to_reset, 0x04030201u);
        EXPECT_EQ(e->password1[0], 5);
        EXPECT_EQ(e->password2[7], 20);
        EXPECT_EQ(e->data[111], 132);
    }
    EXPECT_EQ(b.rom_board.serial_eeprom, &b.rom_serial_eeprom);

    Board wrong(pattern_bios(), std::vector<uint8_t>(131, 9), std::vector<uint8_t>(129, 9));
    EXPECT_EQ(wrong.eeprom_image, (std::array<uint8_t, 128>{}));
    EXPECT_EQ(wrong.main_serial_eeprom.answer_to_reset, 0x55AA0019u);

    // Each reset refills the bridge's working copy.
    b.reset();
    EXPECT_EQ(b.lurrow.eeprom, b.eeprom_image);
    b.lurrow.eeprom.fill(0xEE);
    b.reset();
    EXPECT_EQ(b.lurrow.eeprom, b.eeprom_image);
}

TEST(Board, ResetArmsExactlyTheVideoClockSoundAndSerialEvents)
{
    auto board = reset_board();
    Board& b = *board;
    EXPECT_EQ(armed(b.scheduler), (std::set<int>{2, 4, 5, 11}));
    EXPECT_EQ(b.scheduler.slots[2].due, 12711u);      // one line
    EXPECT_EQ(b.scheduler.slots[4].due, 200000000u);  // one second
    EXPECT_EQ(b.scheduler.slots[5].due, 4535u);       // one sound sample
    EXPECT_EQ(b.scheduler.slots[11].due, 327700u);    // one serial frame at the reset rate
    EXPECT_EQ(b.tamsel.cycles_per_field, 3342993u);
    EXPECT_EQ(b.cpu.pc, 0xA0000000u);
    // A DIMM board's pending service tick does not survive a reset.
    b.rom_board.schedule(1000);
    EXPECT_TRUE(b.scheduler.pending(17));
    b.reset();
    EXPECT_EQ(armed(b.scheduler), (std::set<int>{2, 4, 5, 11}));
}

TEST(Board, ResetClearsMemoriesAndKeepsWhatTheFrontEndAttached)
{
    auto board = reset_board();
    Board& b = *board;
    int hook_calls = 0;
    b.field_hook = [&] { ++hook_calls; };
    b.ta.capture = true;
    b.ta.callback = [](const orvex2::Ta::Frame&) {};
    b.brell.rtc_reset_value = 1234;
    b.lurrow.input[0] = 0xABCD;
    uint32_t id = b.board_id;

    b.system_ram[5] = b.sound_ram[6] = b.video_ram[7] = b.quarn_ram[8] = 1;
    b.backup_ram[9] = b.oc_ram[10] = 1;
    b.board_control = 3;
    b.quarn_reg_10 = 4;
    b.converter_drops = 5;
    b.store32(0xE4000000, 1);
    b.generation = 7;
    b.vram_generation = 3;
    b.reset();
    b.reset();

    EXPECT_TRUE(all_zero(b.system_ram) && all_zero(b.sound_ram) && all_zero(b.video_ram) && all_zero(b.quarn_ram));
    EXPECT_EQ(b.backup_ram[9], 0);
    EXPECT_EQ(b.oc_ram[10], 0);
    EXPECT_EQ(b.board_control, 15u);
    EXPECT_EQ(b.quarn_reg_10, 0u);
    EXPECT_EQ(b.converter_drops, 0u);
    EXPECT_TRUE(b.unclaimed.last_value.empty());
    EXPECT_EQ(b.unclaimed.writes.at(0xE4000000), 1u);
    EXPECT_EQ(b.reset_epoch, 3u);
    EXPECT_EQ(b.generation, 7u);
    EXPECT_EQ(b.board_id, id);
    // The frame copy sees every video RAM page as changed.
    EXPECT_EQ(b.vram_page_marks, std::vector<uint32_t>(4096, 3));
    EXPECT_EQ(b.page_generations.video, std::vector<uint32_t>(4096, 7));
    EXPECT_EQ(b.brell.rtc, 1234u);
    EXPECT_TRUE(b.field_hook && b.ta.capture && b.ta.callback);
    EXPECT_EQ(b.lurrow.input[0], 0xABCDu);
    EXPECT_EQ(hook_calls, 0);
}

TEST(Board, ResetTellsTheRecompilerThatAllOfSystemRamChanged)
{
    auto board = reset_board();
    boardtest::RecordingRecompiler rec;
    board->cpu.rec = &rec;
    board->reset();
    EXPECT_EQ(rec.calls, (std::vector<boardtest::Notified>{{0, 0x2000000, 0}}));
    EXPECT_EQ(board->cpu.rec, &rec);
    board->cpu.rec = nullptr;
}

TEST(Board, IdsNeverRepeatWithinAProcessEvenAtTheSameAddress)
{
    // Built and destroyed in turn, the boards usually share one address.
    std::set<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_unique<Board>(std::vector<uint8_t>(16), std::vector<uint8_t>{}, std::vector<uint8_t>{});
        ids.insert(b->board_id);
    }
    EXPECT_EQ(ids.size(), 3u);
    Board a({}, {}, {}), c({}, {}, {});
    EXPECT_NE(a.board_id, c.board_id);
}

TEST(Board, OneRunOfTheCpuIsOneField)
{
    std::vector<uint8_t> bios = pattern_bios();
    bios[0] = 0xFE;  // 0xA0000000: bra 0xA0000000
    bios[1] = 0xAF;
    bios[2] = 0x09;  // nop in the delay slot
    bios[3] = 0x00;
    auto board = reset_board(std::move(bios));
    Board& b = *board;
    std::vector<uint64_t> ends;
    b.field_hook = [&] {
        EXPECT_TRUE(b.cpu.running);  // the hook runs before the run is told to stop
        ends.push_back(b.scheduler.time() - b.tamsel.accumulator);
    };
    b.cpu.run();
    b.cpu.run();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], 3342993u);
    EXPECT_EQ(ends[1], 2u * 3342993);
    // The run returns at the end of the slice in which the field ended.
    EXPECT_GE(b.scheduler.time(), ends[1]);
    EXPECT_LT(b.scheduler.time(), ends[1] + 448);
    EXPECT_EQ(b.tamsel.line, 0u);
    EXPECT_EQ(b.tamsel.normal & 0x38, 0x38u);  // VBLANK in and out and the line-0 HBLANK
}

TEST(Board, TheClockAdvancesOncePerEmulatedSecond)
{
    auto board = reset_board();
    Board& b = *board;
    EXPECT_EQ(b.brell.rtc, 631152000u);
    const int slices = 200000000 / 448;  // just short of a second
    for (int i = 0; i < slices; ++i)
        b.tick();
    EXPECT_EQ(b.brell.rtc, 631152000u);
    b.tick();
    EXPECT_EQ(b.brell.rtc, 631152001u);
    // The clock registers: halves at 0 and 4, writable after an enable at 8.
    EXPECT_EQ(b.load32(0x00710000), 631152001u >> 16);
    EXPECT_EQ(b.load16(0x00710004), 631152001u & 0xFFFF);
    EXPECT_EQ(b.load8(0x00710004), 631152001u & 0xFF);
    b.store32(0x00710004, 0x1111);
    EXPECT_EQ(b.brell.rtc, 631152001u);
    b.store32(0x00710008, 1);
    b.store32(0x00710004, 0x1111);
    b.store32(0x00710000, 0x2222);
    b.store32(0x00710004, 0x3333);  // the high half's write ended the enable
    EXPECT_EQ(b.brell.rtc, 0x22221111u);
}

TEST(Board, TheRomBoardLineIsExternalStatusBitThree)
{
    auto board = reset_board();
    Board& b = *board;
    b.store32(0x005F6924, 8);  // level 4, external
    b.rom_board.set_line(true);
    EXPECT_TRUE(b.rom_board.line_raised());
    EXPECT_EQ(b.load32(0x005F6904), 8u);
    EXPECT_TRUE(b.cpu.irq_request & b.cpu.irq_source_bit[1]);
    b.rom_board.set_line(false);
    EXPECT_FALSE(b.cpu.irq_request & b.cpu.irq_source_bit[1]);
}

TEST(Board, TheSerialBusGetsDirectBlocksOfSystemRamOnly)
{
    auto board = reset_board();
    Board& b = *board;
    struct Case {
        uint32_t address;
        uint32_t length;
        bool direct;
    } cases[] = {
        {0x0C000000, 32, true},        {0x8C010000, 4, true},       {0xAE000000, 16, true},
        {0x0DFFFFF0, 16, true},        {0x0DFFFFF0, 17, false},     // past the end
        {0x1C000000, 4, false},        {0x0A000000, 4, false},      // bit 28; Quarn RAM
        {0xEC000000, 4, false},                                     // P4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint8_t* p = b.lurrow.ram_window(c.address, c.length);
        EXPECT_EQ(p, c.direct ? b.system_ram.data() + (c.address & 0x1FFFFFF) : nullptr);
    }
}

TEST(Board, PatchRamWritesOnlyChangesAndNotifiesTheCoveringWords)
{
    auto board = reset_board();
    Board& b = *board;
    RecordingRecompiler rec;
    b.cpu.rec = &rec;
    rec.flags[0xBB] = 1;
    const uint8_t two[] = {0x18, 0x00};
    EXPECT_TRUE(orvex2::patch_ram(b, 0x0BBC06, two, 2));
    EXPECT_EQ(b.system_ram[0x0BBC06], 0x18);
    EXPECT_EQ(rec.calls, (std::vector<Notified>{{0x0BBC04, 4, 0xBB}}));
    EXPECT_FALSE(orvex2::patch_ram(b, 0x0BBC06, two, 2));
    EXPECT_EQ(rec.calls.size(), 1u);
    // Two bytes across a word boundary take both words.
    EXPECT_TRUE(orvex2::patch_ram(b, 0x0BB003, two, 2));
    EXPECT_EQ(rec.calls.back(), (Notified{0x0BB000, 8, 0xBB}));
    // A patch over three pages is reported when only the middle one holds code.
    std::vector<uint8_t> big(2 * 4096 + 8, 0x5A);
    EXPECT_TRUE(orvex2::patch_ram(b, 0x0BAFFC, big.data(), big.size()));
    EXPECT_EQ(rec.calls.back(), (Notified{0x0BAFFC, 2 * 4096 + 8, 0xBA}));
    // Past the end of RAM nothing is written, not even the part that fits.
    uint32_t size = static_cast<uint32_t>(b.system_ram.size());
    size_t calls = rec.calls.size();
    for (uint32_t offset : {size - 1, size, 0xFFFFFFFFu}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(orvex2::patch_ram(b, offset, two, 2));
    }
    EXPECT_EQ(b.system_ram[size - 1], 0);
    EXPECT_EQ(rec.calls.size(), calls);
    b.cpu.rec = nullptr;
    EXPECT_TRUE(orvex2::patch_ram(b, 0x100, two, 1));
    EXPECT_EQ(b.system_ram[0x100], 0x18);
}

TEST(Board, EntryWordComesFromTheGameHeader)
{
    auto board = reset_board();
    Board& b = *board;
    EXPECT_EQ(b.entry_word(), 0u);
    b.rom_board.game_image.assign(1059, 0);
    EXPECT_EQ(b.entry_word(), 0u);
    b.rom_board.game_image.assign(1060, 0);
    b.rom_board.game_image[1056] = 0x00;
    b.rom_board.game_image[1057] = 0x10;
    b.rom_board.game_image[1058] = 0x01;
    b.rom_board.game_image[1059] = 0x8C;
    EXPECT_EQ(b.entry_word(), 0x8C011000u);
}

} // namespace
