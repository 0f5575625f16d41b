// The effect DSP: a plain interpreter of the 128 steps, written here from
// the step rules, against the chip's translated step list on random
// programs; the ring-buffer number format; the edge cases of the steps.
#include "tests/sound/brell/chip.h"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <random>

namespace {

using brelltest::Chip;
using namespace orvex2;

constexpr uint32_t kCoef = 0x3000, kAddr = 0x3200, kProgram = 0x3400;

int32_t sx(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

// The DSP as the step rules read, one step after another, nothing skipped.
struct Reference {
    uint16_t prog[128][4];
    int32_t coef[128];
    uint16_t table[64];
    int32_t work[128], mem_in[32], mix_in[16];
    int16_t out[16];
    uint32_t ring_base, ring_mask, ring_counter;
    std::vector<uint8_t> ram;  // sound RAM from ring_base on

    static int32_t unpack(uint16_t w)
    {
        uint32_t e = (w >> 11) & 15, s = w >> 15;
        uint32_t v = s << 23 | (w & 0x7FFu) << 11 | ((s ^ (e <= 11)) & 1) << 22;
        return sx(v, 24) >> std::min(e, 11u);
    }
    static uint16_t pack(int32_t v)
    {
        uint32_t u = static_cast<uint32_t>(v), s = (u >> 23) & 1;
        // Leading bits equal to the sign, from bit 22 down, at most 12.
        uint32_t d = 0;
        while (d < 12 && ((u >> (22 - d)) & 1) == s)
            ++d;
        uint32_t m = ((u << std::min(d, 11u)) >> 11) & 0x7FF;
        return static_cast<uint16_t>(s << 15 | d << 11 | m);
    }

    bool idle() const
    {
        // Bit 0 of w0 and w1 and bits 15 and 6-0 of w3 are no fields.
        for (auto& s : prog)
            if ((s[0] & 0xFFFE) || (s[1] & 0xFFFE) || s[2] || (s[3] & 0x7F80))
                return false;
        return true;
    }

    void sample()
    {
        if (idle())
            return;
        uint32_t c = ring_counter;
        int32_t acc = 0, shifted = 0, input = 0, y_reg = 0, frac_reg = 0, addr_reg = 0;
        int32_t pipe[4] = {};
        for (uint32_t j = 0; j < 128; ++j) {
            uint32_t w0 = prog[j][0], w1 = prog[j][1], w2 = prog[j][2], w3 = prog[j][3];
            uint32_t sel = (w1 >> 7) & 63;
            uint32_t mode = (w2 >> 4) & 3;
            if (sel < 32)
                input = mem_in[sel];
            else if (sel < 48)
                input = static_cast<int32_t>(static_cast<uint32_t>(mix_in[sel - 32]) << 4);
            else
                input = 0;  // the external inputs are 0 here
            if (w1 & 0x40)
                mem_in[(w1 >> 1) & 31] = pipe[j & 3];
            shifted = (mode == 1 || mode == 2) ? static_cast<int32_t>(static_cast<uint32_t>(acc) << 1) : acc;
            if (mode <= 1)
                shifted = std::clamp(shifted, -0x800000, 0x7FFFFF);
            int32_t t = work[(c + (w0 >> 9)) & 127];
            int32_t x = (w1 & 0x8000) ? input : t;
            int32_t y;
            switch ((w1 >> 13) & 3) {
            case 0: y = frac_reg; break;
            case 1: y = coef[j]; break;
            case 2: y = y_reg >> 11; break;
            default: y = (y_reg >> 4) & 0xFFF; break;
            }
            int32_t b = (w2 & 2) ? 0 : ((w2 & 1) ? acc : t);
            if (w2 & 4)
                b = static_cast<int32_t>(0u - static_cast<uint32_t>(b));
            acc = static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(x) * y) >> 12) +
                                       static_cast<uint32_t>(b));
            if (w2 & 8)
                y_reg = input;
            if (w0 & 0x100)
                work[(c + ((w0 >> 1) & 127)) & 127] = shifted;
            if (w2 & 0x40)
                frac_reg = mode == 3 ? shifted & 0xFFF : shifted >> 11;
            if ((j & 1) && (w2 & 0x6000)) {
                uint32_t a = table[(w3 >> 9) & 63] + ((w3 & 0x100) ? (addr_reg & 0xFFF) : 0) + ((w3 & 0x80) ? 1 : 0);
                a = (w2 & 0x8000) ? a & 0xFFFF : (a + c) & ring_mask;
                uint32_t at = ((ring_base + 2 * a) & 0x7FFFFF) - ring_base;
                std::vector<uint8_t>& r = ram;
                if (w2 & 0x2000)
                    pipe[(j + 2) & 3] = unpack(static_cast<uint16_t>(r[at] | r[at + 1] << 8));
                if (w2 & 0x4000) {
                    uint16_t wv = pack(shifted);
                    r[at] = static_cast<uint8_t>(wv);
                    r[at + 1] = static_cast<uint8_t>(wv >> 8);
                }
            }
            if (w2 & 0x80)
                addr_reg = mode == 3 ? shifted >> 12 : input >> 16;
            if (w2 & 0x1000)
                out[(w2 >> 8) & 15] = static_cast<int16_t>(shifted >> 8);
        }
        if (--ring_counter == 0)
            ring_counter = ring_mask + 1;
    }
};

struct Rig {
    Chip c;
    void program(uint32_t j, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3 = 0)
    {
        c.b.write_reg16(kProgram + 16 * j, w0);
        c.b.write_reg16(kProgram + 16 * j + 4, w1);
        c.b.write_reg16(kProgram + 16 * j + 8, w2);
        c.b.write_reg16(kProgram + 16 * j + 12, w3);
    }
    void sample()
    {
        if (c.b.dsp.dsp_dirty)
            c.b.compile_dsp();
        if (!c.b.dsp.dsp_idle)
            c.b.run_dsp();
    }
    int16_t out(int i) { return static_cast<int16_t>(c.b.reg(0x4580 + 4 * i)); }
};

TEST(BrellDsp, TheStepListDoesWhatTheStepsSayOnRandomPrograms)
{
    std::mt19937 rng(12345);
    auto bits = [&](int n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
    for (int program = 0; program < 300; ++program) {
        SCOPED_TRACE(program);
        Rig r;
        Reference ref{};
        // Programs from dense to sparse, with runs of zero steps.
        int density = program % 4;
        double zero_share = std::array<double, 4>{0.0, 0.3, 0.6, 0.95}[program % 4];
        std::bernoulli_distribution zero(zero_share);
        for (uint32_t j = 0; j < 128; ++j) {
            uint32_t w[4] = {};
            if (!zero(rng))
                for (uint32_t& v : w) {
                    v = bits(16);
                    for (int k = 0; k < density; ++k)
                        v &= bits(16) | bits(16);
                }
            r.program(j, w[0], w[1], w[2], w[3]);
            std::copy(w, w + 4, ref.prog[j]);
            uint32_t cf = bits(16);
            r.c.b.write_reg16(kCoef + 4 * j, cf);
            ref.coef[j] = static_cast<int16_t>(cf) >> 3;
        }
        for (uint32_t i = 0; i < 64; ++i) {
            ref.table[i] = static_cast<uint16_t>(bits(16));
            r.c.b.write_reg16(kAddr + 4 * i, ref.table[i]);
        }
        // A ring that stays inside sound RAM, of every size.
        uint32_t ring = bits(2) << 13 | (bits(12) % 0xFC0);
        r.c.b.write_reg16(0x2804, ring);
        ref.ring_base = (ring & 0xFFF) << 11;
        ref.ring_mask = (0x2000u << (ring >> 13)) - 1;
        ref.ring_counter = 1 + bits(13) % (ref.ring_mask + 1);
        r.c.b.dsp.ring_counter = ref.ring_counter;
        for (uint32_t a = 0; a < 0x20004; ++a)
            r.c.ram[ref.ring_base + a] = static_cast<uint8_t>(bits(8));
        for (int i = 0; i < 128; ++i)
            r.c.b.dsp.work[i] = ref.work[i] = sx(bits(24), 24);
        for (int i = 0; i < 32; ++i)
            r.c.b.dsp.mem_in[i] = ref.mem_in[i] = sx(bits(24), 24);
        for (int i = 0; i < 16; ++i)
            r.c.b.dsp.mix_in[i] = ref.mix_in[i] = sx(bits(20), 20);
        ref.ram.assign(r.c.ram.begin() + ref.ring_base, r.c.ram.begin() + ref.ring_base + 0x20004);

        for (int s = 0; s < 6; ++s) {
            SCOPED_TRACE(s);
            r.sample();
            ref.sample();
            ASSERT_TRUE(std::equal(ref.work, ref.work + 128, r.c.b.dsp.work.begin()));
            ASSERT_TRUE(std::equal(ref.mem_in, ref.mem_in + 32, r.c.b.dsp.mem_in.begin()));
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(r.out(i), ref.out[i]) << i;
            ASSERT_EQ(r.c.b.dsp.ring_counter, ref.ring_counter);
            ASSERT_TRUE(std::equal(ref.ram.begin(), ref.ram.end(), r.c.ram.begin() + ref.ring_base));
        }
    }
}

TEST(BrellDsp, RingBufferNumberFormat)
{
    struct Read {
        uint16_t word;
        int32_t value;
    } reads[] = {
        {0x6123, 0x123},        // exponent 12: no implicit bit, shift 11
        {0x67FF, 0x7FF},  {0x7FFF, 0x7FF},  // exponents 12 to 15 read alike
        {0x0000, 0x400000},     // exponent 0: the implicit bit, no shift
        {0x8000, -0x800000},
        {0xE7FF, -1},
        {0x5000, 0x1000},
        {0x07FF, 0x7FF800},
    };
    for (const Read& k : reads)
        EXPECT_EQ(dsp_read_float(k.word), k.value) << std::hex << k.word;
    struct Write {
        int32_t value;
        uint16_t word;
    } writes[] = {
        {0, 0x6000},      // exponent 12, mantissa 0
        {-1, 0xE7FF},     // exponent 12, mantissa 0x7FF
        {0x7FFFFF, 0x07FF}, {-0x800000, 0x8000}, {0x400, 0x6400}, {0x1000, 0x5000},
        {0x01000123, 0x6123},  // only the low 24 bits count
    };
    for (const Write& k : writes)
        EXPECT_EQ(dsp_write_float(k.value), k.word) << std::hex << k.value;
    for (int32_t v : {0x123456, -0x123456, 0x800, -0x801, 5})
        EXPECT_EQ(dsp_write_float(v), Reference::pack(v)) << v;
}

TEST(BrellDsp, AnAllZeroProgramLeavesTheDspIdle)
{
    Rig r;
    r.c.b.write_reg16(0x4580, 0x1234);
    r.program(5, 0, 0, 0, 0);  // still all zero
    r.c.ticks(3);
    EXPECT_TRUE(r.c.b.dsp.dsp_idle);
    EXPECT_EQ(r.c.b.dsp.ring_counter, 1u);
    EXPECT_EQ(r.out(0), 0x1234);
    // One step makes it run; the counter runs down from the ring size.
    r.program(0, 0, 0, 0x1000 | 3 << 8);  // output 3 := shifted
    r.c.ticks(2);
    EXPECT_FALSE(r.c.b.dsp.dsp_idle);
    EXPECT_EQ(r.c.b.dsp.ring_counter, 0x7FFFu);
    EXPECT_EQ(r.c.b.dsp.step_count, 1u);
    EXPECT_EQ(r.c.b.dsp.trailing_zero_steps, 127u);
}

TEST(BrellDsp, MemoryReadsReachMemoryInputsTwoStepsLaterOnOddStepsOnly)
{
    Rig r;
    r.c.b.write_reg16(0x2804, 0);     // ring at 0, 0x2000 words
    r.c.b.write_reg16(kAddr + 4, 0x10);  // table entry 1
    // With the counter at 1 the word read is at (0x10 + 1) x 2.
    r.c.poke16(0x22, 0x6123);
    r.c.poke16(0x24, 0x6456);
    for (int i : {5, 6, 7})
        r.c.b.dsp.mem_in[i] = 99;
    r.program(0, 0, 0x40 | 6 << 1, 0);               // slot 0, never written: 0
    r.program(1, 0, 0, 0x2000, 1 << 9);              // odd: read into slot 3
    r.program(2, 0, 0, 0x2000, 1 << 9 | 0x80);       // even: ignored
    r.program(3, 0, 0x40 | 5 << 1, 0);               // slot 3
    r.program(4, 0, 0x40 | 7 << 1, 0);               // slot 0 again
    r.sample();
    EXPECT_EQ(r.c.b.dsp.mem_in[5], 0x123);
    EXPECT_EQ(r.c.b.dsp.mem_in[6], 0);
    EXPECT_EQ(r.c.b.dsp.mem_in[7], 0);
}

TEST(BrellDsp, TableAddressesIgnoreTheRingCounter)
{
    Rig r;
    r.c.b.write_reg16(0x2804, 1);  // ring base 0x800
    r.c.b.write_reg16(kAddr, 0x10);
    for (uint32_t a = 0; a < 0x40; ++a)
        r.c.poke16(0x800 + 2 * a, static_cast<int16_t>(0x6000 + a));
    r.program(1, 0, 0, 0x2000 | 0x8000);  // table address: word 0x10
    r.program(3, 0, 0x40 | 1 << 1, 0);
    r.program(5, 0, 0, 0x2000);           // ring address: 0x10 + counter
    r.program(7, 0, 0x40 | 2 << 1, 0);
    std::vector<int32_t> table, ring;
    r.c.b.dsp.ring_counter = 5;
    for (int s = 0; s < 3; ++s) {
        r.sample();
        table.push_back(r.c.b.dsp.mem_in[1]);
        ring.push_back(r.c.b.dsp.mem_in[2]);
    }
    EXPECT_EQ(table, (std::vector<int32_t>{0x10, 0x10, 0x10}));
    EXPECT_EQ(ring, (std::vector<int32_t>{0x15, 0x14, 0x13}));
}

TEST(BrellDsp, FracRegisterIsZeroUntilLatchedInTheSameSample)
{
    Rig r;
    r.c.b.dsp.mem_in[0] = 0x100000;
    r.c.b.dsp.mem_in[1] = 0xF00;
    r.c.b.write_reg16(kCoef + 4 * 1, 0x7FF8);  // 4095
    uint32_t x_in0 = 0x8000 | 0 << 7, x_in1 = 0x8000 | 1 << 7;
    r.program(0, 0, x_in0 | 0 << 13, 0x02);          // X input 0, Y frac, B zero
    r.program(1, 0, x_in1 | 1 << 13, 0x1000 | 0 << 8 | 3 << 4 | 0x02);  // out 0 := step 0's acc; Y coef
    r.program(2, 0, 0, 0x40 | 3 << 4);               // frac := step 1's acc & 0xFFF
    r.program(3, 0, x_in0 | 0 << 13, 0x02);          // X input 0, Y frac
    r.program(4, 0, 0, 0x1000 | 1 << 8 | 3 << 4);    // out 1 := step 3's acc
    for (int s = 0; s < 2; ++s) {
        r.sample();
        EXPECT_EQ(r.out(0), 0) << s;  // whatever the previous sample latched
        EXPECT_EQ(r.out(1), 0xEFF) << s;
    }
    EXPECT_EQ(r.c.b.dsp.specialisation, 1u);
}

TEST(BrellDsp, WorkAreaRegisters)
{
    Chip c;
    Brell& b = c.b;
    b.write_reg16(0x4004, 0x8001);  // work[0] bits 23-8, the sign extended
    b.write_reg16(0x4000, 0x12AB);  // bits 7-0
    EXPECT_EQ(b.dsp.work[0], static_cast<int32_t>(0xFF8001AB));
    EXPECT_EQ(b.read_reg16(0x4004), 0x8001u);
    EXPECT_EQ(b.read_reg16(0x4000), 0xABu);
    EXPECT_EQ(b.read_reg16(0x4002), 0u);
    b.write_reg8(0x4005, 0x7F);  // bits 23-16 from the signed byte
    b.write_reg8(0x4004, 0xFF);  // bits 15-8
    b.write_reg8(0x4001, 0x55);  // an odd low byte is ignored
    EXPECT_EQ(b.dsp.work[0], 0x7FFFAB);
    EXPECT_EQ(b.sh4_read(0x4005, 1), 0x7Fu);
    EXPECT_EQ(b.sh4_read(0x4006, 1), 0u);

    b.write_reg16(0x4400 + 8 * 3 + 4, 0x0001);
    EXPECT_EQ(b.dsp.mem_in[3], 0x100);
    b.write_reg16(0x4504, 0xFFFF);  // mix_in[0] bits 19-4
    b.write_reg16(0x4500, 0x5);     // bits 3-0
    EXPECT_EQ(b.dsp.mix_in[0], -11);
    EXPECT_EQ(b.read_reg16(0x4504), 0xFFFFu);
    EXPECT_EQ(b.read_reg16(0x4500), 5u);
    b.write_reg8(0x4505, 0x80);  // bits 19-12
    EXPECT_EQ(b.dsp.mix_in[0], sx(0x80FF5, 20));

    // Program and coefficient writes mark the program dirty; the upper
    // halves of the DSP's slots do not exist.
    b.compile_dsp();
    b.write_reg16(0x3002, 0x1234);
    EXPECT_FALSE(b.dsp.dsp_dirty);
    EXPECT_EQ(b.reg(0x3002), 0u);
    b.write_reg8(0x3BFC, 1);
    EXPECT_TRUE(b.dsp.dsp_dirty);
}

} // namespace
