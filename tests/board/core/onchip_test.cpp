// The SH-4's on-chip peripherals: register decode, interrupt priorities,
// the timer channels and the serial port's transmitter.
#include "board/onchip.h"

#include "board/scheduler.h"
#include "board/sh4/sh4.h"

#include <gtest/gtest.h>

namespace {

using orvex2::OnChip;

constexpr uint32_t TSTR = 0xFFD80004;
constexpr uint32_t TCOR0 = 0xFFD80008, TCNT0 = 0xFFD8000C, TCR0 = 0xFFD80010;
constexpr uint32_t SCSMR2 = 0xFFE80000, SCBRR2 = 0xFFE80004, SCSCR2 = 0xFFE80008, SCFTDR2 = 0xFFE8000C;
constexpr uint32_t SCFSR2 = 0xFFE80010, SCFCR2 = 0xFFE80018, SCFDR2 = 0xFFE8001C;

class OnChipTest : public ::testing::Test {
protected:
    sh4::Cpu cpu;
    orvex2::Scheduler scheduler;
    OnChip o;

    OnChipTest()
    {
        cpu.reset();
        o.cpu = &cpu;
        o.scheduler = &scheduler;
        o.init();
        o.reset();
    }
    // Moves the exact time to `t` cycles: whole slices through the scheduler
    // (running its events), the rest as the part of the slice the CPU used.
    void advance_to(uint64_t t)
    {
        cpu.budget = orvex2::kSliceCycles;
        while (scheduler.time() + orvex2::kSliceCycles <= t)
            scheduler.tick();
        cpu.budget = orvex2::kSliceCycles - static_cast<int32_t>(t - scheduler.time());
    }
    bool requested(int source) const { return cpu.irq_request & cpu.irq_source_bit[source]; }
};

TEST_F(OnChipTest, AccessesDecodeByBlockOffsetAndSize)
{
    o.write(0xFF000000, 0xFFFFFFFF, 4);
    EXPECT_EQ(o.read(0xFF000000, 4), 0xFFFFFCFFu);  // PTEH's write mask
    EXPECT_EQ(o.read(0xFF000000, 2), 0u);           // wrong size
    o.write(0xFF000000, 0, 2);
    EXPECT_EQ(o.read(0xFF000000, 4), 0xFFFFFCFFu);
    o.write(0xFF000010, 0xFFFFFFFF, 4);
    EXPECT_EQ(o.read(0xFF000010, 4), 0xFCFCFF01u);  // MMUCR
    EXPECT_EQ(o.read(0xFF000030, 4), 0x04020501u);  // processor version
    o.write(0xFF000020, 0xFFFFFFFF, 4);
    EXPECT_EQ(cpu.tra, 0x3FCu);  // TRA is the CPU's own
    cpu.intevt = 0x320;
    EXPECT_EQ(o.read(0xFF000028, 2), 0x320u);  // INTEVT at its exact address, any size
    EXPECT_EQ(o.read(0xFF000128, 4), 0x320u);  // bits 15..8 are not decoded
    EXPECT_EQ(o.read(0xFF000128, 2), 0u);
    o.write(0xFF000038, 0xFF, 1);
    EXPECT_EQ(o.qacr0, 0x1Cu);
    o.write(0xFF00013C, 0x08, 4);
    EXPECT_EQ(o.qacr1, 0x08u);
    EXPECT_EQ(o.read(0xFF00003C, 4), 0x08u);
    o.write(0xFF800028, 0, 2);  // RFCR is read-only
    EXPECT_EQ(o.read(0xFF800028, 2), 0x0011u);
    o.write(0xFFA0002C, 0x1234, 4);
    EXPECT_EQ(o.read(0xFFA0002C, 1), 0x1234u);  // CHCR2 at its exact address, any size
    EXPECT_EQ(o.read(0xFF100000, 4), 0u);       // not a block
    EXPECT_EQ(o.read(0xFF00002C, 4), 0u);       // an empty slot
    EXPECT_EQ(o.read(0xFF000002, 2), 0u);       // not on a register
    EXPECT_EQ(o.read(0xFFE8000C, 1), 0u);       // SCFTDR2 is write-only
}

TEST_F(OnChipTest, PortAGoesThroughItsHooksWhenTheBoardInstallsThem)
{
    o.write(0xFF800030, 0x1234, 2);
    EXPECT_EQ(o.read(0xFF800030, 2), 0x1234u);
    uint32_t written = 0;
    o.port_a_read = [] { return 9u; };
    o.port_a_write = [&](uint32_t v) { written = v; };
    o.write(0xFF800030, 0x30, 2);
    EXPECT_EQ(written, 0x30u);
    EXPECT_EQ(o.read(0xFF800030, 2), 9u);
}

TEST_F(OnChipTest, PriorityRegistersResortOnlyOnAChange)
{
    cpu.irq_code[0] = 0xDEAD;  // any re-sort rewrites it
    o.write(0xFFD00004, 0, 2);
    EXPECT_EQ(cpu.irq_code[0], 0xDEADu);
    o.write(0xFFD00004, 0x8000, 2);  // TMU0 at level 8
    EXPECT_EQ(cpu.ipra, 0x8000u);
    EXPECT_NE(cpu.irq_code[0], 0xDEADu);
    EXPECT_EQ(cpu.irq_code[31 - __builtin_clz(cpu.irq_source_bit[10])], 0x400u);
    EXPECT_EQ(o.read(0xFFD00004, 2), 0x8000u);
}

TEST_F(OnChipTest, TimerCountsDownInRealTimeAndUnderflowsIntoTheReload)
{
    o.write(TCOR0, 50, 4);
    o.write(TCNT0, 100, 4);
    o.write(TCR0, 0x20, 2);  // UNIE, TPSC 0: one count every 16 cycles
    EXPECT_EQ(o.read(TCNT0, 4), 100u);  // stopped
    o.write(TSTR, 1, 1);
    advance_to(15);
    EXPECT_EQ(o.read(TCNT0, 4), 100u);
    advance_to(16);
    EXPECT_EQ(o.read(TCNT0, 4), 99u);
    advance_to(1600);
    EXPECT_EQ(o.read(TCNT0, 4), 0u);
    EXPECT_FALSE(requested(10));
    advance_to(1616);  // the 101st step
    EXPECT_EQ(o.read(TCNT0, 4), 49u);  // TCOR0 plus the negative count
    EXPECT_TRUE(requested(10));
    EXPECT_EQ(o.read(TCR0, 2), 0x120u);
    o.write(TCR0, 0x20, 2);  // writing UNF 0 withdraws the request
    EXPECT_FALSE(requested(10));
    // Stopping keeps the count; restarting goes on from it.
    advance_to(1616 + 160);
    o.write(TSTR, 0, 1);
    advance_to(5000);
    EXPECT_EQ(o.read(TCNT0, 4), 39u);
}

TEST_F(OnChipTest, AReloadThatStaysNegativeStartsFromZero)
{
    o.write(TCOR0, 10, 4);
    o.write(TCNT0, 0, 4);
    o.write(TSTR, 1, 1);
    advance_to(16 * 11);  // found at -11
    EXPECT_EQ(o.read(TCNT0, 4), 0u);
}

TEST_F(OnChipTest, TheTimersEventRaisesTheInterruptAtTheSliceEndAfterTheUnderflow)
{
    o.write(0xFFD00004, 0x8000, 2);
    o.write(TCOR0, 699, 4);
    o.write(TCNT0, 699, 4);
    o.write(TCR0, 0x22, 2);  // UNIE, TPSC 2: one count every 256 cycles
    o.write(TSTR, 1, 1);
    // Underflow at 700 x 256 = 179,200 cycles, a slice end.
    advance_to(178752);
    EXPECT_FALSE(requested(10));
    scheduler.tick();
    EXPECT_EQ(scheduler.time(), 179200u);
    EXPECT_TRUE(requested(10));
}

TEST_F(OnChipTest, AnEventThatComesBeforeTheUnderflowWaitsForIt)
{
    // Started late in a slice, the count runs out after its event: the
    // event is armed from the slice start.
    advance_to(440);
    o.write(TCNT0, 100, 4);
    o.write(TSTR, 1, 1);  // underflow at (27 + 101) x 16 = 2,048
    advance_to(1792);
    EXPECT_FALSE(requested(10));
    EXPECT_TRUE(scheduler.pending(orvex2::kSlotTimer0));
    advance_to(2240);
    EXPECT_TRUE(requested(10));
    // A long count is armed at most a second ahead and still arrives.
    o.write(TCR0, 0x4, 2);  // TPSC 4: one count every 4,096 cycles
    o.write(TCNT0, 0x10000, 4);
    EXPECT_EQ(scheduler.slots[orvex2::kSlotTimer0].due - scheduler.now(), 200000000u);
}

TEST_F(OnChipTest, ChangingTheTimersClockKeepsItsCount)
{
    o.write(TCNT0, 1000, 4);
    o.write(TSTR, 1, 1);
    advance_to(160);
    o.write(TCR0, 0x1, 2);  // 64 cycles a count from now on
    advance_to(160 + 640);
    EXPECT_EQ(o.read(TCNT0, 4), 980u);
    EXPECT_EQ(o.tmu_shift[0], 6);
}

TEST_F(OnChipTest, SerialFrameTimeFollowsModeAndBitRate)
{
    EXPECT_EQ(o.scif_frame_bits, 10);
    EXPECT_EQ(o.scif_bit_cycles, 32770);
    EXPECT_EQ(scheduler.slots[orvex2::kSlotScifTransmit].due, 327700u);
    o.write(SCBRR2, 0, 1);
    EXPECT_EQ(o.scif_frame_cycles(), 1280u);  // 1,562,500 bits a second
    o.write(SCSMR2, 0x28 | 1, 2);             // parity, two stop bits, CKS 1
    EXPECT_EQ(o.scif_frame_bits, 12);
    EXPECT_EQ(o.scif_bit_cycles, 512);
}

TEST_F(OnChipTest, TransmitterFifoHoldsSixteenAndDrainsOneFramePerCharacter)
{
    o.write(SCBRR2, 0, 1);
    o.write(SCSCR2, 0xA0, 2);  // TE and TIE
    o.write(SCFTDR2, 'a', 1);  // straight to the shift register
    EXPECT_EQ(o.read(SCFDR2, 2), 0u);
    EXPECT_TRUE(requested(24));  // TDFE: TXI
    for (int i = 0; i < 17; ++i)
        o.write(SCFTDR2, 'b', 1);
    EXPECT_EQ(o.read(SCFDR2, 2), 16u * 256);
    // Reading SCFSR2 and writing 0 clears TEND and TDFE while the FIFO is full.
    EXPECT_EQ(o.read(SCFSR2, 2), 0x60u);
    o.write(SCFSR2, 0, 2);
    EXPECT_EQ(o.read(SCFSR2, 2), 0u);
    EXPECT_FALSE(requested(24));
    // Each frame time takes one more character; after eight the FIFO is at
    // the trigger (8): TDFE again.
    advance_to(8 * 1280 + 448);
    EXPECT_EQ(o.read(SCFDR2, 2), 8u * 256);
    EXPECT_EQ(o.read(SCFSR2, 2), 0x20u);
    EXPECT_TRUE(requested(24));
    o.write(SCFSR2, 0, 2);  // at or below the trigger TDFE stays
    EXPECT_EQ(o.read(SCFSR2, 2), 0x20u);
    // Drained: TEND, and the transmitter stops.
    advance_to(17 * 1280 + 448);
    EXPECT_EQ(o.read(SCFDR2, 2), 0u);
    EXPECT_EQ(o.read(SCFSR2, 2), 0x60u);
    EXPECT_EQ(o.scif_sending, 0);
    EXPECT_FALSE(scheduler.pending(orvex2::kSlotScifTransmit));
}

TEST_F(OnChipTest, FifoResetEmptiesTheTransmitter)
{
    o.write(SCSCR2, 0x20, 2);
    o.write(SCFTDR2, 1, 1);
    o.write(SCFTDR2, 2, 1);
    o.read(SCFSR2, 2);
    o.write(SCFSR2, 0, 2);
    o.write(SCFCR2, 0x04, 2);  // TFRST
    EXPECT_EQ(o.read(SCFDR2, 2), 0u);
    EXPECT_FALSE(scheduler.pending(orvex2::kSlotScifTransmit));
    o.write(SCFTDR2, 3, 1);  // ignored while in reset
    EXPECT_EQ(o.read(SCFDR2, 2), 0u);
    o.write(SCFCR2, 0x00, 2);
    EXPECT_EQ(o.read(SCFSR2, 2), 0x60u);
}

} // namespace
