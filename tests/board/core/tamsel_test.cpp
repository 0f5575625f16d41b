// The system chip: its register table, interrupt controller and video timing.
#include "board/tamsel.h"

#include "board/scheduler.h"
#include "board/sh4/sh4.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using orvex2::Tamsel;

class TamselTest : public ::testing::Test {
protected:
    sh4::Cpu cpu;
    orvex2::Scheduler scheduler;
    Tamsel t;

    TamselTest()
    {
        cpu.reset();
        t.cpu = &cpu;
        t.scheduler = &scheduler;
        t.init();
        t.reset();
        t.retime();
    }
    bool level_requested(int source) const { return cpu.irq_request & cpu.irq_source_bit[source]; }
    // Runs the scheduler with the scanline tick installed until `n` field ends.
    void run_fields(int n)
    {
        int fields = 0;
        t.field_end_hook = [&] { ++fields; };
        scheduler.slots[orvex2::kSlotScanline].handler = [this](int p, int l) { return t.scanline_tick(p, l); };
        while (fields < n)
            scheduler.tick();
    }
};

TEST_F(TamselTest, SystemRegistersApplyMasksFixedBitsAndAccessRights)
{
    t.write_system(0x5F6800, 0xFFFFFFFF);
    EXPECT_EQ(t.read_system(0x5F6800), 0x13FFFFE0u);
    EXPECT_EQ(t.read_system(0x5F6880), 8u);  // read-only, with its reset value
    t.write_system(0x5F6880, 0);
    EXPECT_EQ(t.read_system(0x5F6880), 8u);
    t.write_system(0x5F74B8, 0x1234);  // write-only: the read counts as unknown
    EXPECT_EQ(t.read_system(0x5F74B8), 0u);
    EXPECT_EQ(*t.value_of(0x5F74B8), 0x1234u);
    t.write_system(0x5F781C, 0xFFFFFFFE);  // channel gate: only bit 0 changes
    *t.value_of(0x5F781C) |= 0x10;
    t.write_system(0x5F781C, 1);
    EXPECT_EQ(t.read_system(0x5F781C), 0x11u);
    t.write_system(0x5F6890, 5);  // ignored writes are not unknown
    EXPECT_EQ(t.unknown.count(0x5F6890), 0u);
    // Unaligned, absent, or against the entry's rights: counted, read 0.
    EXPECT_EQ(t.read_system(0x5F6902), 0u);
    EXPECT_EQ(t.read_system(0x5F6A00), 0u);
    t.write_system(0x5F6880, 0);
    t.write_system(0x025F6A00, 1);  // the bit-25 mirror counts under the plain address
    EXPECT_EQ(t.unknown, (std::map<uint32_t, uint64_t>{{0x5F6880, 2}, {0x5F6902, 1}, {0x5F6A00, 2}, {0x5F74B8, 1}}));
    // A reset restores every entry's reset value.
    t.write_system(0x5F6CE8, 0);
    t.reset();
    EXPECT_EQ(t.read_system(0x5F6CE8), 1u);
    EXPECT_EQ(t.read_system(0x5F6800), 0u);
    EXPECT_EQ(t.read_system(0x5F6C80), 0x3A980000u);
}

TEST_F(TamselTest, StatusWordsAndTheirMirror)
{
    t.set_external(2, true);
    EXPECT_EQ(t.read_system(0x5F6900), 0x40000000u);
    t.error = 0x200;
    EXPECT_EQ(t.read_system(0x5F6900), 0xC0000000u);
    t.write_system(0x5F6908, 0x200);
    EXPECT_EQ(t.read_system(0x5F6908), 0u);
    t.set_external(2, false);
    t.raise_normal(0x81, true);
    t.raise_normal(0x08);
    EXPECT_EQ(t.read_system(0x5F6900), 0x89u);
    EXPECT_EQ(t.read_system(0x025F6900), 0x81u);
    t.write_system(0x5F6900, 0x81);
    EXPECT_EQ(t.read_system(0x5F6900), 0x08u);
    EXPECT_EQ(t.read_system(0x025F6900), 0x81u);
    t.write_system(0x025F6900, 0x80);
    EXPECT_EQ(t.read_system(0x025F6900), 0x01u);
}

TEST_F(TamselTest, MasksFoldTheStatusWordsIntoTheThreeLevels)
{
    t.raise_normal(0x08);
    t.set_external(0x02, true);
    t.error = 0x200;
    struct Case {
        uint32_t mask_address;
        int source;  // 0: level 6, 1: level 4, 2: level 2
        uint32_t value;
    } cases[] = {
        {0x5F6910, 2, 0x08}, {0x5F6914, 2, 0x02}, {0x5F6918, 2, 0x200},
        {0x5F6920, 1, 0x08}, {0x5F6924, 1, 0x02}, {0x5F6928, 1, 0x200},
        {0x5F6930, 0, 0x08}, {0x5F6934, 0, 0x02}, {0x5F6938, 0, 0x200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask_address);
        t.write_system(c.mask_address | 0x02000000, c.value);  // the mirror cannot set a mask
        EXPECT_FALSE(level_requested(c.source));
        t.write_system(c.mask_address, c.value);
        EXPECT_TRUE(level_requested(c.source));
        EXPECT_EQ(t.read_system(c.mask_address), c.value);
        t.write_system(c.mask_address, 0);
        EXPECT_FALSE(level_requested(c.source));
    }
    // A request follows its source: clearing the status withdraws it.
    t.write_system(0x5F6930, 0x08);
    t.write_system(0x5F6900, 0x08);
    EXPECT_FALSE(level_requested(0));
    EXPECT_EQ(t.update_interrupts(), cpu.irq_pending);
}

TEST_F(TamselTest, RetimeFollowsLineLengthPixelClockAndInterlace)
{
    EXPECT_EQ(t.cycles_per_line, 12711u);
    EXPECT_EQ(t.lines_per_field, 263u);
    EXPECT_EQ(t.cycles_per_field, 3342993u);
    t.write_core(0x5F8044, 0x00800000);  // 27 MHz
    EXPECT_EQ(t.cycles_per_line, 6355u);
    t.write_core(0x5F80D0, 0x10);  // interlace halves the line
    EXPECT_EQ(t.cycles_per_line, 3177u);
    t.write_core(0x5F80D8, 0x020C0359);
    EXPECT_EQ(t.lines_per_field, 525u);
    EXPECT_EQ(scheduler.slots[orvex2::kSlotScanline].due, 3177u);
}

TEST_F(TamselTest, TimingWritesRetimeOnlyOnAChange)
{
    t.line = 5;
    t.write_core(0x5F80D8, 0x01060359);  // same value
    EXPECT_EQ(t.line, 5u);
    t.write_core(0x5F8044, 0x00000001);  // bit 23 unchanged: stored only
    EXPECT_EQ(t.line, 5u);
    EXPECT_EQ(t.reg(0x044), 1u);
    t.write_core(0x5F80D8, 0x01060358);
    EXPECT_EQ(t.line, 0u);
    // 0x0C8: bits outside 0x03FF33FF are dropped; an equal value re-arms nothing.
    scheduler.schedule(orvex2::kSlotScanline, 77);
    t.write_core(0x5F80C8, 0x031D0000 | 0xFC00CC00);
    EXPECT_EQ(scheduler.slots[orvex2::kSlotScanline].due, 77u);
    EXPECT_EQ(t.reg(0x0C8), 0x031D0000u);
    t.write_core(0x5F80C8, 0x00000005);
    EXPECT_EQ(t.reg(0x0C8), 5u);
    EXPECT_EQ(scheduler.slots[orvex2::kSlotScanline].due, 5 * t.cycles_per_line);
}

TEST_F(TamselTest, CoreWritesSkipReadOnlyWordsAndWhatTheHookConsumes)
{
    std::vector<uint32_t> seen;
    t.core_write_hook = [&](uint32_t offset, uint32_t) {
        seen.push_back(offset);
        return offset == 0x014;
    };
    for (uint32_t offset : {0x000u, 0x004u, 0x150u, 0x014u, 0x020u})
        t.write_core(0x5F8000 + offset, 0xABCD);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x014, 0x020}));
    EXPECT_EQ(t.reg(0x000), 0x17FD11DBu);
    EXPECT_EQ(t.reg(0x150), 0u);
    EXPECT_EQ(t.reg(0x014), 0u);
    EXPECT_EQ(t.reg(0x020), 0xABCDu);
}

TEST_F(TamselTest, TheTickWakesOnlyOnLinesWithWork)
{
    struct Case {
        uint32_t h, v, b, line;
        uint32_t lines;  // to the next wake-up
    } cases[] = {
        {0x031D0000, 0x00150104, 0x01500104, 0, 21},    // reset values: VBLANK out at 21
        {0x031D0000, 0x00150104, 0x01500104, 21, 239},  // VBLANK in and blank start at 260
        {0x031D0000, 0x00150104, 0x01500104, 260, 3},   // the field end
        {0x00000010, 0x00150104, 0x01500104, 0, 16},    // HBLANK on line 16
        {0x00001010, 0x00150104, 0x01500104, 0, 21},    // HBLANK mode 1 is not a line of its own
        {0x00002000, 0x00150104, 0x01500104, 100, 1},   // HBLANK on every line
        {0x031D0000, 0x00000000, 0x00000000, 5, 258},   // nothing: the field end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.h));
        t.set_reg(0x0C8, c.h);
        t.set_reg(0x0CC, c.v);
        t.set_reg(0x0DC, c.b);
        t.line = c.line;
        EXPECT_EQ(t.next_event_delay(), c.lines * t.cycles_per_line);
    }
}

TEST_F(TamselTest, VblankInComesBeforeTheOutHookWhenTheyShareALine)
{
    t.set_reg(0x0CC, 0x00050005);
    std::vector<uint32_t> normal_at_hook;
    t.vblank_out_hook = [&] { normal_at_hook.push_back(t.normal); };
    t.scanline_tick(5 * 12711, 0);
    ASSERT_EQ(normal_at_hook.size(), 1u);
    EXPECT_EQ(normal_at_hook[0] & 0x18, 0x08u);
    EXPECT_EQ(t.normal & 0x18, 0x18u);
    EXPECT_EQ(t.reg(0x10C) & 0x3FF, 5u);
}

TEST_F(TamselTest, FieldsWrapOncePerFieldAndInterlaceAlternatesTheFieldBit)
{
    run_fields(1);
    EXPECT_EQ(t.line, 0u);
    EXPECT_EQ(t.reg(0x10C) & 0x400, 0u);
    // The field ended on the tick that covers cycle 3,342,993.
    EXPECT_GE(scheduler.time(), 3342993u);
    EXPECT_LT(scheduler.time(), 3342993u + 448);
    EXPECT_EQ(scheduler.time() - t.accumulator, 3342993u);
    // Blank start at line 260 sets bit 13; its end (line 336) is never reached.
    EXPECT_EQ(t.reg(0x10C) & 0x2000, 0x2000u);

    t.write_core(0x5F80D0, 0x10);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 4; ++i) {
        run_fields(1);
        bits.push_back(t.reg(0x10C) & 0x400);
    }
    EXPECT_EQ(bits, (std::vector<uint32_t>{0x400, 0, 0x400, 0}));
}

} // namespace
