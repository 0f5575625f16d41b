// A sound chip with sound RAM of its own, reset and ready, for the chip's tests.
#pragma once

#include "sound/brell.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace brelltest {

struct Chip {
    std::vector<uint8_t> ram = std::vector<uint8_t>(orvex2::kSoundRamBytes);
    std::vector<uint32_t> pages = std::vector<uint32_t>(orvex2::kSoundRamBytes / 4096);
    uint32_t generation = 5;
    std::unique_ptr<orvex2::Brell> chip = std::make_unique<orvex2::Brell>();
    orvex2::Brell& b = *chip;
    std::vector<bool> sh4_lines;  // every change of the SH-4 line
    std::vector<int16_t> out;

    Chip()
    {
        b.ram = ram.data();
        b.page_generation = pages.data();
        b.generation = &generation;
        b.sh4_line = [this](bool on) { sh4_lines.push_back(on); };
        b.out = &out;
        b.reset();
        b.write_reg16(0x2800, 15);  // master volume up
    }

    // Channel n's register r.
    void ch(int n, uint32_t r, uint32_t value) { b.write_reg16(0x80u * n + r, value); }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            b.sound_tick();
    }
    void poke16(uint32_t address, int16_t v) { std::memcpy(&ram[address], &v, 2); }

    // A playable channel: format, start and loop, pitch 1.0, full direct
    // level in the centre, no filter; keyed on when `key` is set.
    void voice(int n, uint32_t format, uint32_t start, uint32_t loop_start, uint32_t loop_end, bool loop,
               bool key = true)
    {
        ch(n, 0x04, start & 0xFFFF);
        ch(n, 0x08, loop_start);
        ch(n, 0x0C, loop_end);
        ch(n, 0x10, 0x001F);         // fastest attack, no decay
        ch(n, 0x14, 0x3C00 | 0x1F);  // no key scaling, fastest release
        ch(n, 0x18, 0);              // octave 0, fnum 0: one sample per tick
        ch(n, 0x24, 0x0F00);         // direct level 15, centre
        ch(n, 0x28, 0x0020);         // total level 0, filter off
        uint32_t r0 = (format == orvex2::kNoise ? 0x400 : format << 7) | (loop ? 0x200 : 0) | ((start >> 16) & 0x7F);
        ch(n, 0x00, r0 | (key ? 0xC000 : 0));
    }
};

} // namespace brelltest
