// The room link's route text and its one-line diagnostic.
#include "net/room_link.h"
#include "tests/net/room/room_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Passed to status_text as its address formatter. The brackets show which parts of the line went
// through it, and so that no address is printed around it.
std::string masked(const std::string& address)
{
    return "<" + address + ">";
}

TEST(RoomTexts, AFreshLink)
{
    zknet::RoomLink link;
    EXPECT_EQ(link.route_text(), "no way yet");
    EXPECT_EQ(link.status_text(masked), "relay none");
}

TEST(RoomTexts, RouteTextByWay)
{
    zknet::RoomLink link;
    // The tests write the link's state directly, so the texts can be checked without sockets or a
    // relay.
    auto& s = *link.impl;
    s.settled = 1;
    s.route = "198.51.100.4:5000";
    EXPECT_EQ(link.route_text(), "to 198.51.100.4:5000");
    s.route_via_relay = 1;
    EXPECT_EQ(link.route_text(), "through this side's relay to 198.51.100.4:5000");
    s.route_via_relay = 0;
    // When the route is the other side's relay address, the text stays plain but via_relay() is
    // still true; the two answer different questions.
    s.peer_relay = s.route;
    EXPECT_EQ(link.route_text(), "to 198.51.100.4:5000") << "the other side's relay is reached directly";
    EXPECT_TRUE(link.via_relay());
}

TEST(RoomTexts, EverythingTheLinkDidInOneLine)
{
    zknet::RoomLink link;
    auto& s = *link.impl;
    s.relay_state = 3;
    s.events.push_back({"the relay refused the login", "", ""});
    // An event is text, address and tail. Only the middle part goes through the formatter, and an
    // empty one, as in the event before, prints no brackets.
    s.events.push_back({"the relay refused ", "198.51.100.9:0", ": 403"});
    // The key's first letter tells the way, "d" for direct and "r" for through this side's relay,
    // and the address follows the space. The expected line lists the ways in key order.
    auto& direct = s.way_counts["d 198.51.100.4:5000"];
    direct.sent = 3;
    direct.got = 5;
    direct.knocks = 2;
    auto& failing = s.way_counts["d [2001:db8::4]:5000"];
    failing.sent = 4;
    // The bracket with failures and the last error appears only for this way; those with no
    // failures leave it out.
    failing.failed = 2;
    failing.last_error = 10051;
    s.way_counts["r 198.51.100.4:5000"].sent = 7;
    s.unexpected_count = 5;
    s.unexpected_senders = {"192.0.2.1:9", "relayed 192.0.2.2:9"};
    EXPECT_EQ(link.status_text(masked),
        "relay failed"
        "; the relay refused the login"
        "; the relay refused <198.51.100.9:0>: 403"
        "; to <198.51.100.4:5000>: sent 3, got 5 and 2 knocks"
        "; to <[2001:db8::4]:5000>: sent 4 (2 failed, error 10051), got 0 and 0 knocks"
        "; through this side's relay to <198.51.100.4:5000>: sent 7, got 0 and 0 knocks"
        "; 5 from no one expected (<192.0.2.1:9>, <relayed 192.0.2.2:9>)");
}

TEST(RoomTexts, AMoveAndAFallbackNameTheDirectWayThatWasLeft)
{
    zknet::RoomLink link;
    auto& s = *link.impl;
    s.relay_state = 2;
    s.settled = 1;
    s.moved_after = 1234;
    // 1234 ms is printed as 1.2 s. The direct way's address comes from the current route, still
    // empty here, hence the bare brackets.
    EXPECT_EQ(link.status_text(masked), "relay ready; moved from the relay to <> after 1.2 s");
    // Back on the relayed way; the direct one is now the previous way.
    s.route = "198.51.100.4:5001";
    s.route_via_relay = 1;
    s.previous_route = "198.51.100.4:5000";
    // After a fallback the current route is the relayed one, so the move has to name
    // previous_route instead; 4560 ms rounds to 4.6 s.
    s.fell_back_after = 4560;
    EXPECT_EQ(link.status_text(masked),
        "relay ready; moved from the relay to <198.51.100.4:5000> after 1.2 s"
        "; the direct way went quiet: back on the relay after 4.6 s");
    s.relay_state = 1;
    // Only the first 18 characters, the relay's part, are compared, since the move and the
    // fallback still follow.
    EXPECT_EQ(link.status_text(masked).substr(0, 18), "relay still asking");
}

} // namespace
