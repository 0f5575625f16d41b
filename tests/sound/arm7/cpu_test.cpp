// Reset, the run slice, R15 reads, cycle charges, exceptions, mode switches and status-register writes.
#include "tests/sound/arm7/test_bus.h"

#include <gtest/gtest.h>

namespace {

using arm7test::Machine;
using namespace arm7;

constexpr uint32_t CODE = 0x1000;
constexpr uint32_t DATA = 0x2000;

constexpr uint32_t ADD_R0_1 = 0xE2800001;  // add r0, r0, #1
constexpr uint32_t SUBS_PC_LR_4 = 0xE25EF004;

TEST(Arm7Reset, SetsTheBootStateAndKeepsTheCounterAndBus)
{
    arm7test::TestBus bus;
    Cpu cpu;
    cpu.bus = &bus;
    cpu.r[3] = 5;
    cpu.r14_fiq = 9;
    cpu.fiq_other[2] = 1;
    cpu.flags = PSR_N;
    cpu.fiq_pending = 1;
    cpu.running = 1;
    cpu.fiq_line = 1;
    cpu.next_pc = 0x400;
    cpu.cycles = 123;
    cpu.reset();

    EXPECT_EQ(cpu.r[3], 0u);
    EXPECT_EQ(cpu.r[13], 0x03007F00u);
    EXPECT_EQ(cpu.r[15], 4u);
    EXPECT_EQ(cpu.r13_irq, 0x03007FA0u);
    EXPECT_EQ(cpu.r13_svc, 0x03007FE0u);
    EXPECT_EQ(cpu.r14_fiq, 0u);
    EXPECT_EQ(cpu.fiq_other[2], 0u);
    EXPECT_EQ(cpu.flags, 0u);
    EXPECT_EQ(cpu.next_pc, 0u);
    EXPECT_EQ(cpu.fiq_pending, 0u);
    EXPECT_EQ(cpu.mode, MODE_SVC);
    EXPECT_EQ(cpu.cpsr, 0x53u);
    EXPECT_EQ(cpu.irq_enabled, 1);
    EXPECT_EQ(cpu.fiq_enabled, 0);
    EXPECT_EQ(cpu.running, 0);
    EXPECT_EQ(cpu.fiq_line, 0);
    EXPECT_EQ(cpu.cycles, 123);
    EXPECT_EQ(cpu.bus, &bus);
}

TEST(Arm7RunSlice, HeldProcessorRunsNothing)
{
    Machine m;
    m.load(CODE, {ADD_R0_1});
    m.cpu.running = 0;
    m.cpu.cycles = -5;
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.cycles, -5);
    EXPECT_EQ(m.cpu.r[0], 0u);
    EXPECT_EQ(m.cpu.next_pc, CODE);
}

TEST(Arm7RunSlice, RunsUntilTheBudgetIsSpentAndCarriesTheOvershoot)
{
    Machine m;
    for (uint32_t a = CODE; a < CODE + 0x1000; a += 4)
        m.bus.poke32(a, ADD_R0_1);
    m.cpu.next_pc = CODE;
    m.cpu.cycles = 0;
    // 86 instructions of 6 cycles overshoot 512 by 4 ...
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.r[0], 86u);
    EXPECT_EQ(m.cpu.cycles, 4);
    // ... which the next slice lacks: 85 instructions end it at +2 ...
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.r[0], 171u);
    EXPECT_EQ(m.cpu.cycles, 2);
    // ... and the third at exactly 0, which ends it.
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.r[0], 256u);
    EXPECT_EQ(m.cpu.cycles, 0);
    EXPECT_EQ(m.cpu.next_pc, CODE + 256 * 4);
}

TEST(Arm7RunSlice, FailedConditionsAndConditionFifteenStillCostAFetch)
{
    Machine m;
    m.load(CODE, {0xF3A00001,    // mov with condition 15
                  0x03A00002,    // moveq r0, #2
                  0x13A00003});  // movne r0, #3
    m.cpu.flags = PSR_Z;
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.r[0], 0u);
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.r[0], 2u);
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.cpu.r[0], 2u);
    EXPECT_EQ(m.cpu.next_pc, CODE + 12);

    // Every flag combination: condition 15 never executes.
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
        m.load(CODE, {0xF3A00001});
        m.cpu.r[0] = 0;
        m.cpu.flags = nzcv << 28;
        m.step();
        EXPECT_EQ(m.cpu.r[0], 0u) << nzcv;
    }
}

TEST(Arm7RunSlice, FetchesThroughTheSlotWithoutAWindow)
{
    Machine m;
    m.load(CODE, {ADD_R0_1, ADD_R0_1});
    m.bus.close_windows();
    m.step();
    m.step();
    EXPECT_EQ(m.cpu.r[0], 2u);
    ASSERT_EQ(m.bus.log.size(), 2u);
    EXPECT_EQ(m.bus.log[0], (arm7test::Access{arm7test::Access::Fetch, CODE, ADD_R0_1}));
    EXPECT_EQ(m.bus.log[1].address, CODE + 4);
}

// R15 reads the instruction's address + 8, + 12 as Rm or Rn of a
// register-specified shift, and STM stores it as + 12.
TEST(Arm7R15, ReadsAsPlusEightOrPlusTwelve)
{
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t r1, r2;
        uint32_t stored_at;  // 0: the result is r0
        uint32_t expected;
    } cases[] = {
        {"mov r0, pc", 0xE1A0000F, 0, 0, 0, CODE + 8},
        {"add r0, r1, pc", 0xE081000F, 1, 0, 0, CODE + 9},
        {"mov r0, pc, lsl r1", 0xE1A0011F, 0, 0, 0, CODE + 12},
        {"add r0, pc, pc, lsl r1", 0xE08F011F, 0, 0, 0, 2 * (CODE + 12)},
        {"mov r0, r1, lsl pc (low byte of + 8)", 0xE1A00F11, 1, 0, 0, 1u << ((CODE + 8) & 0xFF)},
        {"ldr r0, [pc, #-8] (itself)", 0xE51F0008, 0, 0, 0, 0xE51F0008},
        {"ldr r0, [r1, pc]", 0xE791000F, DATA - (CODE + 8), 0, 0, 0x600DF00D},
        {"str pc, [r1]", 0xE581F000, DATA, 0, DATA, CODE + 8},
        {"stmia r1, {pc}", 0xE8818000, DATA, 0, DATA, CODE + 12},
        {"stmia r1, {r0, pc}", 0xE8818001, DATA, 0, DATA + 4, CODE + 12},
        {"swp r0, pc, [r1]", 0xE101009F, DATA, 0, DATA, CODE + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.bus.poke32(DATA, 0x600DF00D);
        m.load(CODE, {c.word});
        m.cpu.r[1] = c.r1;
        m.cpu.r[2] = c.r2;
        m.step();
        EXPECT_EQ(c.stored_at ? m.bus.peek32(c.stored_at) : m.cpu.r[0], c.expected);
    }
}

TEST(Arm7Cycles, EachInstructionChargesItsShare)
{
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t r2;
        int cycles;
    } cases[] = {
        {"add r0, r0, #1", 0xE2800001, 0, 6},
        {"add r0, r1, r2, lsl r3", 0xE0810312, 0, 7},
        {"add pc, pc, #0", 0xE28FF000, 0, 6},
        {"movs pc, lr", 0xE1B0F00E, 0, 7},
        {"movs pc, lr, lsl r1", 0xE1B0F11E, 0, 8},
        {"teqp r0, #0", 0xE330F000, 0, 7},
        {"mrs r0, cpsr", 0xE10F0000, 0, 6},
        {"msr cpsr_f, r0", 0xE128F000, 0, 6},
        {"b", 0xEA000002, 0, 9},
        {"bl", 0xEBFFFFFC, 0, 9},
        {"svc", 0xEF123456, 0, 9},
        {"bx r0 (undefined)", 0xE12FFF10, 0, 6},
        {"mul, Rs = -128", 0xE0000291, 0xFFFFFF80, 8},
        {"mul, Rs = 0x12345678", 0xE0000291, 0x12345678, 11},
        {"mla, Rs = 0x100", 0xE0203291, 0x100, 10},
        {"umull, Rs = -128", 0xE0830291, 0xFFFFFF80, 11},
        {"umlal, Rs = -128", 0xE0A30291, 0xFFFFFF80, 12},
        {"smull, Rs = -128", 0xE0C30291, 0xFFFFFF80, 8},
        {"ldr r0, [r1]", 0xE5910000, 0, 10},
        {"ldr pc, [r1]", 0xE591F000, 0, 12},
        {"ldrb pc, [r1]", 0xE5D1F000, 0, 10},
        {"ldrsb pc, [r1]", 0xE1D1F0D0, 0, 10},
        {"ldrsh pc, [r1]", 0xE1D1F0F0, 0, 10},
        {"str r0, [r1]", 0xE5810000, 0, 9},
        {"swp r0, r2, [r1]", 0xE1010092, 0, 6},
        {"swp pc, r2, [r1]", 0xE101F092, 0, 6},
        {"stmia r1, {r2-r5}", 0xE881003C, 0, 16},
        {"ldmia r1, {r2-r4, pc}", 0xE891801C, 0, 17},
        {"stmia r1, {} ", 0xE8810000, 0, 8},
        {"ldmia r1, {}", 0xE8910000, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.bus.poke32(DATA, CODE + 0x100);
        m.load(CODE, {c.word});
        m.cpu.spsr = MODE_SVC;
        m.cpu.r[1] = DATA;
        m.cpu.r[2] = c.r2;
        m.cpu.r[14] = CODE + 0x200;
        EXPECT_EQ(m.step(), c.cycles);
    }
}

TEST(Arm7Branches, TargetAndLinkAreRelativeToPlusEight)
{
    Machine m;
    m.load(CODE, {0xEA000002});  // b CODE + 16
    m.step();
    EXPECT_EQ(m.cpu.next_pc, CODE + 16);
    m.load(CODE + 16, {0xEBFFFFFC});  // bl CODE + 8
    m.step();
    EXPECT_EQ(m.cpu.next_pc, CODE + 8);
    EXPECT_EQ(m.cpu.r[14], CODE + 20);
}

TEST(Arm7Exceptions, SoftwareInterruptEntersSupervisorMode)
{
    Machine m;
    m.enter(MODE_USR, PSR_C);
    m.cpu.r[13] = 0x111;
    m.cpu.r[14] = 0x222;
    m.load(CODE, {0xEF000001});
    EXPECT_EQ(m.step(), 9);
    EXPECT_EQ(m.cpu.mode, MODE_SVC);
    EXPECT_EQ(m.cpu.next_pc, 0x08u);
    EXPECT_EQ(m.cpu.r[14], CODE + 4);
    EXPECT_EQ(m.cpu.r[13], 0x03007F00u);  // what supervisor mode left
    EXPECT_EQ(m.cpu.r13_usr, 0x111u);
    EXPECT_EQ(m.cpu.r14_usr, 0x222u);
    EXPECT_EQ(m.cpu.spsr, PSR_C | MODE_USR);
    EXPECT_EQ(m.cpu.flags, PSR_C);
    EXPECT_EQ(m.cpu.irq_enabled, 0);
    EXPECT_EQ(m.cpu.fiq_enabled, 1);
    EXPECT_EQ(m.cpu.cpsr & PSR_MODE, MODE_SVC);
}

TEST(Arm7Exceptions, UndefinedInstructionsEnterUndefinedMode)
{
    const struct {
        const char* text;
        uint32_t word;
    } cases[] = {
        {"bx r0", 0xE12FFF10},
        {"ldrh r0, [r1]", 0xE1D100B0},
        {"strh r0, [r1]", 0xE1C100B0},
        {"mcr p15, 0, r0, c1, c0, 0", 0xEE010F10},
        {"cdp p1, 0, c0, c0, c0, 0", 0xEE000100},
        {"ldc p1, c0, [r1]", 0xED910100},
        {"ldr r0, [r1, r2, lsl r3] (bit 4 set)", 0xE7910312},
        {"msr cpsr_c, #0 with bit 22 clear at 0x30", 0xE301F000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.cpu.flags = PSR_Z | PSR_V;
        m.cpu.r13_und = 0x333;
        m.load(CODE, {c.word});
        EXPECT_EQ(m.step(), 6);
        EXPECT_EQ(m.cpu.mode, MODE_UND);
        EXPECT_EQ(m.cpu.next_pc, 0x04u);
        EXPECT_EQ(m.cpu.r[14], CODE + 4);
        EXPECT_EQ(m.cpu.r[13], 0x333u);
        EXPECT_EQ(m.cpu.spsr, PSR_Z | PSR_V | PSR_F | MODE_SVC);
        EXPECT_EQ(m.cpu.flags, PSR_Z | PSR_V);
        EXPECT_EQ(m.cpu.irq_enabled, 0);
        EXPECT_EQ(m.cpu.fiq_enabled, 0);
        EXPECT_EQ(m.cpu.r13_svc, 0x03007F00u);
    }
}

TEST(Arm7Exceptions, FiqFromUserModeAndBackSwapsR8ToR12Twice)
{
    Machine m;
    m.enter(MODE_USR);
    for (int i = 8; i <= 14; ++i)
        m.cpu.r[i] = static_cast<uint32_t>(i);
    m.load(CODE, {ADD_R0_1, ADD_R0_1});
    m.bus.poke32(0x1C, 0xE3A08088);   // mov r8, #0x88
    m.bus.poke32(0x20, SUBS_PC_LR_4);
    m.step();
    m.cpu.set_fiq_line(true);
    EXPECT_EQ(m.cpu.fiq_pending, 1u);

    // Taken at the next instruction boundary; the vector's instruction runs
    // in the same step.
    m.step();
    EXPECT_EQ(m.cpu.mode, MODE_FIQ);
    EXPECT_EQ(m.cpu.r[0], 1u);
    EXPECT_EQ(m.cpu.r[14], CODE + 8);  // the instruction that was due, + 4
    EXPECT_EQ(m.cpu.spsr, MODE_USR);
    EXPECT_EQ(m.cpu.irq_enabled, 0);
    EXPECT_EQ(m.cpu.fiq_enabled, 0);
    EXPECT_EQ(m.cpu.fiq_pending, 0u);
    EXPECT_EQ(m.cpu.r[8], 0x88u);
    EXPECT_EQ(m.cpu.fiq_other[0], 8u);
    EXPECT_EQ(m.cpu.next_pc, 0x20u);

    m.cpu.set_fiq_line(false);
    m.step();  // subs pc, lr, #4
    EXPECT_EQ(m.cpu.mode, MODE_USR);
    EXPECT_EQ(m.cpu.next_pc, CODE + 4);
    for (int i = 8; i <= 14; ++i)
        EXPECT_EQ(m.cpu.r[i], static_cast<uint32_t>(i)) << i;
    EXPECT_EQ(m.cpu.fiq_other[0], 0x88u);
    EXPECT_EQ(m.cpu.irq_enabled, 1);
    EXPECT_EQ(m.cpu.fiq_enabled, 1);
    m.step();
    EXPECT_EQ(m.cpu.r[0], 2u);
}

TEST(Arm7Exceptions, MaskedFiqIsTakenOnceAnMsrClearsF)
{
    Machine m;  // supervisor mode with F set
    m.load(CODE, {ADD_R0_1, 0xE321F013,  // msr cpsr_c, #0x13
                  ADD_R0_1});
    m.bus.poke32(0x1C, 0xE3A01001);  // mov r1, #1
    m.cpu.set_fiq_line(true);
    EXPECT_EQ(m.cpu.fiq_pending, 0u);
    m.step();
    m.step();
    EXPECT_EQ(m.cpu.fiq_pending, 1u);
    EXPECT_EQ(m.cpu.mode, MODE_SVC);
    m.step();
    EXPECT_EQ(m.cpu.mode, MODE_FIQ);
    EXPECT_EQ(m.cpu.r[1], 1u);
    EXPECT_EQ(m.cpu.r[0], 1u);
    EXPECT_EQ(m.cpu.r[14], CODE + 12);
    EXPECT_EQ(m.cpu.spsr, MODE_SVC);
}

TEST(Arm7ModeSwitch, ReturnToUserRestoresItsBankAndTheSavedStatus)
{
    Machine m;
    m.cpu.r13_usr = 0x111;
    m.cpu.r14_usr = 0x222;
    m.cpu.spsr = PSR_N | MODE_USR;
    m.cpu.flags = PSR_Z | PSR_C;
    m.cpu.r[14] = CODE + 0x43;
    m.load(CODE, {0xE1B0F00E});  // movs pc, lr
    m.bus.poke32(CODE + 0x40, 0xE1B0F00E);
    EXPECT_EQ(m.step(), 7);
    EXPECT_EQ(m.cpu.mode, MODE_USR);
    EXPECT_EQ(m.cpu.next_pc, CODE + 0x40);
    EXPECT_EQ(m.cpu.r[13], 0x111u);
    EXPECT_EQ(m.cpu.r[14], 0x222u);
    EXPECT_EQ(m.cpu.r14_svc, CODE + 0x43);
    EXPECT_EQ(m.cpu.flags, PSR_N);  // from the SPSR, not from the result
    EXPECT_EQ(m.cpu.cpsr, PSR_N | MODE_USR);

    // The same instruction in user mode keeps the CPSR as it is.
    m.cpu.flags = PSR_V;
    m.step();
    EXPECT_EQ(m.cpu.mode, MODE_USR);
    EXPECT_EQ(m.cpu.flags, PSR_V);
    EXPECT_EQ(m.cpu.next_pc, 0x220u);
    EXPECT_EQ(m.cpu.r[13], 0x111u);
}

TEST(Arm7ModeSwitch, BankedRegistersSurviveARoundTrip)
{
    Machine m;
    m.cpu.r[13] = 0xAAA;
    m.cpu.r[14] = 0xBBB;
    m.enter(MODE_IRQ);
    m.cpu.r[13] = 0xCCC;
    m.enter(MODE_SYS);
    m.cpu.r[13] = 0xDDD;
    m.enter(MODE_SVC);  // from system mode: keeps the status, banks in supervisor
    EXPECT_EQ(m.cpu.mode, MODE_SVC);
    EXPECT_EQ(m.cpu.r[13], 0xAAAu);
    EXPECT_EQ(m.cpu.r[14], 0xBBBu);
    EXPECT_EQ(m.cpu.r13_irq, 0xCCCu);
    EXPECT_EQ(m.cpu.r13_usr, 0xDDDu);
}

TEST(Arm7ModeSwitch, StatusRestoringTestsSkipTheFollowingInstructions)
{
    struct Case {
        const char* text;
        uint32_t word;
        uint32_t resumes_at;
        int cycles;
    } cases[] = {
        {"teqp r0, #0", 0xE330F000, CODE + 8, 7},
        {"teqp r0, r0, lsl r1", 0xE130F110, CODE + 12, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        m.cpu.spsr = PSR_C | MODE_USR;
        m.cpu.r13_usr = 0x111;
        m.load(CODE, {c.word});
        EXPECT_EQ(m.step(), c.cycles);
        EXPECT_EQ(m.cpu.mode, MODE_USR);
        EXPECT_EQ(m.cpu.flags, PSR_C);
        EXPECT_EQ(m.cpu.r[13], 0x111u);
        EXPECT_EQ(m.cpu.next_pc, c.resumes_at);
    }
}

TEST(Arm7ModeSwitch, AnInvalidModeStopsTheProcessorAfterTheSlice)
{
    Machine m;
    m.load(CODE, {0xE321F014});  // msr cpsr_c, #0x14
    for (uint32_t a = CODE + 4; a < CODE + 0x800; a += 4)
        m.bus.poke32(a, ADD_R0_1);
    m.cpu.cycles = 0;
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.running, 0);
    EXPECT_EQ(m.cpu.mode, 0x14u);
    EXPECT_EQ(m.cpu.r[0], 85u);  // the rest of the slice still ran
    int32_t cycles = m.cpu.cycles;
    m.cpu.run_slice();
    EXPECT_EQ(m.cpu.r[0], 85u);
    EXPECT_EQ(m.cpu.cycles, cycles);
}

TEST(Arm7StatusRegisters, MsrToTheCpsr)
{
    struct Case {
        const char* text;
        uint32_t mode;   // mode before the instruction
        uint32_t word;
        uint32_t r0;
        uint32_t expect_mode;
        uint32_t expect_flags;
        uint8_t irq_enabled, fiq_enabled;
    } cases[] = {
        {"svc: msr cpsr_c, #0x13", MODE_SVC, 0xE321F013, 0, MODE_SVC, PSR_C, 1, 1},
        {"svc: msr cpsr_c, #0x03 forces mode bit 4", MODE_SVC, 0xE321F003, 0, MODE_SVC, PSR_C, 1, 1},
        {"svc: msr cpsr_c, #0x10", MODE_SVC, 0xE321F010, 0, MODE_USR, PSR_C, 1, 1},
        {"svc: msr cpsr_fc, r0", MODE_SVC, 0xE129F000, 0x600000D1, MODE_FIQ, PSR_Z | PSR_C, 0, 0},
        {"svc: msr cpsr_f, r0 keeps the control field", MODE_SVC, 0xE128F000, 0x90000010, MODE_SVC,
         PSR_N | PSR_V, 0, 0},
        {"usr: msr cpsr_c, r0 changes nothing", MODE_USR, 0xE121F000, 0xD3, MODE_USR, PSR_C, 1, 1},
        {"usr: msr cpsr_fc, r0 writes only the flags", MODE_USR, 0xE129F000, 0x400000D3, MODE_USR,
         PSR_Z, 1, 1},
        {"usr: msr cpsr_f, #0xF0000000", MODE_USR, 0xE328F20F, 0, MODE_USR, PSR_NZCV, 1, 1},
        {"sys: msr cpsr_c, #0xD3", MODE_SYS, 0xE321F0D3, 0, MODE_SVC, PSR_C, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Machine m;
        if (c.mode == MODE_SVC) {
            // Interrupts disabled, as after reset, so the control field's
            // effect shows.
            m.cpu.irq_enabled = 0;
        } else {
            m.enter(c.mode);
        }
        m.cpu.flags = PSR_C;
        uint32_t before = m.cpu.compose_cpsr();
        m.cpu.r[0] = c.r0;
        m.load(CODE, {c.word});
        EXPECT_EQ(m.step(), 6);
        EXPECT_EQ(m.cpu.mode, c.expect_mode);
        EXPECT_EQ(m.cpu.flags, c.expect_flags);
        EXPECT_EQ(m.cpu.irq_enabled, c.irq_enabled);
        EXPECT_EQ(m.cpu.fiq_enabled, c.fiq_enabled);
        EXPECT_EQ(m.cpu.running, 1);
        if (c.mode == MODE_USR) {
            EXPECT_EQ(m.cpu.spsr, before);  // left there by the mode switch
        }
    }
}

TEST(Arm7StatusRegisters, MrsReportsOnlyTheBitsThatAreKept)
{
    Machine m;
    m.cpu.r[0] = 0xFFFFFF33;  // every bit, mode 0x13 with bit 5 and I, F clear
    m.load(CODE, {0xE12FF000,    // msr cpsr_fsxc, r0
                  0xE10F1000});  // mrs r1, cpsr
    m.step();
    m.step();
    EXPECT_EQ(m.cpu.r[1], PSR_NZCV | MODE_SVC);
    EXPECT_EQ(m.cpu.cpsr, PSR_NZCV | MODE_SVC);
}

TEST(Arm7StatusRegisters, SpsrTransfers)
{
    // A banked mode writes the bytes its mask selects.
    Machine m;
    m.cpu.spsr = 0x11223344;
    m.cpu.r[0] = 0xAABBCCDD;
    m.load(CODE, {0xE361F0D1,    // msr spsr_c, #0xD1
                  0xE16CF000,    // msr spsr_fs, r0
                  0xE14F2000});  // mrs r2, spsr
    m.step();
    EXPECT_EQ(m.cpu.spsr, 0x112233D1u);
    m.step();
    EXPECT_EQ(m.cpu.spsr, 0xAABB33D1u);
    m.step();
    EXPECT_EQ(m.cpu.r[2], 0xAABB33D1u);

    // User and system mode ignore the write and read what the last switch left.
    for (uint32_t mode : {MODE_USR, MODE_SYS}) {
        Machine u;
        u.enter(mode);
        uint32_t left = u.cpu.spsr;
        u.cpu.r[0] = 0xAABBCCDD;
        u.load(CODE, {0xE16FF000,    // msr spsr_fsxc, r0
                      0xE14F2000});  // mrs r2, spsr
        u.step();
        u.step();
        EXPECT_EQ(u.cpu.spsr, left) << mode;
        EXPECT_EQ(u.cpu.r[2], left) << mode;
    }
}

} // namespace
