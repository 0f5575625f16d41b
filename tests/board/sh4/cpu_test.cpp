// The run loop: slices, the cost rule, exception entry and interrupt acceptance.
#include "tests/board/sh4/encode.h"
#include "tests/board/sh4/test_bus.h"

#include <gtest/gtest.h>
#include <cfenv>
#include <memory>
#include <string_view>

namespace {

using namespace sh4test;
using namespace sh4test::op;
using sh4::Cpu;

constexpr uint32_t CODE = RAM + 0x1000;
constexpr uint32_t VBR = RAM + 0x8000;

// A machine in privileged mode with interrupts open at IMASK 0 and the
// exception vectors in RAM.
struct Open : Machine {
    Open()
    {
        cpu.vbr = VBR;
        cpu.set_sr(sh4::SR_MD);
        cpu.sr_changed();
    }
    // Requests interrupt source `i` as a device does.
    void request(int i)
    {
        cpu.irq_request |= cpu.irq_source_bit[i];
        cpu.update_pending();
    }
};

TEST(CostRule, PairsAndPenalties)
{
    uint16_t LOAD = MOVL_LOAD(1, 2);
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        std::vector<int> costs;
        int mem_ops_before;
    } cases[] = {
        {"two MT pair", {MOV(1, 2), CMPEQ(1, 2)}, {1, 0}, 3},
        {"after a pair the next issues alone", {MOV(1, 2), MOV(2, 3), MOV(3, 4), MOV(4, 5)},
         {1, 0, 1, 0}, 3},
        {"EX after EX issues alone", {ADD(1, 2), ADD(1, 3)}, {1, 1}, 3},
        {"EX after MT pairs", {MOV(1, 2), ADD(1, 3)}, {1, 0}, 3},
        {"CO never pairs", {MOV(1, 2), MULL(1, 2), MOV(1, 2)}, {1, 2, 1}, 3},
        {"LS after EX pairs but pays nothing extra late", {ADD(1, 2), LOAD}, {1, 0}, 3},
        {"first three memory accesses pay two more", {LOAD, LOAD, LOAD, LOAD}, {3, 3, 3, 1}, 0},
        {"the penalty counts across pairing", {ADD(1, 2), LOAD, ADD(1, 2), LOAD}, {1, 2, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.cpu.r[1] = RAM + 0x100;
        m.cpu.mem_ops = c.mem_ops_before;
        m.load(CODE, c.code);
        m.run(static_cast<int>(c.code.size()));
        EXPECT_EQ(m.costs, c.costs);
    }
}

TEST(CostRule, ExecuteChargesLikeTheRunLoop)
{
    Machine m;
    m.cpu.mem_ops = 3;
    m.cpu.pc = CODE + 2;
    int32_t before = m.cpu.budget;
    m.cpu.execute(MULL(1, 2));
    EXPECT_EQ(before - m.cpu.budget, 2);
    EXPECT_EQ(m.cpu.instructions, 1u);
    EXPECT_EQ(m.cpu.last_group, unsigned{sh4::CO});
}

TEST(RunLoop, TicksEverySliceAndReturnsAfterTheFieldEnds)
{
    Open m;
    std::vector<uint16_t> code(3000, ADDI(1, 1));  // EX after EX: one cycle each
    m.load(CODE, code);
    uint64_t at_second_tick = 0;
    m.bus.on_tick = [&](int tick) {
        if (tick == 2) {
            at_second_tick = m.cpu.instructions;
            m.cpu.running = 0;  // what the board's end of field does
            m.cpu.budget = 0;
            m.request(0);        // an interrupt found at this tick is still taken
        }
    };
    m.cpu.run();
    EXPECT_EQ(m.bus.ticks, 2);
    EXPECT_EQ(at_second_tick, 2u * 448);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);
    EXPECT_EQ(m.cpu.intevt, 0x320u);
    EXPECT_EQ(m.cpu.spc, CODE + 2 * 2 * 448);

    // The next run starts with no budget: one instruction, then a tick.
    m.cpu.set_sr(0);
    m.cpu.sr_changed();
    m.cpu.irq_request = 0;
    m.cpu.update_pending();
    m.cpu.pc = CODE;
    uint64_t before = m.cpu.instructions;
    m.bus.on_tick = [&](int) {
        at_second_tick = m.cpu.instructions - before;
        m.cpu.running = 0;
    };
    m.cpu.run();
    EXPECT_EQ(at_second_tick, 1u);
    EXPECT_EQ(m.bus.ticks, 3);
}

TEST(RunLoop, FetchesRamDirectlyAndEverythingElseThroughTheBus)
{
    Machine m;
    m.load(CODE, {NOP, BRA(0), NOP});
    m.run(3);
    // The delay slot is always fetched through the bus.
    ASSERT_EQ(m.bus.log.size(), 1u);
    EXPECT_EQ(m.bus.log[0], (Access{Access::Fetch, CODE + 4, NOP}));

    Machine outside;
    outside.load(0x00001000, {NOP, NOP});
    outside.run(2);
    EXPECT_EQ(outside.bus.log, (std::vector<Access>{{Access::Fetch, 0x1000, NOP},
                                                    {Access::Fetch, 0x1002, NOP}}));
}

// The plain loop charges the passes of a waiting loop without running them;
// a trace hook sends the same program through the loop that runs every
// pass. Both must end each slice in the same state: registers, cost state,
// instruction count and every bus access. The polled word changes at the
// third tick, as an interrupt handler or DMA would change it, and the
// program leaves the loop there.
TEST(RunLoop, WaitingLoopsEndEverySliceAsIfEveryPassRan)
{
    constexpr uint16_t BF_BACK = 0x8BFC, BT_BACK = 0x89FC;
    constexpr uint32_t WORD = RAM + 0x200;
    struct Case {
        const char* what;
        std::vector<uint16_t> loop;  // the three instructions
        uint32_t waiting, done;      // the polled word while waiting, then after
        int32_t mem_ops;
        uint32_t polled = WORD;
        std::vector<uint16_t> before = {};
    } cases[] = {
        {"cmp/eq rm,rn with bt", {MOVL_LOAD(4, 1), CMPEQ(2, 1), BT_BACK}, 7, 8, 3},
        {"right after reset, with the memory penalty", {MOVL_LOAD(4, 1), CMPEQ(2, 1), BT_BACK}, 7, 8, 0},
        {"entered paired", {MOVL_LOAD(4, 1), CMPEQ(2, 1), BT_BACK}, 7, 8, 3, WORD, {MOV(5, 6)}},
        {"tst #imm,r0 with bt", {MOVL_LOAD(4, 0), 0xC801 /* tst #1,r0 */, BT_BACK}, 2, 3, 3},
        {"cmp/eq #imm,r0 with bf", {MOVL_LOAD(4, 0), 0x88FB /* cmp/eq #-5,r0 */, BF_BACK}, 0,
         0xFFFFFFFB, 3},
        {"tst rm,rn with bf", {MOVL_LOAD(4, 1), nm(0x2008, 1, 3) /* tst r3,r1 */, BF_BACK}, 0x10, 0, 3},
        {"a byte, sign-extended", {nm(0x6000, 1, 4) /* mov.b @r4,r1 */, CMPEQ(2, 1), BF_BACK}, 0x80, 7, 3},
        {"a half-word, sign-extended", {nm(0x6001, 1, 4) /* mov.w @r4,r1 */, CMPEQ(2, 1), BF_BACK}, 0xFFFF8000, 7,
         3},
        {"a word outside RAM goes to the bus", {MOVL_LOAD(4, 1), CMPEQ(2, 1), BT_BACK}, 7, 8, 3,
         0x00002000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&c](bool every_pass) {
            auto m = std::make_unique<Machine>();
            std::vector<uint16_t> code = c.before;
            code.insert(code.end(), c.loop.begin(), c.loop.end());
            code.insert(code.end(), {ADDI(9, 7), BRA(-2), NOP});
            m->load(CODE, code);
            m->cpu.mem_ops = c.mem_ops;
            m->cpu.r[2] = 7;
            m->cpu.r[3] = 0x10;
            m->cpu.r[4] = c.polled;
            m->bus.poke32(c.polled, c.waiting);
            if (every_pass) {
                m->cpu.trace_ctx = nullptr;
                m->cpu.trace_hook = [](void*, uint32_t, uint32_t) {};
            }
            std::vector<std::vector<uint64_t>> slices;
            m->bus.on_tick = [&](int tick) {
                const Cpu& u = m->cpu;
                std::vector<uint64_t> s(u.r, u.r + 16);
                s.insert(s.end(), {u.pc, u.t, static_cast<uint64_t>(u.budget), u.last_group,
                                   static_cast<uint64_t>(u.mem_ops), u.instructions});
                slices.push_back(s);
                if (tick == 3)
                    m->bus.poke32(c.polled, c.done);
                if (tick == 6)
                    m->cpu.running = 0;
            };
            m->cpu.run();
            return std::make_pair(slices, m->bus.log);
        };
        auto plain = run(false), every = run(true);
        ASSERT_EQ(plain.first.size(), 6u);
        for (size_t i = 0; i < plain.first.size(); ++i)
            EXPECT_EQ(plain.first[i], every.first[i]) << "at tick " << i + 1;
        EXPECT_EQ(plain.second, every.second);
        // The loop was left after the third tick and the code after it ran.
        EXPECT_EQ(plain.first[2][7], 0u);
        EXPECT_EQ(plain.first[5][7], 9u);
    }
}

TEST(RunLoop, GivesTheCallersFloatingPointControlBack)
{
    HostFpGuard guard;
    std::fesetround(FE_TONEAREST);
    Machine m;
    m.cpu.r[1] = 0x00040001;  // DN, round toward zero
    m.load(CODE, {LDS_FPSCR(1), NOP});
    m.run(2);
    EXPECT_EQ(m.cpu.fpscr, 0x00040001u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// The plain loop fetches straight-line code directly while it stays in one
// 32 MB window of RAM: it must notice the code running off the window's
// end into the next mirror, and fetch code outside RAM through the bus one
// instruction at a time, also after a jump back out of RAM.
TEST(RunLoop, PlainLoopFollowsCodeAcrossWindowsAndOutOfRam)
{
    constexpr uint32_t WINDOW_END = RAM + 0x2000000, OUTSIDE = 0x00001000;
    Machine m;
    m.cpu.mem_ops = 1000;  // the first accesses' penalty behind: the plain loop
    // The last two instructions of the first window, then the mirror's
    // first bytes, which are also RAM's first bytes.
    m.load(RAM, std::vector<uint16_t>(600, ADDI(1, 2)));
    m.load(WINDOW_END - 4, {ADDI(1, 1), ADDI(1, 1)});
    m.bus.on_tick = [&](int) { m.cpu.running = 0; };
    m.cpu.run();
    // One cycle for each instruction, two before the window's end and the
    // rest in the mirror; none of them went to the bus.
    EXPECT_EQ(m.cpu.r[1], 2u);
    EXPECT_EQ(m.cpu.r[2], 448u - 2);
    EXPECT_EQ(m.cpu.pc, WINDOW_END + 2 * (448 - 2));
    EXPECT_TRUE(m.bus.log.empty());

    // Outside RAM every fetch is the bus's, and after a jump from RAM out
    // of it too.
    Machine out;
    out.cpu.mem_ops = 1000;
    out.cpu.r[3] = OUTSIDE;
    out.load(OUTSIDE, {ADDI(1, 1), ADDI(1, 1), ADDI(1, 1), ADDI(1, 1)});
    out.load(CODE, {JMP(3), NOP});
    int slices = 0;
    out.bus.on_tick = [&](int) { out.cpu.running = ++slices < 1; };
    out.cpu.budget = 2 + 1 + 4;  // JMP, its slot, the four ADDIs
    out.cpu.run();
    EXPECT_EQ(out.cpu.r[1], 4u);
    const std::vector<Access> fetches = {{Access::Fetch, CODE + 2, NOP},
                                         {Access::Fetch, OUTSIDE, ADDI(1, 1)},
                                         {Access::Fetch, OUTSIDE + 2, ADDI(1, 1)},
                                         {Access::Fetch, OUTSIDE + 4, ADDI(1, 1)},
                                         {Access::Fetch, OUTSIDE + 6, ADDI(1, 1)}};
    EXPECT_EQ(out.bus.log, fetches);
}

// Each case runs once under the fixture's hook and once in the plain loop
// of a game, which keeps the next address, SR.FD and the RAM window of its
// fetches in registers.
TEST(Exceptions, EntryAddressesAndCodes)
{
    // The same RAM as CODE + 0x40, through the uncached mirror.
    constexpr uint32_t MIRROR = (CODE + 0x40) | 0xA0000000;
    std::vector<uint16_t> into_mirror(0x21, NOP);
    into_mirror[0] = JMP(2);
    into_mirror[0x20] = ILLEGAL;
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        uint32_t sr_bits;
        uint32_t spc, expevt;
    } cases[] = {
        {"illegal opcode", {NOP, ILLEGAL}, 0, CODE + 2, 0x180},
        {"illegal in a delay slot names the branch", {NOP, BRA(4), ILLEGAL}, 0, CODE + 2, 0x1A0},
        {"FPU disabled", {NOP, FADD(1, 2)}, sh4::SR_FD, CODE + 2, 0x800},
        {"FPU disabled in a slot", {NOP, BRA(4), FADD(1, 2)}, sh4::SR_FD, CODE + 2, 0x820},
        {"FPU status move with FD", {STS_FPUL(3)}, sh4::SR_FD, CODE, 0x800},
        {"odd fetch address", {JMP(1), NOP}, 0, CODE + 0x41, 0x0E0},
        {"illegal after a jump into a mirror of RAM", into_mirror, 0, MIRROR, 0x180},
    };
    for (bool plain : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(plain ? "plain loop" : "checked loop");
            Open m;
            m.cpu.set_sr(sh4::SR_MD | c.sr_bits);
            m.cpu.r[1] = CODE + 0x41;
            m.cpu.r[2] = MIRROR;
            m.cpu.r[15] = 0x1234;
            uint32_t sr_before = m.cpu.get_sr();
            m.load(VBR + 0x100, std::vector<uint16_t>(plain ? 2000 : 4, NOP));
            m.load(CODE, c.code);
            if (plain) {
                m.bus.on_tick = [&](int) { m.cpu.running = 0; };
                m.cpu.run();
            } else {
                m.run_to(VBR + 0x102);
            }
            EXPECT_EQ(m.cpu.spc, c.spc);
            EXPECT_EQ(m.cpu.expevt, c.expevt);
            EXPECT_EQ(m.cpu.ssr, sr_before);
            EXPECT_EQ(m.cpu.sgr, 0x1234u);
            EXPECT_EQ(m.cpu.sr & 0x70000000, 0x70000000u);
            EXPECT_EQ(m.cpu.bank_in_r, 1u);
        }
    }
}

// The plain loop reads `pc` and SR back only after the instructions marked
// as moving `pc`, and keeps the cost state in registers across every other
// handler: those must leave it alone and raise nothing. The marked ones
// are every BR instruction and the few of CO that jump, return, trap,
// sleep or write SR.
TEST(RunLoop, OnlyMarkedInstructionsMovePcSetFdOrTouchTheCostState)
{
    HostFpGuard guard;
    Machine m;
    m.cpu.mem_ops = 7;
    m.cpu.last_group = sh4::LS;
    int marked_in_co = 0;
    for (uint32_t op = 0; op < 65536; ++op) {
        const sh4::DecodeEntry& e = sh4::decode_table[op];
        const uint32_t group = sh4::timing_group(e.timing);
        const bool missing = std::string_view(e.mnemonic) == "missing";
        if (sh4::dispatch_table[op].issue & sh4::ISSUE_MOVES_PC) {
            marked_in_co += group == sh4::CO && !missing;
            continue;
        }
        ASSERT_FALSE(missing) << std::hex << op;
        ASSERT_NE(group, uint32_t{sh4::BR}) << std::hex << op << " " << e.mnemonic;
        for (uint32_t& r : m.cpu.r)
            r = RAM + 0x10000;
        m.cpu.pc = CODE + 2;
        ASSERT_NO_THROW(m.cpu.step(static_cast<uint16_t>(op))) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.pc, CODE + 2) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.sr & sh4::SR_FD, 0u) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.budget, sh4::SLICE_CYCLES) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.last_group, uint32_t{sh4::LS}) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.mem_ops, 7) << std::hex << op << " " << e.mnemonic;
        ASSERT_EQ(m.cpu.instructions, 0u) << std::hex << op << " " << e.mnemonic;
        m.bus.log.clear();
    }
    // bsrf, braf, rts, sleep, rte, jsr, jmp, trapa, ldc and ldc.l to SR.
    EXPECT_EQ(marked_in_co, 16 * 6 + 3 + 256);
}

// The plain loop against the checked one (a trace hook sends the program
// there) on a program of loads, stores inside and outside RAM, FPU moves,
// multiplies, delayed branches, BT and BF both taken and not (the plain
// loop runs those itself) and an FPU-disabled fault that a tick brings
// about: every slice must end in the same state with the same bus
// accesses. The starting counts of memory accesses put the first accesses'
// penalty, and its return when the count wraps, inside the run.
TEST(RunLoop, PlainLoopEndsEverySliceAsTheCheckedLoopDoes)
{
    constexpr uint32_t IN = RAM + 0x4000, OUT = RAM + 0x8000 + 0x4000, DEVICE = 0x00003000;
    // r4 words in, r5 floats in, r6 floats out, r7 a word outside RAM,
    // r10 the SR the fault handler restores, r11 the loop's address.
    const std::vector<uint16_t> loop = {
        MOVL_INC(4, 1), FMOV_INC(5, 2), ADD(1, 3), FMOV_DEC(2, 6), MULL(1, 3),
        MOVL_STORE(3, 7), STS_MACL(8), DIV0S(1, 3), BTS(0), ADDI(1, 12), ADDI(2, 13),
        BF(0), ADDI(4, 14), BT(0), ADDI(8, 14), BRA(-17), ADD(3, 9),
    };
    const std::vector<uint16_t> handler = {LDC_SR(10), JMP(11), NOP};
    struct Case {
        const char* what;
        uint32_t mem_ops;
    } cases[] = {
        {"the penalty long behind", 1000},
        {"right after reset", 0},
        {"the count wrapping back to the penalty", 0xFFFFFF00u},
        {"the count at the plain loop's limit", 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&c, &loop, &handler](bool checked) {
            auto m = std::make_unique<Open>();
            m->load(VBR + 0x100, handler);
            m->load(CODE, loop);
            m->cpu.mem_ops = static_cast<int32_t>(c.mem_ops);
            m->cpu.r[4] = IN;
            m->cpu.r[5] = IN + 0x800;
            m->cpu.r[6] = OUT;
            m->cpu.r[7] = DEVICE;
            m->cpu.r[10] = sh4::SR_MD;
            m->cpu.r[11] = CODE;
            for (uint32_t i = 0; i < 0x400; ++i)
                m->bus.poke32(IN + 4 * i, 0x3F800000 + i * 0x1357);
            if (checked) {
                m->cpu.trace_ctx = nullptr;
                m->cpu.trace_hook = [](void*, uint32_t, uint32_t) {};
            }
            std::vector<std::vector<uint64_t>> slices;
            m->bus.on_tick = [&](int tick) {
                const Cpu& u = m->cpu;
                std::vector<uint64_t> s(u.r, u.r + 16);
                s.insert(s.end(), u.fr, u.fr + 16);
                s.insert(s.end(), {u.pc, u.t, u.get_sr(), u.macl, static_cast<uint64_t>(u.budget), u.last_group,
                                   static_cast<uint32_t>(u.mem_ops), u.instructions, u.spc, u.expevt});
                slices.push_back(s);
                if (tick == 3)
                    m->cpu.set_sr(sh4::SR_MD | sh4::SR_FD);
                if (tick == 8)
                    m->cpu.running = 0;
            };
            m->cpu.run();
            return std::make_pair(slices, m->bus.log);
        };
        auto plain = run(false), checked = run(true);
        ASSERT_EQ(plain.first.size(), 8u);
        for (size_t i = 0; i < plain.first.size(); ++i)
            EXPECT_EQ(plain.first[i], checked.first[i]) << "at tick " << i + 1;
        EXPECT_EQ(plain.second, checked.second);
        // The fault was taken and the loop went on after it.
        EXPECT_EQ(plain.first[7][32 + 9], uint64_t{sh4::EXC_FPU_DISABLED});
        EXPECT_GT(plain.first[7][32 + 7], plain.first[3][32 + 7] + 400);
    }
}

TEST(Exceptions, FaultIsNotChargedButTheEntryCostsFive)
{
    Open m;
    m.cpu.mem_ops = 3;
    m.load(VBR + 0x100, {NOP});
    m.load(CODE, {ILLEGAL});
    m.run(1);  // the handler's NOP
    EXPECT_EQ(m.cpu.instructions, 1u);
    EXPECT_EQ(m.costs, std::vector<int>{5 + 1});
}

TEST(Exceptions, TrapaSavesTheNextAddressAndCostsItsTableCycles)
{
    Open m;
    m.cpu.mem_ops = 3;
    m.load(CODE, {TRAPA(0x21)});
    m.run(1);
    EXPECT_EQ(m.cpu.spc, CODE + 2);
    EXPECT_EQ(m.cpu.tra, 0x84u);
    EXPECT_EQ(m.cpu.expevt, 0x160u);
    EXPECT_EQ(m.cpu.pc, VBR + 0x100);
    EXPECT_EQ(m.costs, std::vector<int>{7});
}

TEST(Exceptions, RteSlotSeesTheOldBankAndTheNewSr)
{
    Open m;
    m.cpu.set_sr(sh4::SR_MD | sh4::SR_RB);  // bank 1 in R0..R7
    m.cpu.r[0] = 0x1111;
    m.cpu.r_bank[0] = 0x2222;
    m.cpu.ssr = 0x00000001;  // user mode, bank 0, T set
    m.cpu.spc = CODE + 0x100;
    m.load(CODE, {RTE, MOV(0, 8)});
    m.run(2);
    EXPECT_EQ(m.cpu.r[8], 0x1111u);  // read before the swap
    EXPECT_EQ(m.cpu.r[0], 0x2222u);  // bank 0 after it
    EXPECT_EQ(m.cpu.bank_in_r, 0u);
    EXPECT_EQ(m.cpu.get_sr(), 1u);
    EXPECT_EQ(m.cpu.pc, CODE + 0x100);
}

TEST(Sleep, RunsTheBoardAndReturnsToItselfWithoutAnInterrupt)
{
    Open m;
    m.load(CODE, {SLEEP});
    m.run(1);
    EXPECT_EQ(m.bus.ticks, 1002 + 1);  // the sleep, then the run's own slice end
    EXPECT_EQ(m.cpu.pc, CODE);
    EXPECT_EQ(m.costs, std::vector<int>{4});  // its ticks leave the budget alone
}

TEST(Sleep, WakesAtTheTickThatRaisesAnInterrupt)
{
    Open m;
    m.load(CODE, {SLEEP});
    m.bus.on_tick = [&](int tick) {
        if (tick == 5)
            m.request(1);
    };
    m.run(1);
    EXPECT_EQ(m.bus.ticks, 5 + 1);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);
    EXPECT_EQ(m.cpu.spc, CODE + 2);
    EXPECT_EQ(m.cpu.intevt, 0x360u);
}

TEST(Interrupts, AnSrWriteThatOpensTheMaskTakesThePendingRequestAtOnce)
{
    Open m;
    m.cpu.set_sr(sh4::SR_MD | 0xF0);
    m.cpu.sr_changed();
    m.request(0);
    EXPECT_EQ(m.cpu.irq_pending, 0u);
    m.cpu.r[1] = sh4::SR_MD | 0x50;  // IMASK 5 < level 6
    m.load(CODE, {LDC_SR(1), NOP});
    m.run(1);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);
    EXPECT_EQ(m.cpu.spc, CODE + 2);
    EXPECT_EQ(m.cpu.ssr, sh4::SR_MD | 0x50);
}

TEST(Interrupts, LdcLoadMasksTheWordAndTakesThePendingRequest)
{
    Open m;
    m.cpu.set_sr(sh4::SR_MD | 0xF0);
    m.cpu.sr_changed();
    m.request(2);  // level 2
    m.bus.poke32(RAM + 0x200, 0x8FFF7C11);  // only 0x700083F3 of it counts
    m.cpu.r[1] = RAM + 0x200;
    m.load(CODE, {LDCL_SR(1), NOP});
    m.run(1);
    EXPECT_EQ(m.cpu.ssr, 0x00000011u);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);
    EXPECT_EQ(m.cpu.r_bank[1], RAM + 0x204);  // bank 0, swapped out by the entry
}

TEST(Interrupts, BlockedRequestWaitsForTheRteThatClearsBl)
{
    Open m;
    m.cpu.set_sr(sh4::SR_MD | sh4::SR_BL);
    m.cpu.sr_changed();
    m.request(1);
    EXPECT_EQ(m.cpu.irq_pending, 0u);
    m.cpu.ssr = sh4::SR_MD;
    m.cpu.spc = CODE + 0x40;
    m.load(CODE, {RTE, NOP});
    m.run(2);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);
    EXPECT_EQ(m.cpu.spc, CODE + 0x40);
    EXPECT_EQ(m.cpu.intevt, 0x360u);
}

TEST(Interrupts, OnlyAtSliceEndsBetweenOrdinaryInstructions)
{
    Open m;
    std::vector<uint16_t> code(2000, ADDI(1, 1));
    m.load(CODE, code);
    m.request(0);  // raised behind the CPU's back, without an SR write
    m.run(10);
    EXPECT_EQ(m.cpu.r_bank[1], 10u);
    EXPECT_EQ(m.cpu.pc, VBR + 0x600);  // taken at the slice end
    EXPECT_EQ(m.cpu.spc, CODE + 20);
}

TEST(Interrupts, EqualPrioritiesFavourTheLaterSource)
{
    Open m;
    m.cpu.ipra = 0x5500;  // TUNI0 and TUNI1 both at 5
    m.cpu.update_priorities();
    m.request(10);
    m.request(11);
    EXPECT_TRUE(m.cpu.accept_interrupt());
    EXPECT_EQ(m.cpu.intevt, 0x420u);
    EXPECT_EQ(m.cpu.irq_pending, 0u);  // BL now set
}

TEST(Interrupts, ReprioritisingKeepsARequestWithItsSource)
{
    Open m;
    m.request(10);  // TUNI0 at priority 0: never pending
    EXPECT_EQ(m.cpu.irq_pending, 0u);
    m.cpu.ipra = 0x3000;
    m.cpu.update_priorities();
    EXPECT_NE(m.cpu.irq_request & m.cpu.irq_source_bit[10], 0u);
    EXPECT_EQ(m.cpu.irq_pending, m.cpu.irq_source_bit[10]);
    EXPECT_TRUE(m.cpu.accept_interrupt());
    EXPECT_EQ(m.cpu.intevt, 0x400u);
    // Every source keeps a bit of its own.
    uint32_t all = 0;
    for (uint32_t bit : m.cpu.irq_source_bit) {
        EXPECT_EQ(all & bit, 0u);
        all |= bit;
    }
    EXPECT_EQ(all, (1u << 28) - 1);
}

TEST(Interrupts, ImaskHidesLevelsAtOrBelowIt)
{
    Open m;
    m.cpu.set_sr(sh4::SR_MD | 0x40);  // IMASK 4
    m.cpu.sr_changed();
    m.request(1);  // level 4
    m.request(2);  // level 2
    EXPECT_EQ(m.cpu.irq_pending, 0u);
    m.request(0);  // level 6
    EXPECT_TRUE(m.cpu.accept_interrupt());
    EXPECT_EQ(m.cpu.intevt, 0x320u);
}

TEST(Registers, ResetState)
{
    Machine m;
    const Cpu& c = m.cpu;
    EXPECT_EQ(c.pc, 0xA0000000u);
    EXPECT_EQ(c.get_sr(), 0x700000F0u);
    EXPECT_EQ(c.bank_in_r, 1u);
    EXPECT_EQ(c.fpscr, 0x00040001u);
    EXPECT_EQ(c.budget, 448);
    EXPECT_EQ(c.last_group, 5u);
    EXPECT_EQ(c.irq_level_mask, 0u);
    EXPECT_EQ(c.irq_code[27], 0x320u);  // the highest bit is level 6
    EXPECT_EQ(c.irq_at_or_below[15], (1u << 28) - 1);
}

TEST(Registers, FpscrWritesSwapBanksOnlyWhenFrChanges)
{
    HostFpGuard guard;
    Machine m;
    for (int i = 0; i < 16; ++i) {
        m.cpu.fr[i] = 0x100 + i;
        m.cpu.xf[i] = 0x200 + i;
    }
    m.cpu.set_fpscr(0x0003F000);  // the cause field never sticks
    EXPECT_EQ(m.cpu.fpscr, 0u);
    EXPECT_EQ(m.cpu.fr[3], 0x103u);
    m.cpu.set_fpscr(sh4::FPSCR_FR);
    EXPECT_EQ(m.cpu.fr[3], 0x203u);
    EXPECT_EQ(m.cpu.xf[15], 0x10Fu);
    EXPECT_EQ(m.cpu.fr_bank, 1u);
    m.cpu.set_fpscr(sh4::FPSCR_FR | sh4::FPSCR_PR);
    EXPECT_EQ(m.cpu.fr[3], 0x203u);
}

TEST(Registers, SrWritesSwapGeneralBanksOnlyWithMdAndRb)
{
    Machine m;  // reset: MD and RB set, bank 1 in R0..R7
    m.cpu.r[0] = 1;
    m.cpu.r_bank[0] = 0;
    m.cpu.set_sr(sh4::SR_RB);  // RB without MD selects bank 0
    EXPECT_EQ(m.cpu.r[0], 0u);
    EXPECT_EQ(m.cpu.r_bank[0], 1u);
    m.cpu.set_sr(sh4::SR_MD);
    EXPECT_EQ(m.cpu.r[0], 0u);
    m.cpu.set_sr(sh4::SR_MD | sh4::SR_RB | 1);
    EXPECT_EQ(m.cpu.r[0], 1u);
    EXPECT_EQ(m.cpu.t, 1u);
}

} // namespace
