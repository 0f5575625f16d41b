// Fuzzes the save-state loader with states that come from somewhere else.
//
// One board per process (it costs ~100 MB), reset and given something to do
// in every device, and a state of it as the baseline. Each input builds a
// candidate from the baseline's memories and:
//   byte 0 & 3 == 0: the rest of the input as the device section;
//   otherwise the baseline's header and device section with patches laid
//   over them, each [offset: 3 bytes LE][n: 1 byte][n bytes], the offset
//   taken modulo the header and device section together; with byte 0 & 3
//   == 2, byte 1 (signed) then shortens or lengthens the state.
// A refused state must leave the board unchanged: its device section and
// page records every time, its memories every 64th time. An accepted one
// is run for some board time and then replaced by the baseline again.
#include "board/board.h"
#include "board/save_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using orvex2::Board;
using namespace orvex2::save_state;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct PageRecords {
    Board::PageGenerations generations;
    std::vector<uint32_t> vram_marks;

    explicit PageRecords(const Board& b) : generations(b.page_generations), vram_marks(b.vram_page_marks) {}
    bool operator==(const PageRecords& o) const
    {
        return generations.system == o.generations.system && generations.sound == o.generations.sound &&
               generations.video == o.generations.video && generations.quarn == o.generations.quarn &&
               vram_marks == o.vram_marks;
    }
};

std::vector<uint8_t> devices_of(const Board& b)
{
    std::vector<uint8_t> out;
    Writer w(out);
    write_devices(w, b);
    return out;
}

struct Fixture {
    std::unique_ptr<Board> board;
    std::vector<uint8_t> baseline;
    std::vector<uint8_t> devices;  // the baseline's device section
    std::vector<uint8_t> candidate;
    uint64_t refusals = 0;

    Fixture()
        : board(std::make_unique<Board>(std::vector<unsigned char>(2 << 20), std::vector<unsigned char>{},
                                        std::vector<unsigned char>{}))
    {
        Board& b = *board;
        b.reset();
        auto sound = [&](uint32_t offset, uint32_t value) { b.write16(0x00700000 + offset, static_cast<uint16_t>(value)); };
        for (uint32_t ch = 0; ch < 4; ++ch) {
            uint32_t c = 0x80 * ch;
            sound(c + 0x04, 0x1000 * ch);
            sound(c + 0x0C, 0x0100 + ch);
            sound(c + 0x10, 0x001F);
            sound(c + 0x18, 0x0200 + 0x800 * ch);
            sound(c + 0x1C, 0x0C21 * ch);
            sound(c + 0x28, 0x0004 * ch);
            sound(c + 0x00, 0xC200 | (ch << 7));
        }
        sound(0x3400, 0x8123);
        sound(0x3408, 0x2000);
        b.write32(0x005F8144, 0x80000000);
        b.write32(0x0C010000, 0x80000000);
        b.write32(0x0C010004, 0x0C020000);
        b.write32(0x0C010008, 0x00000082);
        b.write32(0x005F6C04, 0x0C010000);
        b.write32(0x005F6C14, 1);
        b.write32(0x005F6C18, 1);
        b.write32(0x00300000, 1);
        b.write32(0x00300100, 2);
        for (int i = 0; i < 100; ++i)
            b.tick();
        b.save_state(baseline);
        devices.assign(baseline.begin() + kFixedSize, baseline.end());
        candidate.assign(baseline.begin(), baseline.begin() + kFixedSize);
    }

    void build(const uint8_t* data, size_t size)
    {
        std::memcpy(candidate.data(), baseline.data(), kHeaderSize);
        candidate.resize(kFixedSize);
        int mode = data[0] & 3;
        if (mode == 0) {
            candidate.insert(candidate.end(), data + 1, data + size);
            return;
        }
        candidate.insert(candidate.end(), devices.begin(), devices.end());
        const uint8_t* p = data + 1;
        const uint8_t* end = data + size;
        int8_t resize = 0;
        if (mode == 2 && p < end)
            resize = static_cast<int8_t>(*p++);
        const size_t span = kHeaderSize + devices.size();
        while (end - p >= 4) {
            size_t offset = (p[0] | p[1] << 8 | p[2] << 16) % span;
            size_t n = std::min<size_t>(p[3], static_cast<size_t>(end - p - 4));
            p += 4;
            for (size_t k = 0; k < n; ++k) {
                size_t at = (offset + k) % span;
                candidate[at < kHeaderSize ? at : at - kHeaderSize + kFixedSize] = p[k];
            }
            p += n;
        }
        if (resize < 0)
            candidate.resize(candidate.size() - std::min<size_t>(-resize, candidate.size()));
        else
            candidate.resize(candidate.size() + resize, 0);
    }

    bool memories_unchanged() const
    {
        const Board& b = *board;
        return std::memcmp(b.system_ram.data(), baseline.data() + kSystemRamAt, b.system_ram.size()) == 0 &&
               std::memcmp(b.sound_ram.data(), baseline.data() + kSoundRamAt, b.sound_ram.size()) == 0 &&
               std::memcmp(b.video_ram.data(), baseline.data() + kVideoRamAt, b.video_ram.size()) == 0 &&
               std::memcmp(b.quarn_ram.data(), baseline.data() + kQuarnRamAt, b.quarn_ram.size()) == 0;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    Board& b = *f.board;
    const PageRecords records(b);
    f.build(data, size);
    if (!b.load_state(f.candidate.data(), f.candidate.size())) {
        check(devices_of(b) == f.devices);
        check(PageRecords(b) == records);
        if (++f.refusals % 64 == 0)
            check(f.memories_unchanged());
        return 0;
    }
    // An accepted state runs: every scheduled device gets its events.
    for (int i = 0; i < 64; ++i)
        b.tick();
    b.brell.sound_tick();
    check(b.load_state(f.baseline.data(), f.baseline.size()));
    check(devices_of(b) == f.devices);
    return 0;
}
