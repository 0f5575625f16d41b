// The drawing thread: captured frames become pictures, in order, with the
// in-between pictures of smooth motion and a detail level that drops while
// drawing can't keep up; and the picture records it shares with the main thread.
#pragma once

#include "app/emu_gate.h"
#include "app/display.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace orvex2::rend {
class Renderer;
}

struct Picture {
    std::vector<std::uint32_t> pixels;  // ABGR8888 words: red in the low byte
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t generation = 0;
    bool on_gpu = false;
    bool side_fill = false;  // a wide frame whose game content is 4:3
};

// The figures of the statistics line, summed over its 600 fields. Guarded by
// the emulation gate's mutex.
struct ShellStats {
    double core_seconds = 0;
    double drawing_seconds = 0;
    double built_seconds = 0;
    double lighting_seconds = 0;
    double rastered_seconds = 0;
    std::uint64_t textures = 0;
    double showing_seconds = 0;
    std::uint64_t frames_shown = 0;
    std::uint64_t repeated = 0;
    std::uint64_t dropped = 0;
    std::uint64_t presents = 0;
    double sample_sum = 0;
};

// Shared with the main thread; guarded by the emulation gate's mutex unless atomic.
struct DrawShared {
    std::vector<Picture*> pool;
    std::map<std::uint64_t, Picture*> pending;
    std::set<std::uint64_t> done_numbers;
    std::uint64_t next_number = 0;
    std::uint64_t next_to_show = 0;
    std::deque<Picture*> shown;
    QueuedFrame* kept = nullptr;
    std::int32_t current_generation = 0;
    bool drawing = false;
    int pictures_drawn = 1;
    std::atomic<int> cut_level{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> renderer_status{false};
    std::atomic<std::int64_t> probe_field{-1};
    std::atomic<std::uint64_t> press_time{0};
    std::atomic<bool> thread_done{false};
    std::atomic<bool> net_draw{false};

    ~DrawShared();
    Picture* take_from_pool();
};

// Moves drawn pictures whose work is done to the shown queue in number
// order, trims the queue, and wakes all. Call with the gate's mutex held.
void move_ready_pictures(EmuGate& gate, DrawShared& shared, ShellStats& stats, bool tied_to_display);

// The render scale and antialiasing in force at cut level `level`.
void scale_in_force(int scale, int antialiasing, int level, int& out_scale, int& out_antialiasing);

// The in-between weights of one frame (at most 16; empty when the frame
// yields no picture), with the phase carried from frame to frame.
struct WeightState {
    double carry = -1.0;
    std::int64_t last_field = 0;
};
std::vector<float> picture_weights(WeightState& state, bool one_picture, bool keep_phase, std::int64_t field,
                                   double field_rate, double refresh, int pictures_per_field, int& pictures_drawn);

// The adaptive detail's state and one evaluation of it.
struct DetailState {
    double score = 0;
    double average = 0;
    int backoff = 0;
    std::uint64_t last_change = 0;
    std::uint64_t last_lift = 0;
    std::uint64_t calm_since = 0;
    double time_sum = 0;
};
void adapt_detail(DetailState& d, std::atomic<int>& level, bool lower_busy, int scale, int antialiasing,
                  int pictures_this_frame, int pictures_per_field, double field_rate, std::uint64_t now);

// What the drawing thread reads besides the gate.
struct DrawContext {
    EmuGate& gate;
    DrawShared& shared;
    ShellStats& stats;
    orvex2::rend::Renderer& renderer;
    PictureValues& picture;
    const std::atomic<double>& field_rate;
    const std::atomic<int>& pictures_per_field;
    const std::atomic<double>& smooth_picture_rate;
    const std::atomic<bool>& lower_priority;
    // Copies of settings, kept current by the main thread.
    std::atomic<bool> gpu_lighting{true};
    std::atomic<bool> hud{true};
    std::atomic<bool> lower_busy{false};
    bool latency_probe = false;
};

// The thread's body: returns never; after quit it waits for the GPU, sets
// the done flag and sleeps.
void drawing_thread_body(DrawContext& context);

// The renderer's picture-ready callback: the GPU work of picture `number` is
// complete. Runs on the GPU rasteriser's read-back thread.
void picture_done(DrawContext& context, std::uint64_t number);

// Raises the calling thread's priority, or brings it back to normal when
// `lower` is set; `current` remembers the last setting so SDL is asked only
// on a change (0 at first).
void follow_priority(bool lower, int& current);
