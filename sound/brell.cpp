// The sound chip's memory map, register writes, interrupts, timers, DMA,
// ARM-reset register and real-time clock.
#include "sound/brell.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvex2 {

namespace {

// Common registers.
constexpr uint32_t MIX_CONTROL = 0x2800;
constexpr uint32_t RING = 0x2804;
constexpr uint32_t SERIAL_STATUS = 0x2808;
constexpr uint32_t MONITOR_SELECT = 0x280C;
constexpr uint32_t MONITOR_ENVELOPE = 0x2810;
constexpr uint32_t MONITOR_POSITION = 0x2814;
constexpr uint32_t DMA_RAM_HIGH = 0x2880;
constexpr uint32_t DMA_RAM_LOW = 0x2884;
constexpr uint32_t DMA_REG = 0x2888;
constexpr uint32_t DMA_CONTROL = 0x288C;
// Timers A, B and C sit four bytes apart, so 0x2890, 0x2894 and 0x2898 become indexes 0, 1 and 2
// through (base - TIMER_A) >> 2.
constexpr uint32_t TIMER_A = 0x2890;
constexpr uint32_t TIMER_C = 0x2898;
constexpr uint32_t ARM_INT_ENABLE = 0x289C;
constexpr uint32_t ARM_INT_PENDING = 0x28A0;
constexpr uint32_t ARM_INT_RESET = 0x28A4;
constexpr uint32_t ARM_INT_LEVEL0 = 0x28A8;
constexpr uint32_t ARM_INT_LEVEL1 = 0x28AC;
constexpr uint32_t ARM_INT_LEVEL2 = 0x28B0;
constexpr uint32_t SH4_INT_ENABLE = 0x28B4;
constexpr uint32_t SH4_INT_PENDING = 0x28B8;
constexpr uint32_t SH4_INT_RESET = 0x28BC;
// The value lives in arm_reset_hi and arm_reset_bit, not in regs, so the SH-4 window and the DMA
// test for this offset before they use the ordinary register path.
constexpr uint32_t ARM_RESET = 0x2C00;
constexpr uint32_t ARM_INT_LEVEL = 0x2D00;
constexpr uint32_t ARM_INT_ACK = 0x2D04;
constexpr uint32_t DSP_PROGRAM_END = 0x3C00;
constexpr uint32_t DSP_WORK = 0x4000;
constexpr uint32_t DSP_WORK_END = 0x4580;

// Interrupt bits, the same towards both processors.
constexpr uint32_t INT_DMA = 1u << 4;
constexpr uint32_t INT_SOFTWARE = 1u << 5;
// The bits for timers B and C follow directly: run_timers shifts this one left by the timer's
// index, giving bits 6, 7 and 8.
constexpr uint32_t INT_TIMER_A = 1u << 6;
constexpr uint32_t INT_SAMPLE = 1u << 10;
constexpr uint32_t INT_BITS = 0x7FF;

// Bit 23 alone decides, and higher address bits are ignored: 0x002800 is RAM, 0x802800 is a
// register.
constexpr bool in_register_area(uint32_t address) { return address & 0x800000; }

} // namespace

Brell::Brell() : tables(&sound_tables())
{
    // The ARM7's load and store helpers reach RAM and registers through this pointer, so it has to
    // be set before the processor runs.
    cpu.bus = this;
}

void Brell::reset()
{
    // The registers are cleared first because the per-channel update calls below derive their
    // state from them. RAM contents are left as they are.
    regs.fill(0);
    channels.fill(Channel{});
    active_mask = 0;
    dsp = Dsp{};
    dsp.dsp_dirty = 1;
    dsp.ring_mask = 0x7FFF;
    dsp.ring_counter = 1;
    for (int n = 0; n < kSoundChannels; ++n) {
        update_format(n);
        update_start(n);
        update_loop(n);
        update_pitch(n);
        update_envelope(n);
        update_filter(n);
        update_lfo(n);
        update_levels(n);
        Channel& ch = channels[n];
        // These follow the update calls so that every channel ends up released and silent.
        // key_on_execute starts only channels in the release phase, so the first key-on after a
        // reset is accepted.
        ch.env_phase = kRelease;
        ch.filter_phase = kRelease;
        ch.env = kEnvSilent;
    }

    fetch_base = ram;
    fetch_mask = 0x7FFFFC;
    // Accesses below data_limit skip the read and write slots and go straight to RAM. The 24-bit
    // mask keeps bit 23, so a register address such as 0x802800 is not folded into RAM.
    data_base = ram;
    data_limit = kSoundRamBytes;
    data_mask = 0xFFFFFF;
    // Direct stores stamp the 4 KB page they touch in this table. Stores that come through the
    // write slots call mark_page instead.
    page_gen = page_generation;
    cpu.reset();
    cpu.cycles = 0;

    rtc = rtc_reset_value;
    rtc_write_enable = 0;
    arm_reset_hi = 0;
    arm_reset_bit = 0;
    int_queued = 0;
    int_queued_level = 0;
    arm_int_level = 0;
    for (SoundTimer& t : timers)
        t = SoundTimer{};
    upper_left = upper_right = 0;
    last_left = last_right = 0;
    sample_count = 0;
    sh4_line_raised = false;
    dma_busy = false;
}

// --- The ARM7's slots -------------------------------------------------------

uint32_t Brell::fetch32(uint32_t address)
{
    // The mask drops bit 23 and the two low bits, so a fetch reads an aligned word of RAM and
    // never a register.
    uint32_t v;
    std::memcpy(&v, ram + (address & 0x7FFFFC), 4);
    return v;
}

uint8_t Brell::read8(uint32_t address)
{
    if (!in_register_area(address))
        return ram[address & kSoundRamMask];
    uint32_t o = address & 0x7FFF;
    // The level comes from the latched field, not from regs, so it stays the one that raised the
    // line even if another interrupt is queued meanwhile.
    if (o == ARM_INT_LEVEL)
        return static_cast<uint8_t>(arm_int_level);
    if (o == ARM_INT_ACK)
        return 0;
    return register_byte(o);
}

uint16_t Brell::read16(uint32_t address)
{
    if (!in_register_area(address)) {
        uint16_t v;
        std::memcpy(&v, ram + (address & 0x7FFFFE), 2);
        return v;
    }
    uint32_t o = address & 0x7FFE;
    if (o == ARM_INT_LEVEL)
        return static_cast<uint16_t>(arm_int_level);
    if (o == ARM_INT_ACK)
        return 0;
    return read_reg16(o);
}

uint32_t Brell::read32(uint32_t address)
{
    if (!in_register_area(address)) {
        uint32_t v;
        std::memcpy(&v, ram + (address & 0x7FFFFC), 4);
        // An unaligned word load returns the aligned word rotated, as load_word does in the direct
        // window: 0x44332211 read at an address ending in 1 gives 0x11443322.
        return std::rotr(v, 8 * (address & 3));
    }
    uint32_t o = address & 0x7FFC;
    if (o == ARM_INT_LEVEL)
        return arm_int_level;
    if (o == ARM_INT_ACK)
        return 0;
    // Registers are 16 bits wide on a 4-byte spacing, so the upper half of the result is zero, and
    // no rotation is applied here.
    return read_reg16(o);
}

void Brell::write8(uint32_t address, uint32_t value)
{
    if (!in_register_area(address)) {
        ram[address & kSoundRamMask] = static_cast<uint8_t>(value);
        mark_page(address);
        return;
    }
    uint32_t o = address & 0x7FFF;
    if (o == ARM_INT_LEVEL)
        return;
    if (o == ARM_INT_ACK) {
        if (value & 1) {
            // While something enabled is still pending the line stays up
            // with the newest level; otherwise it drops.
            if (int_queued) {
                // The line stays up without a new edge, and the queued level becomes the one the
                // ARM7 reads next.
                cpu.fiq_line = 1;
                arm_int_level = int_queued_level;
                // With FIQs disabled the request waits in fiq_line. A later CPSR write that
                // enables them sets fiq_pending from that line.
                cpu.fiq_pending = cpu.fiq_enabled;
            } else {
                cpu.fiq_line = 0;
                cpu.fiq_pending = 0;
            }
        }
        return;
    }
    write_reg8(o, value & 0xFF);
}

void Brell::write16(uint32_t address, uint32_t value)
{
    if (!in_register_area(address)) {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(ram + (address & 0x7FFFFE), &v, 2);
        mark_page(address);
        return;
    }
    uint32_t o = address & 0x7FFE;
    if (o == ARM_INT_LEVEL || o == ARM_INT_ACK) {
        // Clearing the low address bit makes the address match write8's exact compare, so the
        // acknowledge logic exists in one place.
        write8(address & ~1u, value);
        return;
    }
    write_reg16(o, value & 0xFFFF);
}

void Brell::write32(uint32_t address, uint32_t value)
{
    if (!in_register_area(address)) {
        std::memcpy(ram + (address & 0x7FFFFC), &value, 4);
        mark_page(address);
        return;
    }
    uint32_t o = address & 0x7FFC;
    if (o == ARM_INT_LEVEL || o == ARM_INT_ACK) {
        write8(address & ~3u, value);
        return;
    }
    write_reg16(o, value & 0xFFFF);
}

// --- The SH-4's window ------------------------------------------------------

uint32_t Brell::sh4_read(uint32_t offset, unsigned width)
{
    // This window covers registers only. The level and acknowledge offsets get no special
    // treatment here: they read and write plain register storage, unlike on the ARM7's side.
    offset &= 0x7FFF;
    if (width == 1) {
        if (offset == ARM_RESET)
            return arm_reset_bit;
        if (offset == ARM_RESET + 1)
            return arm_reset_hi;
        return register_byte(offset);
    }
    if (offset == ARM_RESET)
        return arm_reset_hi << 8 | arm_reset_bit;
    return read_reg16(offset);
}

void Brell::sh4_write(uint32_t offset, uint32_t value, unsigned width)
{
    offset &= 0x7FFF;
    if (width == 1) {
        if (offset == ARM_RESET) {
            // The low byte can start or stop the processor, so it takes the full path with the
            // stored high byte put back in. The high byte is only stored.
            write_arm_reset(arm_reset_hi << 8 | (value & 1));
        } else if (offset == ARM_RESET + 1) {
            arm_reset_hi = value & 0xFF;
        } else {
            write_reg8(offset, value & 0xFF);
        }
        return;
    }
    if (offset == ARM_RESET)
        write_arm_reset(value);
    else
        write_reg16(offset, value & 0xFFFF);
}

void Brell::write_arm_reset(uint32_t value)
{
    // Bit 0 set holds the ARM7, clear lets it run. Writing 1 and then 0 restarts it from reset,
    // while writing 0 to a running processor leaves its state alone.
    arm_reset_hi = (value >> 8) & 0xFF;
    arm_reset_bit = value & 1;
    // Releasing a held processor starts it from its reset state.
    if (!cpu.running && !arm_reset_bit) {
        cpu.reset();
        int_queued = 0;
        int_queued_level = 0;
    }
    cpu.running = !arm_reset_bit;
}

// --- Register reads ---------------------------------------------------------

uint16_t Brell::read_reg16(uint32_t offset)
{
    // The monitor registers are computed at the moment of reading, so they must be refreshed
    // before the value is taken from regs.
    offset &= 0x7FFE;
    if (offset == SERIAL_STATUS || offset == MONITOR_ENVELOPE || offset == MONITOR_POSITION)
        refresh_monitor(offset, 2);
    else if (offset >= DSP_WORK && offset < DSP_WORK_END)
        return read_dsp_work(offset);
    return reg(offset);
}

uint8_t Brell::register_byte(uint32_t offset)
{
    // The range is wider than the monitor registers need; refresh_monitor does nothing for the
    // other offsets in it.
    if (offset >= MIX_CONTROL && offset < MIX_CONTROL + 0x18)
        refresh_monitor(offset, 1);
    else if (offset >= DSP_WORK && offset < DSP_WORK_END)
        return static_cast<uint8_t>(read_dsp_work(offset & ~1u) >> (8 * (offset & 1)));
    return regs[offset];
}

void Brell::refresh_monitor(uint32_t offset, unsigned width)
{
    switch (offset & ~1u) {
    case SERIAL_STATUS:
        // The serial port is always empty.
        set_reg(SERIAL_STATUS, (reg(SERIAL_STATUS) | 0x0900) & ~0x1600u);
        break;
    case MONITOR_ENVELOPE: {
        // Bits 8 to 13 of the select register choose the channel that both monitor registers
        // report.
        Channel& ch = channels[(reg(MONITOR_SELECT) >> 8) & 0x3F];
        // The attenuation is the envelope without its 16 fraction bits. From 0x3C0 upwards it
        // reads as 0x1FFF, all 13 bits set.
        uint32_t att = static_cast<uint32_t>(ch.env) >> 16;
        if (att >= 0x3C0)
            att = 0x1FFF;
        // Bit 15 is the loop flag, bits 13 and 14 the envelope phase, and the rest the
        // attenuation. The register is filled before the flag is cleared below, so the read that
        // clears the flag still returns it.
        set_reg(MONITOR_ENVELOPE, uint32_t{ch.loop_flag} << 15 | uint32_t{ch.env_phase} << 13 | att);
        // The flag is cleared by reading the byte that holds it.
        if (width == 2 || offset == MONITOR_ENVELOPE + 1)
            ch.loop_flag = 0;
        break;
    }
    case MONITOR_POSITION: {
        const Channel& ch = channels[(reg(MONITOR_SELECT) >> 8) & 0x3F];
        uint32_t pos = ch.pos;
        // The reported position is held to three samples before the loop end: with lsa 0 and lea
        // 100, position 99 reads as 97. The test ensures lea is above 3, so the subtraction cannot
        // wrap.
        if (std::max(ch.lsa, 3u) < ch.lea)
            pos = std::min(pos, ch.lea - 3);
        set_reg(MONITOR_POSITION, pos & 0xFFFF);
        break;
    }
    default:
        break;
    }
}

// --- Register writes --------------------------------------------------------

void Brell::write_reg16(uint32_t offset, uint32_t value)
{
    offset &= 0x7FFE;
    value &= 0xFFFF;
    if (offset < 0x2000) {
        // The value is stored before the side effects run, because the update methods read it back
        // from regs. Each channel has 0x80 bytes: offset 0x0118 is channel 2, register 0x18.
        set_reg(offset, value);
        channel_written(static_cast<int>(offset >> 7), offset & 0x7F, 2);
    } else if (offset < MIX_CONTROL + 0x18) {
        set_reg(offset, value);
        if (offset == RING)
            ring_written();
    } else if (offset < 0x3000) {
        common_written(offset, value, 2);
    } else {
        dsp_area_write(offset, value, 2);
    }
}

void Brell::write_reg8(uint32_t offset, uint32_t value)
{
    // This follows the same areas as write_reg16, but the odd bit of the offset is kept, so each
    // case further down has to accept both bytes of a register.
    offset &= 0x7FFF;
    value &= 0xFF;
    if (offset < 0x2000) {
        regs[offset] = static_cast<uint8_t>(value);
        channel_written(static_cast<int>(offset >> 7), offset & 0x7F, 1);
    } else if (offset < MIX_CONTROL + 0x18) {
        regs[offset] = static_cast<uint8_t>(value);
        if ((offset & ~1u) == RING)
            ring_written();
    } else if (offset < 0x3000) {
        common_written(offset, value, 1);
    } else {
        dsp_area_write(offset, value, 1);
    }
}

void Brell::channel_written(int n, uint32_t r, unsigned width)
{
    Channel& ch = channels[n];
    switch (r) {
    case 0x00:
    case 0x01:
        update_format(n);
        update_start(n);
        // key_on_execute never stays set, so finding it set means this
        // write set it.
        if (channel_reg(n, 0x00) & 0x8000) {
            // Bit 7 of the odd byte is bit 15 of the register; for channel 2 that byte is at
            // 0x101. It is cleared at once, or the next write to either byte would trigger another
            // key-on pass.
            regs[0x80u * n + 1] &= 0x7F;
            key_on_execute();
        }
        break;
    case 0x04:
    case 0x05:
        update_start(n);
        break;
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x0D:
        update_loop(n);
        break;
    case 0x10:
    case 0x11:
        update_envelope(n);
        break;
    case 0x14:
    case 0x15:
        ch.start_link = (channel_reg(n, 0x14) >> 14) & 1;
        update_envelope(n);
        break;
    case 0x18:
    case 0x19:
        // Key scaling makes the rates depend on the pitch.
        update_pitch(n);
        update_envelope(n);
        update_filter(n);
        break;
    case 0x1C:
    case 0x1D:
        update_lfo(n);
        break;
    case 0x20:
        ch.send_input = channel_reg(n, 0x20) & 0xF;
        update_levels(n);
        break;
    case 0x24:
    case 0x25:
        update_levels(n);
        break;
    case 0x28:
        update_filter(n);
        update_levels(n);
        break;
    case 0x29:
        if (width == 2)
            update_filter(n);
        update_levels(n);
        break;
    default:
        if (r >= 0x2C && r <= 0x45)
            update_filter(n);
        break;
    }
}

void Brell::common_written(uint32_t offset, uint32_t value, unsigned width)
{
    // A byte write of a high byte of the interrupt registers is plain
    // storage: it changes bits 15-8 without re-evaluating the lines.
    uint32_t base = offset & ~1u;
    // Offsets are masked to the even address in base, so this flag is what tells the two bytes
    // apart in the cases below.
    bool high_byte = width == 1 && (offset & 1);
    auto store = [&] {
        if (width == 2)
            set_reg(offset, value);
        else
            regs[offset] = static_cast<uint8_t>(value);
    };
    if (base >= TIMER_A && base <= TIMER_C && (base & 3) == 0) {
        store();
        // The low byte is the count, and bits 8 to 10 are the prescale as a power of two: a
        // register of 0x0300 gives a period of 8 calls to run_timers.
        SoundTimer& t = timers[(base - TIMER_A) >> 2];
        int32_t period = 1 << ((reg(base) >> 8) & 7);
        // The countdown restarts only when the prescale changes.
        if (period != t.period)
            t.period = t.countdown = period;
        return;
    }
    switch (base) {
    case DMA_CONTROL:
        // The value must be stored first, since run_dma takes its word count and direction from
        // the register.
        store();
        if (!high_byte && (value & 1))
            run_dma();
        return;
    case ARM_INT_ENABLE:
    case SH4_INT_ENABLE:
        if (high_byte) {
            store();
            return;
        }
        // The whole register is replaced here, so bits the value does not supply become 0.
        set_reg(base, value & INT_BITS);
        if (base == ARM_INT_ENABLE)
            update_arm_interrupt();
        else if (update_sh4_interrupt())
            raise_sh4_cpu_time();
        return;
    case ARM_INT_PENDING:
    case SH4_INT_PENDING:
        if (high_byte) {
            store();
            return;
        }
        // Only the software interrupt can be raised by a write.
        if (value & INT_SOFTWARE) {
            // Writing 0 does not withdraw a pending interrupt; that goes through the matching
            // reset register.
            set_reg(base, reg(base) | INT_SOFTWARE);
            if (base == ARM_INT_PENDING)
                update_arm_interrupt();
            else if (update_sh4_interrupt())
                raise_sh4_cpu_time();
        }
        return;
    case ARM_INT_RESET:
    case SH4_INT_RESET:
        store();
        if (high_byte)
            return;
        if (base == ARM_INT_RESET) {
            // Each 1 bit clears the same pending bit. A byte write reaches only bits 0 to 7, so
            // clearing the sample interrupt, bit 10, takes a halfword write.
            set_reg(ARM_INT_PENDING, reg(ARM_INT_PENDING) & ~value);
            update_arm_interrupt();
        } else {
            set_reg(SH4_INT_PENDING, reg(SH4_INT_PENDING) & ~value);
            update_sh4_interrupt();
        }
        return;
    default:
        store();
        return;
    }
}

// An interrupt raised towards the SH-4 gives the ARM7 a few more cycles in
// its slice.
void Brell::raise_sh4_cpu_time() { cpu.cycles = std::min(cpu.cycles, -50); }

void Brell::dsp_area_write(uint32_t offset, uint32_t value, unsigned width)
{
    // Only the low halfword of each 4-byte DSP slot exists.
    if (offset & 2)
        return;
    if (offset >= DSP_WORK && offset < DSP_WORK_END) {
        // Work values are data rather than program, so this path leaves dsp_dirty alone.
        write_dsp_work(offset, value, width);
        return;
    }
    if (width == 2)
        set_reg(offset, value);
    else
        regs[offset] = static_cast<uint8_t>(value);
    if (offset < DSP_PROGRAM_END)
        dsp.dsp_dirty = 1;
}

void Brell::ring_written()
{
    uint32_t v = reg(RING);
    // The base counts in steps of 2 KB: a field of 0x010 gives 0x8000. Bits 13 and 14 pick the
    // ring size, from 0x2000 for 0 up to 0x10000 for 3, and the mask is that size less one.
    dsp.ring_base = ((v & 0xFFF) << 11) & kSoundRamMask;
    dsp.ring_mask = (0x2000u << ((v >> 13) & 3)) - 1;
    dsp.dsp_dirty = 1;
}

void Brell::key_on_execute()
{
    // A trigger written to one channel acts on all of them, so several voices can be prepared with
    // bit 14 and started together. A sounding channel whose bit is still set is not restarted.
    for (int m = 0; m < kSoundChannels; ++m) {
        bool on = channel_reg(m, 0x00) & 0x4000;
        bool released = channels[m].env_phase == kRelease;
        if (on && released)
            key_on(m);
        else if (!on && !released)
            release_channel(m);
    }
}

void Brell::release_channel(int channel)
{
    channels[channel].env_phase = kRelease;
    channels[channel].filter_phase = kRelease;
}

// --- Interrupts -------------------------------------------------------------

void Brell::update_arm_interrupt()
{
    // Call this after any change to the enable or pending register; nothing here watches them.
    uint32_t p = reg(ARM_INT_ENABLE) & reg(ARM_INT_PENDING);
    uint32_t level = 0;
    if (!(p & INT_BITS)) {
        if (!p) {
            // The line itself is lowered only by the acknowledge.
            int_queued = 0;
            // If the line is still up, the request goes on until the ARM7 acknowledges it, even
            // though its cause is gone.
            cpu.fiq_pending = cpu.fiq_line ? cpu.fiq_enabled : 0;
            return;
        }
        // Bits above 10, set only by byte stores into the high bytes,
        // signal with level 0.
    } else {
        // The lowest pending bit wins. Bits 7 to 10 share bit 7 of the level registers. For timer
        // A, bit 6, with 0x40 set in LEVEL0 and LEVEL2 only, the level is 1 + 4 = 5.
        int k = std::countr_zero(p & INT_BITS);
        uint32_t c = k < 8 ? 1u << k : 0x80u;
        level = ((reg(ARM_INT_LEVEL0) & c) ? 1 : 0) | ((reg(ARM_INT_LEVEL1) & c) ? 2 : 0) |
                ((reg(ARM_INT_LEVEL2) & c) ? 4 : 0);
    }
    // The request is queued even while an earlier one holds the line, so that the acknowledge in
    // write8 finds it.
    int_queued = 1;
    int_queued_level = level;
    // The visible level changes only when the line goes up, so a handler already running keeps
    // reading the level it was entered for.
    if (!cpu.fiq_line) {
        cpu.fiq_line = 1;
        arm_int_level = level;
    }
    cpu.fiq_pending = cpu.fiq_enabled;
}

bool Brell::update_sh4_interrupt()
{
    bool raised = (reg(SH4_INT_ENABLE) & reg(SH4_INT_PENDING)) != 0;
    // The callback is told only of changes, but the return value is the present state, so callers
    // see true even when the line was already up.
    if (raised != sh4_line_raised) {
        sh4_line_raised = raised;
        if (sh4_line)
            sh4_line(raised);
    }
    return raised;
}

// --- Timers -----------------------------------------------------------------

void Brell::run_timers()
{
    // The sample interrupt is raised on every call, whatever the timers do.
    uint32_t raised = INT_SAMPLE;
    for (int i = 0; i < 3; ++i) {
        SoundTimer& t = timers[i];
        if (--t.countdown > 0)
            continue;
        t.countdown = t.period;
        uint32_t at = TIMER_A + 4u * i;
        // The 8-bit count goes up and signals when it wraps to 0: loaded with 0xF0 at period 1, it
        // fires on the 16th call. Only the low byte is written, so the prescale beside it
        // survives.
        uint8_t count = static_cast<uint8_t>(regs[at] + 1);
        regs[at] = count;
        if (count == 0)
            raised |= INT_TIMER_A << i;
    }
    // Only the pending bits are set here. The interrupt lines do not move until the two update
    // methods run.
    set_reg(ARM_INT_PENDING, reg(ARM_INT_PENDING) | raised);
    set_reg(SH4_INT_PENDING, reg(SH4_INT_PENDING) | raised);
}

// --- DMA --------------------------------------------------------------------

void Brell::run_dma()
{
    // A transfer can itself write DMA_CONTROL and ask for another one; the flag makes that nested
    // call return at once.
    if (dma_busy)
        return;
    dma_busy = true;
    // All parameters are taken before the copy, since the transfer may overwrite these registers.
    // Bits 9 to 15 of the high register become address bits 16 to 22: 0x0200 gives 0x10000.
    uint32_t a = ((reg(DMA_RAM_HIGH) >> 9) & 0x7F) << 16 | (reg(DMA_RAM_LOW) & 0xFFFC);
    uint32_t g = reg(DMA_REG) & 0x7FFC;
    // The count is in 4-byte words: a control value of 0x0011 moves 4 words, 16 bytes.
    uint32_t n = (reg(DMA_CONTROL) >> 2) & 0x1FFF;
    // With the gate set, the source is ignored and the destination, RAM or registers, is filled
    // with zeros.
    bool gate = reg(DMA_REG) & 0x8000;
    bool to_ram = reg(DMA_CONTROL) & 0x8000;

    if (gate && to_ram) {
        uint32_t bytes = std::min(kSoundRamBytes - a, 4 * n);
        std::memset(ram + a, 0, bytes);
        // Each step goes to the start of the next 4 KB page, so from 0x1F00 the next mark is at
        // 0x2000 and each page touched is marked once.
        for (uint32_t at = a; at < a + bytes; at += 0x1000 - (at & 0xFFF))
            mark_page(at);
    } else if (gate) {
        for (uint32_t i = 0; i < n; ++i) {
            // Register offsets wrap within the 32 KB area, whereas RAM addresses stop at the end
            // of RAM.
            uint32_t o = (g + 4 * i) & 0x7FFF;
            if (o == ARM_RESET)
                write_arm_reset(0);
            else
                write_reg16(o, 0);
        }
    } else {
        for (uint32_t i = 0; i < n && a + 4 * i < kSoundRamBytes; ++i) {
            uint32_t o = (g + 4 * i) & 0x7FFF;
            uint8_t* word = ram + a + 4 * i;
            if (to_ram) {
                // Each register fills a whole word in RAM, with its 16 bits in the low half and
                // zero above.
                uint32_t v = o == ARM_RESET ? arm_reset_hi << 8 | arm_reset_bit : read_reg16(o);
                std::memcpy(word, &v, 4);
                mark_page(a + 4 * i);
            } else {
                uint32_t v;
                std::memcpy(&v, word, 4);
                if (o == ARM_RESET)
                    write_arm_reset(v);
                else
                    write_reg16(o, v & 0xFFFF);
            }
        }
    }

    // The start bit is cleared straight in storage, without going through common_written.
    // Completion is then signalled to both processors, since the whole transfer finishes within
    // the register write that started it.
    set_reg(DMA_CONTROL, reg(DMA_CONTROL) & ~1u);
    set_reg(SH4_INT_PENDING, reg(SH4_INT_PENDING) | INT_DMA);
    update_sh4_interrupt();
    set_reg(ARM_INT_PENDING, reg(ARM_INT_PENDING) | INT_DMA);
    update_arm_interrupt();
    dma_busy = false;
}

// --- Real-time clock --------------------------------------------------------

uint32_t Brell::read_rtc(uint32_t address) const
{
    // The clock is read as two 16-bit halves, the high one at offset 0 and the low one at offset
    // 4. Other offsets read as 0.
    switch (address & 0xFF) {
    case 0: return rtc >> 16;
    case 4: return rtc & 0xFFFF;
    default: return 0;
    }
}

// Offset 8 enables writing; 4 sets the low half; 0 sets the high half and
// ends the enable.
void Brell::write_rtc(uint32_t address, uint32_t value)
{
    switch (address & 0xFF) {
    case 8:
        rtc_write_enable = value & 1;
        break;
    case 4:
        // The low half has to be written before the high half, because writing the high half ends
        // the enable and later writes are ignored until offset 8 is set again.
        if (rtc_write_enable)
            rtc = (rtc & 0xFFFF0000) | (value & 0xFFFF);
        break;
    case 0:
        if (rtc_write_enable) {
            rtc = (rtc & 0xFFFF) | (value << 16);
            rtc_write_enable = 0;
        }
        break;
    }
}

} // namespace orvex2
