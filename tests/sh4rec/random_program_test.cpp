// Random SH-4 programs in lock-step: the recompiler against the interpreter, state and device accesses compared at every step.
#include "tests/sh4rec/flat_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

namespace rectest {
namespace {

// Instruction patterns as the decode table writes them; every other
// letter is a random operand bit. Branches get displacements inside the
// program; calls and jumps through registers are left out (their targets
// would be random).
const char* const kPatterns[] = {
    // Data movement in every addressing mode.
    "0110nnnnmmmm0011", "1110nnnniiiiiiii", "0110nnnnmmmm0000", "0110nnnnmmmm0001", "0110nnnnmmmm0010",
    "0110nnnnmmmm0100", "0110nnnnmmmm0101", "0110nnnnmmmm0110", "0010nnnnmmmm0000", "0010nnnnmmmm0001",
    "0010nnnnmmmm0010", "0010nnnnmmmm0100", "0010nnnnmmmm0101", "0010nnnnmmmm0110", "0000nnnnmmmm0100",
    "0000nnnnmmmm0101", "0000nnnnmmmm0110", "0000nnnnmmmm1100", "0000nnnnmmmm1101", "0000nnnnmmmm1110",
    "0001nnnnmmmmdddd", "0101nnnnmmmmdddd", "10000000nnnndddd", "10000001nnnndddd", "10000100mmmmdddd",
    "10000101mmmmdddd", "11000000dddddddd", "11000001dddddddd", "11000010dddddddd", "11000100dddddddd",
    "11000101dddddddd", "11000110dddddddd", "11000111dddddddd", "1001nnnndddddddd", "1101nnnndddddddd",
    // Arithmetic, logic, compares, shifts.
    "0011nnnnmmmm1100", "0111nnnniiiiiiii", "0011nnnnmmmm1110", "0011nnnnmmmm1000", "0011nnnnmmmm1010",
    "0110nnnnmmmm1011", "0110nnnnmmmm1010", "0011nnnnmmmm0000", "0011nnnnmmmm0010", "0011nnnnmmmm0011",
    "0011nnnnmmmm0110", "0011nnnnmmmm0111", "0100nnnn00010001", "0100nnnn00010101", "10001000iiiiiiii",
    "0010nnnnmmmm1000", "0010nnnnmmmm1001", "0010nnnnmmmm1010", "0010nnnnmmmm1011", "11001000iiiiiiii",
    "11001001iiiiiiii", "11001010iiiiiiii", "11001011iiiiiiii", "0110nnnnmmmm0111", "0110nnnnmmmm1001",
    "0110nnnnmmmm1100", "0110nnnnmmmm1101", "0110nnnnmmmm1110", "0110nnnnmmmm1111", "0100nnnn00010000",
    "0000nnnnmmmm0111", "0010nnnnmmmm1110", "0010nnnnmmmm1111", "0100nnnn00000000", "0100nnnn00000001",
    "0100nnnn00100000", "0100nnnn00100001", "0100nnnn00001000", "0100nnnn00011000", "0100nnnn00101000",
    "0100nnnn00001001", "0100nnnn00011001", "0100nnnn00101001", "0100nnnnmmmm1100", "0100nnnnmmmm1101",
    "0000000000001000", "0000000000011000", "0000nnnn00101001", "0000000000001001",
    // System registers.
    "0000nnnn00001010", "0000nnnn00011010", "0000nnnn00101010", "0100nnnn00001010", "0100nnnn00011010",
    "0100nnnn00000110", "0100nnnn00010110", "0100nnnn00000010", "0100nnnn00010010", "0100nnnn00100010",
    // Division steps, rotates, multiply-accumulates, the GBR byte operations
    // and the rest of the arithmetic and system groups; what is left of them
    // goes to the interpreter.
    "0011nnnnmmmm0100", "0010nnnnmmmm0111", "0000000000011001", "0100nnnn00000100", "0100nnnn00100101",
    "0011nnnnmmmm0101", "0011nnnnmmmm1101", "0000nnnnmmmm1111", "0100nnnnmmmm1111", "0100nnnn00011011",
    "0110nnnnmmmm1000", "0010nnnnmmmm1101", "0010nnnnmmmm1100", "11001100iiiiiiii", "11001101iiiiiiii",
    "0000nnnn00000010", "0100nnnn00011110", "0100nnnn00001110", "0000000000101000", "11000011iiiiiiii", "0000nnnn10000011",
    "0000nnnn11000011", "0011nnnnmmmm1011", "0011nnnnmmmm1111",
    // Floating point.
    "1111nnnnmmmm0000", "1111nnnnmmmm0001", "1111nnnnmmmm0010", "1111nnnnmmmm0011", "1111nnnnmmmm0100",
    "1111nnnnmmmm0101", "1111nnnnmmmm1110", "1111nnnn00101101", "1111nnnn00111101", "1111nnnn01001101",
    "1111nnnn01011101", "1111nnnn01101101", "1111nnnn01111101", "1111nnnn10001101", "1111nnnn10011101",
    "1111nnmm11101101", "1111nnn011111101", "1111nn0111111101", "1111nnnn00001101", "1111nnnn00011101",
    "1111nnnnmmmm0110", "1111nnnnmmmm0111", "1111nnnnmmmm1000", "1111nnnnmmmm1001", "1111nnnnmmmm1010",
    "1111nnnnmmmm1011", "1111nnnnmmmm1100", "0000nnnn01011010", "0000nnnn01101010", "0100nnnn01011010",
    "0100nnnn01010110", "0100nnnn01010010", "0100nnnn01100010", "1111001111111101", "1111101111111101",
    "1111nnnn10101101", "1111nnnn10111101", "0100nnnn01101010", "0100nnnn01100110", "0000nnnn00010010",
};
// Branches, drawn more often so that blocks are short.
const uint16_t kBranches[] = {0x8900, 0x8B00, 0x8D00, 0x8F00, 0xA000, 0xB000, 0x000B};

struct Generator {
    std::mt19937 rng;
    uint32_t bits(int n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); }

    uint16_t fill(const char* pattern)
    {
        uint16_t op = 0;
        for (int i = 0; i < 16; ++i) {
            char ch = pattern[i];
            uint16_t bit = static_cast<uint16_t>(ch == '1' ? 1 : ch == '0' ? 0 : bits(1));
            op = static_cast<uint16_t>((op << 1) | bit);
        }
        return op;
    }

    std::vector<uint16_t> program(int length)
    {
        std::vector<uint16_t> code;
        for (int i = 0; i < length; ++i) {
            if (bits(3) == 0) {
                uint16_t b = kBranches[rng() % 7];
                int target = static_cast<int>(rng() % static_cast<unsigned>(length));
                int disp = (2 * target - (2 * i + 4)) / 2;
                if (b >= 0xA000)
                    code.push_back(static_cast<uint16_t>(b | (disp & 0xFFF)));
                else if (b >= 0x8900)
                    code.push_back(static_cast<uint16_t>(b | (disp & 0xFF)));
                else
                    code.push_back(b);
                continue;
            }
            code.push_back(fill(kPatterns[rng() % (sizeof kPatterns / sizeof *kPatterns)]));
        }
        code.push_back(static_cast<uint16_t>(0xA000 | ((-(length + 2) / 1) & 0xFFF)));  // bra start
        code.push_back(0x0009);
        // Zero-filled RAM decodes as instructions; an undefined word ends
        // discovery at the end of the program.
        code.push_back(0xFFFF);
        return code;
    }
};

std::string dump(const std::vector<uint16_t>& code)
{
    std::string s;
    for (size_t i = 0; i < code.size(); ++i)
        s += sh4::disassemble(0x0C010000 + 2 * static_cast<uint32_t>(i), code[i]) + "\n";
    return s;
}

// Ends a straight program with a branch back to its start (and a NOP in
// its slot), then an undefined word where discovery stops.
void loop_back(std::vector<uint16_t>& code)
{
    code.push_back(static_cast<uint16_t>(0xA000 | ((-(static_cast<int>(code.size()) + 2)) & 0xFFF)));
    code.push_back(0x0009);
    code.push_back(0xFFFF);
}

// Seeds 1 to `count`: `program` writes a straight program, which is made to
// loop; `registers` sets the recompiling side's CPU. Each runs 20 slices in
// lock-step, nearly all of it natively (at least `native_percent`).
template <typename Program, typename Registers>
void agree_for_seeds(uint32_t count, Program program, Registers registers, uint64_t native_percent = 95)
{
    constexpr uint32_t kStart = 0x0C010000;
    Pair pair;
    uint64_t native = 0, total = 0;
    for (uint32_t seed = 1; seed <= count; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint16_t> code;
        program(rng, seed, code);
        loop_back(code);
        pair.clear();
        pair.load(kStart, code);
        sh4::Cpu& c = pair.rec_side->cpu;
        registers(rng, seed, c);
        pair.compared_ram = 0;
        bool ok = pair.run(kStart, 20);
        total += c.instructions;
        native += pair.rec->native_instructions;
        ASSERT_TRUE(ok) << "seed " << seed << ": " << pair.lockstep->mismatch << "\n" << dump(code);
    }
    EXPECT_GT(native * 100, total * native_percent) << native << " of " << total;
}

TEST(RecRandomProgramTest, CompiledAndInterpretedRunsAgreeInLockStep)
{
    constexpr uint32_t kStart = 0x0C010000;
    const uint32_t fpscrs[] = {0x00040001, 0x00000000, 0x00100000, 0x00240000, 0x00080000, 0x00000001};
    uint64_t native = 0, total = 0;
    Pair pair;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Generator g{std::mt19937(seed)};
        std::vector<uint16_t> code = g.program(24 + static_cast<int>(seed % 17));
        pair.clear();
        pair.load(kStart, code);
        sh4::Cpu& c = pair.rec_side->cpu;
        for (int i = 0; i < 16; ++i) {
            uint32_t v = static_cast<uint32_t>(g.rng());
            // Most registers point into a data area of RAM (in some
            // mirror), the rest into device space or the store queues.
            uint32_t kind = g.bits(2);
            if (kind == 0)
                c.r[i] = v & 0x03FFFFFF;
            else if (kind == 1 && g.bits(1))
                c.r[i] = 0xE0000000 | (v & 0x03FFFFFF);
            else
                c.r[i] = (0x0C200000 | (v & 0x000FFFFC)) | ((v >> 29) << 29);
        }
        for (int i = 0; i < 16; ++i) {
            c.fr[i] = g.bits(2) ? std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(g.rng()) >> 8) /
                                                          256.0f)
                                : static_cast<uint32_t>(g.rng());
            c.xf[i] = static_cast<uint32_t>(g.rng());
        }
        c.gbr = 0x0C280000 + (g.bits(12) << 2);
        c.pr = kStart;
        c.fpul = static_cast<uint32_t>(g.rng());
        c.set_fpscr(fpscrs[seed % 6]);
        pair.compared_ram = 0x300000;
        c.t = g.bits(1);
        bool ok = pair.run(kStart, 40);
        total += c.instructions;
        native += pair.rec->native_instructions;
        ASSERT_TRUE(ok) << "seed " << seed << ": " << pair.lockstep->mismatch << "\n" << dump(code);
    }
    // Most of the work ran as native code, not in the interpreter.
    EXPECT_GT(native * 10, total * 8) << native << " of " << total;
}

// Compiled code entered at any instruction, with any issue group left by
// the instruction before, any floating-point modes (as after an
// interrupt's return) and any memory count: blocks charge what they know
// of the group at build time, skip the guards of modes they have checked
// and leave the first accesses' penalty to the interpreter, and an entry
// with others must still agree with the interpreter.
TEST(RecRandomProgramTest, EntriesInsideBlocksAgreeWithAnyGroupOrModes)
{
    constexpr uint32_t kStart = 0x0C010000;
    Pair pair;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Generator g{std::mt19937(seed)};
        std::vector<uint16_t> code = g.program(30);
        pair.clear();
        pair.load(kStart, code);
        sh4::Cpu& c = pair.rec_side->cpu;
        for (int i = 0; i < 16; ++i)
            c.r[i] = 0x0C200000 | (static_cast<uint32_t>(g.rng()) & 0x000FFFFC);
        c.gbr = 0x0C280000;
        c.pr = kStart;
        c.t = g.bits(1);
        c.last_group = g.rng() % 6;
        // Memory counts in the penalty of the first accesses, past it, and
        // about to wrap round into it again.
        const uint32_t mem_counts[] = {0, 1, 2, 3, 1000, 0x7FFFFFFF, 0xFFFEFFFF, 0xFFFFFFFE};
        c.mem_ops = static_cast<int32_t>(mem_counts[g.bits(3)]);
        const uint32_t fpscrs[] = {0x00040001, 0x00000000, 0x00100000, 0x00080000};
        c.set_fpscr(fpscrs[g.bits(2)]);
        if (g.bits(2) == 0)
            c.sr |= sh4::SR_FD;
        pair.compared_ram = 0x300000;
        pair.seed_addresses = {kStart};
        uint32_t entry = kStart + 2 * (g.rng() % 30);
        ASSERT_TRUE(pair.run(entry, 12)) << "seed " << seed << ", entered at " << std::hex << entry << ": "
                                          << pair.lockstep->mismatch << "\n" << dump(code);
    }
}

// The division step sequences of the C library's divide routines (DIV0U or
// DIV0S, then ROTCL and DIV1 32 times, then the quotient's last bit), which
// compiled code runs as one division where the steps' start allows it,
// with operands about the edges of that: divisors 0, small, and from 2^31
// up; high words below the divisor, just below it, at it and above it, and
// sign extensions as a signed divide makes them. Some programs set no Q, M
// or T before the steps (they keep what the last pass left), some branch
// into the middle of the steps, some use a register twice, some do more
// work before them than one run holds with them; the slices end anywhere
// in the steps.
TEST(RecRandomProgramTest, DivisionSequencesAgreeWithRandomOperands)
{
    enum Head { Div0u, Div0s, NoHead };
    uint32_t lo = 0, hi = 0, d = 0;
    agree_for_seeds(
        240,
        [&](std::mt19937& rng, uint32_t seed, std::vector<uint16_t>& code) {
            lo = rng() % 16;
            hi = (lo + 1 + rng() % 15) % 16;
            d = (hi + 1 + rng() % 15) % 16;
            // A register that serves twice: the low word as the divisor.
            if (seed % 17 == 0)
                d = lo;
            const Head head = static_cast<Head>(seed % 3);
            const uint32_t tail = (seed / 3) % 4;
            if ((seed / 24) % 2) {
                // Work before the steps, in the same run or not.
                uint32_t x = 0;
                while (x == lo || x == hi || x == d)
                    ++x;
                for (uint32_t k = 40 + rng() % 40; k > 0; --k)
                    code.push_back(static_cast<uint16_t>(0x7001 | (x << 8)));  // add #1,x
            }
            if ((seed / 12) % 2) {
                // bt to any of the steps, past the head.
                code.push_back(static_cast<uint16_t>(0x8900 | rng() % 64));
            }
            if (head == Div0u)
                code.push_back(0x0019);
            else if (head == Div0s)
                code.push_back(static_cast<uint16_t>(0x2007 | (hi << 8) | (d << 4)));
            else
                code.push_back(0x0009);
            for (int i = 0; i < 32; ++i) {
                code.push_back(static_cast<uint16_t>(0x4024 | (lo << 8)));            // rotcl lo
                code.push_back(static_cast<uint16_t>(0x3004 | (hi << 8) | (d << 4)));  // div1 d,hi
            }
            code.push_back(static_cast<uint16_t>(0x4024 | (lo << 8)));
            // The next pass's high word: a random walk, the divisor less 1,
            // the low word's sign extension, or the divisor itself.
            auto mov = [&](uint32_t to, uint32_t from) {
                code.push_back(static_cast<uint16_t>(0x6003 | (to << 8) | (from << 4)));
            };
            const uint16_t swap_lo = static_cast<uint16_t>(0x6009 | (lo << 8) | (lo << 4));
            switch (tail) {
            case 0:
                code.push_back(static_cast<uint16_t>(0x300E | (hi << 8) | (lo << 4)));  // addc lo,hi
                code.push_back(static_cast<uint16_t>(0x7001 | (lo << 8)));             // add #1,lo
                break;
            case 1:
                mov(hi, d);
                code.push_back(static_cast<uint16_t>(0x70FF | (hi << 8)));  // add #-1,hi
                code.push_back(swap_lo);
                break;
            case 2:
                mov(hi, lo);
                code.push_back(static_cast<uint16_t>(0x4024 | (hi << 8)));               // rotcl hi
                code.push_back(static_cast<uint16_t>(0x300A | (hi << 8) | (hi << 4)));  // subc hi,hi
                code.push_back(swap_lo);
                break;
            default:
                mov(hi, d);
                code.push_back(static_cast<uint16_t>(0x7001 | (lo << 8)));
                break;
            }
        },
        [&](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            auto u = [&] { return static_cast<uint32_t>(rng()); };
            for (int i = 0; i < 16; ++i)
                c.r[i] = u();
            const uint32_t divisors[] = {0, 1, 1 + u() % 15, 0x7FFFFFFF, 0x80000000, 0x80000000 | u(), 0xFFFFFFFF, u()};
            c.r[d] = divisors[u() % 8];
            const uint32_t highs[] = {c.r[d] - 1, u() % (c.r[d] | 1), 0, 0xFFFFFFFF, c.r[d]};
            c.r[hi] = highs[u() % 5];
            c.t = rng() & 1;
            c.sr = (c.sr & ~(sh4::SR_Q | sh4::SR_M)) | (rng() & (sh4::SR_Q | sh4::SR_M));
        });
}

// Long runs of register operations, which test the slice's end once at
// their start: slices end at every point inside them (the loops' lengths
// and costs vary), and compiled code goes on there afterwards. Among them,
// ADDC, SUBC and NEGC followed by an instruction that sets T unread (whose
// carry is then not written) or that reads it; and a run that ends in a
// compare, a test or DT followed by BT, BF, BT/S or BF/S, which branch on
// the host's flags where they come from the run and on T where a slice
// ended before them.
TEST(RecRandomProgramTest, RunsOfRegisterOperationsAgreeWhereverTheSliceEnds)
{
    const uint16_t ops[] = {0x300C, 0x3008, 0x200A, 0x2009, 0x200B, 0x6003, 0x3000, 0x3007,
                            0x2008, 0x6007, 0x600B, 0x600C, 0x600D, 0x600E, 0x600F, 0x300E, 0x300A, 0x2007};
    const uint16_t carries[] = {0x300E, 0x300A, 0x600A};  // addc, subc, negc
    // dt, cmp/pz, cmp/pl, cmp/hs, cmp/hi, tst #i,r0, cmp/eq #i,r0, then
    // rotcl and addc, which read T.
    const uint16_t after_carry[] = {0x4010, 0x4011, 0x4015, 0x3002, 0x3006, 0xC800, 0x8800, 0x4024, 0x300E};
    agree_for_seeds(
        80,
        [&](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            int length = 8 + static_cast<int>(rng() % 40);
            for (int k = 0; k < length; ++k) {
                uint32_t n = rng() % 16, m = rng() % 16;
                switch (rng() % 8) {
                case 0: code.push_back(static_cast<uint16_t>(0x7000 | (n << 8) | (rng() & 0xFF))); break;  // add #i
                case 7: {
                    // The branch skips the instruction after it, or after its slot.
                    uint16_t setter = after_carry[rng() % 7];
                    code.push_back(static_cast<uint16_t>(setter >= 0x8800   ? setter | (rng() & 0xFF)
                                                         : setter >= 0x4000 ? setter | (n << 8)
                                                                            : setter | (n << 8) | (m << 4)));
                    static constexpr uint16_t branches[] = {0x8900, 0x8B00, 0x8D01, 0x8F01};  // bt, bf, bt/s, bf/s
                    uint16_t branch = branches[rng() % 4];
                    code.push_back(branch);
                    if (branch & 0x0400)
                        code.push_back(static_cast<uint16_t>(0x7001 | (m << 8)));  // add #1 in the slot
                    code.push_back(static_cast<uint16_t>(0x6003 | (m << 8) | (n << 4)));
                    break;
                }
                case 1: code.push_back(static_cast<uint16_t>(0x4000 | (n << 8) | (rng() % 2 ? 0x24 : 0x01))); break;
                case 2: {
                    code.push_back(static_cast<uint16_t>(carries[rng() % 3] | (n << 8) | (m << 4)));
                    uint16_t next = after_carry[rng() % 9];
                    code.push_back(static_cast<uint16_t>(next >= 0x8800   ? next | (rng() & 0xFF)
                                                         : next >= 0x4000 ? next | (m << 8)
                                                                          : next | (m << 8) | (n << 4)));
                    break;
                }
                default:
                    code.push_back(static_cast<uint16_t>(ops[rng() % std::size(ops)] | (n << 8) | (m << 4)));
                    break;
                }
            }
        },
        [&](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            for (int i = 0; i < 16; ++i)
                c.r[i] = static_cast<uint32_t>(rng());
            c.t = rng() & 1;
            c.last_group = rng() % 6;
        });
}

// Devices on both sides that take up to `most` cycles of the slice for
// each access, and for about one access in 16 (most 15) or 32 (most 7)
// the whole slice, the same at the same address.
void devices_spend_the_slice(Pair& pair, uint32_t most)
{
    auto spend = [most](FlatBus& bus, uint32_t address) {
        uint32_t h = (address * 2654435761u) >> 24;
        bus.cpu->budget = h <= most ? 0 : bus.cpu->budget - static_cast<int32_t>(h & most);
    };
    for (Side* side : {pair.rec_side.get(), pair.ref_side.get()}) {
        side->flat.on_device_read = spend;
        side->flat.on_device_write = spend;
    }
}

// Runs of register operations and single loads and stores, half of them
// to devices that take a few cycles of the slice for each access and now
// and then the whole slice: a run tests the slice's end once at its start,
// so an access that spent the slice must end it after its instruction.
TEST(RecRandomProgramTest, RunsWithDeviceAccessesAgreeWhenADeviceSpendsTheSlice)
{
    const uint16_t ops[] = {0x6002, 0x6001, 0x6000, 0x2002, 0x2001, 0x2000, 0x6006, 0x2006, 0x5000, 0x1000,
                            0x000E, 0x0006, 0x300C, 0x3008, 0x200A, 0x6003, 0x3000, 0x2008};
    constexpr uint32_t kStart = 0x0C010000;
    Pair pair;
    devices_spend_the_slice(pair, 15);
    uint64_t native = 0, total = 0;
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint16_t> code;
        int length = 6 + static_cast<int>(rng() % 30);
        for (int k = 0; k < length; ++k) {
            uint32_t n = 1 + rng() % 15, m = 1 + rng() % 15;
            code.push_back(static_cast<uint16_t>(ops[rng() % (sizeof ops / sizeof *ops)] | (n << 8) | (m << 4)));
        }
        loop_back(code);
        pair.clear();
        pair.load(kStart, code);
        sh4::Cpu& c = pair.rec_side->cpu;
        for (int i = 0; i < 16; ++i) {
            uint32_t v = static_cast<uint32_t>(rng());
            c.r[i] = (rng() % 2 ? 0x1F000000 : 0x0C200000) | (v & 0x000FFFFC);
        }
        c.r[0] = rng() % 64 * 4;
        c.t = rng() & 1;
        c.last_group = rng() % 6;
        pair.compared_ram = 0x300000;
        bool ok = pair.run(kStart, 20);
        total += c.instructions;
        native += pair.rec->native_instructions;
        ASSERT_TRUE(ok) << "seed " << seed << ": " << pair.lockstep->mismatch << "\n" << dump(code);
    }
    EXPECT_GT(native * 10, total * 9) << native << " of " << total;
}

// Runs of loads and stores (FMOV's among them) through one or two base
// registers and GBR, with displacements, post-increments, pre-decrements
// and additions to the base between them, loads at constant addresses and
// floating-point arithmetic in every mode: a run tests once at its
// head that what it reaches through each base lies in system RAM. Bases
// near the ends of RAM and of its windows, in device space, in the store
// queues and over the program itself, misaligned now and then, with
// devices that spend the slice, in lock-step. Entered after any issue
// group, the runs are on either copy of the block, and so are the copies
// with the tests whose guards of the floating-point modes go on to their
// own labels.
TEST(RecRandomProgramTest, RunsOfAccessesThroughABaseRegisterAgree)
{
    // Most just short of an edge that the run's additions and steps cross.
    const uint32_t bases[] = {0x0FFFFFE8, 0x0BFFFFE8, 0x0DFFFFE8, 0xDFFFFFE8, 0xADFFFFE8, 0x0C200000,
                              0x8C200010, 0x1F000000, 0x0C010000, 0xE0000010};
    constexpr uint32_t kStart = 0x0C010000;
    Pair pair;
    devices_spend_the_slice(pair, 7);
    uint64_t native = 0, total = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint16_t> code;
        int length = 6 + static_cast<int>(rng() % 30);
        for (int k = 0; k < length; ++k) {
            uint32_t b = rng() % 8 ? 8 + rng() % 2 : rng() % 16;
            // Now and then a load overwrites a base register.
            uint32_t d = rng() % 8 ? rng() % 8 : 8 + rng() % 2;
            uint32_t size = rng() % 3, disp = rng() % 16;
            uint16_t op;
            uint32_t f = rng() % 16, g = rng() % 16;
            switch (rng() % 20) {
            case 0: op = static_cast<uint16_t>(0x5000 | d << 8 | b << 4 | disp); break;    // mov.l @(disp,b),d
            case 1: op = static_cast<uint16_t>(0x1000 | b << 8 | d << 4 | disp); break;    // mov.l d,@(disp,b)
            case 2: op = static_cast<uint16_t>(0x6000 | d << 8 | b << 4 | size); break;    // mov.x @b,d
            case 3: op = static_cast<uint16_t>(0x2000 | b << 8 | d << 4 | size); break;    // mov.x d,@b
            case 4: op = static_cast<uint16_t>(0x6004 | d << 8 | b << 4 | size); break;    // mov.x @b+,d
            case 5: op = static_cast<uint16_t>(0x2004 | b << 8 | d << 4 | size); break;    // mov.x d,@-b
            case 6: op = static_cast<uint16_t>(0x8400 | (size & 1) << 8 | b << 4 | disp); break;  // @(disp,b),r0
            case 7: op = static_cast<uint16_t>(0x8000 | (size & 1) << 8 | b << 4 | disp); break;  // r0,@(disp,b)
            case 8: op = static_cast<uint16_t>(0x7000 | b << 8 | ((rng() % 64 - 32) & 0xFF)); break;  // add #i,b
            case 9: op = static_cast<uint16_t>(0x300C | (rng() % 8) << 8 | d << 4); break;
            case 10: op = static_cast<uint16_t>(0xD000 | (rng() % 8) << 8 | (rng() & 0xFF)); break;  // mov.l @(disp,pc)
            case 11: op = static_cast<uint16_t>(0x9000 | (rng() % 8) << 8 | (rng() & 0xFF)); break;  // mov.w @(disp,pc)
            case 12: op = static_cast<uint16_t>(0xC000 | size << 8 | disp); break;  // mov.x r0,@(disp,gbr)
            case 13: op = static_cast<uint16_t>(0xC400 | size << 8 | disp); break;  // mov.x @(disp,gbr),r0
            case 14: op = static_cast<uint16_t>(0x401E | b << 8); break;            // ldc b,gbr
            case 15: op = static_cast<uint16_t>(0xF009 | f << 8 | b << 4); break;   // fmov @b+,f
            case 16: op = static_cast<uint16_t>(0xF00B | b << 8 | f << 4); break;   // fmov f,@-b
            case 17: op = static_cast<uint16_t>(0xF008 | f << 8 | b << 4); break;   // fmov @b,f
            case 18: op = static_cast<uint16_t>(0xF00A | b << 8 | f << 4); break;   // fmov f,@b
            default: op = static_cast<uint16_t>((rng() % 2 ? 0xF000 : 0xF002) | f << 8 | g << 4); break;  // fadd, fmul
            }
            // Now and then FMOV @b+ or to @-b several times in a row, on
            // other FP registers, which a run makes with one step.
            if ((op & 0xF00D) == 0xF009 && rng() % 3 == 0) {
                const uint32_t field = (op & 15) == 9 ? 8 : 4;
                for (uint32_t x = 1 + rng() % 3; x > 0; --x)
                    code.push_back(static_cast<uint16_t>(op ^ (x << field)));
            }
            code.push_back(op);
        }
        loop_back(code);
        pair.clear();
        pair.load(kStart, code);
        sh4::Cpu& c = pair.rec_side->cpu;
        for (int i = 0; i < 16; ++i)
            c.r[i] = static_cast<uint32_t>(rng());
        for (int i = 8; i < 10; ++i)
            c.r[i] = bases[rng() % (sizeof bases / sizeof *bases)] + (rng() % 4 ? rng() % 8 * 4 : rng() % 32);
        c.gbr = bases[rng() % 8] + rng() % 8 * 4;
        // Words of their own around the bases in RAM (but the program's),
        // so that a load from the wrong place shows.
        for (int i = 8; i < 10; ++i)
            for (uint32_t a = (c.r[i] & ~3u) - 64; a != (c.r[i] & ~3u) + 64; a += 4) {
                uint32_t offset = a & (kRamSize - 1);
                if ((a & 0x1C000000) == 0x0C000000 && (offset < 0x10000 || offset >= 0x10400)) {
                    uint32_t v = static_cast<uint32_t>(rng());
                    pair.rec_side->write32(a, v);
                    pair.ref_side->write32(a, v);
                }
            }
        for (int i = 0; i < 16; ++i) {
            c.fr[i] = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(rng()) >> 12) / 64.0f);
            c.xf[i] = static_cast<uint32_t>(rng());
        }
        // Singles, pairs, double precision (which the arithmetic leaves to
        // the interpreter) and a disabled unit now and then.
        const uint32_t fpscrs[] = {0x00040001, 0x00100000, 0x00080000, 0x00000000};
        c.set_fpscr(fpscrs[rng() % 4]);
        if (rng() % 8 == 0)
            c.sr |= sh4::SR_FD;
        c.t = rng() & 1;
        c.last_group = rng() % 6;
        pair.compared_ram = 0x300000;
        bool ok = pair.run(kStart, 20);
        total += c.instructions;
        native += pair.rec->native_instructions;
        ASSERT_TRUE(ok) << "seed " << seed << ": " << pair.lockstep->mismatch << "\n" << dump(code);
    }
    // Stores into the program, devices that end the slice, double
    // precision and a disabled unit leave a larger share to the
    // interpreter than elsewhere.
    EXPECT_GT(native * 10, total * 5) << native << " of " << total;
}

// Loads and stores of every size at the edges of system RAM's windows and
// of its last bytes, in several mirrors: those that reach past the end of
// RAM or lie outside the windows go to the bus, the rest to RAM. Once as
// a run whose head tests them all, once one by one (through @(R0,Rn),
// which no run holds).
TEST(RecRandomProgramTest, AccessesAtTheEdgesOfSystemRamAgree)
{
    const uint32_t edges[] = {0x0BFFFFFC, 0x0BFFFFFF, 0x0C000000, 0x0DFFFFFC, 0x0DFFFFFD, 0x0DFFFFFE,
                              0x0DFFFFFF, 0x0E000000, 0x0FFFFFFC, 0x0FFFFFFE, 0x0FFFFFFF, 0x10000000,
                              0x2DFFFFFD, 0x4FFFFFFE, 0x8C000000, 0xADFFFFFF, 0xCDFFFFFC, 0xCFFFFFFD,
                              0xDC000000, 0xDFFFFFFE, 0xE0000000, 0xEC000000, 0xEDFFFFFE, 0xFC000000};
    const uint32_t count = sizeof edges / sizeof *edges;
    agree_for_seeds(
        2 * count,
        [&](std::mt19937&, uint32_t seed, std::vector<uint16_t>& code) {
            // First mov.l r9,@r8 into RAM's first word, which an access
            // that wraps past the end of RAM reads.
            if (seed <= count) {
                // mov.l @r1,r2; mov.w @r1,r3; mov.b @r1,r4; add r2,r5; mov.l r5,@r1;
                // mov.w r5,@r1; mov.b r5,@r1; mov.l @r1,r6; add r6,r7
                code = {0x2892, 0x6212, 0x6311, 0x6410, 0x352C, 0x2152, 0x2151, 0x2150, 0x6612, 0x376C};
            } else {
                // The same through @(r0,r1) with r0 = 0.
                code = {0x2892, 0x021E, 0x031D, 0x041C, 0x352C, 0x0156, 0x0155, 0x0154, 0x061E, 0x376C};
            }
        },
        [&](std::mt19937&, uint32_t seed, sh4::Cpu& c) {
            c.r[0] = 0;
            c.r[1] = edges[(seed - 1) % count];
            c.r[8] = kRamBase;
            c.r[9] = 0x5AA55AA5;
        });
}

// A run's stores into the page that holds the program, stepping down from
// lines with no instruction (data beside the code) to the program's own
// line and over its instructions, which must then run as stored. The
// words stored are instructions, and change at every pass.
TEST(RecRandomProgramTest, RunsStoringBesideAndOverTheProgramAgree)
{
    constexpr uint32_t kStart = 0x0C010000;
    // add #2,r4 and add #1,r4; add #-1,r5 and add #3,r6
    constexpr uint32_t kWords[] = {0x74017402, 0x760375FF};
    agree_for_seeds(
        8,
        [&](std::mt19937&, uint32_t, std::vector<uint16_t>& code) {
            // mov.l r2,@r1; mov.l r3,@(4,r1); xor r8,r2; xor r8,r3;
            // add r2,r4; add r3,r4; add r4,r5; add #-4,r1
            code = {0x2122, 0x1131, 0x228A, 0x238A, 0x342C, 0x343C, 0x354C, 0x71FC};
        },
        [&](std::mt19937&, uint32_t seed, sh4::Cpu& c) {
            c.r[1] = kStart + 0x100 + 4 * seed;
            c.r[2] = kWords[seed & 1];
            c.r[3] = kWords[~seed & 1];
            c.r[8] = kWords[0] ^ kWords[1];
        },
        // Once the stores reach the program, it runs in the interpreter
        // till the next build.
        2);
}

// The compiler's switch: MOVA of a table of byte offsets, MOV.B of an
// entry, BRAF, on random indexes. One case stores a new entry into the
// table, naming another case or the middle of one, which the table named
// at build time was not.
TEST(RecRandomProgramTest, SwitchesThroughATableAgreeAsTheTableChanges)
{
    constexpr uint32_t kTable = 0x0C010010;
    agree_for_seeds(
        60,
        [&](std::mt19937&, uint32_t, std::vector<uint16_t>& code) {
            code = {
                0x6023, 0xC903, 0x6103,  // mov r2,r0; and #3,r0; mov r0,r1
                0xC702, 0x011C, 0x0123,  // mova table,r0; mov.b @(r0,r1),r1; braf r1
                0x0009, 0x0009,          // the slot; a pad before the table
                0x0C06, 0x1812,          // the table: 6, 12, 18, 24
                0x343C, 0xA009, 0x0009,  // add r3,r4; bra next
                0x234A, 0xA006, 0x0009,  // xor r4,r3; bra next
                0x4300, 0xA003, 0x0009,  // shll r3; bra next
                0x2650, 0xA000, 0x0009,  // mov.b r5,@r6; bra next
                0x7201,                  // next: add #1,r2
            };
        },
        [&](std::mt19937& rng, uint32_t seed, sh4::Cpu& c) {
            const uint32_t entries[] = {6, 12, 18, 24, 8, 14};
            c.r[2] = rng();
            c.r[3] = rng();
            c.r[4] = rng();
            c.r[5] = entries[seed % 6];
            c.r[6] = kTable + rng() % 4;
        });
}

// SHLD and SHAD whose count a MOV #imm set just before (the count 0, ±32
// and every sign among them), with instructions between that leave the
// count alone (or only compare or test it) or overwrite it (through a move,
// an increment, XTRCT or @Rm+), then read it or write it again, and random
// values to shift, in lock-step.
TEST(RecRandomProgramTest, ShiftsByAMovedConstantAgreeWithRandomOperands)
{
    agree_for_seeds(
        80,
        [&](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            for (int k = 0; k < 6; ++k) {
                uint32_t m = rng() % 16, n = rng() % 16, other = rng() % 16;
                const int32_t counts[] = {0, 1, 31, 32, -1, -31, -32, -33, 127, -128};
                int32_t count = rng() % 2 ? counts[rng() % 10] : static_cast<int8_t>(rng());
                code.push_back(static_cast<uint16_t>(0xE000 | (m << 8) | (count & 0xFF)));  // mov #count,rm
                switch (rng() % 8) {
                case 0: break;
                case 5: code.push_back(static_cast<uint16_t>(0x200D | (m << 8) | (other << 4))); break;  // xtrct ro,rm
                case 6: code.push_back(static_cast<uint16_t>(0x3000 | (m << 8) | (other << 4))); break;  // cmp/eq ro,rm
                case 7: code.push_back(static_cast<uint16_t>(0x2008 | (m << 8) | (other << 4))); break;  // tst ro,rm
                case 1: code.push_back(static_cast<uint16_t>(0x300C | (other << 8) | (n << 4))); break;  // add rn,ro
                case 2: code.push_back(static_cast<uint16_t>(0x6003 | (m << 8) | (other << 4))); break;  // mov ro,rm
                case 3: code.push_back(static_cast<uint16_t>(0x7000 | (m << 8) | (rng() & 0xFF))); break;  // add #i,rm
                default: code.push_back(static_cast<uint16_t>(0x6006 | (other << 8) | (m << 4))); break;  // mov.l @rm+,ro
                }
                code.push_back(static_cast<uint16_t>((rng() % 2 ? 0x400C : 0x400D) | (n << 8) | (m << 4)));
                // After the shift the count is read, or written again (when
                // nothing but the shift read it, its MOV may be left out).
                switch (rng() % 4) {
                case 0: code.push_back(static_cast<uint16_t>(0x300C | (other << 8) | (m << 4))); break;  // add rm,ro
                case 1: code.push_back(static_cast<uint16_t>(0xE000 | (m << 8) | (rng() & 0xFF))); break;  // mov #i,rm
                case 2: code.push_back(static_cast<uint16_t>(0x6003 | (m << 8) | (other << 4))); break;  // mov ro,rm
                default: break;
                }
            }
        },
        [&](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            for (int i = 0; i < 16; ++i)
                c.r[i] = rng() % 4 ? static_cast<uint32_t>(rng()) : 0x0C200000 | (rng() & 0xFFFFC);
        });
}

// Logical shifts by constants of one register in a row (1-bit ones among
// them, which set T, and sums up to 32 and past), then T read or written,
// on random values, in lock-step.
TEST(RecRandomProgramTest, ShiftsInARowAgreeWithRandomOperands)
{
    agree_for_seeds(
        80,
        [&](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            const uint16_t lefts[] = {0x4000, 0x4020, 0x4008, 0x4018, 0x4028};   // shll, shal, shll2, 8, 16
            const uint16_t rights[] = {0x4001, 0x4009, 0x4019, 0x4029, 0x4029};  // shlr, shlr2, 8, 16
            for (int k = 0; k < 6; ++k) {
                uint16_t n = static_cast<uint16_t>(rng() % 16);
                bool left = rng() % 2;
                for (uint32_t shifts = 2 + rng() % 4; shifts > 0; --shifts)
                    code.push_back(static_cast<uint16_t>((left ? lefts : rights)[rng() % 5] | (n << 8)));
                uint16_t x = static_cast<uint16_t>(rng() % 16);
                switch (rng() % 4) {
                case 1: code.push_back(static_cast<uint16_t>(0x3000 | (n << 8) | (x << 4))); break;  // cmp/eq rx,rn
                case 2: code.push_back(static_cast<uint16_t>(0x300C | (x << 8) | (n << 4))); break;  // add rn,rx
                default: code.push_back(static_cast<uint16_t>(0x0029 | (x << 8))); break;            // movt rx
                }
            }
        },
        [&](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            for (int i = 0; i < 16; ++i)
                c.r[i] = static_cast<uint32_t>(rng());
            c.t = rng() % 2;
        });
}

// A compare whose T an ADDC, SUBC or NEGC takes, with moves of registers
// or constants between (onto the compare's operands among others) or an
// addition, on values at the edges of the signed and unsigned orders, in
// lock-step.
TEST(RecRandomProgramTest, ComparesIntoCarriesAgreeWithRandomOperands)
{
    agree_for_seeds(
        80,
        [&](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            for (int k = 0; k < 8; ++k) {
                auto reg = [&] { return static_cast<uint16_t>(rng() % 16); };
                uint16_t m = reg(), n = reg();
                const uint16_t compares[] = {0x4011, 0x3006, 0x3002, 0x4015, 0x3007};  // pz, hi, hs, pl, gt
                uint16_t cmp = compares[rng() % 5];
                code.push_back(static_cast<uint16_t>(cmp | (n << 8) | ((cmp >> 12) == 3 ? m << 4 : 0)));
                for (uint32_t between = rng() % 3; between > 0; --between) {
                    uint16_t to = rng() % 2 ? n : reg();
                    uint16_t from = reg();
                    switch (rng() % 5) {
                    case 0: code.push_back(static_cast<uint16_t>(0x300C | (to << 8) | (from << 4))); break;  // add
                    case 1: case 2: code.push_back(static_cast<uint16_t>(0xE000 | (to << 8) | (rng() & 0xFF))); break;
                    default: code.push_back(static_cast<uint16_t>(0x6003 | (to << 8) | (from << 4))); break;  // mov
                    }
                }
                const uint16_t carries[] = {0x300E, 0x300A, 0x600A};  // addc, subc, negc
                code.push_back(static_cast<uint16_t>(carries[rng() % 3] | (reg() << 8) | (reg() << 4)));
                if (rng() % 3 == 0)
                    code.push_back(static_cast<uint16_t>(0x0029 | (reg() << 8)));  // movt rx
            }
        },
        [&](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
            for (int i = 0; i < 16; ++i)
                c.r[i] = rng() % 2 ? edges[rng() % 5] : static_cast<uint32_t>(rng());
            c.t = rng() % 2;
        });
}

// FSCA from random angles, the quarter and half turns among them and FPUL's
// high half set, with FIPR and FTRV on what it leaves: each pass moves
// every angle on by a random step.
TEST(RecRandomProgramTest, SineTableAndVectorInstructionsAgreeWithRandomOperands)
{
    agree_for_seeds(
        24,
        [](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            for (uint32_t i = 0; i < 8; ++i) {
                code.push_back(static_cast<uint16_t>(0x405A | (i << 8)));                   // lds ri,fpul
                code.push_back(static_cast<uint16_t>(0xF0FD | ((rng() % 8) << 9)));         // fsca fpul,drk
                code.push_back(static_cast<uint16_t>(0x300C | (i << 8) | ((8 + i) << 4)));  // add r(8+i),ri
                if (i % 3 == 2)
                    code.push_back(static_cast<uint16_t>(rng() & 1 ? 0xF1FD | ((rng() % 4) << 10)
                                                                   : 0xF0ED | ((rng() % 16) << 8)));  // ftrv, fipr
            }
        },
        [](std::mt19937& rng, uint32_t seed, sh4::Cpu& c) {
            const uint32_t angles[] = {0x8000, 0x4000, 0xC000, 0xFFFF, 0x7FFF, 0x0000};
            for (uint32_t i = 0; i < 8; ++i) {
                c.r[i] = (static_cast<uint32_t>(rng()) & 0xFFFF0000) |
                         (i < 6 && seed % 2 ? angles[i] : static_cast<uint32_t>(rng()) & 0xFFFF);
                c.r[8 + i] = rng() % 3 == 0 ? 0x4000 : static_cast<uint32_t>(rng());
            }
            for (int i = 0; i < 16; ++i)
                c.xf[i] = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(rng()) >> 12) / 64.0f);
            c.set_fpscr(seed % 3 == 0 ? 0x00040001 : 0);
        });
}

// FTRV and FIPR whose products cancel: a large term, its negation and
// small ones, where only adding left to right gives the interpreter's
// result; infinities, NaNs, zeros and denormals among them now and then.
// Each pass loads FV0 and FV8 afresh from R0..R7 (the state is compared
// only where a slice ends, so every pass has to sum the same terms).
TEST(RecRandomProgramTest, VectorSumsAgreeWhereTheirTermsCancel)
{
    agree_for_seeds(
        40,
        [](std::mt19937&, uint32_t, std::vector<uint16_t>& code) {
            for (uint32_t i = 0; i < 8; ++i) {
                code.push_back(static_cast<uint16_t>(0x405A | (i << 8)));                    // lds ri,fpul
                code.push_back(static_cast<uint16_t>(0xF00D | ((i < 4 ? i : i + 4) << 8)));  // fsts fpul,frk
            }
            code.push_back(0xF8ED);  // fipr fv0,fv8
            code.push_back(0xF1FD);  // ftrv xmtrx,fv0
        },
        [](std::mt19937& rng, uint32_t, sh4::Cpu& c) {
            auto number = [&](uint32_t low, uint32_t span) {
                switch (rng() % 32) {
                case 0: return 0x7F800000u | (rng() & 0x80000000u);
                case 1: return 0x7FC00000u | (rng() & 0x3FFFFF);
                case 2: return rng() & 0x807FFFFFu;
                default: return (rng() & 0x80000000u) | ((low + rng() % span) << 23) | (rng() & 0x7FFFFF);
                }
            };
            // FV0 = (s, t, s, u): the first and third products cancel
            // against terms B and -B.
            c.r[0] = c.r[2] = number(120, 16);
            c.r[1] = number(120, 16);
            c.r[3] = number(120, 16);
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t big = number(170, 30);
                c.xf[k] = big;
                c.xf[4 + k] = number(110, 30);
                c.xf[8 + k] = big ^ 0x80000000u;
                c.xf[12 + k] = number(100, 30);
            }
            // FV8 = one row of the matrix, for FIPR's cancelling sum.
            const uint32_t row = rng() % 4;
            for (uint32_t k = 0; k < 4; ++k)
                c.r[4 + k] = c.xf[4 * k + row];
            c.set_fpscr(rng() % 3 == 0 ? 0x00040001 : 0);
        });
}

// A single of each kind the vector sums have to carry as the interpreter
// does: signed zeros, denormals, the smallest and the largest normals,
// infinities, quiet and signalling NaNs, and ordinary numbers.
uint32_t special_single(std::mt19937& rng)
{
    const uint32_t sign = rng() & 0x80000000u, mantissa = rng() & 0x7FFFFF;
    switch (rng() % 8) {
    case 0: return sign;
    case 1: return sign | mantissa | 1;
    case 2: return sign | ((1 + rng() % 8) << 23) | mantissa;
    case 3: return sign | ((246 + rng() % 9) << 23) | mantissa;
    case 4: return sign | 0x7F800000u;
    case 5: return sign | 0x7F800000u | mantissa | 1;
    default: return sign | ((112 + rng() % 32) << 23) | mantissa;
    }
}

// FTRV and FIPR on operands of every kind, in each rounding and denormal
// mode, with PR set now and then (the vector instructions then do nothing)
// and SZ set or switched (FMOV then moves pairs). Each pass loads the four
// vectors afresh from the general registers, whose specials the program
// never changes, so that every pass sums them again rather than NaNs left
// by the last; XMTRX holds specials too. Between the vector instructions,
// sign changes and moves mix the results into the next ones' operands.
TEST(RecRandomProgramTest, VectorInstructionsAgreeOnOperandsOfEveryKind)
{
    agree_for_seeds(
        60,
        [](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            for (uint32_t i = 0; i < 16; ++i) {
                code.push_back(static_cast<uint16_t>(0x405A | (((i + rng() % 4) % 16) << 8)));  // lds rm,fpul
                code.push_back(static_cast<uint16_t>(0xF00D | (i << 8)));                      // fsts fpul,fri
            }
            for (int k = 0; k < 10; ++k) {
                const uint32_t n = rng() % 16, m = rng() % 16;
                switch (rng() % 8) {
                case 0: case 1: case 2: code.push_back(static_cast<uint16_t>(0xF1FD | ((n % 4) << 10))); break;  // ftrv
                case 3: case 4: code.push_back(static_cast<uint16_t>(0xF0ED | (n << 8))); break;  // fipr
                case 5: code.push_back(static_cast<uint16_t>(0xF04D | (n << 8))); break;          // fneg frn
                case 6: code.push_back(static_cast<uint16_t>(0xF00C | (n << 8) | (m << 4))); break;  // fmov
                default: code.push_back(0xF3FD); break;                                              // fschg
                }
            }
        },
        [](std::mt19937& rng, uint32_t seed, sh4::Cpu& c) {
            for (int i = 0; i < 16; ++i) {
                c.r[i] = special_single(rng);
                c.xf[i] = special_single(rng);
            }
            const uint32_t modes[] = {0, 0x00040001, 0x00000001, 0x00040000, 0x00100000, 0x00080000};
            c.set_fpscr(modes[seed % 6]);
        });
}

// Chains of FADD, FSUB, FMUL and FDIV on one register, which read it where
// the last one left it (and inside a run leave it unstored for the next
// one into it, unless that one reads it as FRm too), on operands of every
// kind in each rounding and denormal mode: FCMP/GT and a BT over the next
// instruction now and then make the middle of a chain a block's start
// (reached from the branch with the register in memory alone), and slices
// end where they fall. Each pass loads FR0 to FR7 afresh from the general
// registers.
TEST(RecRandomProgramTest, ChainedArithmeticOnOneRegisterAgreesOnOperandsOfEveryKind)
{
    agree_for_seeds(
        60,
        [](std::mt19937& rng, uint32_t, std::vector<uint16_t>& code) {
            for (uint32_t i = 0; i < 8; ++i) {
                code.push_back(static_cast<uint16_t>(0x405A | (i << 8)));  // lds ri,fpul
                code.push_back(static_cast<uint16_t>(0xF00D | (i << 8)));  // fsts fpul,fri
            }
            for (int k = 0; k < 48; ++k) {
                const uint32_t n = rng() % 3, m = rng() % 8;
                switch (rng() % 16) {
                case 0:
                    code.push_back(static_cast<uint16_t>(0xF005 | (n << 8) | (m << 4)));  // fcmp/gt frm,frn
                    code.push_back(0x8900);                                              // bt over the next
                    break;
                case 1: code.push_back(static_cast<uint16_t>(0xF00C | (n << 8) | (m << 4))); break;  // fmov
                default:
                    code.push_back(static_cast<uint16_t>(0xF000 | (n << 8) | (m << 4) | (rng() % 4)));  // fadd..fdiv
                    break;
                }
            }
            code.push_back(0xF012);  // fmul fr1,fr0: a BT before it has something to pass over
        },
        [](std::mt19937& rng, uint32_t seed, sh4::Cpu& c) {
            for (int i = 0; i < 16; ++i)
                c.r[i] = special_single(rng);
            const uint32_t modes[] = {0, 0x00040001, 0x00000001, 0x00040000};
            c.set_fpscr(modes[seed % 4]);
        });
}

// An unaligned store whose last bytes reach into the code page: compiled
// code has to see the instruction it changed. add #1,r1; mov.l r3,@r2;
// bra start; nop, with the store turning the add into add #5,r1.
TEST(RecRandomProgramTest, StoreAcrossAPageIntoCodeAgrees)
{
    constexpr uint32_t kStart = 0x0C010000;
    Pair pair;
    pair.load(kStart, {0x7101, 0x2232, 0xAFFC, 0x0009, 0xFFFF});
    sh4::Cpu& c = pair.rec_side->cpu;
    c.r[2] = kStart - 2;
    c.r[3] = 0x71050000;
    ASSERT_TRUE(pair.run(kStart, 8)) << pair.lockstep->mismatch;
    EXPECT_GT(c.r[1], 100u);
}

// Stores of each width that end just below the code page, or reach into
// it by one byte: the first must leave the code alone, the second turns
// add #1,r1 into add #5,r1, which compiled code has to see.
TEST(RecRandomProgramTest, StoresAtTheEdgeOfACodePageAgree)
{
    constexpr uint32_t kStart = 0x0C010000;
    struct Case {
        uint16_t store;
        uint32_t address;
    };
    const Case cases[] = {
        {0x2230, kStart - 1}, {0x2231, kStart - 2}, {0x2232, kStart - 4},  // up to the page
        {0x2231, kStart - 1}, {0x2232, kStart - 3},                        // one byte in
    };
    for (const Case& k : cases) {
        Pair pair;
        pair.load(kStart, {0x7101, k.store, 0xAFFC, 0x0009, 0xFFFF});
        sh4::Cpu& c = pair.rec_side->cpu;
        c.r[2] = k.address;
        c.r[3] = 0x05050505;
        ASSERT_TRUE(pair.run(kStart, 8)) << std::hex << k.store << " at " << k.address << ": "
                                         << pair.lockstep->mismatch;
        EXPECT_GT(c.r[1], 100u);
    }
}

// A prefetch into the store queues flushes them over the code: compiled
// code has to see that the flush changed the instruction it runs next.
// add #1,r1; pref @r2; bra start; nop, with the queue holding the same
// words but add #5,r1.
TEST(RecRandomProgramTest, StoreQueueFlushOverCodeAgrees)
{
    constexpr uint32_t kStart = 0x0C010000;
    const std::vector<uint16_t> code = {0x7101, 0x0283, 0xAFFC, 0x0009, 0xFFFF};
    Pair pair;
    pair.load(kStart, code);
    for (Side* s : {pair.rec_side.get(), pair.ref_side.get()})
        s->flat.queues_to_ram = true;
    sh4::Cpu& c = pair.rec_side->cpu;
    std::vector<uint16_t> flushed(16, 0x0009);
    std::copy(code.begin(), code.end(), flushed.begin());
    flushed[0] = 0x7105;
    std::memcpy(c.sq[0], flushed.data(), 32);
    c.r[2] = 0xE0000000 | (kStart & 0x03FFFFE0);
    ASSERT_TRUE(pair.run(kStart, 8)) << pair.lockstep->mismatch;
    EXPECT_GT(c.r[1], 100u);
}

} // namespace
} // namespace rectest
