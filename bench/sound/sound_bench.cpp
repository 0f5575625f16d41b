// Microseconds per sound tick with 0, 16 and 64 playing voices, each with
// its filter and LFO at work, with the DSP idle and with all 128 steps busy.
#include "sound/brell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTicks = 44100;  // one second of sound
// The fastest repeat is reported, as other work on the host can only add time.
constexpr int kRepeats = 5;

// A sound chip with the memories it works on. The chip keeps raw pointers to generation and out,
// which lie inside this object, so a Setup must stay where it was built.
struct Setup {
    std::vector<uint8_t> ram = std::vector<uint8_t>(orvex2::kSoundRamBytes);
    std::vector<uint32_t> pages = std::vector<uint32_t>(orvex2::kSoundRamBytes / 4096);
    uint32_t generation = 1;
    std::unique_ptr<orvex2::Brell> chip = std::make_unique<orvex2::Brell>();
    std::vector<int16_t> out;

    Setup(int voices, bool dsp)
    {
        orvex2::Brell& b = *chip;
        b.ram = ram.data();
        b.page_generation = pages.data();
        b.generation = &generation;
        b.out = &out;
        b.reset();
        // Room for two values a tick, so that growing the vector does not add to the measured
        // time.
        out.reserve(2 * kTicks);
        // The fixed seed gives every repeat the same sound data and the same DSP coefficients.
        std::mt19937 rng(1);
        for (uint32_t a = 0; a < 0x100000; ++a)
            ram[a] = static_cast<uint8_t>(rng());
        b.write_reg16(0x2800, 15);
        for (int n = 0; n < voices; ++n) {
            auto ch = [&](uint32_t r, uint32_t v) { b.write_reg16(0x80u * n + r, v); };
            uint32_t format = n % 3 == 2 ? orvex2::kAdpcm : n % 3;  // 16-bit, 8-bit, ADPCM
            // Voices start 4 KB apart, the last of 64 at 0x3F000, well inside the 1 MB of noise.
            uint32_t start = 0x1000 * n;
            ch(0x04, start & 0xFFFF);
            ch(0x08, 0);
            ch(0x0C, 0x800);
            ch(0x10, 0x1F);                     // fast attack, then steady
            ch(0x14, 0x3C00 | 0x1F);
            ch(0x18, (n % 3) << 11 | 0x155);    // one to four samples a tick
            ch(0x1C, 20 << 10 | 2 << 8 | 3 << 5 | 1 << 3 | 3);  // pitch and amplitude LFO
            ch(0x20, 0x80 | (n & 15));          // a send into the DSP
            ch(0x24, 0x0F00 | (n & 0x1F));
            ch(0x28, 0x0010);                   // filter on with resonance
            ch(0x2C, 0x0800);
            ch(0x30, 0x1800);
            ch(0x40, 0x0808);
            // Written last, when the voice's other registers are set. It also carries the start
            // address above bit 15: voice 63 at 0x3F000 puts 0xF000 in register 0x04 and 3 here.
            ch(0x00, 0xC000 | 0x200 | format << 7 | (start >> 16));
        }
        if (dsp) {
            // Every step reads, multiplies, accumulates and writes; the odd
            // ones reach the ring buffer.
            b.write_reg16(0x2804, 1 << 13 | 0x200);
            for (uint32_t j = 0; j < 128; ++j) {
                b.write_reg16(0x3000 + 4 * j, rng() & 0xFFFF);
                // 5 is odd, so j * 5 modulo 128 takes each value from 0 to 127 once over the
                // program; step 30 gets 22.
                b.write_reg16(0x3400 + 16 * j, (j & 0x7F) << 9 | 0x100 | ((j * 5) & 0x7F) << 1);
                b.write_reg16(0x3404 + 16 * j, (j & 1) << 15 | 1 << 13 | (32 + (j & 15)) << 7 | (j & 3 ? 0 : 0x40 | (j & 31) << 1));
                b.write_reg16(0x3408 + 16 * j, ((j & 1) ? 0x6000 : 0) | ((j & 7) == 0 ? 0x1000 | (j & 0xF00) : 0) |
                                                   ((j & 15) == 3 ? 0x48 : 0) | (j & 1));
                b.write_reg16(0x340C + 16 * j, (j & 63) << 9 | ((j & 3) == 1 ? 0x80 : 0));
            }
            for (uint32_t i = 0; i < 16; ++i)
                b.write_reg16(0x2000 + 4 * i, 0x0F00 | (i & 0x1F));
        }
    }
};

double microseconds_per_tick(int voices, bool dsp)
{
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        // A new chip for each repeat, so that none starts from the state the last one left.
        Setup s(voices, dsp);
        s.chip->sound_tick();  // translates the DSP program
        // Drops the untimed tick's samples but keeps the reserved capacity.
        s.out.clear();
        Clock::time_point start = Clock::now();
        for (int t = 0; t < kTicks; ++t)
            s.chip->sound_tick();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTicks;
        best = std::min(best, us);
        // A voice that stopped would make the ticks cheaper and the figure too low; this warns but
        // keeps the figure. 16 voices expect 0xFFFF. 64 is a case of its own because shifting a
        // 64-bit value by 64 is undefined.
        if (s.chip->active_mask != (voices == 64 ? ~0ull : (1ull << voices) - 1))
            std::fprintf(stderr, "bench_sound: a voice stopped early\n");
    }
    return best;
}

} // namespace

int main()
{
    std::printf("%-8s %-10s %14s %16s\n", "voices", "dsp", "us per tick", "share of 22.7 us");
    for (bool dsp : {false, true}) {
        for (int voices : {0, 16, 64}) {
            double us = microseconds_per_tick(voices, dsp);
            // A tick lasts 1e6 / 44100, about 22.7 us, so 2.27 us is 10% and anything above 100%
            // is slower than real time.
            std::printf("%-8d %-10s %14.3f %15.1f%%\n", voices, dsp ? "128 steps" : "idle", us, us / (1e6 / 44100) * 100);
        }
    }
    return 0;
}
