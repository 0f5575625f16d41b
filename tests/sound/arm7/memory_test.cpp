// Loads, stores, swaps and block transfers: the direct window against the slots, and the odd cases.
#include "tests/sound/arm7/test_bus.h"

#include <gtest/gtest.h>

namespace {

using arm7test::Access;
using arm7test::Machine;
using arm7test::TestBus;
using namespace arm7;

constexpr uint32_t CODE = 0x1000;
// A different 4 KB page from CODE, and like it inside the 64 KB window.
constexpr uint32_t DATA = 0x2000;

// The data accesses in the log, without the fetches.
std::vector<Access> data_log(const TestBus& bus)
{
    // Once the windows are closed the instruction fetches are logged too, so they are dropped here
    // and the tests can count data accesses alone. The order is kept.
    std::vector<Access> out;
    for (const Access& a : bus.log)
        if (a.kind != Access::Fetch)
            out.push_back(a);
    return out;
}

// Each load runs once through the window, where the processor has to rotate or align by itself,
// and once through a slot, where the bus does it. Register result and cycle count must agree on
// both paths.
TEST(Arm7Loads, WordsRotateAndHalfwordsAlignDownOnBothPaths)
{
    // The offset sits in the instruction or in r1. With 0x44332211 at DATA, offset 1 rotates right
    // by 8 to 0x11443322. The bytes from DATA + 8 on are 99 88 80 7F, so the halfword at DATA + 9
    // aligns down to 0x8899 and sign-extends.
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t r1;
        uint32_t expected;
        Access::Kind slot;
        uint32_t slot_address;
    } cases[] = {
        {"ldr r0, [r1, #1]", 0xE5910001, DATA, 0x11443322, Access::Read32, DATA + 1},
        {"ldr r0, [r1, #2]", 0xE5910002, DATA, 0x22114433, Access::Read32, DATA + 2},
        {"ldr r0, [r1, #3]", 0xE5910003, DATA, 0x33221144, Access::Read32, DATA + 3},
        {"ldrsh r0, [r1, #1]", 0xE1D100F1, DATA + 8, 0xFFFF8899, Access::Read16, DATA + 9},
        {"ldrsb r0, [r1]", 0xE1D100D0, DATA + 10, 0xFFFFFF80, Access::Read8, DATA + 10},
        {"ldrb r0, [r1]", 0xE5D10000, DATA + 10, 0x80, Access::Read8, DATA + 10},
        {"ldrsb r0, [r1] (positive)", 0xE1D100D0, DATA + 11, 0x7F, Access::Read8, DATA + 11},
    };
    for (bool window : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (window ? " through the window" : " through a slot"));
            Machine m;
            m.bus.poke32(DATA, 0x44332211);
            m.bus.poke32(DATA + 8, 0x7F808899);
            m.load(CODE, {c.word});
            if (!window)
                m.bus.close_windows();
            m.cpu.r[1] = c.r1;
            EXPECT_EQ(m.step(), 10);
            EXPECT_EQ(m.cpu.r[0], c.expected);
            std::vector<Access> log = data_log(m.bus);
            if (window) {
                EXPECT_TRUE(log.empty());
            } else {
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].kind, c.slot);
                // The slot gets the address with its low bits intact, since it needs them to
                // rotate. A second rotation in the processor would turn 0x11443322 into
                // 0x22114433.
                EXPECT_EQ(log[0].address, c.slot_address);
            }
        }
    }
}

// A store ignores address bits 1-0 and, unlike a load, does not rotate: the register lands
// unchanged in the word at DATA. Through a slot the address still arrives as DATA + 3.
TEST(Arm7Stores, UnalignedWordsStoreUnrotatedAtTheAlignedWord)
{
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window" : "slot");
        Machine m;
        m.load(CODE, {0xE5810003});  // str r0, [r1, #3]
        if (!window)
            m.bus.close_windows();
        m.cpu.r[0] = 0xAABBCCDD;
        m.cpu.r[1] = DATA;
        EXPECT_EQ(m.step(), 9);
        EXPECT_EQ(m.bus.peek32(DATA), 0xAABBCCDDu);
        if (!window) {
            std::vector<Access> log = data_log(m.bus);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], (Access{Access::Write32, DATA + 3, 0xAABBCCDD}));
        }
    }
}

// A page is 4 KB, so 0x3004 marks page 3 and 0x5FFF, its last byte, page 5. The four instructions
// run in order, with the marks checked in between.
TEST(Arm7Window, StoresMarkTheirPageWithTheGenerationAndLoadsDoNot)
{
    Machine m;
    m.load(CODE, {0xE5910000,    // ldr r0, [r1]
                  0xE5810004,    // str r0, [r1, #4]
                  0xE5C20000,    // strb r0, [r2]
                  0xE5830000});  // str r0, [r3]
    m.cpu.r[1] = 0x3000;
    m.cpu.r[2] = 0x5FFF;
    m.cpu.r[3] = 0x10000;  // above the window: the slot marks its own pages
    m.step();
    EXPECT_EQ(m.bus.pages[3], 0u);
    m.step();
    EXPECT_EQ(m.bus.pages[3], 7u);
    // Changed between two stores to show that the generation is read at the time of the store, not
    // remembered.
    m.bus.current_generation = 9;
    m.step();
    EXPECT_EQ(m.bus.pages[5], 9u);
    m.step();
    // Pages 3 and 5 are left out because they were stored to. Page 0 would be marked if 0x10000
    // wrapped round at 64 KB, and page 1 if fetching code counted as a store.
    for (uint32_t page : {0u, 1u, 2u, 4u, 6u, 15u})
        EXPECT_EQ(m.bus.pages[page], 0u) << page;
}

// The window test works on address bits 23-0: 0x01002000 becomes 0x2000 and is read directly,
// while 0x01010004 becomes 0x10004, beyond the limit of 0x10000, and goes to a slot.
TEST(Arm7Window, MirrorsAboveSixteenMegabytesAndTheAreaAboveTheLimit)
{
    Machine m;
    m.bus.poke32(DATA, 0x12345678);
    m.load(CODE, {0xE5910000,    // ldr r0, [r1]
                  0xE5923000});  // ldr r3, [r2]
    m.cpu.r[1] = DATA + 0x1000000;
    m.cpu.r[2] = 0x01010004;  // bits 23-0 lie above the window
    m.bus.poke32(0x10004, 0xCAFE);
    m.step();
    EXPECT_EQ(m.cpu.r[0], 0x12345678u);
    EXPECT_TRUE(m.bus.log.empty());
    m.step();
    EXPECT_EQ(m.cpu.r[3], 0xCAFEu);
    // The slot receives the whole address, unmasked.
    ASSERT_EQ(m.bus.log.size(), 1u);
    EXPECT_EQ(m.bus.log[0], (Access{Access::Read32, 0x01010004, 0xCAFE}));
}

// The block starts at 0xFFF8, so its first two words lie in the window and the last two, at
// 0x10000 and 0x10004, go to slots. Choosing a path once for the whole block would run past the
// end of RAM.
TEST(Arm7Window, EachWordOfABlockTransferChoosesItsPath)
{
    Machine m;
    const uint32_t base = TestBus::RAM_BYTES - 8;
    m.load(CODE, {0xE881000F,    // stmia r1, {r0-r3}
                  0xE891000F});  // ldmia r1, {r0-r3}
    for (int i = 0; i < 4; ++i)
        m.cpu.r[i] = 0xA0 + static_cast<uint32_t>(i);
    // Replaces the 0xA1 from the loop, so the second word stored is the base itself, and the later
    // load puts the same base back into r1.
    m.cpu.r[1] = base;
    m.step();
    EXPECT_EQ(m.bus.peek32(base), 0xA0u);
    EXPECT_EQ(m.bus.peek32(base + 4), base);
    EXPECT_EQ(m.bus.log, (std::vector<Access>{{Access::Write32, base + 8, 0xA2},
                                              {Access::Write32, base + 12, 0xA3}}));
    m.bus.log.clear();
    // Cleared so that the values checked below must come from the load. r1 has to stay, being the
    // base.
    m.cpu.r[0] = m.cpu.r[2] = m.cpu.r[3] = 0;
    m.step();
    EXPECT_EQ(m.cpu.r[0], 0xA0u);
    EXPECT_EQ(m.cpu.r[1], base);
    EXPECT_EQ(m.cpu.r[2], 0xA2u);
    EXPECT_EQ(m.cpu.r[3], 0xA3u);
    EXPECT_EQ(m.bus.log.size(), 2u);
}

// A word load branches to the loaded value with bits 1-0 cleared: CODE + 0x43 gives CODE + 0x40,
// at 12 cycles instead of 10. The byte, signed, swap and immediate ldrt rows drop the value and go
// on at CODE + 4.
TEST(Arm7SingleTransfers, LoadsIntoR15BranchOnlyInTheirRows)
{
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t next_pc;
        int cycles;
    } cases[] = {
        {"ldr pc, [r1]", 0xE591F000, CODE + 0x40, 12},
        {"ldrb pc, [r1]", 0xE5D1F000, CODE + 4, 10},
        {"ldrsb pc, [r1]", 0xE1D1F0D0, CODE + 4, 10},
        {"ldrsh pc, [r1]", 0xE1D1F0F0, CODE + 4, 10},
        {"swp pc, r2, [r1]", 0xE101F092, CODE + 4, 6},
        {"ldrt pc, [r1], #0 (immediate)", 0xE4B1F000, CODE + 4, 10},
        {"ldrt pc, [r1], r2 (register)", 0xE6B1F002, CODE + 0x40, 12},
        {"ldmia r1, {r2-r4, pc}", 0xE891801C, 0x5550, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.bus.poke32(DATA, CODE + 0x43);
        // The fourth word of the ldmia row, which goes to pc: 0x5553 becomes 0x5550.
        m.bus.poke32(DATA + 12, 0x5553);
        m.load(CODE, {c.word});
        m.cpu.r[1] = DATA;
        // Serves as the zero offset of the register ldrt and as the value swp stores.
        m.cpu.r[2] = 0;
        EXPECT_EQ(m.step(), c.cycles);
        EXPECT_EQ(m.cpu.next_pc, c.next_pc);
    }
}

// The base is updated before the register is read for storing, so with r1 as both, the word at
// DATA + 4 holds DATA + 4. The byte store then writes 0x08, the low byte of DATA + 8.
TEST(Arm7SingleTransfers, PreIndexedStoreWithWriteBackStoresTheNewBase)
{
    Machine m;
    m.load(CODE, {0xE5A11004,    // str r1, [r1, #4]!
                  0xE5E11004});  // strb r1, [r1, #4]!
    m.cpu.r[1] = DATA;
    m.step();
    EXPECT_EQ(m.cpu.r[1], DATA + 4);
    EXPECT_EQ(m.bus.peek32(DATA + 4), DATA + 4);
    m.step();
    EXPECT_EQ(m.cpu.r[1], DATA + 8);
    EXPECT_EQ(m.bus.peek8(DATA + 8), (DATA + 8) & 0xFF);
}

// An amount field of 0 means no shift for LSL, 32 for LSR and ASR, and RRX in place of ROR. ASR
// #32 of 0x80000000 gives 0xFFFFFFFF, and subtracting that adds 1; RRX of 8 gives 4, with the
// carry entering as bit 31.
TEST(Arm7SingleTransfers, RegisterOffsetsWithShiftAmountZero)
{
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t r2;
        bool carry;
        uint32_t address;
    } cases[] = {
        {"ldr r0, [r1, r2] (lsl #0)", 0xE7910002, 8, false, DATA + 8},
        {"ldr r0, [r1, r2, lsr #32]", 0xE7910022, 8, false, DATA},
        {"ldr r0, [r1, -r2, asr #32] (negative)", 0xE7110042, 0x80000000, false, DATA + 1},
        {"ldr r0, [r1, -r2, asr #32] (positive)", 0xE7110042, 0x7FFFFFFF, false, DATA},
        {"ldr r0, [r1, r2, rrx] (C clear)", 0xE7910062, 8, false, DATA + 4},
        {"ldr r0, [r1, r2, rrx] (C set)", 0xE7910062, 8, true, DATA + 0x80000004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.load(CODE, {c.word});
        // The log shows the full computed address. Through the window DATA + 0x80000004 would look
        // the same as DATA + 4, because the top byte is masked off.
        m.bus.close_windows();
        m.cpu.r[1] = DATA;
        m.cpu.r[2] = c.r2;
        m.cpu.flags = c.carry ? PSR_C : 0;
        m.step();
        std::vector<Access> log = data_log(m.bus);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].address, c.address);
        EXPECT_EQ(m.cpu.flags, c.carry ? PSR_C : 0u);  // the shift sets no flag
    }
}

// The first word is stored before the base changes and later ones after it. With r2 lowest in the
// list its old value DATA goes out; with r1 ahead of it, r2 goes out as DATA + 16, already written
// back.
TEST(Arm7BlockTransfers, StoreWritesTheBaseBackAfterTheFirstWord)
{
    Machine m;
    m.load(CODE, {0xE8A2000C,    // stmia r2!, {r2, r3}: r2 lowest, stored old
                  0xE8A20006});  // stmia r2!, {r1, r2}: r2 stored as the new base
    m.cpu.r[1] = 0x11;
    m.cpu.r[2] = DATA;
    m.cpu.r[3] = 0x33;
    m.step();
    EXPECT_EQ(m.bus.peek32(DATA), DATA);
    EXPECT_EQ(m.bus.peek32(DATA + 4), 0x33u);
    EXPECT_EQ(m.cpu.r[2], DATA + 8);
    m.step();
    EXPECT_EQ(m.bus.peek32(DATA + 8), 0x11u);
    EXPECT_EQ(m.bus.peek32(DATA + 12), DATA + 16);
    EXPECT_EQ(m.cpu.r[2], DATA + 16);
}

// With no registers listed there is no access, no write-back and no branch, just 8 cycles. The
// closed windows make a stray transfer visible in the log.
TEST(Arm7BlockTransfers, EmptyListTransfersNothing)
{
    for (uint32_t word : {0xE8B10000u,    // ldmia r1!, {}
                          0xE8A10000u,    // stmia r1!, {}
                          0xE9310000u}) { // ldmdb r1!, {}
        SCOPED_TRACE(word);
        Machine m;
        m.load(CODE, {word});
        m.bus.close_windows();
        m.cpu.r[1] = DATA;
        EXPECT_EQ(m.step(), 8);
        EXPECT_EQ(m.cpu.r[1], DATA);
        EXPECT_TRUE(data_log(m.bus).empty());
        EXPECT_EQ(m.cpu.next_pc, CODE + 4);
    }
}

// The S bit with pc in the list also restores the status from spsr, here user mode with C set. The
// base must be written back before the switch: DATA + 8 belongs in the supervisor's r13, while
// r[13] ends up with the user's 0x111.
TEST(Arm7BlockTransfers, LoadOfR15WithSReturnsFromTheException)
{
    Machine m;
    m.cpu.spsr = PSR_C | MODE_USR;
    m.cpu.r[13] = DATA;
    m.cpu.r13_usr = 0x111;
    m.cpu.r14_usr = 0x222;
    m.bus.poke32(DATA, 0x55);
    m.bus.poke32(DATA + 4, CODE + 0x81);
    m.load(CODE, {0xE8FD8001});  // ldmia sp!, {r0, pc}^
    EXPECT_EQ(m.step(), 13);
    EXPECT_EQ(m.cpu.r[0], 0x55u);
    EXPECT_EQ(m.cpu.r13_svc, DATA + 8);  // written back in the mode left
    EXPECT_EQ(m.cpu.mode, MODE_USR);
    EXPECT_EQ(m.cpu.r[13], 0x111u);
    EXPECT_EQ(m.cpu.r[14], 0x222u);
    EXPECT_EQ(m.cpu.flags, PSR_C);
    EXPECT_EQ(m.cpu.next_pc, CODE + 0x80);
}

// Without pc in the list, the S bit makes stm and ldm use the user's registers whatever the mode.
// FIQ has its own R8-R14, supervisor its own R13 and R14, and user and system mode work on the
// user set directly.
TEST(Arm7BlockTransfers, SBitReachesTheUserRegistersFromEveryMode)
{
    for (uint32_t mode : {MODE_FIQ, MODE_SVC, MODE_USR, MODE_SYS}) {
        SCOPED_TRACE(mode);
        Machine m;
        for (int i = 8; i <= 12; ++i)
            m.cpu.r[i] = static_cast<uint32_t>(i);  // the shared R8-R12
        m.cpu.r13_usr = 13;
        m.cpu.r14_usr = 14;
        m.cpu.r[13] = 0x5D;  // supervisor's own
        m.cpu.r[14] = 0x5E;
        // A Machine starts in supervisor mode, so that case needs no switch.
        if (mode != MODE_SVC) {
            m.enter(mode);
            if (mode == MODE_FIQ)
                for (int i = 8; i <= 14; ++i)
                    m.cpu.r[i] = 0xF0 + static_cast<uint32_t>(i);
        }
        m.cpu.r[0] = DATA;
        m.load(CODE, {0xE8C07F00,    // stmia r0, {r8-r14}^
                      0xE8D07F00});  // ldmia r0, {r8-r14}^
        m.step();
        for (uint32_t i = 0; i < 7; ++i)
            EXPECT_EQ(m.bus.peek32(DATA + 4 * i), 8 + i) << "R" << 8 + i;

        // New values, so that the load cannot pass by leaving the old ones in place.
        for (uint32_t i = 0; i < 7; ++i)
            m.bus.poke32(DATA + 4 * i, 0x100 + i);
        m.step();
        // Gathers the user's R8-R14 from where the current mode keeps them: fiq_other for R8-R12
        // in FIQ, r13_usr and r14_usr in a banked mode, otherwise the live registers.
        uint32_t user[7];
        for (int i = 0; i < 5; ++i)
            user[i] = mode == MODE_FIQ ? m.cpu.fiq_other[i] : m.cpu.r[8 + i];
        bool banked = mode != MODE_USR && mode != MODE_SYS;
        user[5] = banked ? m.cpu.r13_usr : m.cpu.r[13];
        user[6] = banked ? m.cpu.r14_usr : m.cpu.r[14];
        for (uint32_t i = 0; i < 7; ++i)
            EXPECT_EQ(user[i], 0x100 + i) << "user R" << 8 + i;
        if (mode == MODE_FIQ) {
            // FIQ's own R8 must survive the load.
            EXPECT_EQ(m.cpu.r[8], 0xF8u);
        }
        if (mode == MODE_SVC) {
            EXPECT_EQ(m.cpu.r[13], 0x5Du);
        }
    }
}

} // namespace
