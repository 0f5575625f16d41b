// The room record's queries: the view signature, the line and the texts.
#include "online/rooms2/room2.h"

#include <gtest/gtest.h>

namespace {

using online::Room2;

// The country is the same for all, so a changed view can only come from the fields a test sets.
Room2::Player player(const char* name, bool ready) { return {name, "DE", ready}; }

TEST(Room2Record, ViewCountsUpForWhatThePagesShowOnly)
{
    Room2 r;
    r.line = {player("ANN", true), player("BOB", true)};
    r.update_view();
    // Only differences from this value are checked, so the count may start anywhere.
    int32_t first = r.view_rev;
    r.update_view();
    EXPECT_EQ(r.view_rev, first);

    // The READY mark of anyone in the line is part of the signature, not just this player's own.
    r.line[1].ready = false;
    r.update_view();
    EXPECT_EQ(r.view_rev, first + 1);

    // The rules are not on the signature.
    r.rule_side = !r.rule_side;
    r.rule_max = 7;
    r.update_view();
    EXPECT_EQ(r.view_rev, first + 1);

    // Two fields change here but the count goes up by one: update_view counts changed views, not
    // changed fields.
    r.called = true;
    r.called_pos = 2;
    r.update_view();
    EXPECT_EQ(r.view_rev, first + 2);
}

TEST(Room2Record, NextInLineAndPlaceAmongTheReady)
{
    // A called place wins even when that player is AWAY, but only if it lies within the line.
    // Places count from 1, so place 3 in a line of two is ignored and the first READY player, BOB,
    // is next. With nobody READY or nobody there, the name is empty.
    struct Case {
        std::vector<Room2::Player> line;
        bool called;
        int32_t called_pos;
        const char* next;
    } cases[] = {
        {{player("ANN", false), player("BOB", true)}, true, 3, "BOB"},   // the call is beyond the line
        {{player("ANN", false), player("BOB", true)}, true, 1, "ANN"},   // the called place wins
        {{player("ANN", false), player("BOB", false)}, false, 0, ""},
        {{player("ANN", true), player("BOB", true)}, false, 0, "ANN"},
        {{}, true, 1, ""},
    };
    for (const Case& c : cases) {
        Room2 r;
        r.line = c.line;
        r.called = c.called;
        r.called_pos = c.called_pos;
        EXPECT_EQ(r.next_in_line(), c.next);
    }

    // The place counts READY players up to and including this one: at 3 the two AWAY players ahead
    // don't count, giving 1. A place outside the line of four, or this player not being READY,
    // gives 0.
    struct Place {
        int32_t pos;
        bool ready;
        int32_t place;
    } places[] = {{3, true, 1}, {3, false, 0}, {0, true, 0}, {-1, true, 0}, {5, true, 0}, {4, true, 3}};
    for (const Place& p : places) {
        Room2 r;
        r.line = {player("A", false), player("B", false), player("ME", true), player("C", true)};
        // Makes B READY for the last row, so B, ME and C count and the place is 3.
        if (p.pos == 4)
            r.line[1].ready = true;
        r.pos = p.pos;
        // The record's own flag decides, not the mark in the line: the second row gives 0 although
        // ME is marked READY there.
        r.ready = p.ready;
        EXPECT_EQ(r.place_in_line(), p.place) << p.pos << " " << p.ready;
    }
}

TEST(Room2Record, ShowNextTellsWhetherThisPlayerPlaysNext)
{
    // Being called isn't enough while a READY player stands ahead; it does make an AWAY player
    // next when nobody ahead is READY.
    struct Case {
        bool first_ready;
        bool called_you;
        bool me_ready;
        bool you;
    } cases[] = {
        {false, false, true, true},   // READY behind an AWAY player
        {true, false, true, false},   // behind a READY player
        {true, true, false, false},   // called, but a READY player stands before
        {false, true, false, true},   // called, AWAY, nobody READY before
        {false, false, false, false}, // AWAY and not called
    };
    for (const Case& c : cases) {
        Room2 r;
        r.have_state = true;
        r.line = {player("ANN", c.first_ready), player("ME", c.me_ready)};
        r.pos = 2;
        r.ready = c.me_ready;
        r.called = c.called_you;
        r.called_you = c.called_you;
        // Matches pos, so the call points at this player's own place.
        r.called_pos = c.called_you ? 2 : 0;
        online::NextInLine next;
        ASSERT_TRUE(online::room2_show_next(r, next));
        EXPECT_EQ(next.you, c.you) << c.first_ready << c.called_you << c.me_ready;
    }
    Room2 none;
    // Filled beforehand to show that a false return leaves the result as the caller had it.
    online::NextInLine untouched{"X", true};
    EXPECT_FALSE(online::room2_show_next(none, untouched));
    EXPECT_EQ(untouched.name, "X");
}

TEST(Room2Record, TextsAndTheRequestBody)
{
    // An empty code passes as clean; anything else must be six characters in upper case, and O, 0
    // and 1 are refused.
    EXPECT_TRUE(online::code_is_clean(""));
    EXPECT_TRUE(online::code_is_clean("KXQ4M7"));
    for (const char* bad : {"kxq4m7", "KXQ-4M", "KXQ4MO", "KXQ4M0", "KXQ4M1", "KXQ4M7A"})
        EXPECT_FALSE(online::code_is_clean(bad)) << bad;

    // Zero and below give no text, and 1 has wording of its own.
    EXPECT_EQ(online::room2_streak_text(0), "");
    EXPECT_EQ(online::room2_streak_text(-3), "");
    EXPECT_EQ(online::room2_streak_text(1), "1 WIN");
    EXPECT_EQ(online::room2_streak_text(12), "12 WINS IN A ROW");

    Room2 r;
    r.code = "KXQ4M7";
    r.mid = "a1";
    // The quote in the key must come out escaped, or the body would stop being valid JSON.
    r.mkey = "k\"";
    EXPECT_EQ(online::room2_body(r, ""), "{\"code\":\"KXQ4M7\",\"mid\":\"a1\",\"mkey\":\"k\\\"\"}");
    // Extra fields go in before the closing brace just as given, so they must bring their own
    // leading comma.
    EXPECT_EQ(online::room2_body(r, ",\"n\":3"), "{\"code\":\"KXQ4M7\",\"mid\":\"a1\",\"mkey\":\"k\\\"\",\"n\":3}");
}

} // namespace
