// The audio stream's own parts: the resampler behind the frequency ratio and
// the gain, on interleaved 16-bit stereo.
#include "platform/sdl/sdl3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Left and right ramps that differ, so a swap or a lost channel shows.
std::vector<std::int16_t> ramp(size_t frames)
{
    std::vector<std::int16_t> v;
    for (size_t i = 0; i < frames; ++i) {
        v.push_back(static_cast<std::int16_t>(100 * i));
        v.push_back(static_cast<std::int16_t>(-50 * static_cast<int>(i)));
    }
    return v;
}

TEST(Resampler, RatioOneCopiesTwoSkipsAHalfInterpolates)
{
    const std::vector<std::int16_t> in = ramp(8);
    struct Case {
        double ratio;
        std::vector<std::int16_t> left;
    };
    const std::vector<Case> cases = {
        {1.0, {0, 100, 200, 300, 400, 500, 600, 700}},
        {2.0, {0, 200, 400, 600}},
        {0.5, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700}},
    };
    for (const Case& c : cases) {
        sdl3::Resampler r;
        std::vector<std::int16_t> out;
        r.process(in.data(), 8, c.ratio, out);
        ASSERT_EQ(out.size(), 2 * c.left.size()) << c.ratio;
        for (size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_EQ(out[2 * i], c.left[i]) << c.ratio << " frame " << i;
            EXPECT_EQ(out[2 * i + 1], -c.left[i] / 2) << c.ratio << " frame " << i;
        }
    }
}

// Fed in pieces of any size, a stream gives what it gives fed whole: the
// position and the last frame carry from one call to the next. (The carried
// position is rounded differently, so a sample may differ by one.)
TEST(Resampler, PiecesGiveWhatTheWholeGives)
{
    const std::vector<std::int16_t> in = ramp(300);
    for (double ratio : {0.73, 1.0, 1.013, 1.5, 3.2}) {
        sdl3::Resampler whole, pieces;
        std::vector<std::int16_t> a, b;
        whole.process(in.data(), 300, ratio, a);
        size_t at = 0;
        for (size_t piece : {1u, 7u, 64u, 2u, 100u, 126u}) {
            pieces.process(in.data() + 2 * at, piece, ratio, b);
            at += piece;
        }
        ASSERT_EQ(at, 300u);
        ASSERT_EQ(a.size(), b.size()) << ratio;
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1) << ratio << " sample " << i;
        // About 1 / ratio frames out per frame in.
        EXPECT_NEAR(static_cast<double>(a.size()) / 2, 300 / ratio, 1.0) << ratio;
    }
}

TEST(Resampler, ResetForgetsTheLastFrame)
{
    const std::vector<std::int16_t> in = ramp(4);
    sdl3::Resampler r;
    std::vector<std::int16_t> first, again;
    r.process(in.data(), 4, 0.5, first);
    r.reset();
    r.process(in.data(), 4, 0.5, again);
    sdl3::Resampler fresh;
    std::vector<std::int16_t> expected;
    fresh.process(in.data(), 4, 0.5, expected);
    EXPECT_EQ(again, expected);
}

TEST(Gain, ScalesRoundsAndSaturates)
{
    std::vector<std::int16_t> v = {1000, -1000, 20000, -20000, 3, 0};
    sdl3::apply_gain(v.data(), v.size(), 2.0f);
    EXPECT_EQ(v, (std::vector<std::int16_t>{2000, -2000, 32767, -32768, 6, 0}));
    std::vector<std::int16_t> half = {3, -3, 101};
    sdl3::apply_gain(half.data(), half.size(), 0.5f);
    EXPECT_EQ(half, (std::vector<std::int16_t>{2, -2, 51}));  // halves away from zero
}

TEST(AudioStream, RefusesBadValues)
{
    EXPECT_EQ(sdl3::open_audio_device_stream(sdl3::AudioSpec{AUDIO_F32SYS, 2, 44100}), nullptr);
    EXPECT_FALSE(sdl3::set_audio_stream_frequency_ratio(nullptr, 1.0f));
    EXPECT_FALSE(sdl3::put_audio_stream_data(nullptr, nullptr, 4));
    EXPECT_EQ(sdl3::get_audio_stream_queued(nullptr), -1);
}

} // namespace

// Real devices keep their short buffer; the disk driver's buffer is the one
// whose whole-millisecond sleep comes nearest its length, within 50 ms.
TEST(AudioBufferFrames, DiskDriverGetsTheBufferItsSleepKeepsPaceWith)
{
    struct Case {
        const char* driver;
        int rate;
        int frames;
    };
    const Case cases[] = {
        {"pulseaudio", 44100, 1024}, {"alsa", 48000, 1024}, {nullptr, 44100, 1024},
        {"disk", 44100, 2048},       // 46.44 ms, 46 slept; 1,024 would be 23.22 with 23
        {"disk", 48000, 2048},       // 42.67 ms, 42 slept
        {"disk", 22050, 1024},       // 2,048 would be 92.9 ms, beyond 50
        {"disk", 0, 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl3::audio_buffer_frames(c.driver, c.rate), c.frames)
            << (c.driver ? c.driver : "(none)") << " at " << c.rate;
}

// SDL's disk driver sleeps a little less than a buffer between pulls: each
// pull waits for its place on a real-time schedule, one buffer apart, so
// the driver takes 44,100 frames a second however long it slept. Late
// pulls keep the schedule (the next ones wait less); a pause or a stall of
// more than two buffers starts it again instead of a burst.
TEST(AudioPacedTake, PullsKeepARealTimeScheduleAndStartAgainAfterAPause)
{
    const std::uint64_t buffer = 46439909;  // 2,048 frames at 44,100 Hz
    std::uint64_t next = 0;
    std::uint64_t now = 5000000000ull;
    const std::uint64_t start = now;
    EXPECT_EQ(sdl3::paced_take(next, now, buffer), start);
    // The driver comes back after 44.6 ms, now and then 3 ms later.
    std::uint64_t due = start;
    for (int k = 1; k <= 1000; ++k) {
        now = std::max(now, due) + 44600000 + (k % 50 == 0 ? 3000000 : 0);
        due = sdl3::paced_take(next, now, buffer);
        ASSERT_EQ(due, start + static_cast<std::uint64_t>(k) * buffer) << k;
    }
    // Late by two buffers: still on the schedule, taken at once.
    now = next + 2 * buffer;
    EXPECT_EQ(sdl3::paced_take(next, now, buffer), now - 2 * buffer);
    // Paused for a second: the schedule starts from the pull's time.
    now += 1000000000;
    EXPECT_EQ(sdl3::paced_take(next, now, buffer), now);
    EXPECT_EQ(next, now + buffer);
}
