// The sound chip: 64 sample channels, the effect DSP, three timers, interrupts
// towards its ARM7 and the SH-4, a DMA engine and the real-time clock.
#pragma once

#include "sound/arm7/arm7.h"
#include "sound/sound_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace orvex2 {

// Seconds from 1950-01-01 to 1970-01-01: the clock's value for the Unix epoch.
inline constexpr uint32_t kRtcEpoch1970 = 631152000;
// SH-4 cycles between two sound ticks (one stereo sample each).
inline constexpr int kSoundTickCycles = 4535;
inline constexpr uint32_t kSoundRamBytes = 0x800000;
inline constexpr uint32_t kSoundRamMask = 0x7FFFFF;
inline constexpr uint32_t kSoundRegBytes = 0x8000;
inline constexpr int kSoundChannels = 64;

// Envelope phases (also the filter envelope's).
enum EnvelopePhase : uint8_t { kAttack = 0, kDecay1 = 1, kDecay2 = 2, kRelease = 3 };

// Sample formats; 4 is the noise generator.
enum SampleFormat : uint8_t { kPcm16 = 0, kPcm8 = 1, kAdpcm = 2, kAdpcmStream = 3, kNoise = 4 };

// The attenuation of a silent envelope (10.16 fixed point).
inline constexpr int32_t kEnvSilent = 0x3FF0000;

// One channel's playing state and the values derived from its registers.
// The layout is the save state's 168-byte record; the reserved bytes stay 0.
struct Channel {
    uint8_t active = 0;
    uint8_t format = 0;
    uint8_t looping = 0;
    uint8_t start_link = 0;
    uint32_t start = 0;   // byte address in sound RAM
    uint32_t pos = 0;     // whole samples from start
    uint32_t frac = 0;    // 10-bit fraction of pos
    uint32_t step = 0;    // per output sample, 10 fraction bits
    uint32_t lsa = 0;     // loop start, samples
    uint32_t lea = 0;     // loop end, samples
    uint32_t lea4 = 0;    // loop end rounded up to 4, for the long ADPCM stream
    uint8_t loop_flag = 0;
    uint8_t reserved0[3] = {};
    int32_t s0 = 0;       // sample at pos
    int32_t s1 = 0;       // the next sample, for interpolation
    int32_t adpcm_step = 0;
    int32_t saved_step = 0;    // ADPCM state at the loop start
    int32_t saved_sample = 0;
    uint8_t saved = 0;
    uint8_t reserved1[3] = {};
    int32_t noise = 0;
    int32_t att_left = 0;
    int32_t att_right = 0;
    int32_t att_send = 0;
    uint8_t send_input = 0;
    uint8_t reserved2[3] = {};
    int32_t env = 0;      // attenuation, 10.16: 0 full level, kEnvSilent silent
    uint8_t env_phase = 0;
    uint8_t reserved3[3] = {};
    uint32_t attack_step = 0;
    uint32_t decay1_step = 0;
    uint32_t decay2_step = 0;
    uint32_t release_step = 0;
    uint32_t decay_target = 0;  // compared with env >> 16
    uint32_t cutoff = 0;        // 13 bits in bits 28-16
    uint8_t filter_phase = 0;
    uint8_t filter_on = 0;
    uint8_t reserved4[2] = {};
    uint32_t filter_steps[4] = {};
    int32_t q = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
    int32_t residual = 0;
    int32_t lfo_countdown = 0;
    int32_t lfo_period = 0;
    uint8_t lfo_phase = 0;
    uint8_t amp_lfo = 0;
    uint8_t amp_lfo_shift = 0;
    uint8_t amp_wave = 0;
    uint8_t pitch_wave = 0;
    uint8_t pitch_depth = 0;
    uint8_t reserved5[2] = {};
    int32_t pitch_factor = 0;  // 1024 = 1.0
};

static_assert(sizeof(Channel) == 168);
static_assert(std::has_unique_object_representations_v<Channel>, "no padding in the record");
static_assert(offsetof(Channel, loop_flag) == 32 && offsetof(Channel, s0) == 36);
static_assert(offsetof(Channel, saved) == 56 && offsetof(Channel, noise) == 60);
static_assert(offsetof(Channel, send_input) == 76 && offsetof(Channel, env) == 80);
static_assert(offsetof(Channel, env_phase) == 84 && offsetof(Channel, attack_step) == 88);
static_assert(offsetof(Channel, cutoff) == 108 && offsetof(Channel, filter_phase) == 112);
static_assert(offsetof(Channel, filter_steps) == 116 && offsetof(Channel, q) == 132);
static_assert(offsetof(Channel, lfo_countdown) == 148 && offsetof(Channel, lfo_phase) == 156);
static_assert(offsetof(Channel, pitch_depth) == 161 && offsetof(Channel, pitch_factor) == 164);

// One entry of the translated DSP program: a step with its fields decoded,
// or a run of all-zero steps.
struct DspStep {
    enum Flag : uint32_t {
        X_INPUT = 1u << 0,
        WORK_WRITE = 1u << 1,
        MEM_IN_WRITE = 1u << 2,
        MEM_READ = 1u << 3,
        MEM_WRITE = 1u << 4,
        OUT_WRITE = 1u << 5,
        ADDR_LATCH = 1u << 6,
        FRAC_LATCH = 1u << 7,
        Y_LATCH = 1u << 8,
        B_NEGATE = 1u << 9,
        B_ZERO = 1u << 10,
        B_ACC = 1u << 11,
        TABLE_ADDRESS = 1u << 12,
        ADDR_ADD = 1u << 13,
        ZERO_RUN = 1u << 14,
        NEED_ACC = 1u << 15,      // a later entry uses this entry's acc
        NEED_SHIFTED = 1u << 16,  // this entry writes shifted somewhere
        NEED_INPUT = 1u << 17,
    };
    // Y sources; Y_ZERO stands for a register no earlier step latches.
    enum Y : uint8_t { Y_FRAC = 0, Y_COEF = 1, Y_HIGH = 2, Y_LOW = 3, Y_ZERO = 4 };

    uint8_t number = 0;  // the step's index, 0..127
    uint8_t work_read = 0;
    uint8_t work_write_at = 0;
    uint8_t input_select = 0;
    uint8_t mem_in_at = 0;
    uint8_t out_at = 0;
    uint8_t shift_mode = 0;
    uint8_t y_select = 0;
    uint32_t flags = 0;
    int32_t coef = 0;
    uint32_t address = 0;  // the address table entry, plus 1 with addr_next
    uint32_t run = 0;      // steps this entry stands for
    uint32_t reserved = 0;
};

static_assert(sizeof(DspStep) == 28);
static_assert(std::has_unique_object_representations_v<DspStep>);

// The DSP's state, in the save state's 4,316-byte layout.
struct Dsp {
    std::array<int32_t, 128> work{};   // 24-bit values
    std::array<int32_t, 32> mem_in{};  // 24-bit
    std::array<int32_t, 16> mix_in{};  // 20-bit sums of the channels' sends
    uint32_t ring_base = 0;            // byte address
    uint32_t ring_mask = 0;            // in 16-bit words
    uint32_t ring_counter = 0;
    uint8_t dsp_idle = 0;
    uint8_t dsp_dirty = 0;
    uint8_t reserved[2] = {};
    std::array<DspStep, 128> steps{};
    uint32_t step_count = 0;
    uint32_t trailing_zero_steps = 0;
    uint32_t specialisation = 0;  // bit 0 frac_latch, 1 y_latch, 2 addr_latch occur
};

static_assert(sizeof(Dsp) == 4316);
static_assert(std::has_unique_object_representations_v<Dsp>);
static_assert(offsetof(Dsp, ring_base) == 704 && offsetof(Dsp, steps) == 720);

// A 16-bit ring-buffer word (sign, 4-bit exponent, 11-bit mantissa) and
// the 24-bit value it stands for.
int32_t dsp_read_float(uint16_t word);
uint16_t dsp_write_float(int32_t value);

struct SoundTimer {
    int32_t countdown = 1;  // sound ticks until the count advances
    int32_t period = 1;     // 1 << prescale
};

class Brell final : public arm7::Bus {
public:
    // The ARM7 lies directly behind the bus part.
    arm7::Cpu cpu;

    // Sound RAM (8 MB) and its page generation words, owned by the board.
    // The save-state generation is the bus part's `generation`.
    uint8_t* ram = nullptr;
    uint32_t* page_generation = nullptr;
    // Raises (true) or lowers the chip's interrupt line towards the SH-4.
    std::function<void(bool)> sh4_line;

    // The register area, little-endian, by register offset.
    std::array<uint8_t, kSoundRegBytes> regs{};
    std::array<Channel, kSoundChannels> channels{};
    uint64_t active_mask = 0;  // bit n while channel n plays
    Dsp dsp;
    std::array<SoundTimer, 3> timers{};  // A, B, C

    // The SH-4's image of the ARM-reset register: bits 15-8 and bit 0.
    uint32_t arm_reset_hi = 0;
    uint32_t arm_reset_bit = 0;

    uint32_t rtc = 0;
    uint32_t rtc_reset_value = kRtcEpoch1970;  // set by the front end before a reset
    uint32_t rtc_write_enable = 0;

    // The FIQ hand-shake.
    uint8_t int_queued = 0;
    uint32_t int_queued_level = 0;
    uint32_t arm_int_level = 0;  // read by the ARM7 at 0x2D00

    // The output. Every sound tick appends one left and one right sample to
    // `out` when it is set. Channels whose sample data start at or above
    // `split_address` (0: none) form the upper group, weighted apart from
    // the rest with the two weights out of 256.
    std::vector<int16_t>* out = nullptr;
    uint32_t split_address = 0;
    int32_t upper_weight = 256;
    int32_t lower_weight = 256;
    int32_t upper_left = 0;
    int32_t upper_right = 0;
    int16_t last_left = 0;
    int16_t last_right = 0;
    uint64_t sample_count = 0;

    // Whether the SH-4 line is raised; follows the enable and pending bits.
    bool sh4_line_raised = false;

    Brell();
    Brell(const Brell&) = delete;
    Brell& operator=(const Brell&) = delete;

    // The board's reset: registers, channels, DSP, timers, interrupts and
    // the ARM7 (held) cleared; the clock from rtc_reset_value.
    void reset();

    // One sound tick: the ARM7's slice, the timers, the channels, the DSP
    // and the mix. Returns the cycles to the next tick.
    int sound_tick();

    // arm7::Bus
    uint32_t fetch32(uint32_t address) override;
    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint32_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    // The SH-4's window onto the register area (offset = address & 0x7FFF),
    // width 1, 2 or 4.
    uint32_t sh4_read(uint32_t offset, unsigned width);
    void sh4_write(uint32_t offset, uint32_t value, unsigned width);

    uint16_t read_reg16(uint32_t offset);
    // Brings the status words of 0x2800-0x2817 up to date before a read.
    void refresh_monitor(uint32_t offset, unsigned width);
    void write_reg16(uint32_t offset, uint32_t value);
    void write_reg8(uint32_t offset, uint32_t value);
    void update_arm_interrupt();
    bool update_sh4_interrupt();
    void run_dma();
    // A write of the ARM-reset register from the SH-4 side or the DMA.
    void write_arm_reset(uint32_t value);

    // The real-time clock at SH-4 0x00710000-0x0071000B, by the address's
    // low byte: the high half at 0, the low half at 4, the write enable at 8.
    uint32_t read_rtc(uint32_t address) const;
    void write_rtc(uint32_t address, uint32_t value);

    // Channels: key-on and the values derived from their registers.
    void key_on(int channel);
    void update_envelope(int channel);
    void update_lfo(int channel);
    void update_levels(int channel);
    void update_filter(int channel);
    void update_format(int channel);
    void update_start(int channel);
    void update_pitch(int channel);
    void update_loop(int channel);
    int rate_index(int channel, uint32_t rate) const;
    void fetch_sample(int channel, uint32_t position, bool both);
    // After a save state is loaded: every channel's values derived from its
    // registers, and the DSP program unless it is marked dirty, recomputed
    // from the register image. Playing state (positions, envelopes, filter
    // and LFO progress, the filter's rates) stays as loaded.
    void recompute_derived();

    // The DSP.
    void compile_dsp();
    void run_dsp();
    void write_dsp_work(uint32_t offset, uint32_t value, unsigned width);
    uint16_t read_dsp_work(uint32_t offset) const;

    uint16_t reg(uint32_t offset) const
    {
        return static_cast<uint16_t>(regs[offset & 0x7FFE] | regs[(offset & 0x7FFE) + 1] << 8);
    }
    void set_reg(uint32_t offset, uint32_t value)
    {
        regs[offset & 0x7FFE] = static_cast<uint8_t>(value);
        regs[(offset & 0x7FFE) + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t channel_reg(int channel, uint32_t r) const { return reg(0x80u * channel + r); }

private:
    struct Sums {
        int32_t left = 0, right = 0, upper_left = 0, upper_right = 0;
    };

    void channel_written(int channel, uint32_t r, unsigned width);
    void common_written(uint32_t offset, uint32_t value, unsigned width);
    void dsp_area_write(uint32_t offset, uint32_t value, unsigned width);
    void key_on_execute();
    void ring_written();
    uint8_t register_byte(uint32_t offset);
    void run_timers();
    void run_channel(int channel, Sums& sums);
    void stop_channel(Channel& ch, int channel);
    void release_channel(int channel);
    void mix(const Sums& sums);
    void mark_page(uint32_t address)
    {
        if (page_generation)
            page_generation[(address >> 12) & 0x7FF] = *generation;
    }
    void raise_sh4_cpu_time();
    template <unsigned Latches> void run_dsp_steps();

    const SoundTables* tables = nullptr;
    bool dma_busy = false;  // a DMA that writes its own start bit does not nest
};

} // namespace orvex2
