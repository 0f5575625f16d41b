// The room driver's waits: when a dropped socket is made again, and how
// often the room is polled without one.
#include "online/rooms2/room2.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using online::Room2;

// Sockets that open, live `life_ms` and close with `status`, one after
// another; the waits before each next one, in seconds.
std::vector<double> waits(int count, double life_ms, int status, bool quiet = false)
{
    Room2 r;
    std::vector<double> out;
    double now = 1000;
    for (int i = 0; i < count; ++i) {
        if (status != 404) {
            // An opened socket sets the back-off level back to 0.
            r.open_since = now;
            r.backoff = 0;
        }
        now += life_ms;
        double d = online::room2_socket_delay(r, quiet, status, now);
        out.push_back(d / 1000);
        r.open_since = 0;
        now += d;
    }
    return out;
}

TEST(Room2Driver, SocketsAreMadeAgainQuicklyThenBackingOff)
{
    // Taken by the lobby, closed after 10 s: 2 s five times, then 15 s each
    // time (each opening resets the back-off level).
    EXPECT_EQ(waits(8, 10000, 101), (std::vector<double>{2, 2, 2, 2, 2, 15, 15, 15}));
    // Refused: the back-off doubles to 5 minutes.
    EXPECT_EQ(waits(8, 0, 404), (std::vector<double>{15, 30, 60, 120, 240, 300, 300, 300}));
    // One that lived a minute or more resets both counters.
    EXPECT_EQ(waits(8, 60000, 101), (std::vector<double>(8, 2)));
    // Quiet sockets count like taken ones; a long-lived one starts again at 1.
    EXPECT_EQ(waits(7, 10000, 0, true), (std::vector<double>{2, 2, 2, 2, 2, 15, 15}));
    Room2 r;
    r.quick_retries = 9;
    r.backoff = 4;
    r.open_since = 1000;
    EXPECT_EQ(online::room2_socket_delay(r, true, 0, 1000 + 90000), 2000);
    EXPECT_EQ(r.quick_retries, 1);
    EXPECT_EQ(r.backoff, 0);
}

TEST(Room2Driver, PollsOftenerWhenAboutToPlay)
{
    struct Case {
        const char* what;
        int pos;
        bool called;
        bool first_ready;  // the player before this one is AWAY
        bool pending;
        double want_ms;
    };
    const Case cases[] = {
        {"in the line, second", 2, false, false, false, 10000},
        {"at the table", 0, false, false, false, 4000},
        {"called", 2, true, false, false, 4000},
        {"first among the READY", 2, false, true, false, 4000},
        {"an operation pending", 2, false, false, true, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room2 r;
        r.pos = c.pos;
        r.called_you = c.called;
        r.line = {{"ANN", "", !c.first_ready}, {"ME", "", true}};
        if (c.pending)
            r.pending_ops.push_back({"ready"});
        EXPECT_EQ(online::room2_poll_interval(r), c.want_ms);
    }
}

} // namespace
