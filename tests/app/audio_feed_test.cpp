// When the sound device held at start-up starts playing.
#include "app/audio_feed.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Turns of (queued fields, the game ran every field granted); the turn in
// which the device starts, or -1.
int start_turn(const std::vector<std::pair<double, bool>>& turns, double device_fields = 0)
{
    SoundStart s;
    s.device_fields = device_fields;
    for (size_t i = 0; i < turns.size(); ++i)
        if (s.turn(turns[i].first, turns[i].second))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::pair<double, bool>> repeated(int n, double queued, bool kept_up)
{
    return std::vector<std::pair<double, bool>>(static_cast<size_t>(n), {queued, kept_up});
}

TEST(SoundStart, WaitsForThreeFieldsAndAGameThatKeepsUp)
{
    // A game at speed: three fields queued, kept up for 30 turns.
    EXPECT_EQ(start_turn(repeated(40, 3, true)), 29);
    // Kept up but not enough sound yet.
    EXPECT_EQ(start_turn(repeated(40, 2.9, true)), -1);
    // A slow start: behind its clock, the device waits.
    EXPECT_EQ(start_turn(repeated(40, 5, false)), -1);
    // One turn behind starts the count again.
    auto turns = repeated(20, 4, true);
    turns.push_back({4, false});
    auto more = repeated(40, 4, true);
    turns.insert(turns.end(), more.begin(), more.end());
    EXPECT_EQ(start_turn(turns), 50);
    // Twelve fields queued start it whatever the game's pace, and so do
    // three once it has made sound for 120 turns.
    EXPECT_EQ(start_turn({{5, false}, {11.9, false}, {12, false}}), 2);
    auto slow = repeated(10, 0, false);
    auto sounding = repeated(130, 3, false);
    slow.insert(slow.end(), sounding.begin(), sounding.end());
    EXPECT_EQ(start_turn(slow), 129);
    // A device that takes 2.8 fields at a time starts with the queue the
    // clock keeps for it, 0.7 fields deeper (with three fields beyond its
    // buffer, the queue stood three fields too deep and the clock ran slow
    // for seconds to work it off).
    EXPECT_EQ(start_turn(repeated(40, 3.65, true), 2.8), -1);
    EXPECT_EQ(start_turn(repeated(40, 3.75, true), 2.8), 29);
}

TEST(SoundStart, StartsOnce)
{
    SoundStart s;
    EXPECT_TRUE(s.turn(12, false));
    EXPECT_TRUE(s.started);
    EXPECT_FALSE(s.turn(12, true));
}

// A stream that only counts what it holds; nothing plays it.
struct HeldSink : AudioSink {
    int bytes = 0;
    int clears = 0;
    int queued_bytes() override { return bytes; }
    void clear() override
    {
        bytes = 0;
        ++clears;
    }
    void put(const std::int16_t*, size_t count) override { bytes += static_cast<int>(count * 2); }
    void set_frequency_ratio(float) override {}
};

// While the device is held nothing drains the stream: it keeps the newest
// four fields or so, the queue the clock keeps for the device, not the
// whole slow start; once started, the stream
// is cleared only when it holds over half a second.
TEST(AudioFeed, AHeldDeviceStartsWithAFewFieldsQueued)
{
    for (bool held : {true, false}) {
        HeldSink sink;
        AudioFeed feed;
        feed.stream = &sink;
        feed.held.store(held);
        feed.device_frames = 2048;
        double most = 0;
        for (int field = 0; field < 40; ++field) {
            feed.samples.assign(2 * 735, 100);
            feed.feed();
            most = std::max(most, sink.bytes * 0.25 / 735);
        }
        // The first put finds the stream empty: that ran dry only for a
        // device that plays.
        EXPECT_EQ(feed.underruns.load(), held ? 0 : 1);
        if (held) {
            // Three fields and half of the buffer beyond 1,024 frames.
            EXPECT_LE(most, 4.0 + 512.0 / 735);
            EXPECT_GE(most, 4.0);
            EXPECT_GE(sink.bytes * 0.25 / 735, 1.0);
        } else {
            EXPECT_EQ(sink.clears, 1);  // past 22,050 frames, before the 32nd field
            EXPECT_DOUBLE_EQ(sink.bytes * 0.25 / 735, 9.0);
        }
    }
}

} // namespace
