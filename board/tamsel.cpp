// The system bus and graphics interface chip.
#include "board/tamsel.h"

#include "board/scheduler.h"
#include "board/sh4/sh4.h"

#include <algorithm>
#include <initializer_list>

namespace orvex2 {

namespace {

// Answers register accesses for two blocks and keeps video time for one of them. System registers
// sit in a table built by init(), where an entry is either a plain masked value or a pair of
// handlers; core registers are the flat array `regs`, and writes to some of them restart or move
// the scanline timer. scanline_tick() advances `line` and sets status bits, and
// update_interrupts() turns the status words and masks into CPU requests, so code that changes a
// status word or a mask has to call it. init() must come before reset(), which walks the table.
constexpr uint32_t kWindow = 0x5F6800;
constexpr uint32_t kMirror = 0x02000000;  // address bit 25: the second status word

// Drops address bit 25 and the low two bits, so 0x5F6900 and 0x25F6900 share key 0x100. Handlers
// get the full address to tell the two apart.
uint32_t key_of(uint32_t address) { return (address - kWindow) & 0xFFFC; }

// Graphics core registers whose reset values are not zero.
constexpr std::pair<uint32_t, uint32_t> kCoreResetValues[] = {
    {0x000, 0x17FD11DB}, {0x004, 0x00000011}, {0x008, 0x00000007}, {0x07C, 0x0007DF77},
    {0x080, 0x00000007}, {0x098, 0x00402000}, {0x0A0, 0x00000020}, {0x0A4, 0x0000001F},
    {0x0A8, 0x15F28997}, {0x0C8, 0x031D0000}, {0x0CC, 0x00150104}, {0x0D4, 0x007E0345},
    {0x0D8, 0x01060359}, {0x0DC, 0x01500104}, {0x0E0, 0x07F1933F}, {0x0E8, 0x00000108},
    {0x0EC, 0x0000009D}, {0x0F0, 0x00150015}, {0x0F4, 0x00000400}, {0x110, 0x00090639},
    {0x11C, 0x000000FF},
};

// IRL levels 6, 4 and 2 are CPU sources 0, 1 and 2.
constexpr int kLevelSource[3] = {2, 1, 0};

} // namespace

// Replaces an existing entry for the address, handlers included. init() keeps a pointer to one
// entry's value inside its handler, so table entries must not move when others are added.
Tamsel::Register& Tamsel::add(uint32_t address, bool readable, bool writable, uint32_t write_mask, uint32_t fixed,
                              uint32_t reset_value)
{
    Register& r = table[key_of(address)];
    r = Register{};
    r.readable = readable;
    r.writable = writable;
    r.write_mask = write_mask;
    r.fixed = fixed;
    r.reset_value = reset_value;
    r.value = reset_value;
    return r;
}

// Gives direct access to the stored word, past masks and handlers; null if no register was added
// there.
uint32_t* Tamsel::value_of(uint32_t address)
{
    auto it = table.find(key_of(address));
    return it == table.end() ? nullptr : &it->second.value;
}

void Tamsel::init()
{
    // The reset value is not passed through `mask` or `fixed`, so fixed bits first show after a
    // write.
    auto stored = [this](std::initializer_list<uint32_t> addresses, uint32_t mask, uint32_t fixed = 0,
                         uint32_t reset = 0) {
        for (uint32_t a : addresses)
            add(a, true, true, mask, fixed, reset);
    };
    auto read_only = [this](std::initializer_list<uint32_t> addresses, uint32_t reset = 0) {
        for (uint32_t a : addresses)
            add(a, true, false, 0xFFFFFFFF, 0, reset);
    };
    auto write_only = [this](std::initializer_list<uint32_t> addresses, uint32_t reset = 0) {
        for (uint32_t a : addresses)
            add(a, false, true, 0xFFFFFFFF, 0, reset);
    };
    // The empty handler keeps writes out of the `unknown` counts; reads still count there and give
    // 0.
    auto ignored = [this](uint32_t a) { add(a, false, true).write = [](uint32_t, uint32_t) {}; };

    // Writing 0x0C123457 stores 0x10123440: the mask leaves 0x00123440 and the fixed bit is added.
    stored({0x5F6800}, 0x03FFFFE0, 0x10000000);
    stored({0x5F6804}, 0x00FFFFE0);
    stored({0x5F6810, 0x5F6814}, 0x07FFFFE0, 0x08000000);
    stored({0x5F6818, 0x5F681C, 0x5F6840}, 0x00000001);
    stored({0x5F6844}, 0x0000001F);
    stored({0x5F6848}, 0x0000000F);
    stored({0x5F684C}, 0x00000003);
    read_only({0x5F6860});
    read_only({0x5F6880}, 8);
    // The direct texture paths read these two to choose their view.
    stored({0x5F6884, 0x5F6888}, 0x00000001);
    add(0x5F688C, true, false).read = [](uint32_t) { return 0u; };
    ignored(0x5F6890);
    read_only({0x5F689C}, 11);
    stored({0x5F68A0}, 0x80000000);
    ignored(0x5F68A4);
    ignored(0x5F68AC);

    Register& status = add(0x5F6900, true, true);
    // Bits 30 and 31 are worked out at each read from `external` and `error`, so clearing them
    // means clearing their sources.
    status.read = [this](uint32_t a) {
        uint32_t v = ((a & kMirror) ? normal2 : normal) & 0x3FFFFFFF;
        if (external)
            v |= 0x40000000;
        if (error)
            v |= 0x80000000;
        return v;
    };
    // Writing a 1 clears that bit, and only in the status word the address selects.
    status.write = [this](uint32_t a, uint32_t v) {
        ((a & kMirror) ? normal2 : normal) &= ~v;
        update_interrupts();
    };
    Register& ext = add(0x5F6904, true, true);
    ext.read = [this](uint32_t) { return external; };
    ext.write = [](uint32_t, uint32_t) {};  // external bits follow their sources' lines
    Register& err = add(0x5F6908, true, true);
    err.read = [this](uint32_t) { return error; };
    err.write = [this](uint32_t, uint32_t v) {
        error &= ~v;
        update_interrupts();
    };
    // Level 1, kind 2 is at 0x5F6928 and uses masks[5]. The kinds are normal, external and error,
    // the order update_interrupts() expects.
    for (uint32_t level = 0; level < 3; ++level) {
        for (uint32_t kind = 0; kind < 3; ++kind) {
            uint32_t* m = &masks[level * 3 + kind];
            Register& r = add(0x5F6910 + 16 * level + 4 * kind, true, true);
            r.read = [m](uint32_t) { return *m; };
            r.write = [this, m](uint32_t a, uint32_t v) {
                if (a & kMirror)
                    return;
                *m = v;
                // A bit that is already set raises its request as soon as it is unmasked.
                update_interrupts();
            };
        }
    }
    stored({0x5F6940, 0x5F6950}, 0x003FFFFF);
    stored({0x5F6944, 0x5F6954}, 0x0000000F);

    // Serial bus block; the bus adds its transfer registers itself.
    stored({0x5F6C04}, 0x1FFFFFE0);
    stored({0x5F6C10}, 0x00000001);
    stored({0x5F6C80}, 0xFFFF130F, 0, 0x3A980000);
    read_only({0x5F6C84});
    stored({0x5F6CE8}, 0x00000001, 0, 1);
    read_only({0x5F6CF4, 0x5F6CF8, 0x5F6CFC});

    // Cartridge DMA block; the DMA adds its enable and start registers.
    stored({0x5F7404}, 0x1FFFFFE0);
    stored({0x5F7408}, 0x01FFFFFF);
    stored({0x5F740C}, 0x00000001);
    write_only({0x5F7480, 0x5F7484, 0x5F7488, 0x5F748C, 0x5F7490, 0x5F7494, 0x5F74A0, 0x5F74A4, 0x5F74B4});
    write_only({0x5F74B8}, 0x7F00);
    stored({0x5F74B0}, 0xFFFFFFFF, 0, 1);
    ignored(0x5F74E4);
    read_only({0x5F74F4, 0x5F74F8});

    stored({0x5F7800, 0x5F7804}, 0x1FFFFFE0);
    for (uint32_t b = 0x5F7800; b <= 0x5F7860; b += 0x20) {
        stored({b + 0x08}, 0x81FFFFE0);
        stored({b + 0x0C}, 0x00000001);
        stored({b + 0x10}, 0x00000007);
        stored({b + 0x14}, 0x00000001);
        Register& r = add(b + 0x1C, true, true);
        uint32_t* value = &r.value;
        // Only bit 0 comes from the write; the other bits keep what they held.
        r.write = [value](uint32_t, uint32_t v) { *value = (*value & ~1u) | (v & 1); };
    }
    read_only({0x5F7880}, 0x12);
    stored({0x5F7890, 0x5F7894}, 0xFFFFFFFF);
    stored({0x5F7898, 0x5F789C}, 0x00000008);
    for (uint32_t a = 0x5F78A0; a <= 0x5F78B8; a += 4)
        ignored(a);
    for (uint32_t a = 0x5F78C0; a <= 0x5F78F8; a += 4)
        if ((a & 0xF) != 0xC)
            read_only({a});

    stored({0x5F7C00, 0x5F7C04}, 0x1FFFFFE0);
    stored({0x5F7C08}, 0x00FFFFE0);
    stored({0x5F7C0C, 0x5F7C10, 0x5F7C14}, 0x00000001);
    write_only({0x5F7C80}, 0x7F00);
    read_only({0x5F7CF0, 0x5F7CF4, 0x5F7CF8});
}

// Stored values are put back without running write handlers, and core words go through set_reg()
// rather than write_core(), so no hook runs and no timer is scheduled.
void Tamsel::reset()
{
    for (auto& [key, r] : table)
        r.value = r.reset_value;
    normal = normal2 = external = error = 0;
    masks.fill(0);
    update_interrupts();
    regs.fill(0);
    for (auto [offset, value] : kCoreResetValues)
        set_reg(offset, value);
}

uint32_t Tamsel::read_system(uint32_t address)
{
    auto it = table.find(key_of(address));
    // key_of() hides misalignment, so it is tested here; otherwise a read at 0x5F6901 would return
    // the register at 0x5F6900.
    if (it != table.end() && (address & 3) == 0 && it->second.readable) {
        const Register& r = it->second;
        return r.read ? r.read(address) : r.value;
    }
    ++unknown[((address - kWindow) & 0xFFFF) + kWindow];
    return 0;
}

void Tamsel::write_system(uint32_t address, uint32_t value)
{
    auto it = table.find(key_of(address));
    if (it != table.end() && (address & 3) == 0 && it->second.writable) {
        Register& r = it->second;
        // A handler gets the raw value and must do its own masking and storing.
        if (r.write)
            r.write(address, value);
        else
            r.value = (value & r.write_mask) | r.fixed;
        return;
    }
    ++unknown[((address - kWindow) & 0xFFFF) + kWindow];
}

void Tamsel::write_core(uint32_t address, uint32_t value)
{
    uint32_t offset = address & 0x7FFC;
    if (offset == 0x000 || offset == 0x004 || offset == 0x150)
        return;  // the identity and revision words and 0x150 take no writes
    // The hook runs before the store, so it still sees the register's old word, and returning true
    // leaves that word unchanged.
    if (core_write_hook && core_write_hook(offset, value))
        return;
    uint32_t& word = regs[offset >> 2];
    switch (offset) {
    case 0x0C8:
        value &= 0x03FF33FF;
        if (value != word) {
            // The word must be stored first, because next_event_delay() reads the HBLANK line and
            // mode back from it.
            word = value;
            scheduler->schedule(kSlotScanline, static_cast<int>(next_event_delay()));
        }
        break;
    case 0x044: {
        uint32_t old = word;
        word = value;
        // Bit 23 selects the pixel clock; other bits do not affect timing and must not restart the
        // field.
        if ((old ^ value) & 0x00800000)
            retime();
        break;
    }
    case 0x0D0:
    case 0x0D8:
        if (value != word) {
            word = value;
            retime();
        }
        break;
    default:
        word = value;
    }
}

uint32_t Tamsel::update_interrupts()
{
    // Requests follow levels: a bit set in both words keeps its request up until it is cleared in
    // each of them.
    uint32_t n = normal | normal2;
    for (int level = 0; level < 3; ++level) {
        const uint32_t* m = &masks[level * 3];
        bool active = (m[0] & n) || (m[1] & external) || (m[2] & error);
        uint32_t bit = cpu->irq_source_bit[kLevelSource[level]];
        if (active)
            cpu->irq_request |= bit;
        else
            cpu->irq_request &= ~bit;
        cpu->update_pending();
    }
    return cpu->irq_pending;
}

// Bits stay set until software clears them. With `both`, that takes a write through each of the
// two addresses.
void Tamsel::raise_normal(uint32_t bits, bool both)
{
    normal |= bits;
    if (both)
        normal2 |= bits;
    update_interrupts();
}

void Tamsel::set_external(uint32_t bits, bool on)
{
    if (on)
        external |= bits;
    else
        external &= ~bits;
    update_interrupts();
}

// For timing_reg 0x01060359 this gives 263 lines of 858 pixel clocks. The division rounds down,
// and the field length is built from the rounded line length.
Tamsel::VideoTiming Tamsel::video_timing(uint32_t clock_reg, uint32_t sync_reg, uint32_t timing_reg)
{
    uint32_t lines = ((timing_reg >> 16) & 0x3FF) + 1;
    uint64_t pixel_clock = (clock_reg & 0x00800000) ? 27000000 : 13500000;
    uint64_t cycles = (static_cast<uint64_t>(timing_reg & 0x3FF) + 1) * kCyclesPerSecond / pixel_clock;
    if (sync_reg & 0x10)
        cycles >>= 1;  // interlaced: two fields share the frame's lines
    uint32_t per_line = static_cast<uint32_t>(cycles);
    return {per_line, lines * per_line, lines};
}

void Tamsel::retime()
{
    VideoTiming t = video_timing(reg(0x044), reg(0x0D0), reg(0x0D8));
    cycles_per_line = t.cycles_per_line;
    cycles_per_field = t.cycles_per_field;
    lines_per_field = t.lines_per_field;
    line = 0;
    accumulator = 0;
    scheduler->schedule(kSlotScanline, static_cast<int>(cycles_per_line));
}

// The tick wakes only on lines where something happens: the VBLANK lines,
// the vertical blank's start and end, the HBLANK line and the field end.
uint32_t Tamsel::next_event_delay() const
{
    uint32_t h = reg(0x0C8), v = reg(0x0CC), b = reg(0x0DC);
    if (((h >> 12) & 3) == 2)
        return cycles_per_line;  // an HBLANK interrupt on every line
    uint32_t f = line + 1, d = lines_per_field;
    for (uint32_t l : {v & 0x3FF, (v >> 16) & 0x3FF, b & 0x3FF, (b >> 16) & 0x3FF})
        if (f <= l && l < d)
            d = l;
    if ((h & 0x3000) == 0 && f <= (h & 0x3FF) && (h & 0x3FF) < d)
        d = h & 0x3FF;
    // The maximum keeps the delay at one line or more.
    return (std::max(f, d) - line) * cycles_per_line;
}

// Steps through every line that has passed, so a late call skips no event. Needs nonzero
// cycles_per_line, or the loop would not end, and nonzero lines_per_field for the modulo.
int Tamsel::scanline_tick(int period, int late)
{
    accumulator += static_cast<uint32_t>(period) + static_cast<uint32_t>(late);
    while (accumulator >= cycles_per_line) {
        accumulator -= cycles_per_line;
        line = (line + 1) % lines_per_field;
        uint32_t v = reg(0x0CC), b = reg(0x0DC), h = reg(0x0C8);
        if (line == (v & 0x3FF)) {
            normal |= kIntVblankIn;
            update_interrupts();
        }
        if (line == ((v >> 16) & 0x3FF)) {
            // The hook runs before the interrupt is raised.
            if (vblank_out_hook)
                vblank_out_hook();
            normal |= kIntVblankOut;
            update_interrupts();
        }
        uint32_t status = reg(0x10C);
        if (line == (b & 0x3FF))
            status |= 0x2000;
        // Tested after the start line, so if both fields name the same line the flag ends up
        // clear.
        if (line == ((b >> 16) & 0x3FF))
            status &= ~0x2000u;
        // lines_per_field is at most 1024, so `line` fits in these ten bits and cannot spill into
        // the field bit 0x400.
        status = (status & ~0x3FFu) | line;
        uint32_t mode = (h >> 12) & 3;
        // Must match the mode and line tests in next_event_delay(), or the tick would not wake on
        // the line it has to signal.
        if ((mode == 0 && line == (h & 0x3FF)) || mode == 2) {
            normal |= kIntHblank;
            update_interrupts();
        }
        if (line == 0) {
            if (reg(0x0D0) & 0x10)
                status ^= 0x400;  // odd and even fields alternate
            else
                status &= ~0x400u;
        }
        set_reg(0x10C, status);
        if (line == 0 && field_end_hook)
            field_end_hook();
    }
    return static_cast<int>(next_event_delay());
}

} // namespace orvex2
