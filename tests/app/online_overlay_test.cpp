// The online overlay's own rules: when the dropped-connection notice shows
// and what it counts, and the Start key's name on the prompt.
#include "app/online_overlay.h"

#include <gtest/gtest.h>

namespace {

TEST(OnlineOverlay, HoldNoticeShowsInTheLastSixSecondsAndStaysUntilTheLinkIsBack)
{
    // A session that gives up after 15 s of silence, heard last at 1000 ms.
    struct Case {
        double now;
        bool interrupted, shown, versus_up;
        int seconds;
        bool hold;
    } cases[] = {
        {1000 + 8999, true, false, false, 7, false},  // the first 9 s: nothing
        {1000 + 9000, true, false, false, 6, true},
        {1000 + 9001, true, false, true, 6, false},   // not over the match-start panel
        {1000 + 9001, true, true, true, 6, true},     // but once up it stays
        {1000 + 14500, true, true, false, 1, true},
        {1000 + 16000, true, true, false, -1, true},  // shown as 0 until the session gives up
        {1000 + 9000, false, true, false, 0, false},  // the link is back
    };
    for (const Case& c : cases) {
        const int left = hold_seconds_left(c.interrupted, 15000, c.now, 1000);
        EXPECT_EQ(left, c.seconds) << c.now;
        EXPECT_EQ(hold_rule(c.interrupted, c.shown, left, c.versus_up), c.hold) << c.now;
    }
}

TEST(OnlineOverlay, StartKeyNameComesFromThePadOnlyWhenAButtonIsOnStart)
{
    struct Case {
        bool pad;
        int button;
        const char* pad_name;
        const char* key_name;
        const char* shown;
    } cases[] = {
        {false, 6, "start", "Return", "RETURN"},  // no pad: the key
        {true, -1, "start", "Return", "RETURN"},  // a pad with no button on Start
        {true, 6, "start", "Return", "START"},
        {true, 101, nullptr, "Return", "RT"},
        {true, 100, nullptr, "Return", "LT"},
        {true, 9, nullptr, "Return", "START"},    // a button without a name
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_key_name(c.pad, c.button, c.pad_name, c.key_name), c.shown) << c.button;
}

} // namespace
