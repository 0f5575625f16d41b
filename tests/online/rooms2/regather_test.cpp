// When the room link is gathered again: only at moments when this player is
// not about to play, sooner when the link lacks its relay.
#include "online/rooms2/room2.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using online::Regather;
using online::Room2;

TEST(Room2Regather, OnlyAtQuietMoments)
{
    // The base: in the line, second of two READY players, the table full.
    auto base = [] {
        // The flags ready and you_ready are left at their defaults; the rows count on both being
        // on, and on their being equal.
        Room2 r;
        r.have_state = true;
        // Places count from 1, so this is ME, with ANN the READY player ahead.
        r.pos = 2;
        r.line = {{"ANN", "", true}, {"ME", "", true}};
        r.has_a = r.has_b = true;
        return r;
    };
    // The change is made to a fresh base, so each row names just what differs from waiting quietly
    // in the line.
    struct Case {
        const char* what;
        std::function<void(Room2&)> change;
        bool relay_missing;
        Regather want;
    };
    // Two grades of quiet. A plain gathering needs a player who is watching, or waiting behind
    // someone READY with the table full, or AWAY. A missing relay also allows it for the first in
    // line, for a seat already given up (seat_token equals failed_seat_token) and for a match
    // already reported (reported_n equals match_n). A call, a pending AWAY or a match being played
    // refuses both.
    const Case cases[] = {
        {"waiting in the line", [](Room2&) {}, false, Regather::PLAIN},
        {"waiting, the relay missing", [](Room2&) {}, true, Regather::NO_RELAY},
        {"no state yet", [](Room2& r) { r.have_state = false; }, false, Regather::NONE},
        {"called to get ready", [](Room2& r) { r.called_you = true; }, false, Regather::NONE},
        {"an AWAY on its way", [](Room2& r) { r.pending_ops.push_back({"away"}); }, false, Regather::NONE},
        {"READY changed, not yet shown", [](Room2& r) { r.you_ready = false; }, false, Regather::NONE},
        {"a seat free while READY", [](Room2& r) { r.has_b = false; }, false, Regather::NONE},
        {"a seat free while AWAY", [](Room2& r) { r.has_b = false, r.ready = r.you_ready = false; }, false,
            Regather::PLAIN},
        {"a seat that failed", [](Room2& r) { r.seat_failed = true; }, false, Regather::NONE},
        {"first in line, its relay fine", [](Room2& r) { r.line[0].ready = false; }, false, Regather::NONE},
        {"first in line, no relay", [](Room2& r) { r.line[0].ready = false; }, true, Regather::NO_RELAY},
        {"nowhere", [](Room2& r) { r.pos = -1; }, false, Regather::NONE},
        {"only watching", [](Room2& r) { r.pos = -1, r.watcher = true; }, false, Regather::PLAIN},
        {"at the table, both seats taken", [](Room2& r) { r.pos = 0, r.seat_token = "t1"; }, true, Regather::NONE},
        {"at the table, the seat given up", [](Room2& r) { r.pos = 0, r.seat_token = r.failed_seat_token = "t1"; },
            true, Regather::NO_RELAY},
        {"in a match", [](Room2& r) { r.pos = 0, r.session_set = true, r.match_n = 3, r.phase = "PLAYING"; }, true,
            Regather::NONE},
        {"between matches at the table",
            [](Room2& r) { r.pos = 0, r.session_set = true, r.match_n = r.reported_n = 3, r.phase = "DECIDED"; }, true,
            Regather::NO_RELAY},
        {"between matches, the relay fine",
            [](Room2& r) { r.pos = 0, r.session_set = true, r.match_n = r.reported_n = 3, r.phase = "READY"; }, false,
            Regather::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, or the changes would add up from one row to the next.
        Room2 r = base();
        c.change(r);
        EXPECT_EQ(online::room2_regather_moment(r, c.relay_missing), c.want);
    }
}

TEST(Room2Regather, IntervalsByKind)
{
    // The usual interval in milliseconds: 5 times 3600000.
    const double five_hours = 18000000;
    // A missing relay: 3, 6, 12 and then 24 minutes.
    const double minutes[] = {3, 6, 12, 24, 24};
    for (int tries = 0; tries < 5; ++tries)
        EXPECT_EQ(online::room2_regather_interval(Regather::NO_RELAY, five_hours, tries), minutes[tries] * 60000);
    // The tries don't lengthen the plain interval: at 3 it is still the full five hours.
    EXPECT_EQ(online::room2_regather_interval(Regather::PLAIN, five_hours, 3), five_hours);
    // A short interval set for tests bounds the relay's too.
    EXPECT_EQ(online::room2_regather_interval(Regather::PLAIN, 5000, 0), 5000);
    // The relay's wait starts from the smaller of the given interval and 3 minutes, so here it is
    // 5000, doubled once for the one try.
    EXPECT_EQ(online::room2_regather_interval(Regather::NO_RELAY, 5000, 1), 10000);
}

} // namespace
