// When the sound device held at start-up starts playing.
#include "app/audio_feed.h"

#include <gtest/gtest.h>

namespace {

// Turns of (queued fields, the game ran every field granted); the turn in
// which the device starts, or -1.
int start_turn(const std::vector<std::pair<double, bool>>& turns)
{
    SoundStart s;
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
    // Twelve fields queued start it whatever the game's pace.
    EXPECT_EQ(start_turn({{5, false}, {11.9, false}, {12, false}}), 2);
}

TEST(SoundStart, StartsOnce)
{
    SoundStart s;
    EXPECT_TRUE(s.turn(12, false));
    EXPECT_TRUE(s.started);
    EXPECT_FALSE(s.turn(12, true));
}

} // namespace
