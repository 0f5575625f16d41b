// The pacing clock: how many fields the board may run in a turn, how many
// pictures are due, how long to sleep, and the correction that keeps about
// three fields of sound queued in the audio stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// What one turn's timing depends on.
struct PaceInputs {
    double field_rate = 44100.0 / 738.0;  // F, measured from the sound
    bool have_stream = false;
    int queued_bytes = 0;                 // the audio stream's
    double device_fields = 0;             // the device's take from the stream, in fields (0: the usual)
    bool lockstep = false;
    bool fast_forward = false;
    bool boot_unseen = false;
    bool online_match = false;
    bool watching = false;                // online phase 4
    bool smooth_motion = true;
    bool drawing_busy = false;
    bool picture_waiting = false;         // the last turn left a picture beyond the backlog allowed
    double rate_limit = 1e9;              // picture_rate_limit(); 1e8 or more: none
    double display_refresh = 60;
    bool menu_open = false;
    bool paused = false;
};

struct TurnPlan {
    int fields_due = 0;
    int pictures_due = 0;
    int backlog_allowed = 0;
};

// Sleeps until a steady time in ns and returns the time afterwards (the
// shell's is sdl3::delay_until_ns; tests give their own clock).
using Sleeper = std::function<std::uint64_t(std::uint64_t deadline)>;

struct PaceClock {
    std::uint64_t field_deadline = 0;
    int picture_phase = 0;
    std::uint64_t last_turn_time = 0;
    double picture_carry = 0;
    double turn_interval = 0;
    double long_interval = 0;
    double real_time = 0, presented_time = 0;
    double audio_depth = -1;
    std::uint64_t last_audio_time = 0;
    double clock_factor = 1;
    int extra_fields = 0;
    bool too_full = false;
    std::uint64_t limit_deadline = 0;
    bool limit_started = false;
    double measured_period = 0;
    double screen_rate = 0;

    // The refresh statistics.
    std::uint64_t previous_turn_end = 0;
    std::uint64_t last_check = 0;
    double smoothed_turn = 0;
    double smoothed_present = 0;
    std::uint64_t lockout_deadline = 0;
    int suspect_seconds = 0;

    // Present mode (apply_vsync).
    bool vsync_waits = false;
    bool own_pacing = false;

    std::atomic<int> pictures_per_field{1};
    std::atomic<double> smooth_picture_rate{0};

    void start(std::uint64_t now)
    {
        field_deadline = now;
        last_turn_time = now;
        last_audio_time = now;
    }
};

// The audio-depth correction of the field period.
void audio_correction(PaceClock& clock, const PaceInputs& in, std::uint64_t now);

// Pictures per field, the fields and pictures due, with the sleeps to the
// next deadline; `now` is updated by the sleeps.
TurnPlan timing_step(PaceClock& clock, const PaceInputs& in, std::uint64_t& now, const Sleeper& sleep);

// The audio queue's limits and the blocked game (menu, pause, unseen boot).
void fields_of_turn(PaceClock& clock, TurnPlan& plan, const PaceInputs& in, std::uint64_t& now,
                    const Sleeper& sleep);

// The frame limit before the present.
void frame_limit(PaceClock& clock, double rate_limit, double display_refresh, std::uint64_t now,
                 const Sleeper& sleep);

// After the present: the refresh measurement and the low-power detection.
// `present_ns` is how long the present took; log lines go to standard error.
void measure_refresh(PaceClock& clock, std::uint64_t now, std::uint64_t present_ns, bool menu_open,
                     double display_refresh);

// Rounded to the nearest whole number, halves away from zero.
long long round_half_away(double v);
