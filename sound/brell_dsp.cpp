// The sound chip's effect DSP: its work-memory registers, the translation
// of its 128-step program into a step list, and one sample of that list.
#include "sound/brell.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvex2 {

namespace {

// Translates the effect program held in registers into a compact step list and runs that list for
// one sample at a time. compile_dsp decodes the 128 steps, merges all-zero ones and walks
// backwards to mark which results later entries use; run_dsp then picks the loop that fits the
// latches in use. The channels' sends arrive in mix_in, delayed sound goes round the ring in sound
// RAM, and results land in the output registers for the mix. The list goes stale when its
// registers change, until compile_dsp runs again.
constexpr uint32_t kCoef = 0x3000;
constexpr uint32_t kAddressTable = 0x3200;
constexpr uint32_t kProgram = 0x3400;
constexpr uint32_t kWork = 0x4000;
constexpr uint32_t kMemIn = 0x4400;
constexpr uint32_t kMixIn = 0x4500;
constexpr uint32_t kOutputs = 0x4580;
constexpr uint32_t kExternal = 0x45C0;

constexpr int32_t sign_extend(uint32_t v, int bits)
{
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}

constexpr int32_t shl(int32_t v, int n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << n); }

// Sets bits [low, low + width) of v from `bits`.
int32_t set_field(int32_t v, uint32_t bits, int low, int width)
{
    uint32_t mask = ((1u << width) - 1) << low;
    return static_cast<int32_t>((static_cast<uint32_t>(v) & ~mask) | ((bits << low) & mask));
}

} // namespace

int32_t dsp_read_float(uint16_t word)
{
    uint32_t e = (word >> 11) & 0xF;
    uint32_t s = word >> 15;
    // Up to exponent 11, bit 22 is the inverse of the sign, an implied digit the word does not
    // store. From 12 up it equals the sign, which allows zero: 0x6000 gives 0, while 0x0000 gives
    // 0x400000.
    uint32_t v = s << 23 | (word & 0x7FFu) << 11 | (s ^ (e <= 11 ? 1u : 0u)) << 22;
    return sign_extend(v, 24) >> std::min(e, 11u);
}

uint16_t dsp_write_float(int32_t value)
{
    uint32_t u = static_cast<uint32_t>(value);
    uint32_t s = (u >> 23) & 1;
    // A set bit marks a bit that differs from the one below, so the highest ends the run of sign
    // bits. For 0x1000 this is 0x3000, whose 18 leading zeros less 8 give d = 10; the word is
    // 0x5000 and reads back as 0x1000.
    uint32_t changes = (u ^ (u << 1)) & 0xFFFFFF;
    // Leading bits equal to the sign, counted from bit 22, at most 12.
    uint32_t d = changes ? std::min(static_cast<uint32_t>(std::countl_zero(changes)) - 8, 12u) : 12u;
    uint32_t mantissa = ((u << std::min(d, 11u)) >> 11) & 0x7FF;
    return static_cast<uint16_t>(s << 15 | d << 11 | mantissa);
}

// --- Register side ----------------------------------------------------------

uint16_t Brell::read_dsp_work(uint32_t offset) const
{
    // A cell takes 8 bytes: the word at 0 holds the low bits, the word at 4 the upper 16. The
    // offset must lie in 0x4000-0x457F, as the array indices are not checked.
    if (offset & 2)
        return 0;
    bool high = offset & 4;
    if (offset < kMixIn) {
        int32_t v = offset < kMemIn ? dsp.work[(offset - kWork) >> 3] : dsp.mem_in[(offset >> 3) - 0x880];
        return static_cast<uint16_t>(high ? static_cast<uint32_t>(v) >> 8 : v & 0xFF);
    }
    int32_t v = dsp.mix_in[(offset >> 3) - 0x8A0];
    return static_cast<uint16_t>(high ? static_cast<uint32_t>(v) >> 4 : v & 0xF);
}

void Brell::write_dsp_work(uint32_t offset, uint32_t value, unsigned width)
{
    bool high = offset & 4;
    bool odd = offset & 1;
    int32_t* target;
    int low_bits;  // 8 for work and memory inputs, 4 for the mix inputs
    if (offset < kMemIn) {
        target = &dsp.work[(offset - kWork) >> 3];
        low_bits = 8;
    } else if (offset < kMixIn) {
        target = &dsp.mem_in[(offset >> 3) - 0x880];
        low_bits = 8;
    } else {
        target = &dsp.mix_in[(offset >> 3) - 0x8A0];
        low_bits = 4;
    }
    int top = low_bits + 16;  // the value's width: 24 or 20 bits
    // A write that includes the top byte extends its sign through bit 31: 0x8000 to the upper word
    // of a clear work cell gives -0x800000. In the low word the odd byte has no storage and is
    // ignored.
    if (high) {
        if (width == 2) {
            // The upper 16 bits, with the sign extended above them.
            *target = set_field(*target, value & 0xFFFF, low_bits, 16);
            *target = sign_extend(static_cast<uint32_t>(*target), top);
        } else if (odd) {
            *target = set_field(*target, value & 0xFF, low_bits + 8, 8);
            *target = sign_extend(static_cast<uint32_t>(*target), top);
        } else {
            *target = set_field(*target, value & 0xFF, low_bits, 8);
        }
    } else if (width == 2 || !odd) {
        *target = set_field(*target, value, 0, low_bits);
    }
}

// --- Translation ------------------------------------------------------------

void Brell::compile_dsp()
{
    dsp.dsp_dirty = 0;
    dsp.steps.fill(DspStep{});
    uint32_t count = 0;
    uint32_t trailing = 0;
    uint32_t specialisation = 0;
    bool latched_frac = false, latched_y = false;

    for (uint32_t j = 0; j < 128; ++j) {
        uint32_t base = kProgram + 16 * j;
        uint32_t w0 = reg(base), w1 = reg(base + 4), w2 = reg(base + 8), w3 = reg(base + 12);
        DspStep s;
        s.number = static_cast<uint8_t>(j);
        s.work_read = static_cast<uint8_t>(w0 >> 9);
        s.work_write_at = static_cast<uint8_t>((w0 >> 1) & 0x7F);
        s.input_select = static_cast<uint8_t>((w1 >> 7) & 0x3F);
        s.mem_in_at = static_cast<uint8_t>((w1 >> 1) & 0x1F);
        s.out_at = static_cast<uint8_t>((w2 >> 8) & 0xF);
        s.shift_mode = static_cast<uint8_t>((w2 >> 4) & 3);
        s.y_select = static_cast<uint8_t>((w1 >> 13) & 3);
        uint32_t f = 0;
        if (w0 & 0x100) f |= DspStep::WORK_WRITE;
        if (w1 & 0x8000) f |= DspStep::X_INPUT;
        if (w1 & 0x40) f |= DspStep::MEM_IN_WRITE;
        if (w2 & 0x8000) f |= DspStep::TABLE_ADDRESS;
        if (w2 & 0x4000) f |= DspStep::MEM_WRITE;
        if (w2 & 0x2000) f |= DspStep::MEM_READ;
        if (w2 & 0x1000) f |= DspStep::OUT_WRITE;
        if (w2 & 0x80) f |= DspStep::ADDR_LATCH;
        if (w2 & 0x40) f |= DspStep::FRAC_LATCH;
        if (w2 & 0x08) f |= DspStep::Y_LATCH;
        if (w2 & 0x04) f |= DspStep::B_NEGATE;
        if (w2 & 0x02) f |= DspStep::B_ZERO;
        if (w2 & 0x01) f |= DspStep::B_ACC;
        if (w3 & 0x100) f |= DspStep::ADDR_ADD;
        // The coefficient does not count here, because y_select 0 makes the fraction register the
        // multiplier. The mask 0x7F80 covers the address index, the add-one bit and the
        // address-add bit.
        bool zero = f == 0 && s.work_read == 0 && s.work_write_at == 0 && s.input_select == 0 &&
                    s.mem_in_at == 0 && s.out_at == 0 && s.shift_mode == 0 && s.y_select == 0 &&
                    (w3 & 0x7F80) == 0;

        if (zero) {
            ++trailing;
            DspStep& previous = dsp.steps[count ? count - 1 : 0];
            // A zero step still loads acc, so a run between other steps has to stay in the list.
            // Its steps overwrite acc in the same way, so one entry covers them: steps 10 to 13
            // become number 10 with run 4.
            if (count && (previous.flags & DspStep::ZERO_RUN)) {
                ++previous.run;
            } else {
                DspStep run;
                run.number = static_cast<uint8_t>(j);
                run.flags = DspStep::ZERO_RUN;
                run.y_select = latched_frac ? DspStep::Y_FRAC : DspStep::Y_ZERO;
                run.run = 1;
                dsp.steps[count++] = run;
            }
            continue;
        }
        trailing = 0;

        // Memory accesses happen on odd steps only.
        if (!(j & 1))
            f &= ~(DspStep::MEM_READ | DspStep::MEM_WRITE);
        // The per-sample registers start at 0: a Y source that no earlier
        // step latches is 0.
        if ((s.y_select == DspStep::Y_FRAC && !latched_frac) ||
            ((s.y_select == DspStep::Y_HIGH || s.y_select == DspStep::Y_LOW) && !latched_y))
            s.y_select = DspStep::Y_ZERO;
        // Noted after the Y source is settled, because a step multiplies before it latches: one
        // that both reads and latches the fraction sees the earlier value.
        if (f & DspStep::FRAC_LATCH) {
            latched_frac = true;
            specialisation |= 1;
        }
        if (f & DspStep::Y_LATCH) {
            latched_y = true;
            specialisation |= 2;
        }
        if (f & DspStep::ADDR_LATCH)
            specialisation |= 4;
        // The signed coefficient has 12 fraction bits: 0x8000 becomes -4096, or -1.0, and 0x7FF8
        // becomes 4095, just under 1.0.
        s.coef = static_cast<int16_t>(reg(kCoef + 4 * j)) >> 3;
        s.address = reg(kAddressTable + 4 * ((w3 >> 9) & 0x3F)) + ((w3 & 0x80) ? 1 : 0);
        s.flags = f;
        s.run = 1;
        dsp.steps[count++] = s;
    }

    // Trailing zero steps compute nothing that is used.
    if (count && (dsp.steps[count - 1].flags & DspStep::ZERO_RUN))
        dsp.steps[--count] = DspStep{};

    // Backwards: what each entry must compute for the entries after it.
    bool next_needs_acc = false;  // the following entry reads this entry's acc
    // What an entry must compute depends on its successor, hence the backward walk. The last
    // entry's acc has no reader, as acc starts at 0 again in the next sample, so it is not
    // computed.
    for (uint32_t i = count; i-- > 0;) {
        DspStep& s = dsp.steps[i];
        if (next_needs_acc)
            s.flags |= DspStep::NEED_ACC;
        if (s.flags & DspStep::ZERO_RUN) {
            next_needs_acc = false;
            continue;
        }
        bool shifted = (s.flags & (DspStep::WORK_WRITE | DspStep::OUT_WRITE | DspStep::MEM_WRITE |
                                   DspStep::FRAC_LATCH)) ||
                       ((s.flags & DspStep::ADDR_LATCH) && s.shift_mode == 3);
        if (shifted)
            s.flags |= DspStep::NEED_SHIFTED;
        bool acc = s.flags & DspStep::NEED_ACC;
        bool input = (s.flags & DspStep::Y_LATCH) || ((s.flags & DspStep::ADDR_LATCH) && s.shift_mode != 3) ||
                     ((s.flags & DspStep::X_INPUT) && acc);
        if (input)
            s.flags |= DspStep::NEED_INPUT;
        bool b_uses_acc = (s.flags & DspStep::B_ACC) && !(s.flags & DspStep::B_ZERO);
        // shifted is made from the acc left by the entry before, so needing it asks that entry for
        // acc. The other reader is the B operand, unless B_ZERO overrides it.
        next_needs_acc = shifted || (acc && b_uses_acc);
    }

    dsp.step_count = count;
    dsp.trailing_zero_steps = trailing;
    dsp.specialisation = specialisation;
    dsp.dsp_idle = count == 0;
}

// --- One sample -------------------------------------------------------------

// One loop per set of latches the program uses; the others are left out.
template <unsigned Latches> void Brell::run_dsp_steps()
{
    constexpr bool kFrac = Latches & 1;
    constexpr bool kY = Latches & 2;
    constexpr bool kAddr = Latches & 4;

    Dsp& d = dsp;
    const uint32_t c = d.ring_counter;
    // These start from 0 in each sample, which is what lets compile_dsp replace a Y source that is
    // not yet latched by Y_ZERO.
    int32_t acc = 0, shifted = 0, y_reg = 0, frac_reg = 0, addr_reg = 0;
    // Words read from the ring reach mem_in two steps later: a read at step 5 fills slot 3, which
    // step 7 picks up. Reads are kept to odd steps, so slots 0 and 2 stay 0.
    int32_t pipe[4] = {0, 0, 0, 0};
    const int32_t external[2] = {
        static_cast<int32_t>(regs[kExternal] | regs[kExternal + 1] << 8 | regs[kExternal + 2] << 16 |
                             static_cast<uint32_t>(regs[kExternal + 3]) << 24),
        static_cast<int32_t>(regs[kExternal + 4] | regs[kExternal + 5] << 8 | regs[kExternal + 6] << 16 |
                             static_cast<uint32_t>(regs[kExternal + 7]) << 24)};

    for (uint32_t i = 0, n = d.step_count; i < n; ++i) {
        const DspStep& s = d.steps[i];
        const uint32_t f = s.flags;
        if (f & DspStep::ZERO_RUN) {
            // Each zero step reads the work word at the ring counter into
            // acc; only the last one counts.
            if (f & DspStep::NEED_ACC) {
                int32_t t = d.work[c & 0x7F];
                acc = t;
                if (kFrac && s.y_select == DspStep::Y_FRAC)
                    acc = static_cast<int32_t>(static_cast<uint32_t>((int64_t{t} * frac_reg) >> 12) +
                                               static_cast<uint32_t>(t));
            }
            continue;
        }

        int32_t input = 0;
        if (f & DspStep::NEED_INPUT) {
            uint32_t sel = s.input_select;
            if (sel < 32)
                input = d.mem_in[sel];
            else if (sel < 48)
                input = shl(d.mix_in[sel - 32], 4);
            else if (sel < 50)
                input = shl(external[sel - 48], 8);
        }
        if (f & DspStep::MEM_IN_WRITE)
            d.mem_in[s.mem_in_at] = pipe[s.number & 3];
        if (f & DspStep::NEED_SHIFTED) {
            // Uses acc before this step replaces it. Modes 1 and 2 double, modes 0 and 1 clamp: an
            // acc of 0x500000 becomes 0x7FFFFF in mode 1 but 0xA00000 in mode 2.
            shifted = (s.shift_mode == 1 || s.shift_mode == 2) ? shl(acc, 1) : acc;
            if (s.shift_mode < 2)
                shifted = std::clamp(shifted, -0x800000, 0x7FFFFF);
        }
        if (f & DspStep::NEED_ACC) {
            // Addresses are relative to the counter, so as it falls by one, a value written at
            // address 4 is found at 5 in the next sample. The read precedes the work write below
            // and gets the old contents.
            int32_t t = d.work[(c + s.work_read) & 0x7F];
            int32_t x = (f & DspStep::X_INPUT) ? input : t;
            int32_t y;
            switch (s.y_select) {
            case DspStep::Y_FRAC: y = kFrac ? frac_reg : 0; break;
            case DspStep::Y_COEF: y = s.coef; break;
            case DspStep::Y_HIGH: y = kY ? y_reg >> 11 : 0; break;
            case DspStep::Y_LOW: y = kY ? (y_reg >> 4) & 0xFFF : 0; break;
            default: y = 0; break;
            }
            uint32_t b = 0;
            if (!(f & DspStep::B_ZERO))
                b = static_cast<uint32_t>((f & DspStep::B_ACC) ? acc : t);
            if (f & DspStep::B_NEGATE)
                b = 0u - b;
            acc = static_cast<int32_t>(static_cast<uint32_t>((int64_t{x} * y) >> 12) + b);
        }
        if (kY && (f & DspStep::Y_LATCH))
            y_reg = input;
        if (f & DspStep::WORK_WRITE)
            d.work[(c + s.work_write_at) & 0x7F] = shifted;
        // The latches follow the multiply and so serve later steps. Mode 3 takes the low 12 bits
        // as an unsigned fraction, the other modes the bits from 11 up with their sign.
        if (kFrac && (f & DspStep::FRAC_LATCH))
            frac_reg = s.shift_mode == 3 ? shifted & 0xFFF : shifted >> 11;
        if (f & (DspStep::MEM_READ | DspStep::MEM_WRITE)) {
            uint32_t a = s.address + ((kAddr && (f & DspStep::ADDR_ADD)) ? static_cast<uint32_t>(addr_reg) & 0xFFF : 0);
            // Without the table flag the counter is added and the sum wraps within the ring; as
            // the counter falls each sample, reading 100 words above the write address gives a
            // delay of 100 samples. With the flag the address stays fixed relative to ring_base.
            a = (f & DspStep::TABLE_ADDRESS) ? a & 0xFFFF : (a + c) & d.ring_mask;
            uint32_t at = (d.ring_base + 2 * a) & kSoundRamMask;
            if (f & DspStep::MEM_READ) {
                uint16_t w = static_cast<uint16_t>(ram[at] | ram[(at + 1) & kSoundRamMask] << 8);
                pipe[(s.number + 2) & 3] = dsp_read_float(w);
            }
            if (f & DspStep::MEM_WRITE) {
                uint16_t w = dsp_write_float(shifted);
                ram[at] = static_cast<uint8_t>(w);
                ram[(at + 1) & kSoundRamMask] = static_cast<uint8_t>(w >> 8);
                mark_page(at);
            }
        }
        // Set after the memory access, so the new offset first acts in a later step. The use above
        // keeps 12 bits of it, which makes -1 an offset of 0xFFF.
        if (kAddr && (f & DspStep::ADDR_LATCH))
            addr_reg = s.shift_mode == 3 ? shifted >> 12 : input >> 16;
        if (f & DspStep::OUT_WRITE)
            set_reg(kOutputs + 4u * s.out_at, static_cast<uint32_t>(shifted >> 8) & 0xFFFF);
    }

    // Reloading to ring_mask + 1 instead of stopping at 0 causes no jump: for a mask of the form
    // 2^n - 1 both give the same ring address.
    if (--d.ring_counter == 0)
        d.ring_counter = d.ring_mask + 1;
}

void Brell::run_dsp()
{
    switch (dsp.specialisation & 7) {
    case 0: run_dsp_steps<0>(); break;
    case 1: run_dsp_steps<1>(); break;
    case 2: run_dsp_steps<2>(); break;
    case 3: run_dsp_steps<3>(); break;
    case 4: run_dsp_steps<4>(); break;
    case 5: run_dsp_steps<5>(); break;
    case 6: run_dsp_steps<6>(); break;
    default: run_dsp_steps<7>(); break;
    }
}

} // namespace orvex2
