// A member of a Rooms 2 room watches the table's match: once asked, while
// both seats are taken and nothing else runs, and not before the room's
// hold-back ends.
#include "online/rooms2/client.h"

#include "tests/online/online_fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(Room2Watching, AMemberInTheLineWatchesAFullTableOnceAsked)
{
    // Three conditions must hold together; each refused row breaks a single one.
    struct Case {
        const char* what;
        bool asked;
        bool both_seats;
        double held_back_ms;  // the hold-back left
        bool watches;
    };
    const Case cases[] = {
        {"asked, both seats taken", true, true, 0, true},
        {"not asked", false, true, 0, false},
        {"a seat free", true, false, 0, false},
        {"held back", true, true, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A whole client per row, so a watch started in one can't reach the next.
        onlinetest::Client me(false, "ME");
        Online& o = me.online;
        auto owned = std::make_unique<online::Room2Client>(o);
        // Taken before the move below: the object stays where it is on the heap, and only its
        // owner changes.
        online::Room2Client& rooms = *owned;
        o.rooms2 = std::move(owned);
        o.lobby_url = "http://127.0.0.1:1";
        // A fixed time, against which the hold-back is measured.
        o.now = 10000;
        auto r = std::make_unique<online::Room2>();
        r->code = "KXQ4M7";
        r->mid = "a1";
        r->mkey = std::string(32, 'b');
        r->entry_step = 2;
        rooms.slot.room = std::move(r);

        // Left out entirely, the member makes seat b free; its leading comma lets it follow seat a
        // directly.
        const std::string b = c.both_seats ? ",\"b\":{\"name\":\"BOB\",\"country\":\"FR\"}" : "";
        const std::string state = "{\"room\":{\"name\":\"BACK ROOM\"},\"table\":{\"phase\":\"PLAYING\",\"n\":3,"
            "\"holder\":\"a\",\"a\":{\"name\":\"ANN\",\"country\":\"DE\"}" + b + "},\"you\":{\"pos\":1},"
            "\"line\":[{\"name\":\"ME\",\"country\":\"DE\",\"ready\":true}],\"watch\":\"QX7KMP\"}";
        zknet::json::Value v;
        ASSERT_TRUE(zknet::json::parse(state, v));
        // Reading a full table with a watch code must not start anything by itself.
        online::room2_take_state(rooms.slot, rooms, v, o.now);
        ASSERT_TRUE(rooms.room());
        EXPECT_EQ(o.phase, 0u) << "nobody asked yet";

        // Set after the state is read, so that each row alone decides both values.
        rooms.room()->want_watch = c.asked;
        // Held back means 13000 against a clock of 10000. With nothing left the two are equal, and
        // that already lets the watch begin.
        rooms.room()->watch_not_before = o.now + c.held_back_ms;
        rooms.apply();
        EXPECT_EQ(o.phase, c.watches ? 4u : 0u);
        // The id watched is the code the state gave, not the room's own.
        if (c.watches)
            EXPECT_EQ(o.watch_id, "QX7KMP");
    }
}

} // namespace
