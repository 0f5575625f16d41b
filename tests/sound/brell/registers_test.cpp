// The sound chip's register side: key-on execution, timers, interrupts
// towards both processors with the FIQ hand-shake, the DMA, the monitor
// registers, the ARM-reset register, the ARM7's view and the clock.
#include "tests/sound/brell/chip.h"

#include <gtest/gtest.h>

namespace {

using brelltest::Chip;
using orvex2::kRelease;

constexpr uint32_t kTimerA = 0x2890;
constexpr uint32_t kArmEnable = 0x289C, kArmPending = 0x28A0, kArmReset = 0x28A4;
constexpr uint32_t kSh4Enable = 0x28B4, kSh4Pending = 0x28B8, kSh4Reset = 0x28BC;
constexpr uint32_t kRegs = 0x800000;  // the ARM7 sees the registers with bit 23 set

TEST(BrellKeyOn, ExecutionStartsReleasedChannelsAndReleasesPlayingOnes)
{
    Chip c;
    c.voice(0, orvex2::kPcm16, 0x1000, 0, 100, true);
    c.ch(0, 0x0C, 0xFFFF);
    c.voice(1, orvex2::kPcm16, 0x2000, 0, 100, true, false);
    ASSERT_TRUE(c.b.channels[0].active);
    EXPECT_EQ(c.b.active_mask, 1u);
    EXPECT_EQ(c.b.channel_reg(0, 0) & 0x8000, 0u);  // the execute bit does not stay
    c.ticks(10);
    uint32_t pos = c.b.channels[0].pos;
    ASSERT_GT(pos, 0u);

    // Executing again with key_on still set does not restart channel 0.
    c.ch(1, 0x00, 0x8000);
    EXPECT_EQ(c.b.channels[0].pos, pos);
    EXPECT_FALSE(c.b.channels[1].active);  // its key_on is clear: nothing

    // Clearing key_on and executing releases it; the envelope then stops it
    // after the release time (3.6 ms at this rate).
    c.ch(0, 0x00, 0x8000);
    EXPECT_EQ(c.b.channels[0].env_phase, kRelease);
    c.ticks(150);
    EXPECT_TRUE(c.b.channels[0].active);
    c.ticks(20);
    EXPECT_FALSE(c.b.channels[0].active);
    EXPECT_EQ(c.b.active_mask, 0u);
    EXPECT_EQ(c.b.channels[0].pos, 0u);

    // A byte write of the high byte executes too.
    c.b.write_reg8(0x80 * 1 + 0, 0);
    c.b.write_reg8(0x80 * 1 + 1, 0xC0);
    EXPECT_TRUE(c.b.channels[1].active);
}

TEST(BrellTimers, CountAtTheirPrescaleAndRaiseOnTheWrap)
{
    struct Case {
        uint32_t prescale;
        uint32_t start;
        int ticks_to_wrap;
    } cases[] = {
        {0, 255, 1},       // every tick; 255 wraps on the next advance
        {0, 250, 6},
        {7, 255, 128},     // every 128 ticks
        {3, 254, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.prescale * 1000 + k.start);
        Chip c;
        c.b.write_reg16(kTimerA, k.prescale << 8 | k.start);
        c.b.write_reg16(kArmReset, 0x7FF);  // forget the sample bit
        for (int t = 1; t <= k.ticks_to_wrap; ++t) {
            EXPECT_EQ(c.b.reg(kArmPending) & 0x40, 0u) << t;
            c.ticks(1);
        }
        EXPECT_EQ(c.b.reg(kArmPending) & 0x40, 0x40u);
        EXPECT_EQ(c.b.reg(kSh4Pending) & 0x40, 0x40u);
        EXPECT_EQ(c.b.reg(kTimerA) & 0xFF, 0u);
    }
}

TEST(BrellTimers, SamePrescaleKeepsTheCountdownAndTimersBAndCHaveTheirOwnBits)
{
    Chip c;
    c.b.write_reg16(kTimerA, 7 << 8);
    c.ticks(100);
    c.b.write_reg16(kTimerA, 7 << 8 | 0xFF);  // same prescale: 28 ticks still to go
    c.ticks(27);
    EXPECT_EQ(c.b.reg(kArmPending) & 0x40, 0u);
    c.ticks(1);
    EXPECT_EQ(c.b.reg(kArmPending) & 0x40, 0x40u);

    c.b.write_reg16(0x2894, 0xFF);
    c.b.write_reg16(0x2898, 0xFF);
    c.ticks(1);
    EXPECT_EQ(c.b.reg(kArmPending) & 0x580, 0x580u);  // B, C and the sample bit
}

TEST(BrellInterrupts, LowestPendingBitGivesTheLevelAndTheAcknowledgeKeepsTheLineForTheNext)
{
    Chip c;
    arm7::Cpu& cpu = c.b.cpu;
    cpu.fiq_enabled = 1;
    // Timer A (bit 6) at level 3, the software interrupt (bit 5) at level 5,
    // the sample bit (10, using bit 7 of the level registers) at level 6.
    c.b.write_reg16(0x28A8, 0x40 | 0x20);
    c.b.write_reg16(0x28AC, 0x40 | 0x80);
    c.b.write_reg16(0x28B0, 0x20 | 0x80);
    c.b.write_reg16(kArmEnable, 0x460);
    EXPECT_FALSE(cpu.fiq_line);

    c.b.write_reg16(kTimerA, 0xFF);
    c.ticks(1);  // timer A wraps; the sample bit is pending too
    EXPECT_TRUE(cpu.fiq_line);
    EXPECT_TRUE(cpu.fiq_pending);
    EXPECT_EQ(c.b.read32(kRegs | 0x2D00), 3u);
    c.b.write_reg16(kArmPending, 0x20);
    EXPECT_EQ(c.b.read32(kRegs | 0x2D00), 3u);  // the line stays with its level

    // The handler clears timer A and acknowledges: the software interrupt
    // is next; then the sample bit; then nothing and the line drops.
    c.b.write32(kRegs | kArmReset, 0x40);
    c.b.write32(kRegs | 0x2D04, 1);
    EXPECT_TRUE(cpu.fiq_line);
    EXPECT_EQ(c.b.read8(kRegs | 0x2D00), 5u);
    c.b.write32(kRegs | kArmReset, 0x20);
    c.b.write32(kRegs | 0x2D04, 1);
    EXPECT_EQ(c.b.read16(kRegs | 0x2D00), 6u);
    c.b.write32(kRegs | kArmReset, 0x400);
    EXPECT_TRUE(cpu.fiq_line);  // only the acknowledge lowers it
    c.b.write32(kRegs | 0x2D04, 0);
    EXPECT_TRUE(cpu.fiq_line);  // bit 0 clear: no acknowledge
    c.b.write32(kRegs | 0x2D04, 1);
    EXPECT_FALSE(cpu.fiq_line);
    EXPECT_FALSE(cpu.fiq_pending);
    EXPECT_EQ(c.b.read32(kRegs | 0x2D04), 0u);
}

TEST(BrellInterrupts, AMaskedFiqWaitsForTheProcessorToClearF)
{
    Chip c;
    arm7::Cpu& cpu = c.b.cpu;
    ASSERT_FALSE(cpu.fiq_enabled);  // after reset F is set
    c.b.write_reg16(kArmEnable, 0x20);
    c.b.write_reg16(kArmPending, 0x20);
    EXPECT_TRUE(cpu.fiq_line);
    EXPECT_FALSE(cpu.fiq_pending);
    cpu.fiq_enabled = 1;  // what an MSR clearing F does
    cpu.set_fiq_line(cpu.fiq_line);
    EXPECT_TRUE(cpu.fiq_pending);
}

TEST(BrellInterrupts, WritesOfThePendingAndEnableRegisters)
{
    Chip c;
    // Only the software bit can be raised by a write.
    c.b.write_reg16(kArmPending, 0x7DF);
    EXPECT_EQ(c.b.reg(kArmPending), 0u);
    c.b.write_reg16(kArmPending, 0xFFFF);
    EXPECT_EQ(c.b.reg(kArmPending), 0x20u);
    // A byte write of the enable register's low byte is its whole value.
    c.b.write_reg16(kArmEnable, 0x7FF);
    c.b.write_reg8(kArmEnable, 0x20);
    EXPECT_EQ(c.b.reg(kArmEnable), 0x20u);
    EXPECT_TRUE(c.b.cpu.fiq_line);
    // High bytes are plain storage, with no re-evaluation.
    c.b.write32(kRegs | 0x2D04, 1);
    c.b.write32(kRegs | kArmReset, 0x20);
    c.b.write32(kRegs | 0x2D04, 1);
    ASSERT_FALSE(c.b.cpu.fiq_line);
    c.b.write_reg8(kArmPending + 1, 0x80);
    c.b.write_reg8(kArmEnable + 1, 0x80);
    EXPECT_EQ(c.b.reg(kArmPending), 0x8000u);
    EXPECT_FALSE(c.b.cpu.fiq_line);
    // The next evaluation sees bit 15 and signals level 0.
    c.b.write_reg16(0x28A8, 0xFF);
    c.b.update_arm_interrupt();
    EXPECT_TRUE(c.b.cpu.fiq_line);
    EXPECT_EQ(c.b.arm_int_level, 0u);
}

TEST(BrellInterrupts, TheSh4LineFollowsEnableAndPendingAndIsCalledOnlyOnAChange)
{
    Chip c;
    c.b.write_reg16(kSh4Enable, 0x20);
    EXPECT_TRUE(c.sh4_lines.empty());
    c.b.cpu.cycles = -10;
    c.b.write_reg16(kSh4Pending, 0x20);
    EXPECT_EQ(c.sh4_lines, std::vector<bool>{true});
    EXPECT_EQ(c.b.cpu.cycles, -50);  // raising it gives the ARM7 time
    c.b.write_reg16(kSh4Pending, 0x20);
    c.ticks(3);
    EXPECT_EQ(c.sh4_lines.size(), 1u);
    c.b.write_reg16(kSh4Reset, 0x20);
    EXPECT_EQ(c.sh4_lines, (std::vector<bool>{true, false}));
    // The sample bit, once enabled, raises the line at the tick.
    c.b.write_reg16(kSh4Enable, 0x400);
    EXPECT_EQ(c.sh4_lines.back(), true);  // already pending from the ticks
    c.b.write_reg16(kSh4Reset, 0x400);
    c.ticks(1);
    EXPECT_EQ(c.sh4_lines, (std::vector<bool>{true, false, true, false, true}));
}

struct DmaSetup {
    uint32_t ram;
    uint32_t reg;
    uint32_t words;
    bool to_ram;
    bool gate;
};

void start_dma(Chip& c, const DmaSetup& d)
{
    c.b.write_reg16(0x2880, ((d.ram >> 16) & 0x7F) << 9);
    c.b.write_reg16(0x2884, d.ram & 0xFFFC);
    c.b.write_reg16(0x2888, (d.gate ? 0x8000 : 0) | (d.reg & 0x7FFC));
    c.b.write_reg16(0x288C, (d.to_ram ? 0x8000 : 0) | (d.words << 2) | 1);
}

TEST(BrellDma, CopiesBothWaysAndRaisesItsInterrupt)
{
    Chip c;
    for (int i = 0; i < 4; ++i)
        c.poke16(0x12340 + 4 * i, static_cast<int16_t>(0x1111 * (i + 1)));
    c.b.write_reg16(kSh4Enable, 0x10);
    start_dma(c, {0x12340, 0x2000, 4, false, false});
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(c.b.reg(0x2000 + 4 * i), 0x1111u * (i + 1));
    EXPECT_EQ(c.b.reg(0x288C) & 1, 0u);
    EXPECT_EQ(c.b.reg(kArmPending) & 0x10, 0x10u);
    EXPECT_EQ(c.sh4_lines, std::vector<bool>{true});

    start_dma(c, {0x50000, 0x2000, 3, true, false});
    uint32_t w;
    std::memcpy(&w, &c.ram[0x50008], 4);
    EXPECT_EQ(w, 0x3333u);
    EXPECT_EQ(c.pages[0x50], c.generation);
}

TEST(BrellDma, TheGateTransfersZerosAndTheEndOfRamStopsIt)
{
    Chip c;
    std::memset(&c.ram[0x7FFF00], 0xAB, 0x100);
    start_dma(c, {0x7FFFF0, 0x2000, 100, true, true});
    EXPECT_EQ(c.ram[0x7FFFEF], 0xAB);
    for (uint32_t a = 0x7FFFF0; a < 0x800000; ++a)
        EXPECT_EQ(c.ram[a], 0) << a;
    EXPECT_EQ(c.pages[0x7FF], c.generation);

    c.b.write_reg16(0x2000, 0x1234);
    c.b.write_reg16(0x2004, 0x5678);
    start_dma(c, {0x7FFFF8, 0x2000, 2, false, true});
    EXPECT_EQ(c.b.reg(0x2000), 0u);
    EXPECT_EQ(c.b.reg(0x2004), 0u);

    // Ungated, 4 words asked for, 2 left before the end.
    std::memset(&c.ram[0x7FFFF8], 0x11, 8);
    c.b.write_reg16(0x2008, 0x7777);
    start_dma(c, {0x7FFFF8, 0x2000, 4, false, false});
    EXPECT_EQ(c.b.reg(0x2004), 0x1111u);
    EXPECT_EQ(c.b.reg(0x2008), 0x7777u);
}

TEST(BrellDma, CoveringTheArmResetRegisterHoldsOrReleasesTheArm7)
{
    Chip c;
    c.b.cpu.next_pc = 0x400;
    uint32_t release = 0x0100;  // bits 15-8 kept, bit 0 clear: run
    std::memcpy(&c.ram[0x1000], &release, 4);
    start_dma(c, {0x1000, 0x2C00, 1, false, false});
    EXPECT_TRUE(c.b.cpu.running);
    EXPECT_EQ(c.b.cpu.next_pc, 0u);  // released from hold: reset
    EXPECT_EQ(c.b.arm_reset_hi, 1u);
    uint32_t hold = 1;
    std::memcpy(&c.ram[0x1000], &hold, 4);
    start_dma(c, {0x1000, 0x2C00, 1, false, false});
    EXPECT_FALSE(c.b.cpu.running);
    start_dma(c, {0x2000, 0x2C00, 1, true, false});
    uint32_t w;
    std::memcpy(&w, &c.ram[0x2000], 4);
    EXPECT_EQ(w, 1u);
}

TEST(BrellDma, ADmaThatWritesItsOwnStartBitDoesNotNest)
{
    Chip c;
    // RAM words for 0x2880-0x288C that restart the same transfer.
    uint32_t words[4] = {0, 0x1000, 0x2880, 4 << 2 | 1};
    std::memcpy(&c.ram[0x1000], words, sizeof words);
    start_dma(c, {0x1000, 0x2880, 4, false, false});
    EXPECT_EQ(c.b.reg(0x288C) & 1, 0u);
    EXPECT_EQ(c.b.reg(0x2884), 0x1000u);
}

TEST(BrellMonitor, ReportsTheChosenChannelAndClearsItsLoopFlagOnRead)
{
    Chip c;
    c.voice(5, orvex2::kPcm16, 0x1000, 0, 8, true);
    c.b.write_reg16(0x280C, 5 << 8);
    c.ticks(9);  // past the loop end once
    ASSERT_TRUE(c.b.channels[5].loop_flag);
    uint32_t att = static_cast<uint32_t>(c.b.channels[5].env) >> 16;

    EXPECT_EQ(c.b.sh4_read(0x2810, 1), att & 0xFF);  // the low byte: flag kept
    EXPECT_TRUE(c.b.channels[5].loop_flag);
    EXPECT_EQ(c.b.sh4_read(0x2811, 1), 0x80u | 2u << 5 | att >> 8);  // decay 2
    EXPECT_FALSE(c.b.channels[5].loop_flag);
    c.ticks(8);
    EXPECT_EQ(c.b.read_reg16(0x2810) >> 15, 1u);
    EXPECT_EQ(c.b.read_reg16(0x2810) >> 15, 0u);  // a halfword read clears it

    // The position reads no higher than loop end - 3; a silent envelope
    // reads 0x1FFF.
    c.b.channels[5].pos = 7;
    EXPECT_EQ(c.b.read_reg16(0x2814), 5u);
    c.b.write_reg16(0x280C, 6 << 8);
    EXPECT_EQ(c.b.read_reg16(0x2810) & 0x7FFF, 3u << 13 | 0x1FFFu);

    c.b.write_reg16(0x2808, 0x1600);
    EXPECT_EQ(c.b.read16(kRegs | 0x2808), 0x0900u);
}

TEST(BrellArmReset, TheSh4HoldsAndReleasesTheArm7)
{
    Chip c;
    arm7::Cpu& cpu = c.b.cpu;
    ASSERT_FALSE(cpu.running);
    cpu.next_pc = 0x100;
    c.b.sh4_write(0x2C00, 0, 4);
    EXPECT_TRUE(cpu.running);
    EXPECT_EQ(cpu.next_pc, 0u);
    cpu.next_pc = 0x100;
    c.b.sh4_write(0x2C00, 0, 2);  // already running: no reset
    EXPECT_EQ(cpu.next_pc, 0x100u);
    c.b.sh4_write(0x2C01, 0x5A, 1);  // the high byte alone changes nothing else
    EXPECT_TRUE(cpu.running);
    c.b.sh4_write(0x2C00, 1, 1);
    EXPECT_FALSE(cpu.running);
    EXPECT_EQ(c.b.sh4_read(0x2C00, 4), 0x5A01u);
    EXPECT_EQ(c.b.sh4_read(0x2C01, 1), 0x5Au);
    EXPECT_EQ(c.b.sh4_read(0x2C00, 1), 1u);

    // The ARM7's own write of the register is storage only.
    c.b.write32(kRegs | 0x2C00, 0);
    EXPECT_FALSE(cpu.running);
    EXPECT_EQ(c.b.read_reg16(0x2C00), 0u);
}

TEST(BrellArm7View, RamAndRegistersThroughTheSlots)
{
    Chip c;
    uint32_t word = 0x44332211;
    std::memcpy(&c.ram[0x100], &word, 4);
    EXPECT_EQ(c.b.read32(0x102), 0x22114433u);  // an unaligned word rotates
    EXPECT_EQ(c.b.read16(0x101), 0x2211u);
    EXPECT_EQ(c.b.read8(0x1000103), 0x44u);  // RAM is mirrored where bit 23 is clear
    EXPECT_EQ(c.b.fetch32(0x1000102), word);

    c.b.write8(0x7FF001, 0x99);
    EXPECT_EQ(c.ram[0x7FF001], 0x99);
    EXPECT_EQ(c.pages[0x7FF], c.generation);

    // The register area is mirrored where bit 23 is set.
    c.b.write32(0x00FF8000 | 0x2004, 0xABCD1234);
    EXPECT_EQ(c.b.reg(0x2004), 0x1234u);
    EXPECT_EQ(c.b.read32(0x00808000 | 0x2004), 0x1234u);
    EXPECT_EQ(c.b.read8(kRegs | 0x2005), 0x12u);
}

TEST(BrellRtc, WritesNeedTheEnableAndTheHighHalfEndsIt)
{
    Chip c;
    EXPECT_EQ(c.b.rtc, orvex2::kRtcEpoch1970);
    struct Step {
        uint32_t offset, value, rtc_after;
    } steps[] = {
        {4, 0x1111, orvex2::kRtcEpoch1970},  // not enabled
        {0, 0x2222, orvex2::kRtcEpoch1970},
        {8, 1, orvex2::kRtcEpoch1970},
        {4, 0x1111, (orvex2::kRtcEpoch1970 & 0xFFFF0000) | 0x1111},
        {0, 0x2222, 0x22221111},
        {4, 0x3333, 0x22221111},  // the high half ended the enable
        {8, 2, 0x22221111},       // bit 0 clear does not enable
        {4, 0x3333, 0x22221111},
    };
    for (const Step& s : steps) {
        c.b.write_rtc(s.offset, s.value);
        EXPECT_EQ(c.b.rtc, s.rtc_after) << s.offset;
    }
    EXPECT_EQ(c.b.read_rtc(0), 0x2222u);
    EXPECT_EQ(c.b.read_rtc(4), 0x1111u);
    EXPECT_EQ(c.b.read_rtc(8), 0u);
    c.b.rtc_reset_value = 77;
    c.b.reset();
    EXPECT_EQ(c.b.rtc, 77u);
}

} // namespace
