// Instruction semantics: integer, memory, branch and floating-point instructions on the recording bus.
#include "tests/board/sh4/encode.h"
#include "tests/board/sh4/test_bus.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <random>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

using namespace sh4test;
using namespace sh4test::op;

// Programs sit inside RAM, so the tests that compare the log exactly can expect data accesses
// without fetches of straight-line code.
constexpr uint32_t CODE = RAM + 0x1000;
constexpr uint32_t DATA = 0x00002000;  // outside RAM: every access is on the log

// Results are compared as bit patterns, since == on floats treats -0 as 0 and fails for a NaN
// against itself.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t dbits(double d) { return std::bit_cast<uint64_t>(d); }

// Runs each opcode alone on a fresh Machine and checks R1 and T. The comparison rows start T at
// the opposite of the expected value, so an instruction that forgot to write T would fail.
TEST(Alu, FlagsAndResultsOfTwoRegisterOperations)
{
    // n = R1, m = R2 in every opcode below.
    struct Case {
        const char* what;
        uint16_t opcode;
        // t is T before the instruction, which addc, subc, negc and the rotates through carry take
        // as input. In "addc carry in makes carry", 0xFFFFFFFF + 0 only overflows through the
        // added T, so the carry must be taken from the whole three-part sum.
        uint32_t n, m, t;
        // R1 and T afterwards. Shift counts show why the edges need rows: a count of -32 has its
        // low five bits clear, so a shift by count & 31 alone would leave the value unchanged, yet
        // shad must fill with the sign and shld must clear.
        uint32_t n_out, t_out;
    } cases[] = {
        {"addc carry out", 0x312E, 0xFFFFFFFF, 1, 0, 0, 1},
        {"addc carry in makes carry", 0x312E, 0xFFFFFFFF, 0, 1, 0, 1},
        {"addc carry in", 0x312E, 1, 2, 1, 4, 0},
        {"addv positive overflow", 0x312F, 0x7FFFFFFF, 1, 0, 0x80000000, 1},
        {"addv negative overflow", 0x312F, 0x80000000, 0xFFFFFFFF, 0, 0x7FFFFFFF, 1},
        {"addv wrap without overflow", 0x312F, 0xFFFFFFFF, 1, 1, 0, 0},
        {"subc borrow out", 0x312A, 0, 1, 0, 0xFFFFFFFF, 1},
        {"subc borrow in", 0x312A, 1, 0, 1, 0, 0},
        {"subc borrow in makes borrow", 0x312A, 0, 0, 1, 0xFFFFFFFF, 1},
        {"subv overflow", 0x312B, 0x80000000, 1, 0, 0x7FFFFFFF, 1},
        {"subv overflow upward", 0x312B, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, 1},
        {"subv plain", 0x312B, 5, 3, 1, 2, 0},
        {"negc zero", 0x612A, 7, 0, 0, 0, 0},
        {"negc borrow only", 0x612A, 7, 0, 1, 0xFFFFFFFF, 1},
        {"negc value", 0x612A, 7, 1, 0, 0xFFFFFFFF, 1},
        {"negc most negative", 0x612A, 7, 0x80000000, 0, 0x80000000, 1},
        {"rotcl", 0x4124, 0x80000000, 0, 0, 0, 1},
        {"rotcl carry in", 0x4124, 1, 0, 1, 3, 0},
        {"rotcr", 0x4125, 1, 0, 0, 0, 1},
        {"rotcr carry in", 0x4125, 0, 0, 1, 0x80000000, 0},
        {"rotl", 0x4104, 0x80000001, 0, 0, 3, 1},
        {"rotr", 0x4105, 0x80000001, 0, 0, 0xC0000000, 1},
        {"shar", 0x4121, 0x80000001, 0, 0, 0xC0000000, 1},
        {"shll", 0x4100, 0xC0000000, 0, 0, 0x80000000, 1},
        {"shad left", 0x412C, 0x80000010, 4, 0, 0x00000100, 0},
        {"shad right", 0x412C, 0x80000010, 0xFFFFFFFC, 0, 0xF8000001, 0},
        {"shad by -1", 0x412C, 0x80000010, 0xFFFFFFFF, 0, 0xC0000008, 0},
        {"shad by -32 fills with the sign", 0x412C, 0x80000010, 0xFFFFFFE0, 0, 0xFFFFFFFF, 0},
        {"shad by -32 of a positive value", 0x412C, 0x70000010, 0xFFFFFFE0, 0, 0, 0},
        {"shad count 32 is 0", 0x412C, 0x80000010, 32, 0, 0x80000010, 0},
        {"shad by 31", 0x412C, 0x80000011, 31, 0, 0x80000000, 0},
        {"shld right", 0x412D, 0x80000010, 0xFFFFFFFC, 0, 0x08000001, 0},
        {"shld by -31", 0x412D, 0x80000010, 0xFFFFFFE1, 0, 1, 0},
        {"shld by -32 clears", 0x412D, 0x80000010, 0xFFFFFFE0, 0, 0, 0},
        {"shld left", 0x412D, 0x80000010, 0x00000103, 0, 0x00000080, 0},
        {"cmp/str finds an equal byte", 0x212C, 0x12345678, 0xAB34CDEF, 0, 0x12345678, 1},
        {"cmp/str without one", 0x212C, 0x12345678, 0x21436587, 1, 0x12345678, 0},
        {"cmp/ge signed", 0x3123, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 0},
        {"cmp/hs unsigned", 0x3122, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, 1},
        {"cmp/hi equal", 0x3126, 5, 5, 1, 5, 0},
        {"cmp/gt", 0x3127, 0, 0x80000000, 0, 0, 1},
        {"cmp/pz zero", 0x4111, 0, 0, 0, 0, 1},
        {"cmp/pl zero", 0x4115, 0, 0, 1, 0, 0},
        {"xtrct", 0x212D, 0x11112222, 0x33334444, 0, 0x44441111, 0},
        {"swap.b", 0x6128, 0, 0x11223344, 0, 0x11224433, 0},
        {"swap.w", 0x6129, 0, 0x11223344, 0, 0x33441122, 0},
        {"exts.b", 0x612E, 0, 0x1280, 0, 0xFFFFFF80, 0},
        {"extu.w", 0x612D, 0, 0xFFFF8001, 0, 0x8001, 0},
        {"dt to zero", 0x4110, 1, 0, 0, 0, 1},
        {"dt from zero", 0x4110, 0, 0, 1, 0xFFFFFFFF, 0},
        {"tst", 0x2128, 0xF0, 0x0F, 0, 0xF0, 1},
        {"div0s", 0x2127, 0x80000000, 1, 0, 0x80000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine mc;
        mc.cpu.r[1] = c.n;
        mc.cpu.r[2] = c.m;
        // T is a field of its own in the CPU state and is set and read directly here.
        mc.cpu.t = c.t;
        mc.load(CODE, {c.opcode});
        mc.run(1);
        EXPECT_EQ(mc.cpu.r[1], c.n_out);
        EXPECT_EQ(mc.cpu.t, c.t_out);
    }
}

// MACH starts as 0xAAAA to show who writes it: the 16-bit multiplies and mul.l must leave it, the
// double-length ones must replace it.
TEST(Alu, MultipliesFillMacl)
{
    struct Case {
        uint16_t opcode;
        // The same operands tell signed from unsigned. 0xFFFF times 2 is -2 for muls.w but 0x1FFFE
        // for mulu.w; 0xFFFFFFFF times 2 has upper half 0xFFFFFFFF for dmuls.l and 1 for dmulu.l.
        uint32_t n, m, mach, macl;
    } cases[] = {
        {0x212F, 0xFFFF, 0x0002, 0xAAAA, 0xFFFFFFFE},   // muls.w keeps MACH
        {0x212E, 0xFFFF, 0x0002, 0xAAAA, 0x0001FFFE},   // mulu.w
        {0x0127, 0x10000, 0x10001, 0xAAAA, 0x00010000},  // mul.l
        {0x312D, 0xFFFFFFFF, 2, 0xFFFFFFFF, 0xFFFFFFFE},  // dmuls.l
        {0x3125, 0xFFFFFFFF, 2, 1, 0xFFFFFFFE},          // dmulu.l
    };
    for (const auto& c : cases) {
        Machine mc;
        mc.cpu.r[1] = c.n;
        mc.cpu.r[2] = c.m;
        mc.cpu.mach = 0xAAAA;
        mc.load(CODE, {c.opcode});
        mc.run(1);
        EXPECT_EQ(mc.cpu.mach, c.mach) << std::hex << c.opcode;
        EXPECT_EQ(mc.cpu.macl, c.macl) << std::hex << c.opcode;
    }
}

// 32-bit division from DIV0U/DIV0S and 32 DIV1 steps, the manual's way:
// unsigned in R2:R1 / R0, signed with the one's-complement correction.
std::vector<uint16_t> divide(bool is_signed)
{
    // R0 is the divisor, R1 the dividend and later the quotient, and R2 the upper half and running
    // remainder. The signed form also uses R3.
    std::vector<uint16_t> code;
    // The signed setup moves the dividend's sign into T through a copy in R3. subc r2,r2 then
    // yields -T, the sign extension, and keeps T; subc r3,r1 with R3 = 0 subtracts T, turning a
    // negative dividend into one's complement. DIV0S must come last, as it sets the state that
    // DIV1 works from and the sign that is used at the end.
    if (is_signed) {
        code = {MOV(1, 3), ROTCL(3), 0x322A /* subc r2,r2 */, MOVI(0, 3),
                0x313A /* subc r3,r1 */, DIV0S(0, 2)};
    } else {
        // The upper half is zero for an unsigned dividend, and DIV0U clears the division flags.
        code = {MOVI(0, 2), DIV0U};
    }
    // ROTCL moves the next dividend bit into T and puts the previous quotient bit into R1 from
    // below. DIV1 takes T into the remainder and leaves the new quotient bit in T. The two must
    // alternate, since T carries both bits.
    for (int i = 0; i < 32; ++i) {
        code.push_back(ROTCL(1));
        code.push_back(DIV1(0, 2));
    }
    // The last quotient bit is still in T. This 33rd rotate brings it in and pushes out the bit
    // that entered first, the T left by DIV0S or DIV0U.
    code.push_back(ROTCL(1));
    // T now holds the quotient's sign from DIV0S and R3 is still 0, so addc adds 1 to a negative
    // quotient and turns one's complement into two's complement.
    if (is_signed)
        code.push_back(0x313E);  // addc r3,r1
    return code;
}

// Runs the unsigned and signed sequences on the same bit pairs and compares the quotients with the
// host's division, which truncates toward zero like the sequence.
TEST(Alu, Div1ChainsDivideLikeTheHost)
{
    // The fixed seed gives the same pairs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, uint32_t>> pairs = {
        {100, 7}, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 3}, {12345, 0x80000001}};
    // The shift of 0 to 30 varies the divisor's width, and | 1 keeps it from being zero, which the
    // host division could not take.
    for (int i = 0; i < 20; ++i)
        pairs.push_back({rng(), (rng() >> (rng() % 31)) | 1});
    auto u = divide(false), s = divide(true);
    for (auto [a, b] : pairs) {
        Machine mc;
        mc.cpu.r[0] = b;
        mc.cpu.r[1] = a;
        mc.load(CODE, u);
        // The sequence has no branches, so the number of instructions to run is its length.
        mc.run(static_cast<int>(u.size()));
        EXPECT_EQ(mc.cpu.r[1], a / b) << a << " / " << b;

        int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
        // This quotient, 2^31, does not fit in int32_t and the host division would be undefined.
        // The unsigned check of the pair has already run.
        if (sa == INT32_MIN && sb == -1)
            continue;
        Machine ms;
        ms.cpu.r[0] = b;
        ms.cpu.r[1] = a;
        ms.load(CODE, s);
        ms.run(static_cast<int>(s.size()));
        EXPECT_EQ(static_cast<int32_t>(ms.cpu.r[1]), sa / sb) << sa << " / " << sb;
    }
}

// Both halves set S and then add past the limit where saturation would hold the result, expecting
// a plain sum.
TEST(Alu, MacIgnoresSaturationAndReadsRmFirst)
{
    Machine mc;
    mc.cpu.sr |= sh4::SR_S;
    // MACH:MACL starts at the largest positive 48-bit value. Adding 1 * 1 carries through MACL
    // into MACH and gives 0x8000:0, where 48-bit saturation would have stayed put.
    mc.cpu.mach = 0x00007FFF;
    mc.cpu.macl = 0xFFFFFFFF;
    mc.bus.poke32(DATA, 1);
    mc.bus.poke32(DATA + 0x10, 1);
    // Rm points to the higher address, so the order of the two reads can be told from the log.
    mc.cpu.r[2] = DATA + 0x10;
    mc.cpu.r[3] = DATA;
    mc.load(CODE, {MACL(2, 3)});
    mc.run(1);
    EXPECT_EQ(mc.cpu.mach, 0x00008000u);
    EXPECT_EQ(mc.cpu.macl, 0u);
    EXPECT_EQ(mc.bus.log, (std::vector<Access>{{Access::Read32, DATA + 0x10, 1},
                                                {Access::Read32, DATA, 1}}));
    EXPECT_EQ(mc.cpu.r[2], DATA + 0x14);
    EXPECT_EQ(mc.cpu.r[3], DATA + 4);

    Machine mw;  // MAC.W with S set, past the 32-bit range
    mw.cpu.sr |= sh4::SR_S;
    // 0x7FFFFFFF + 0x10 * 0x10 = 0x800000FF: the sum runs past the signed 32-bit range, and MACH
    // must stay 0.
    mw.cpu.macl = 0x7FFFFFFF;
    mw.bus.poke16(DATA, 0x0010);
    mw.bus.poke16(DATA + 2, 0x0010);
    mw.cpu.r[4] = DATA;
    // With one register for both operands, the first increment shows in the second address: reads
    // at DATA and DATA + 2, then R4 ends 4 higher.
    mw.load(CODE, {MACW(4, 4)});
    mw.run(1);
    EXPECT_EQ(mw.cpu.mach, 0u);
    EXPECT_EQ(mw.cpu.macl, 0x800000FFu);
    EXPECT_EQ(mw.bus.log, (std::vector<Access>{{Access::Read16, DATA, 0x10},
                                                {Access::Read16, DATA + 2, 0x10}}));
    EXPECT_EQ(mw.cpu.r[4], DATA + 4);
}

// When the pointer and the data register are the same, the order of update and access decides the
// result: a load's value replaces the increment, and a store writes the value from before the
// decrement.
TEST(Memory, SameRegisterIncrementAndDecrement)
{
    Machine m;
    m.bus.poke32(DATA, 0xCAFEF00D);
    m.cpu.r[1] = DATA;
    m.cpu.r[2] = DATA + 0x20;
    m.cpu.r[4] = DATA + 0x40;
    m.bus.poke(DATA + 0x40, 0x80);
    // The last two share R4 and R5: the byte load leaves R4 at DATA + 0x41 and 0xFFFFFF80 in R5,
    // whose low half the word store then writes.
    m.load(CODE, {MOVL_INC(1, 1), MOVL_DEC(2, 2), MOVB_INC(4, 5), MOVW_DEC(5, 4)});
    m.run(4);
    EXPECT_EQ(m.cpu.r[1], 0xCAFEF00Du);  // loaded, not incremented
    EXPECT_EQ(m.cpu.r[2], DATA + 0x1C);
    EXPECT_EQ(m.bus.peek32(DATA + 0x1C), DATA + 0x20);  // the value before the decrement
    EXPECT_EQ(m.cpu.r[5], 0xFFFFFF80u);  // sign-extended byte
    EXPECT_EQ(m.cpu.r[4], DATA + 0x41 - 2);
    // 0x41 - 2 is 0x3F, an odd address, and the word write reaches the bus there unaligned.
    EXPECT_EQ(m.bus.log.back(), (Access{Access::Write16, DATA + 0x3F, 0xFF80}));
}

TEST(Memory, PcRelativeLoadsAlignTheBase)
{
    Machine m;
    // At CODE + 2 the long base is (CODE + 6) & ~3 = CODE + 4.
    m.load(CODE, {NOP, MOVL_PC(1, 1), MOVW_PC(2, 2), MOVA(2), 0, 0, 0, 0});
    // The data overwrites the zero words of the program, so it has to be poked after load. The
    // long target is CODE + 4 + 1 * 4.
    m.bus.poke32(CODE + 8, 0x11223344);
    m.bus.poke16(CODE + 4 + 4 + 4, 0x8001);  // word base: the address + 4
    m.run(4);
    EXPECT_EQ(m.cpu.r[1], 0x11223344u);
    EXPECT_EQ(m.cpu.r[2], 0xFFFF8001u);
    // MOVA at CODE + 6 has base (CODE + 10) & ~3 = CODE + 8 and adds 2 * 4. R0 gets the address
    // CODE + 0x10 itself, without a memory read.
    EXPECT_EQ(m.cpu.r[0], ((CODE + 6 + 4) & ~3u) + 8);
}

// The GBR forms address GBR + R0, here DATA + 4. The log must show a read and a write for or.b and
// tas.b, but only a read for tst.b.
TEST(Memory, GbrLogicAndTasAreReadModifyWrite)
{
    Machine m;
    m.cpu.gbr = DATA;
    m.cpu.r[0] = 4;
    m.bus.poke(DATA + 4, 0x0F);
    m.cpu.r[3] = DATA + 8;
    m.load(CODE, {0xCFF0 /* or.b #0xf0 */, 0xCC0F /* tst.b #0x0f */, TASB(3)});
    m.run(3);
    EXPECT_EQ(m.bus.peek(DATA + 4), 0xFF);
    // tst.b saw 0xFF & 0x0F, which is not zero, so the 1 checked here comes from TAS.
    EXPECT_EQ(m.cpu.t, 1u);  // TAS found 0
    EXPECT_EQ(m.bus.log,
              (std::vector<Access>{{Access::Read8, DATA + 4, 0x0F}, {Access::Write8, DATA + 4, 0xFF},
                                   {Access::Read8, DATA + 4, 0xFF}, {Access::Read8, DATA + 8, 0},
                                   {Access::Write8, DATA + 8, 0x80}}));
}

// Stands in for the recompiler and keeps each write notification as offset, length and page. It
// has one flag byte per 4 KiB page, 8192 for 32 MiB of RAM, all clear until a test sets one.
struct Recorder : sh4::Recompiler {
    uint8_t flags[8192] = {};
    std::vector<std::array<uint32_t, 3>> calls;
    // The base class gets a pointer into this object, so a Recorder must outlive its use by the
    // CPU, and a copy would still point at the original's flags.
    Recorder() { page_flags_at = flags; }
    void arm_page_tracking() override {}
    bool before_instruction(sh4::Cpu&) override { return false; }
    void write_notify(uint32_t offset, uint32_t length, uint32_t page) override
    {
        calls.push_back({offset, length, page});
    }
};

// A write is reported when either the first or the last page it touches is flagged.
TEST(Memory, DirectRamWritesNotifyTheRecompilerForFlaggedPages)
{
    Machine m;
    Recorder rec;
    rec.flags[1] = 1;
    m.cpu.rec = &rec;
    // Bytes 0xFFE to 0x1001 span pages 0 and 1. The call is due to page 1 but names page 0, where
    // the write starts. The 0x8C address is reduced to an offset into RAM first.
    m.cpu.write32(0x8C000FFE, 1);  // first page clear, last page flagged
    m.cpu.write8(0x0C005000, 2);   // unflagged page
    m.cpu.write16(0x0C001002, 3);
    EXPECT_EQ(rec.calls, (std::vector<std::array<uint32_t, 3>>{{0xFFE, 4, 0}, {0x1002, 2, 1}}));
    // All three writes took the direct path, so the bus saw none of them.
    EXPECT_TRUE(m.bus.log.empty());
}

// System RAM and its mirrors are served directly, other addresses by the bus, and the watcher
// hears of both kinds.
TEST(Memory, AccessPathsAndTheWatcher)
{
    Machine m;
    std::vector<std::array<uint32_t, 4>> seen;
    m.cpu.access_ctx = &seen;
    // The hook is a plain function pointer, so the lambda cannot capture and gets the vector
    // through access_ctx.
    m.cpu.access_hook = [](void* ctx, uint32_t a, uint32_t size, uint32_t w, uint32_t v) {
        static_cast<std::vector<std::array<uint32_t, 4>>*>(ctx)->push_back({a, size, w, v});
    };
    m.bus.poke32(RAM + 0x10, 0x01020304);
    EXPECT_EQ(m.cpu.read32(0xAC000010), 0x01020304u);   // a mirror of system RAM
    // Another mirror of the same word; in little-endian order the lower address holds the low
    // half, 0x0304.
    EXPECT_EQ(m.cpu.read16(0x0E000010), 0x0304u);
    m.cpu.write8(0x00000100, 0x55);
    EXPECT_EQ(m.cpu.read32(0x0DFFFFFE), 0u);  // would run past the end: the bus serves it
    EXPECT_EQ(m.bus.log, (std::vector<Access>{{Access::Write8, 0x100, 0x55},
                                               {Access::Read32, 0x0DFFFFFE, 0}}));
    // Addresses arrive as the caller gave them, mirrors not folded, and reads report 0 as the
    // value: the first one returned 0x01020304.
    EXPECT_EQ(seen, (std::vector<std::array<uint32_t, 4>>{{0xAC000010, 4, 0, 0},
                                                           {0x0E000010, 2, 0, 0},
                                                           {0x100, 1, 1, 0x55},
                                                           {0x0DFFFFFE, 4, 0, 0}}));
}

// The queues get different contents, so the flushed words tell which one was chosen.
TEST(Memory, PrefWritesBackTheSelectedStoreQueue)
{
    Machine m;
    for (int i = 0; i < 8; ++i) {
        m.cpu.sq[0][i] = i;
        m.cpu.sq[1][i] = 0x100 + i;
    }
    // Bit 5 of the address selects queue 1. The second PREF points into RAM, outside the store
    // queue area, and must leave no trace on the bus.
    m.cpu.r[1] = 0xE0000020;
    m.cpu.r[2] = RAM + 0x20;
    m.load(CODE, {PREF(1), PREF(2)});
    m.run(2);
    // Fatal on failure, because the next line indexes the log.
    ASSERT_EQ(m.bus.log.size(), 1u);
    // The log entry carries the first word of the queue, 0x100; the check of flushed[7] covers the
    // other end.
    EXPECT_EQ(m.bus.log[0], (Access{Access::Flush, 0xE0000020, 0x100}));
    EXPECT_EQ(m.bus.flushed[7], 0x107u);
}

// Each block starts a new Machine. The count given to run includes the delay slot, so a taken
// branch with a slot takes 2 and pc then stands at the target.
TEST(Branch, TargetsAreFixedBeforeTheSlotAndPrAfterIt)
{
    {
        Machine m;  // BSR whose slot loads PR
        m.cpu.r[0] = 0x12345678;
        // The slot writes 0x12345678 to PR, but the return address CODE + 4 is stored after it and
        // wins. The displacement 0x10 counts 2-byte units, hence 0x20.
        m.load(CODE, {BSR(0x10), LDS_PR(0)});
        m.run(2);
        EXPECT_EQ(m.cpu.pr, CODE + 4);
        EXPECT_EQ(m.cpu.pc, CODE + 4 + 0x20);
    }
    {
        Machine m;  // JSR whose slot changes the target register
        m.cpu.r[1] = CODE + 0x100;
        // The target must be read from R1 before the slot adds 8 to it.
        m.load(CODE, {JSR(1), ADDI(8, 1)});
        m.run(2);
        EXPECT_EQ(m.cpu.pc, CODE + 0x100);
        EXPECT_EQ(m.cpu.r[1], CODE + 0x108);
        EXPECT_EQ(m.cpu.pr, CODE + 4);
    }
    {
        Machine m;  // BRAF and BSRF are relative to the branch + 4
        m.cpu.r[3] = 0x40;
        m.load(CODE, {BSRF(3), NOP});
        m.run(2);
        EXPECT_EQ(m.cpu.pc, CODE + 4 + 0x40);
        EXPECT_EQ(m.cpu.pr, CODE + 4);
        // The same machine is reused: R3 still holds the offset 0x40, and PR keeps CODE + 4 from
        // BSRF for the RTS that follows.
        m.load(CODE, {BRAF(3), MOV(3, 4)});
        m.run(2);
        EXPECT_EQ(m.cpu.pc, CODE + 4 + 0x40);
        m.load(CODE, {RTS, NOP});
        m.run(2);
        EXPECT_EQ(m.cpu.pc, CODE + 4);
    }
    {
        Machine m;  // conditional forms: BT has no slot, BF/S taken runs one
        m.cpu.t = 1;
        m.load(CODE, {BT(3), NOP});
        // One instruction is enough, as BT jumps without running the NOP.
        m.run(1);
        EXPECT_EQ(m.cpu.pc, CODE + 4 + 6);
        m.cpu.t = 0;
        // -2 units from CODE + 4 is CODE, so the branch targets itself; R5 shows that the slot ran
        // once.
        m.load(CODE, {BFS(-2), ADDI(1, 5)});
        m.run(2);
        EXPECT_EQ(m.cpu.pc, CODE);
        EXPECT_EQ(m.cpu.r[5], 1u);
    }
    {
        Machine m;  // BT/S not taken: the slot runs next as an ordinary instruction
        m.cpu.t = 0;
        m.load(CODE, {BTS(8), ADDI(1, 5), ADDI(1, 5)});
        // Three instructions bring pc to CODE + 6 only if the untaken branch does not also run its
        // slot, which would count it twice.
        m.run(3);
        EXPECT_EQ(m.cpu.r[5], 2u);
        EXPECT_EQ(m.cpu.pc, CODE + 6);
        EXPECT_TRUE(m.bus.log.empty());  // no slot fetch through the bus
    }
}

// One floating-point instruction from a given register state.
struct FpCase {
    const char* what;
    uint16_t opcode;
    uint32_t fpscr;
    // Pairs of register number and bit pattern, loaded into FR before the instruction.
    std::vector<std::pair<int, uint32_t>> fr;
    uint32_t fpul;
    // Only the registers listed here are compared. A row for an instruction that does nothing
    // therefore repeats the register's starting value.
    std::vector<std::pair<int, uint32_t>> fr_out;
    // FPUL and T are checked only when a value is given; {} leaves them unchecked.
    std::optional<uint32_t> fpul_out = std::nullopt;
    std::optional<uint32_t> t_out = std::nullopt;
};

// The double-precision bit of FPSCR, not the procedure register cpu.pr.
constexpr uint32_t PR = sh4::FPSCR_PR;

// Lays a double out as a register pair: the high word goes to FRn and the low word to FRn+1. dr(4,
// 1.5) is {4, 0x3FF80000}, {5, 0}.
std::vector<std::pair<int, uint32_t>> dr(int n, double d)
{
    return {{n, static_cast<uint32_t>(dbits(d) >> 32)}, {n + 1, static_cast<uint32_t>(dbits(d))}};
}

// Joins two register lists, so that a row can write dr(0, x) + dr(2, y).
std::vector<std::pair<int, uint32_t>> operator+(std::vector<std::pair<int, uint32_t>> a,
                                                const std::vector<std::pair<int, uint32_t>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row sets FPSCR, FR and FPUL, runs one instruction and compares bits, which also checks NaN
// patterns and signed zeros.
TEST(Fpu, ResultsFollowTheUnitsOwnRules)
{
    // f1 squared is 1 + 2^-11 + 2^-24. Minus 1 in a single rounding that leaves 2^-11 + 2^-24,
    // 0x3A000400; rounding the product first would lose the 2^-24 and give 0x3A000000.
    const float f1 = 1.0f + 0x1p-12f;
    // Some rows depend on precision or rounding. The fipr row adds 1e8 + 1 - 1e8: in double that
    // is 1, in single the 1 would be lost. 1/3 narrowed with RM 1 ends in ...AAAA, where rounding
    // to nearest gives ...AAAB. ftrc clamps at both ends, but a value such as 2147483647.9 is
    // merely truncated.
    const FpCase cases[] = {
        {"0/0 is the default NaN", FDIV(2, 1), 0, {{1, 0}, {2, 0}}, 0, {{1, 0x7FC00000}}},
        {"1/0 is infinity", FDIV(2, 1), 0, {{1, bits(1)}, {2, 0}}, 0, {{1, 0x7F800000}}},
        {"a NaN operand gives the default NaN", FMUL(2, 1), 0, {{1, 0xFFA00001}, {2, bits(2)}}, 0,
         {{1, 0x7FC00000}}},
        {"double NaN", FADD(2, 0), PR, dr(0, INFINITY) + dr(2, -INFINITY), 0,
         {{0, 0x7FF80000}, {1, 0}}},
        {"double add", FADD(2, 0), PR, dr(0, 0.1) + dr(2, 0.2), 0, dr(0, 0.1 + 0.2)},
        {"ftrc -2^31", FTRC(1), 0, {{1, bits(-2147483648.0f)}}, 0, {}, 0x80000000},
        {"ftrc 3e9", FTRC(1), 0, {{1, bits(3.0e9f)}}, 0, {}, 0x7FFFFFFF},
        {"ftrc -3e9", FTRC(1), 0, {{1, bits(-3.0e9f)}}, 0, {}, 0x80000000},
        {"ftrc NaN", FTRC(1), 0, {{1, 0x7FC00000}}, 0, {}, 0x80000000},
        {"ftrc largest below 2^31", FTRC(1), 0, {{1, bits(2147483520.0f)}}, 0, {}, 0x7FFFFF80},
        {"ftrc 2^31", FTRC(1), 0, {{1, bits(2147483648.0f)}}, 0, {}, 0x7FFFFFFF},
        {"ftrc truncates", FTRC(1), 0, {{1, bits(-1.75f)}}, 0, {}, 0xFFFFFFFF},
        {"ftrc double below -2^31 by less than one", FTRC(2), PR, dr(2, -2147483648.75), 0, {},
         0x80000000},
        {"ftrc double just below 2^31", FTRC(2), PR, dr(2, 2147483647.9), 0, {}, 0x7FFFFFFF},
        {"fsca quarter turn", FSCA(2), 0, {}, 0x4000, {{2, bits(1)}, {3, 0x80000000}}},
        {"fsca half turn", FSCA(2), 0, {}, 0x8000, {{2, 0x80000000}, {3, bits(-1)}}},
        {"fsca ignores the high half", FSCA(4), 0, {}, 0x12340000, {{4, 0}, {5, bits(1)}}},
        {"fipr sums in double", FIPR(4, 0), 0,
         {{0, bits(1e8f)}, {1, bits(1)}, {2, bits(-1e8f)}, {3, 0},
          {4, bits(1)}, {5, bits(1)}, {6, bits(1)}, {7, 0}},
         0, {{3, bits(1)}}},
        {"fipr is nothing in double mode", FIPR(4, 0), PR, {{3, 0x12345678}}, 0,
         {{3, 0x12345678}}},
        {"fsrra is an exact square root and division", FSRRA(1), 0, {{1, bits(2)}}, 0,
         {{1, bits(1.0f / std::sqrt(2.0f))}}},
        {"fsrra of a negative", FSRRA(1), 0, {{1, bits(-4)}}, 0, {{1, 0x7FC00000}}},
        {"fsqrt of -0", FSQRT(1), 0, {{1, 0x80000000}}, 0, {{1, 0x80000000}}},
        {"fsqrt of -1", FSQRT(1), 0, {{1, bits(-1)}}, 0, {{1, 0x7FC00000}}},
        {"fsqrt double", FSQRT(2), PR, dr(2, 2.0), 0, dr(2, std::sqrt(2.0))},
        {"fmac rounds once", FMAC(2, 1), 0, {{0, bits(f1)}, {2, bits(f1)}, {1, bits(-1)}}, 0,
         {{1, 0x3A000400}}},
        {"fmac is nothing in double mode", FMAC(2, 1), PR, {{1, bits(3)}}, 0, {{1, bits(3)}}},
        {"float rounds to nearest", FLOAT(1), 0, {}, 0x7FFFFFFF, {{1, 0x4F000000}}},
        {"float rounds toward zero with RM 1", FLOAT(1), 1, {}, 0x7FFFFFFF, {{1, 0x4EFFFFFF}}},
        {"float double is exact", FLOAT(2), PR, {}, 0x7FFFFFFF, dr(2, 2147483647.0)},
        {"fcnvsd", FCNVSD(4), PR, {}, bits(1.5f), dr(4, 1.5)},
        {"fcnvds rounds", FCNVDS(4), PR | 1, dr(4, 1.0 / 3.0), 0, {}, 0x3EAAAAAA},
        {"fcnvds keeps the conversion's NaN", FCNVDS(4), PR,
         {{4, 0xFFF80000}, {5, 0x12345678}}, 0, {}, 0xFFC00000},
        {"fcnvsd is nothing in single mode", FCNVSD(4), 0, {{4, 7}}, bits(1.5f), {{4, 7}}},
        {"fcmp/eq NaN", FCMPEQ(2, 1), 0, {{1, 0x7FC00000}, {2, 0x7FC00000}}, 0, {}, {}, 0},
        {"fcmp/eq signed zeros", FCMPEQ(2, 1), 0, {{1, 0x80000000}, {2, 0}}, 0, {}, {}, 1},
        {"fcmp/gt NaN", FCMPGT(2, 1), 0, {{1, 0x7FC00000}, {2, bits(1)}}, 0, {}, {}, 0},
        {"fcmp/gt double", FCMPGT(2, 0), PR, dr(0, 1.0000000001) + dr(2, 1.0), 0, {}, {}, 1},
        {"denormals pass without DN", FADD(2, 1), 0, {{1, 1}, {2, 0}}, 0, {{1, 1}}},
        {"denormals flush with DN", FADD(2, 1), sh4::FPSCR_DN, {{1, 1}, {2, 0}}, 0, {{1, 0}}},
        {"fneg flips FRn", FNEG(3), PR, {{3, 0x3F800000}}, 0, {{3, 0xBF800000}}},
        {"fabs in double clears DRn's sign", FABS(2), PR, {{2, 0xBFF00000}, {3, 0x80000000}}, 0,
         {{2, 0x3FF00000}, {3, 0x80000000}}},
        {"fabs in double of an odd register clears that one", FABS(3), PR,
         {{2, 0xBFF00000}, {3, 0x80000000}}, 0, {{2, 0xBFF00000}, {3, 0}}},
        {"fldi1 is nothing in double mode", FLDI1(3), PR, {{3, 5}}, 0, {{3, 5}}},
        {"fldi1", FLDI1(3), 0, {{3, 5}}, 0, {{3, 0x3F800000}}},
        {"fmov keeps NaN payloads", FMOV(1, 2), 0, {{1, 0x7F800001}}, 0, {{2, 0x7F800001}}},
    };
    for (const FpCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        // SR is written with MD alone, so its other bits are clear for the floating-point
        // instruction.
        m.cpu.set_sr(sh4::SR_MD);
        m.cpu.fpscr = c.fpscr;
        for (auto [i, v] : c.fr)
            m.cpu.fr[i] = v;
        m.cpu.fpul = c.fpul;
        m.cpu.t = 2;  // neither value: shows whether T was written
        m.load(CODE, {c.opcode});
        m.run(1);
        for (auto [i, v] : c.fr_out)
            EXPECT_EQ(m.cpu.fr[i], v) << "FR" << i;
        if (c.fpul_out) {
            EXPECT_EQ(m.cpu.fpul, *c.fpul_out);
        }
        if (c.t_out) {
            EXPECT_EQ(m.cpu.t, *c.t_out);
        }
    }
}

// FTRV reads its matrix from the bank that is not active and overwrites the vector it reads, so
// all four sums must use the old values.
TEST(Fpu, FtrvMultipliesByTheOtherBankWithSumsInDouble)
{
    Machine m;
    m.cpu.set_sr(sh4::SR_MD);
    m.cpu.fpscr = 0;
    // XMTRX column-major: XF[4j + k] multiplies V[j] into result k.
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            m.cpu.xf[4 * j + k] = bits(j == k ? 1.0f : 0.0f);
    // With the identity changed here, result 0 is V0 - V2 = 1e8 - 1e8, while results 1 and 2
    // remain copies of V1 and V2.
    m.cpu.xf[4 * 2 + 0] = bits(-1.0f);  // result 0 gets -V2
    m.cpu.xf[4 * 0 + 3] = 0x7FC00001;   // result 3 becomes a NaN
    float v[4] = {1e8f, 1.0f, 1e8f, 5.0f};
    for (int j = 0; j < 4; ++j)
        m.cpu.fr[8 + j] = bits(v[j]);
    m.load(CODE, {FTRV(8)});
    m.run(1);
    EXPECT_EQ(m.cpu.fr[8], bits(0.0f));  // 1e8 - 1e8, summed in double
    EXPECT_EQ(m.cpu.fr[9], bits(1.0f));
    EXPECT_EQ(m.cpu.fr[10], bits(1e8f));
    // The matrix NaN had payload 1; the stored result is the default NaN without it.
    EXPECT_EQ(m.cpu.fr[11], 0x7FC00000u);
}

#if defined(__SSE2__)
// Any operands, special values among them, in both rounding modes: every
// FTRV row and the FIPR result is the plain sum of four double products,
// left to right, rounded once, with a NaN stored as the default NaN.
TEST(Fpu, FtrvAndFiprAreLeftToRightDoubleSumsForAnyOperands)
{
    // Values where sums tend to go wrong: signed zeros, infinities, NaNs, denormals and the
    // largest finite number among them.
    const uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFBFFFFF,
                                 0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x3F800001, 0x33800000, 0xCB800000};
    std::mt19937 rng(20);
    // A quarter of the operands are special values and a quarter arbitrary bit patterns. The other
    // half are multiples of 1/64 in very different sizes, which give ordinary sums with rounding
    // and cancellation.
    auto operand = [&] {
        uint32_t kind = rng() % 4;
        if (kind == 0)
            return specials[rng() % (sizeof specials / sizeof *specials)];
        if (kind == 1)
            return static_cast<uint32_t>(rng());
        return bits(static_cast<float>(static_cast<int32_t>(rng()) >> (rng() % 24)) / 64.0f);
    };
    auto f = [](uint32_t b) { return static_cast<double>(std::bit_cast<float>(b)); };
    Machine m;
    m.cpu.set_sr(sh4::SR_MD);
    // Round to nearest, round toward zero, and toward zero with denormals flushed.
    for (uint32_t fpscr : {0u, 1u, sh4::FPSCR_DN | 1u}) {
        for (int trial = 0; trial < 600; ++trial) {
            m.cpu.set_fpscr(fpscr);
            for (int i = 0; i < 16; ++i) {
                m.cpu.fr[i] = operand();
                m.cpu.xf[i] = operand();
            }
            const bool ftrv = trial % 2;
            // Vector starts 0, 4, 8 or 12. The two may be equal, so FIPR of a vector with itself
            // occurs too.
            const unsigned v = 4 * (rng() % 4), w = 4 * (rng() % 4);
            uint32_t expected[16];
            // Starting from a copy of the registers makes the final loop also check that the
            // instruction leaves the others alone. The reference reads its inputs from cpu.fr, so
            // writing results here cannot disturb later rows.
            std::copy(m.cpu.fr, m.cpu.fr + 16, expected);
            {
                // The run loop's host control for these modes.
                const unsigned saved = _mm_getcsr();
                // 0x1F80 masks the exceptions, 0x7F80 adds rounding toward zero, and 0x8040
                // flushes denormal results and reads denormal operands as zero.
                _mm_setcsr(((fpscr & 3) == 1 ? 0x7F80u : 0x1F80u) | (fpscr & sh4::FPSCR_DN ? 0x8040u : 0u));
                for (int k = 0; k < (ftrv ? 4 : 1); ++k) {
                    // For FTRV, row k of the column-major matrix is xf[k], xf[k + 4], xf[k + 8]
                    // and xf[k + 12], hence the stride of 4. FIPR takes two vectors of consecutive
                    // registers.
                    const uint32_t* a = ftrv ? m.cpu.xf + k : m.cpu.fr + v;
                    const unsigned stride = ftrv ? 4 : 1;
                    const uint32_t* b = ftrv ? m.cpu.fr + v : m.cpu.fr + w;
                    // volatile has each partial sum stored and read back in turn, which keeps the
                    // left-to-right order and the compiler from folding the sums in its own
                    // rounding mode.
                    volatile double sum = f(a[0]) * f(b[0]);
                    for (int j = 1; j < 4; ++j)
                        sum = sum + f(a[stride * j]) * f(b[j]);
                    volatile float out = static_cast<float>(sum);
                    // FTRV replaces the whole vector, one element per row; FIPR writes only its
                    // last element, FR(v+3). out != out is true for a NaN alone.
                    expected[v + (ftrv ? k : 3)] =
                        out != out ? 0x7FC00000u : std::bit_cast<uint32_t>(static_cast<float>(out));
                }
                // The host's mode is restored before the emulated instruction runs and before
                // operand() converts the next trial's values.
                _mm_setcsr(saved);
            }
            m.load(CODE, {static_cast<uint16_t>(ftrv ? FTRV(v) : FIPR(w, v))});
            m.run(1);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(m.cpu.fr[i], expected[i])
                    << "FR" << i << (ftrv ? " ftrv" : " fipr") << " trial " << trial << " fpscr " << fpscr;
        }
    }
}
#endif

// With SZ set, an odd register number names a pair of the other bank: 3 means XD2, held in xf[2]
// and xf[3].
TEST(Fpu, PairMovesUseBothBanksAndSixtyFourBitBusAccesses)
{
    Machine m;
    m.cpu.set_sr(sh4::SR_MD);
    m.cpu.fpscr = sh4::FPSCR_SZ;
    m.bus.poke32(DATA, 0x11111111);
    m.bus.poke32(DATA + 4, 0x22222222);
    m.cpu.r[1] = DATA;
    m.cpu.r[2] = DATA + 0x20;
    m.cpu.fr[6] = 0x66666666;
    m.cpu.fr[7] = 0x77777777;
    // The value goes from memory to XD2 and on to DR4, DR6 is stored 8 below R2, and then FSCHG
    // clears SZ. The last store therefore writes FR4 alone, in 32 bits.
    m.load(CODE, {FMOV_INC(1, 3) /* @r1+,xd2 */, FMOV(3, 4) /* xd2,dr4 */,
                  FMOV_DEC(6, 2) /* dr6,@-r2 */, FSCHG, FMOV_STORE(4, 2)});
    m.run(5);
    EXPECT_EQ(m.cpu.xf[2], 0x11111111u);
    EXPECT_EQ(m.cpu.xf[3], 0x22222222u);
    EXPECT_EQ(m.cpu.fr[4], 0x11111111u);
    EXPECT_EQ(m.cpu.fr[5], 0x22222222u);
    EXPECT_EQ(m.cpu.r[1], DATA + 8);
    EXPECT_EQ(m.cpu.r[2], DATA + 0x18);
    EXPECT_EQ(m.cpu.fpscr, 0u);
    // In a 64-bit access the low half is the word at the lower address, which belongs to the first
    // register of the pair.
    EXPECT_EQ(m.bus.log,
              (std::vector<Access>{{Access::Read64, DATA, 0x2222222211111111},
                                   {Access::Write64, DATA + 0x18, 0x7777777766666666},
                                   {Access::Write32, DATA + 0x18, 0x11111111}}));
}

// The address is in RAM, yet on this bus the FPU moves are logged as bus accesses and the watcher
// is not called.
TEST(Fpu, MemoryMovesBypassTheDirectPathAndTheWatcher)
{
    Machine m;
    m.cpu.set_sr(sh4::SR_MD);
    m.cpu.fpscr = 0;
    int watched = 0;
    m.cpu.access_ctx = &watched;
    // Without captures, the hook reaches the counter through access_ctx.
    m.cpu.access_hook = [](void* ctx, uint32_t, uint32_t, uint32_t, uint32_t) {
        ++*static_cast<int*>(ctx);
    };
    m.cpu.r[1] = RAM + 0x100;
    m.bus.poke32(RAM + 0x100, 0x40490FDB);
    m.load(CODE, {FMOV_LOAD(1, 0), FMOV_STORE(0, 1)});
    m.run(2);
    EXPECT_EQ(watched, 0);
    EXPECT_EQ(m.bus.log, (std::vector<Access>{{Access::Read32, RAM + 0x100, 0x40490FDB},
                                               {Access::Write32, RAM + 0x100, 0x40490FDB}}));
}

// A bus that says its system RAM is the direct path (the board does) gets
// no FPU moves or delay-slot fetches there, yet memory and registers come
// out as they do through the bus, and each word written is told to the
// recompiler as the board's bus tells it.
TEST(Fpu, MemoryMovesTakeTheDirectPathOnABusThatIsOne)
{
    struct Outcome {
        std::vector<uint32_t> fr, xf, r, memory;
        std::vector<std::array<uint32_t, 3>> notes;
        std::vector<Access> log;
    };
    // Runs one program on a fresh machine with the given kind of bus and returns all state that
    // can be compared, so the two runs differ in ram_is_direct alone.
    auto run = [](bool direct) {
        Machine m;
        Recorder rec;
        rec.flags[1] = 1;  // RAM + 0x1000..0x1FFF
        m.bus.ram_is_direct = direct;
        m.cpu.set_sr(sh4::SR_MD);
        m.cpu.fpscr = 0;
        // All 32 registers get different values, so a move from the wrong register or bank shows
        // up.
        for (uint32_t i = 0; i < 16; ++i) {
            m.cpu.fr[i] = 0x3F800000 + i;
            m.cpu.xf[i] = 0x40000000 + i;
        }
        constexpr uint32_t END = RAM + 0x1FFFFFC;  // a pair there runs past RAM's end
        m.bus.poke32(RAM + 0x800, 0x11111111);
        m.bus.poke32(RAM + 0x804, 0x22222222);
        m.cpu.r[1] = RAM + 0x800;
        m.cpu.r[2] = RAM + 0x1004;   // pair store at 0xFFC: one word on each page
        m.cpu.r[3] = RAM + 0x2000;
        m.cpu.r[4] = END;
        m.cpu.r[5] = RAM + 0x1010;
        // The single load and store come before FSCHG, the pair moves after it. R1 has advanced to
        // RAM + 0x808 when the load in BRA's delay slot reads through it, which also covers a data
        // access from a slot.
        m.load(RAM + 0x400, {FMOV_LOAD(1, 0), FMOV_STORE(0, 5), FSCHG, FMOV_INC(1, 2) /* @r1+,dr2 */,
                             FMOV_DEC(3, 2) /* xd2,@-r2 */, FMOV_STORE(6, 3), FMOV_STORE(6, 4),
                             FMOV_LOAD(4, 8), BRA(0), FMOV_LOAD(1, 10)});
        // Attached after the program is loaded, so that only the writes of the run can be
        // recorded.
        m.cpu.rec = &rec;
        m.run(10);
        // rec is destroyed before m, so the CPU must not keep the pointer.
        m.cpu.rec = nullptr;
        Outcome o{{m.cpu.fr, m.cpu.fr + 16}, {m.cpu.xf, m.cpu.xf + 16}, {m.cpu.r, m.cpu.r + 16}, {}, rec.calls,
                  m.bus.log};
        // The order matters below: indexes 2 and 3 are the two words of the pair store across the
        // page boundary, RAM + 0xFFC and RAM + 0x1000.
        for (uint32_t a : {RAM + 0x800, RAM + 0x804, RAM + 0xFFC, RAM + 0x1000, RAM + 0x1010, RAM + 0x2000,
                           RAM + 0x2004, END})
            o.memory.push_back(m.bus.peek32(a));
        return o;
    };
    Outcome bus = run(false), direct = run(true);
    EXPECT_EQ(direct.fr, bus.fr);
    EXPECT_EQ(direct.xf, bus.xf);
    EXPECT_EQ(direct.r, bus.r);
    EXPECT_EQ(direct.memory, bus.memory);
    // A pair store is reported word by word. The word at 0xFFC lies on unflagged page 0 and gives
    // no note, the one at 0x1000 does; the store to 0x2000 is on an unflagged page as well.
    EXPECT_EQ(direct.notes, (std::vector<std::array<uint32_t, 3>>{{0x1010, 4, 1}, {0x1000, 4, 1}}));
    EXPECT_EQ(bus.memory[2], 0x40000002u);
    EXPECT_EQ(bus.memory[3], 0x40000003u);
    // Only the pair that runs past the end of RAM reaches the bus.
    EXPECT_EQ(direct.log, (std::vector<Access>{{Access::Write64, RAM + 0x1FFFFFC, 0x3F8000073F800006},
                                                {Access::Read64, RAM + 0x1FFFFFC, 0x3F8000073F800006}}));
    // Eight data accesses, a pair counting as one, and the fetch of BRA's delay slot.
    EXPECT_EQ(bus.log.size(), 9u);
}

// fr holds the active bank and xf the other, so FRCHG exchanges their contents while fr_bank
// follows the FR bit.
TEST(Fpu, BankAndSizeToggles)
{
    Machine m;
    m.cpu.set_sr(sh4::SR_MD);
    m.cpu.fpscr = 0;
    m.cpu.fr[0] = 1;
    m.cpu.xf[0] = 2;
    m.load(CODE, {FRCHG, FSCHG, FRCHG});
    m.run(2);
    EXPECT_EQ(m.cpu.fr[0], 2u);
    EXPECT_EQ(m.cpu.fpscr, sh4::FPSCR_FR | sh4::FPSCR_SZ);
    EXPECT_EQ(m.cpu.fr_bank, 1u);
    // run continues where the last call stopped, at the second FRCHG, which swaps the banks back.
    m.run(1);
    EXPECT_EQ(m.cpu.fr[0], 1u);
    EXPECT_EQ(m.cpu.fr_bank, 0u);
}

} // namespace
