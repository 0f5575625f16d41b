// Save-state rows of the sound chip and its ARM7: the processor, the 64
// channels, the DSP, the register image, the clock, timers and interrupts.
#include "board/board.h"
#include "board/save_state.h"

#include <cstring>

namespace orvex2::save_state {

namespace {

static_assert(arm7::SAVED_BYTES == 212 && sizeof(Channel) == 168 && sizeof(Dsp) == 4316);

constexpr int32_t kSample16Min = -0x8000, kSample16Max = 0x7FFF;
constexpr int32_t kFilterMin = -0x80000, kFilterMax = 0x7FFFF;
// The longest LFO period, at frequency field 0.
constexpr int32_t kLongestLfoPeriod = 1020;

bool in_range(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

bool zero(const uint8_t* p, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (p[k])
            return false;
    return true;
}

// The processor's block: bools are bools, reserved words and the flag
// word's low bits are 0, the mode is a 5-bit number, and the cycle counter
// lies within a slice, so that the next slice neither runs away nor overflows.
bool arm7_ok(const arm7::Cpu& c)
{
    return zero(reinterpret_cast<const uint8_t*>(c.reserved0), sizeof c.reserved0) &&
           zero(reinterpret_cast<const uint8_t*>(c.reserved1), sizeof c.reserved1) &&
           (c.flags & ~arm7::PSR_NZCV) == 0 && c.mode <= arm7::PSR_MODE && c.irq_enabled <= 1 &&
           c.fiq_enabled <= 1 && c.running <= 1 && c.fiq_line <= 1 && c.cycles >= -arm7::SLICE_CYCLES &&
           c.cycles <= arm7::SLICE_CYCLES;
}

// The playing state of a channel; what it derives from its registers is
// recomputed after the load and not looked at here. The limits are those
// the channel work keeps, and past them its arithmetic overflows or its
// tables are indexed out of range.
bool channel_ok(const Channel& ch, bool active_bit)
{
    return ch.active <= 1 && (ch.active != 0) == active_bit && ch.frac < 1024 && ch.loop_flag <= 1 &&
           in_range(ch.s0, kSample16Min, kSample16Max) && in_range(ch.s1, kSample16Min, kSample16Max) &&
           in_range(ch.adpcm_step, 0, 0x6000) && in_range(ch.saved_step, 0, 0x6000) &&
           in_range(ch.saved_sample, kSample16Min, kSample16Max) && ch.saved <= 1 &&
           in_range(ch.env, 0, 0x3FFFFFF) && ch.env_phase <= kRelease && ch.cutoff <= 0x1FFFFFFF &&
           ch.filter_phase <= kRelease && in_range(ch.y1, kFilterMin, kFilterMax) &&
           in_range(ch.y2, kFilterMin, kFilterMax) && in_range(ch.lfo_countdown, 0, kLongestLfoPeriod) &&
           zero(ch.reserved0, sizeof ch.reserved0) && zero(ch.reserved1, sizeof ch.reserved1) &&
           zero(ch.reserved2, sizeof ch.reserved2) && zero(ch.reserved3, sizeof ch.reserved3) &&
           zero(ch.reserved4, sizeof ch.reserved4) && zero(ch.reserved5, sizeof ch.reserved5);
}

// The translated program. A clean one is translated again from the
// registers after the load; a dirty one is translated before its next use.
// Either way its fields must be ones the translation can produce.
bool dsp_ok(const Dsp& d)
{
    if (d.dsp_idle > 1 || d.dsp_dirty > 1 || !zero(d.reserved, sizeof d.reserved) || d.step_count > 128 ||
        d.trailing_zero_steps > 128 || d.specialisation > 7)
        return false;
    for (const DspStep& s : d.steps) {
        if (s.number >= 128 || s.work_read >= 128 || s.work_write_at >= 128 || s.input_select >= 64 ||
            s.mem_in_at >= 32 || s.out_at >= 16 || s.shift_mode >= 4 || s.y_select > DspStep::Y_ZERO ||
            s.flags >= (DspStep::NEED_INPUT << 1) || s.run > 128 || s.reserved != 0)
            return false;
    }
    return true;
}

} // namespace

void write_sound(Writer& out, const Board& board)
{
    const Brell& b = board.brell;
    out.bytes(&b.cpu, arm7::SAVED_BYTES);
    out.bytes(b.channels.data(), sizeof b.channels);
    out.u64(b.active_mask);
    out.bytes(&b.dsp, sizeof b.dsp);
    out.bytes(b.regs.data(), b.regs.size());
    out.u32(b.rtc);
    out.u64(b.sample_count);
    out.u16(static_cast<uint16_t>(b.last_left));
    out.u16(static_cast<uint16_t>(b.last_right));
    out.u32(b.arm_reset_hi);
    out.u32(b.arm_reset_bit);
    out.u32(b.rtc_write_enable);
    for (const SoundTimer& t : b.timers) {
        out.i32(t.countdown);
        out.i32(t.period);
    }
    out.boolean(b.int_queued != 0);
    out.u32(b.int_queued_level);
    out.u32(b.arm_int_level);
    out.u32(0);
}

void read_sound(Reader& in, Board& board)
{
    Brell& b = board.brell;
    const uint8_t* cpu_bytes = in.take(arm7::SAVED_BYTES);
    const uint8_t* channel_bytes = in.take(sizeof b.channels);
    uint64_t active_mask = in.u64();
    const uint8_t* dsp_bytes = in.take(sizeof b.dsp);
    const uint8_t* regs = in.take(b.regs.size());
    if (!cpu_bytes || !channel_bytes || !dsp_bytes || !regs)
        return;

    arm7::Cpu cpu;
    std::memcpy(static_cast<void*>(&cpu), cpu_bytes, arm7::SAVED_BYTES);
    in.check(arm7_ok(cpu));
    for (int n = 0; n < kSoundChannels && in.ok(); ++n) {
        Channel ch;
        std::memcpy(&ch, channel_bytes + n * sizeof(Channel), sizeof(Channel));
        in.check(channel_ok(ch, (active_mask >> n) & 1));
    }
    Dsp dsp;
    std::memcpy(&dsp, dsp_bytes, sizeof dsp);
    in.check(dsp_ok(dsp));

    uint32_t rtc = in.u32();
    uint64_t sample_count = in.u64();
    int16_t last_left = static_cast<int16_t>(in.u16());
    int16_t last_right = static_cast<int16_t>(in.u16());
    uint32_t arm_reset_hi = in.u32();
    uint32_t arm_reset_bit = in.u32();
    uint32_t rtc_write_enable = in.u32();
    in.check(arm_reset_hi <= 0xFF && arm_reset_bit <= 1 && rtc_write_enable <= 1);
    std::array<SoundTimer, 3> timers;
    for (SoundTimer& t : timers) {
        t.countdown = in.i32();
        t.period = in.i32();
        // The period is 1 << prescale (0-7); the countdown runs from it to 1.
        bool power_of_two = t.period >= 1 && t.period <= 128 && (t.period & (t.period - 1)) == 0;
        in.check(power_of_two && t.countdown >= 1 && t.countdown <= t.period);
    }
    bool int_queued = in.boolean();
    uint32_t int_queued_level = in.u32();
    uint32_t arm_int_level = in.u32();
    in.check(int_queued_level <= 7 && arm_int_level <= 7);
    in.zeros(4);

    if (!in.ok() || !in.applying())
        return;
    std::memcpy(static_cast<void*>(&b.cpu), cpu_bytes, arm7::SAVED_BYTES);
    std::memcpy(b.channels.data(), channel_bytes, sizeof b.channels);
    b.active_mask = active_mask;
    std::memcpy(&b.dsp, dsp_bytes, sizeof b.dsp);
    std::memcpy(b.regs.data(), regs, b.regs.size());
    b.rtc = rtc;
    b.sample_count = sample_count;
    b.last_left = last_left;
    b.last_right = last_right;
    b.arm_reset_hi = arm_reset_hi;
    b.arm_reset_bit = arm_reset_bit;
    b.rtc_write_enable = rtc_write_enable;
    b.timers = timers;
    b.int_queued = int_queued ? 1 : 0;
    b.int_queued_level = int_queued_level;
    b.arm_int_level = arm_int_level;
    b.recompute_derived();
}

} // namespace orvex2::save_state
