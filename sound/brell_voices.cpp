// The sound tick: the channels' sample playback, pitch, envelopes, LFO,
// filter, levels and sends, and the final mix.
#include "sound/brell.h"

#include <algorithm>
#include <bit>

namespace orvex2 {

namespace {

// Produces one stereo sample per sound tick. sound_tick lets the ARM7 and the timers run, then
// run_channel turns each active channel's current sample into direct output and an effect send,
// and advances its envelope, filter, position and LFO. The sends must be complete before the DSP
// runs, and the DSP before mix, which joins its outputs to the direct sums. The update methods
// translate registers into the Channel fields that run_channel reads, so those fields are stale
// after a register change until the matching method has run.
constexpr int32_t kAdpcmScale[8] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr int32_t kAdpcmAdapt[8] = {230, 230, 230, 230, 307, 409, 512, 614};

constexpr uint32_t kKeyOnBit = 0x4000;
constexpr int32_t kEnvFull = 0x3FEFFFF;  // beyond this the envelope is silent
constexpr uint32_t kDspOutputs = 0x4580;
constexpr uint32_t kExternalInputs = 0x45C0;
constexpr uint32_t kEffectMix = 0x2000;

int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x8000, 0x7FFF)); }

// One ADPCM code from the previous sample and step; returns the sample and
// leaves the new step in `step`.
int32_t adpcm_decode(uint32_t code, int32_t previous, int32_t& step)
{
    // The change uses the old step; the new one serves the next code. From sample 0 and step 127,
    // code 7 gives 127 * 15 / 8 = 238 and a step of 304, and code 15 gives -238. Codes with a low
    // part of 0 to 3 shrink the step, but not below 127.
    uint32_t g = code & 7;
    int32_t d = std::min((step * kAdpcmScale[g]) >> 3, 0x7FFF);
    int32_t sample = clamp16(code & 8 ? int64_t{previous} - d : int64_t{previous} + d);
    step = std::clamp((step * kAdpcmAdapt[g]) >> 8, 127, 0x6000);
    return sample;
}

// The four LFO shapes of phase h.
uint32_t lfo_wave(uint32_t wave, uint32_t h)
{
    switch (wave) {
    case 0: return h;
    case 1: return h >= 128 ? 255 : 0;
    case 2: return h < 128 ? 2 * h : 2 * (127 - (h & 0x7F));
    default: return (h * 109 + 57) & 0xFF;  // the low byte of h * 1103515245 + 12345
    }
}

} // namespace

// --- Derived values ---------------------------------------------------------

int Brell::rate_index(int channel, uint32_t rate) const
{
    // The index counts half rates, so bit 0 is free for the top fraction bit of the pitch. Rate 10
    // with scale 2, octave 1 and that bit set gives 20 + 6, then 27. Scale 15 switches the pitch's
    // influence off, and a negative sum of scale and octave counts as 0.
    int i = 2 * static_cast<int>(rate);
    uint32_t scale = (channel_reg(channel, 0x14) >> 10) & 0xF;
    if (scale != 15) {
        uint32_t pitch = channel_reg(channel, 0x18);
        int octave = static_cast<int>((pitch >> 11) & 0xF);
        if (octave >= 8)
            octave -= 16;
        int k = static_cast<int>(scale) + octave;
        i += std::max(2 * k, 0);
        i |= (pitch >> 9) & 1;
    }
    return std::min(i, 63);
}

// The rates depend on the pitch register through rate_index, so this has to run again after an
// octave change as well as after a write to the envelope registers.
void Brell::update_envelope(int n)
{
    Channel& ch = channels[n];
    uint32_t rates = channel_reg(n, 0x10);
    uint32_t r2 = channel_reg(n, 0x14);
    ch.attack_step = tables->attack_table[rate_index(n, rates & 0x1F)];
    ch.decay1_step = tables->decay_table[rate_index(n, (rates >> 6) & 0x1F)];
    ch.decay2_step = tables->decay_table[rate_index(n, (rates >> 11) & 0x1F)];
    ch.release_step = tables->decay_table[rate_index(n, r2 & 0x1F)];
    ch.decay_target = ((r2 >> 5) & 0x1F) * 32;
}

void Brell::update_lfo(int n)
{
    Channel& ch = channels[n];
    uint32_t v = channel_reg(n, 0x1C);
    uint32_t amp_wave = (v >> 3) & 3, pitch_wave = (v >> 8) & 3;
    if (amp_wave == 3 && pitch_wave == 3) {
        ch.lfo_period = 1;
    } else {
        uint32_t f = (v >> 10) & 0x1F;
        int32_t h = 128 >> (f >> 2);
        // Ticks per phase step, shorter as f grows: f = 0 gives 4 * 128 + 512 - 4 = 1020, f = 5
        // gives 3 * 64 + 256 - 4 = 444, and f = 31 gives 1.
        ch.lfo_period = static_cast<int32_t>(((~f) & 3) + 1) * h + 4 * h - 4;
    }
    ch.lfo_countdown = ch.lfo_period;
    if (v & 0x8000)
        ch.lfo_phase = 0;
    ch.amp_wave = static_cast<uint8_t>(amp_wave);
    ch.pitch_wave = static_cast<uint8_t>(pitch_wave);
    ch.pitch_depth = static_cast<uint8_t>((v >> 5) & 7);
    ch.amp_lfo_shift = static_cast<uint8_t>(8 - (v & 7));
    ch.amp_lfo = static_cast<uint8_t>(lfo_wave(ch.amp_wave, ch.lfo_phase) >> ch.amp_lfo_shift);
    ch.pitch_factor = tables->pitch_lfo_table[ch.pitch_depth][lfo_wave(ch.pitch_wave, ch.lfo_phase)];
}

void Brell::update_levels(int n)
{
    Channel& ch = channels[n];
    uint32_t level = channel_reg(n, 0x28);
    uint32_t direct = channel_reg(n, 0x24);
    int32_t t = (level & 0x40) ? 0 : static_cast<int32_t>(level >> 8);
    int32_t full = t + level_steps[(direct >> 8) & 0xF];
    int32_t panned = full + level_steps[15 - (direct & 0xF)];
    // The pan attenuates one side and leaves the other at the full level. The sums may pass 255;
    // run_channel limits them at the table lookup.
    if (direct & 0x10) {
        ch.att_left = full;
        ch.att_right = panned;
    } else {
        ch.att_left = panned;
        ch.att_right = full;
    }
    ch.att_send = t + level_steps[(channel_reg(n, 0x20) >> 4) & 0xF];
}

void Brell::update_filter(int n)
{
    Channel& ch = channels[n];
    uint32_t control = channel_reg(n, 0x28);
    if (control & 0x20) {
        ch.filter_on = 0;
        return;
    }
    uint32_t resonance = control & 0x1F;
    // Resonance 4 with all five cutoffs at 0x1FF8 or more counts as open. q and the rates then
    // keep their old values, so a register change that closes the filter has to come through here
    // to load them.
    bool open = resonance == 4;
    for (uint32_t r = 0x2C; r <= 0x3C && open; r += 4)
        open = (channel_reg(n, r) & 0x1FFF) >= 0x1FF8;
    // A fully open, flat filter is skipped.
    ch.filter_on = !open;
    if (!ch.filter_on)
        return;
    ch.q = q_table[resonance];
    uint32_t a = channel_reg(n, 0x40), b = channel_reg(n, 0x44);
    ch.filter_steps[0] = tables->decay_table[rate_index(n, (a >> 8) & 0x1F)];
    ch.filter_steps[1] = tables->decay_table[rate_index(n, a & 0x1F)];
    ch.filter_steps[2] = tables->decay_table[rate_index(n, (b >> 8) & 0x1F)];
    ch.filter_steps[3] = tables->decay_table[rate_index(n, b & 0x1F)];
}

void Brell::update_format(int n)
{
    Channel& ch = channels[n];
    uint32_t v = channel_reg(n, 0x00);
    ch.format = static_cast<uint8_t>((v & 0x400) ? uint32_t{kNoise} : (v >> 7) & 3);
    ch.looping = (v >> 9) & 1;
    ch.start_link = (channel_reg(n, 0x14) >> 14) & 1;
}

void Brell::update_start(int n)
{
    uint32_t v = channel_reg(n, 0x00);
    uint32_t start = (v & 0x7F) << 16 | channel_reg(n, 0x04);
    if (((v >> 7) & 3) == kPcm16)
        start &= ~1u;
    channels[n].start = start;
}

void Brell::update_pitch(int n)
{
    uint32_t v = channel_reg(n, 0x18);
    uint32_t octave = (v >> 11) & 0xF;
    uint32_t base = 0x400 | (v & 0x3FF);
    // The octave is a signed nibble: 1 gives 0x400 << 1, two samples a tick, and 15, meaning -1,
    // gives 0x400 >> 1, half a sample a tick.
    channels[n].step = octave < 8 ? base << octave : base >> (16 - octave);
}

void Brell::update_loop(int n)
{
    Channel& ch = channels[n];
    ch.lsa = channel_reg(n, 0x08);
    ch.lea = channel_reg(n, 0x0C);
    ch.lea4 = (ch.lea + 3) & ~3u;
}

void Brell::recompute_derived()
{
    for (int n = 0; n < kSoundChannels; ++n) {
        Channel& ch = channels[n];
        update_format(n);
        update_start(n);
        update_loop(n);
        update_pitch(n);
        update_envelope(n);
        update_levels(n);
        ch.send_input = channel_reg(n, 0x20) & 0xF;
        // A key-scale write re-derives the envelope's rates but not the
        // filter's, so the filter's rates are playing state, not derived.
        uint32_t filter_rates[4];
        std::copy_n(ch.filter_steps, 4, filter_rates);
        update_filter(n);
        std::copy_n(filter_rates, 4, ch.filter_steps);
        // update_lfo restarts the LFO; its countdown and phase run on.
        int32_t countdown = ch.lfo_countdown;
        uint8_t phase = ch.lfo_phase;
        update_lfo(n);
        ch.lfo_countdown = countdown;
        ch.lfo_phase = phase;
        // update_lfo may have worked these two out for phase 0, so they are redone with the phase
        // put back.
        ch.amp_lfo = static_cast<uint8_t>(lfo_wave(ch.amp_wave, phase) >> ch.amp_lfo_shift);
        ch.pitch_factor = tables->pitch_lfo_table[ch.pitch_depth][lfo_wave(ch.pitch_wave, phase)];
    }
    // A dirty program is translated before its next use anyway.
    if (!dsp.dsp_dirty)
        compile_dsp();
}

// --- Key-on and sample fetch ------------------------------------------------

void Brell::key_on(int n)
{
    Channel& ch = channels[n];
    ch.active = 1;
    active_mask |= uint64_t{1} << n;
    ch.env_phase = kAttack;
    ch.filter_phase = kAttack;
    ch.env = 0x2800000;  // attenuation 0x280: not silence
    ch.loop_flag = 0;
    ch.residual = ch.y1 = ch.y2 = 0;
    ch.saved = 0;
    ch.saved_step = ch.saved_sample = 0;
    ch.pos = ch.frac = 0;
    ch.adpcm_step = 127;
    ch.s0 = 0;
    ch.cutoff = (channel_reg(n, 0x2C) & 0x1FFFu) << 16;
    // Comes last, because it starts from the ADPCM state and saved flag set above; with a loop
    // start of 0 it already stores the loop state. Format, start address and loop points must have
    // been derived before.
    fetch_sample(n, 0, true);
}

void Brell::fetch_sample(int n, uint32_t p, bool both)
{
    Channel& ch = channels[n];
    uint32_t end = ch.format == kAdpcmStream ? ch.lea4 : ch.lea;
    uint32_t next = p + 1;
    // The neighbour of the last sample is the loop start: with lsa 100 and end 200, position 199
    // interpolates towards 100. An end at or below lsa leaves the plain successor.
    if (next >= end && ch.lsa < end)
        next = ch.lsa;
    switch (ch.format) {
    case kPcm16:
        if (both) {
            auto at = [&](uint32_t q) {
                uint32_t a = (ch.start + 2 * q) & kSoundRamMask;
                return static_cast<int32_t>(static_cast<int16_t>(ram[a] | ram[(a + 1) & kSoundRamMask] << 8));
            };
            ch.s0 = at(p);
            ch.s1 = at(next);
        }
        return;
    case kPcm8:
        if (both) {
            ch.s0 = static_cast<int8_t>(ram[(ch.start + p) & kSoundRamMask]) * 256;
            ch.s1 = static_cast<int8_t>(ram[(ch.start + next) & kSoundRamMask]) * 256;
        }
        return;
    case kNoise:
        if (both) {
            ch.noise = static_cast<int32_t>(static_cast<uint32_t>(ch.noise) * 1103515245u + 12345u);
            ch.s0 = ch.noise >> 16;
            ch.noise = static_cast<int32_t>(static_cast<uint32_t>(ch.noise) * 1103515245u + 12345u);
            ch.s1 = ch.noise >> 16;
        }
        return;
    default:
        break;
    }
    // ADPCM: four bits a sample, the even sample in the low nibble.
    auto code_of = [&](uint32_t q) -> uint32_t {
        uint8_t byte = ram[(ch.start + q / 2) & kSoundRamMask];
        return (q & 1) ? byte >> 4 : byte & 0xF;
    };
    // Handled before the sample at lsa is decoded, so the saved pair is the step and sample that
    // lead into the loop. The stream format carries its running state on instead of going back.
    if (p == ch.lsa) {
        if (!ch.saved) {
            ch.saved_step = ch.adpcm_step;
            ch.saved_sample = ch.s0;
            ch.saved = 1;
        } else if (ch.format == kAdpcm) {
            // A looping sample restarts from the same state on every pass.
            ch.adpcm_step = ch.saved_step;
            ch.s0 = ch.saved_sample;
        }
    }
    ch.s0 = adpcm_decode(code_of(p), ch.s0, ch.adpcm_step);
    if (!both) {
        ch.s1 = 0;
        return;
    }
    // The look-ahead works on copies, leaving the channel's state at p for the next fetch. When it
    // wraps to the loop start it uses the saved state, as the next pass will.
    int32_t step = ch.adpcm_step;
    int32_t previous = ch.s0;
    if (ch.format == kAdpcm && next == ch.lsa && ch.saved) {
        step = ch.saved_step;
        previous = ch.saved_sample;
    }
    ch.s1 = adpcm_decode(code_of(next), previous, step);
}

// --- The channel's work in one tick -----------------------------------------

void Brell::stop_channel(Channel& ch, int n)
{
    ch.active = 0;
    active_mask &= ~(uint64_t{1} << n);
    ch.env_phase = kRelease;
    regs[0x80u * n + 1] &= static_cast<uint8_t>(~(kKeyOnBit >> 8));
    ch.env = kEnvSilent;
}

void Brell::run_channel(int n, Sums& sums)
{
    Channel& ch = channels[n];
    const SoundTables& t = *tables;

    // Interpolate between the two samples, to 20 bits.
    int64_t x = ((((1024 - int64_t{ch.frac}) * ch.s0) >> 10) + ((int64_t{ch.frac} * ch.s1) >> 10)) * 16;

    if (ch.filter_on) {
        // The 13-bit cutoff acts as a small float, with 4 exponent bits and 9 mantissa bits below
        // an implied 0x200: register value 0x1000 gives e = 8 and m = 0x200.
        uint32_t e = ch.cutoff >> 25;
        int64_t m = ((ch.cutoff >> 16) & 0x1FF) | 0x200;
        int64_t f = static_cast<int64_t>((static_cast<uint64_t>((m - 1) >> 3) * static_cast<uint64_t>(m << (2 * e))) >> 17);
        int64_t k = m << (e + 5);
        k += (ch.q * k) / 4096;
        // A two-pole recursion with 30 fraction bits. The part cut off by the shift is kept,
        // negated, in residual, so subtracting it in the next tick adds it back and small changes
        // are not lost to rounding.
        int64_t acc = int64_t{ch.y1} * ((int64_t{1} << 31) - f - k) - x * f -
                      int64_t{ch.y2} * ((int64_t{1} << 30) - k) - (e == 0 ? 0 : ch.residual);
        int64_t out = acc >> 30;
        ch.residual = static_cast<int32_t>(static_cast<uint32_t>((out << 30) - acc));
        ch.y2 = ch.y1;
        ch.y1 = static_cast<int32_t>(std::clamp<int64_t>(out, -0x80000, 0x7FFFF));
        x = ch.y1;
    }

    uint32_t level = channel_reg(n, 0x28);
    // env >> 18 maps the envelope to 0-255 with silence at 255, so attenuations add up as table
    // indices. A freshly keyed channel starts at 160.
    int32_t a = (level & 0x40) ? 0 : std::min((ch.env >> 18) + ch.amp_lfo, 255);
    int32_t left = static_cast<int32_t>((x * t.att_table[std::min(a + ch.att_left, 255)]) >> 19);
    int32_t right = static_cast<int32_t>((x * t.att_table[std::min(a + ch.att_right, 255)]) >> 19);
    int32_t send = static_cast<int32_t>((x * t.att_table[std::min(a + ch.att_send, 255)]) >> 15);

    // The outputs above use the state from before this tick's advance, so a channel that stops
    // below still adds its last sample.
    bool stopped = false;
    switch (ch.env_phase) {
    case kAttack:
        if (ch.attack_step) {
            // The drop is proportional to the attenuation, so the attack slows towards full level,
            // and the added 1 keeps it moving. From 0x2800000 a step of 0x100000 takes a sixteenth
            // plus 1, leaving 0x257FFFF. A step of 0 holds the attack where it is.
            uint64_t down = (static_cast<uint64_t>(static_cast<uint32_t>(ch.env)) * 65536) / ch.attack_step + 1;
            int64_t env = int64_t{ch.env} - static_cast<int64_t>(down);
            if (env <= 0xFFFF) {
                ch.env = 0;
                // With the loop-start link the position ends the attack.
                if (!ch.start_link)
                    ch.env_phase = kDecay1;
            } else {
                ch.env = static_cast<int32_t>(env);
            }
        }
        break;
    case kDecay1:
        ch.env += static_cast<int32_t>(ch.decay1_step);
        if ((static_cast<uint32_t>(ch.env) >> 16) >= ch.decay_target)
            ch.env_phase = kDecay2;
        break;
    case kDecay2:
        ch.env += static_cast<int32_t>(ch.decay2_step);
        if (ch.env > kEnvFull) {
            // The channel stays active for now; on the next tick the release case finds the limit
            // passed, even with a rate of 0, and stops it.
            ch.env_phase = kRelease;
            ch.env = kEnvSilent;
            regs[0x80u * n + 1] &= static_cast<uint8_t>(~(kKeyOnBit >> 8));
        }
        break;
    default:
        ch.env += static_cast<int32_t>(ch.release_step);
        if (ch.env > kEnvFull) {
            stop_channel(ch, n);
            ch.pos = 0;
            stopped = true;
        }
        break;
    }

    if (!stopped) {
        if (ch.filter_on) {
            uint32_t target = (channel_reg(n, 0x30 + 4u * ch.filter_phase) & 0x1FFFu) << 16;
            uint32_t rate = ch.filter_steps[ch.filter_phase];
            // Limiting the move to the remaining distance prevents an overshoot, so the cutoff
            // meets its target exactly and the last branch can advance the phase. That ends at
            // kDecay2; kRelease is not entered here.
            if (ch.cutoff < target)
                ch.cutoff += std::min(target - ch.cutoff, rate);
            else if (ch.cutoff > target)
                ch.cutoff -= std::min(ch.cutoff - target, rate);
            else if (ch.filter_phase < kDecay2)
                ++ch.filter_phase;
        }

        uint32_t pt = static_cast<uint32_t>((uint64_t{ch.step} * static_cast<uint32_t>(ch.pitch_factor)) >> 10) + ch.frac;
        ch.frac = pt & 0x3FF;
        uint32_t whole = pt >> 10;
        uint32_t end = ch.format == kAdpcmStream ? ch.lea4 : ch.lea;
        // Goes through the samples one by one, since ADPCM decoding builds on the previous sample
        // and the loop points must not be jumped over. Only the last needs both interpolation
        // samples.
        for (uint32_t i = 1; i <= whole; ++i) {
            uint32_t e = ch.pos + 1;
            if (ch.start_link && ch.env_phase == kAttack && e >= ch.lsa)
                ch.env_phase = kDecay1;
            if (e >= end) {
                // With the loop end below the loop start, the sample plays past its end up to lsa
                // and stops there even when looping is set: lea 50 and lsa 80 stop at 80.
                bool play_on = end < ch.lsa && e < ch.lsa;  // a loop end below the loop start
                if (!play_on) {
                    ch.loop_flag = 1;
                    if (ch.looping && end >= ch.lsa) {
                        e = ch.lsa;
                    } else {
                        stop_channel(ch, n);
                        e = 0;
                    }
                }
            }
            ch.pos = e;
            fetch_sample(n, e, i == whole);
        }

        if (--ch.lfo_countdown <= 0) {
            ++ch.lfo_phase;
            ch.lfo_countdown = ch.lfo_period;
            uint32_t h = ch.lfo_phase;
            ch.amp_lfo = static_cast<uint8_t>(lfo_wave(ch.amp_wave, h) >> ch.amp_lfo_shift);
            ch.pitch_factor = t.pitch_lfo_table[ch.pitch_depth][lfo_wave(ch.pitch_wave, h)];
        }
    }

    dsp.mix_in[ch.send_input] += send;
    sums.left += left;
    sums.right += right;
    if (split_address && ch.start >= split_address) {
        sums.upper_left += left;
        sums.upper_right += right;
    }
}

// --- The tick and the mix ---------------------------------------------------

int Brell::sound_tick()
{
    cpu.run_slice();
    run_timers();
    dsp.mix_in.fill(0);
    Sums sums;
    // Walks a copy of the mask, so a channel that stops and clears its own bit does not disturb
    // the loop. Dropping the lowest set bit each time gives ascending order.
    for (uint64_t m = active_mask; m; m &= m - 1)
        run_channel(std::countr_zero(m), sums);
    std::fill_n(regs.begin() + kExternalInputs, 8, 0);
    // Has to precede the idle test, because compile_dsp sets dsp_idle afresh.
    if (dsp.dsp_dirty)
        compile_dsp();
    if (!dsp.dsp_idle)
        run_dsp();
    mix(sums);
    update_arm_interrupt();
    update_sh4_interrupt();
    return kSoundTickCycles;
}

void Brell::mix(const Sums& sums)
{
    const SoundTables& t = *tables;
    int32_t left = sums.left, right = sums.right;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t effect = reg(kEffectMix + 4 * i);
        int32_t gain = t.level_table[(effect >> 8) & 0xF];
        if (!gain)
            continue;
        int32_t v = (static_cast<int16_t>(reg(kDspOutputs + 4 * i)) * gain) >> 15;
        // Level and pan multiply with 15 fraction bits here, where the direct path adds
        // attenuations; bit 4 picks the side that is spared the pan.
        int32_t p = (v * t.level_table[15 - (effect & 0xF)]) >> 15;
        if (effect & 0x10) {
            left += v;
            right += p;
        } else {
            left += p;
            right += v;
        }
    }

    uint32_t control = reg(0x2800);
    int64_t g = t.level_table[control & 0xF];
    // The master stage: optional averaging to mono, the level, then an optional division by 4. The
    // upper group passes through it as well, so that its share is on the same scale as the total
    // when the weights are applied.
    auto finish = [&](int32_t& l, int32_t& r) {
        if (control & 0x8000)
            l = r = static_cast<int32_t>((int64_t{l} + r) >> 1);
        int64_t lo = (l * g) >> 15, ro = (r * g) >> 15;
        if (control & 0x100) {
            lo >>= 2;
            ro >>= 2;
        }
        l = static_cast<int32_t>(std::clamp<int64_t>(lo, INT32_MIN, INT32_MAX));
        r = static_cast<int32_t>(std::clamp<int64_t>(ro, INT32_MIN, INT32_MAX));
    };
    finish(left, right);
    if (split_address) {
        upper_left = sums.upper_left;
        upper_right = sums.upper_right;
        finish(upper_left, upper_right);
    }
    last_left = static_cast<int16_t>(clamp16(left));
    last_right = static_cast<int16_t>(clamp16(right));
    ++sample_count;
    if (!out)
        return;
    if (!split_address || (upper_weight == 256 && lower_weight == 256)) {
        out->push_back(last_left);
        out->push_back(last_right);
        return;
    }
    auto weigh = [&](int32_t all, int32_t upper) {
        // The rest is the total less the upper group: with 1000 in all, 400 of it upper, a lower
        // weight of 128 and an upper one of 256 give 300 + 400 = 700.
        int64_t v = ((int64_t{all} - upper) * lower_weight + int64_t{upper} * upper_weight) >> 8;
        return static_cast<int16_t>(clamp16(v));
    };
    out->push_back(weigh(last_left, upper_left));
    out->push_back(weigh(last_right, upper_right));
}

} // namespace orvex2
