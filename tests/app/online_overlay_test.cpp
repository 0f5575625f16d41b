// The online overlay's own rules: when the dropped-connection notice shows
// and what it counts, the Start key's name on the prompt, the catching-up
// figure over a watched room's match and the room's own banners.
#include "app/online_overlay.h"

#include "ui/tr.h"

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

TEST(OnlineOverlay, CatchUpFigureNeverGoesDownAndShortCatchUpsShowNone)
{
    // Steps of one run of the display: the watched match, its frames to
    // catch up and those replayed, and the figure shown (-1 "Getting").
    struct Step {
        std::uint64_t match;
        std::uint32_t target, done;
        int shown;
    } steps[] = {
        {7, 3000, 0, -1},      // nothing replayed yet
        {7, 3000, 300, 10},
        {7, 3000, 1500, 50},
        {7, 4000, 1500, 50},   // the target grew: the figure stays
        {7, 4000, 3000, 75},
        {7, 0, 0, 75},         // no target for a moment: the last figure
        {7, 4000, 4000, 100},
        {8, 250, 0, -1},       // a new match of 250 frames: no figure at all
        {8, 250, 200, -1},
        {9, 0, 0, -1},         // a new match without a target yet
        {9, 3000, 2000, -1},   // ...counts as short
        {10, 1000, 1000, -1},  // a new match already caught up
    };
    CatchUpShown c;
    for (const Step& s : steps)
        EXPECT_EQ(catch_up_percent(c, s.target, s.done, s.match), s.shown) << s.match << " " << s.done;
}

TEST(OnlineOverlay, RoomBannersByKindWhileTheyLast)
{
    struct Case {
        int kind;
        double now;
        int streak;
        const char* title;  // nullptr: no banner
        const char* sub;
    } cases[] = {
        {1, 100, 0, "YOU LOST: NEXT IS CLARA", "Back to the end of the line, watching the room"},
        {3, 100, 0, "YOU PLAY AFTER THIS MATCH", ""},
        {5, 100, 1, "1 WIN", "CLARA left: you win by forfeit"},
        {5, 100, 4, "4 WINS IN A ROW", "CLARA left: you win by forfeit"},
        {1, 200, 0, nullptr, nullptr},  // its time is over
        {2, 100, 0, nullptr, nullptr},  // seating news shows no banner here
        {4, 100, 0, nullptr, nullptr},
        {0, 100, 0, nullptr, nullptr},
    };
    tr::current_language = 0;
    for (const Case& c : cases) {
        const std::optional<RoomBanner> b = room_banner(c.kind, 200, c.now, "CLARA", c.streak);
        ASSERT_EQ(b.has_value(), c.title != nullptr) << c.kind << " at " << c.now;
        if (b) {
            EXPECT_EQ(b->title, c.title);
            EXPECT_EQ(b->sub, c.sub);
        }
    }
}

TEST(OnlineOverlay, OpenOnlinePageIsRebuiltWhenTheActivityMovesAndDrawnAgainOnItsClock)
{
    using U = PageUpkeep;
    // One run of turns on one state: what the menu shows, the client's
    // phase, the room's view and ready call, the code, the SDL ticks and the
    // status text, and what the page needs.
    struct Turn {
        bool open, top, capture;
        int phase, key;
        bool ready;
        const char* code;
        std::uint64_t now;
        const char* status;
        U need;
    } turns[] = {
        {false, false, false, 1, 0, false, "", 100, "A", U::none},      // closed: only looked at
        {true, true, false, 1, 0, false, "", 400, "A", U::refresh},     // waiting: the status is new
        {true, true, false, 1, 0, false, "", 500, "B", U::none},        // not 250 ms yet
        {true, true, false, 1, 0, false, "", 700, "B", U::refresh},
        {true, true, false, 1, 0, false, "", 1000, "B", U::none},       // the same text
        {true, true, false, 1, 0, false, "KXQ-4M7", 1010, "B", U::rebuild},  // the code came
        {true, true, false, 3, 0, false, "KXQ-4M7", 1020, "B", U::rebuild},  // the match began
        {true, true, false, 3, 0, false, "KXQ-4M7", 1400, "B", U::none},
        {true, true, false, 3, 0, false, "KXQ-4M7", 1600, "B", U::refresh},  // every 500 ms in a match
        {true, true, true, 3, 0, false, "KXQ-4M7", 2200, "B", U::none},      // not while typing
        {true, false, false, 0, 0, false, "KXQ-4M7", 2210, "B", U::refresh}, // another page on top: drawn once
        {true, false, false, 0, 0, false, "KXQ-4M7", 2220, "B", U::none},
        {true, true, false, 0, 0, false, "KXQ-4M7", 2230, "B", U::follow_browser},
        {true, true, true, 0, 0, false, "", 2240, "B", U::none},             // typing: the code waits...
        {true, true, false, 0, 0, false, "", 2250, "B", U::rebuild},         // ...until the keys are let go
        {true, true, true, 0, 5, false, "", 2260, "B", U::none},             // the room's view changed
        {true, true, false, 0, 5, true, "", 2270, "B", U::rebuild},
        {true, true, false, 0, 5, true, "", 2280, "B", U::refresh},          // a ready call: 251 ms on
        {true, true, false, 0, 5, true, "", 2400, "B", U::follow_browser},
        {true, true, false, 0, 5, true, "", 2531, "B", U::refresh},
    };
    OverlayState st;
    for (const Turn& t : turns) {
        PageFacts f;
        f.menu_open = t.open;
        f.top_online = t.top;
        f.capture = t.capture;
        f.phase = t.phase;
        f.page_key = t.key;
        f.ready_call = t.ready;
        f.code = t.code;
        f.now = t.now;
        EXPECT_EQ(page_upkeep(st, f, [&t] { return std::string(t.status); }), t.need) << "at " << t.now;
    }
}

} // namespace
