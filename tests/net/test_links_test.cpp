// The test links: delays, jitter, loss and spikes of the lag link, and the
// drop link's window of silence.
#include "net/link.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using nettest::Bytes;

// Checks the wrapper links, one that delays or loses datagrams and one that goes silent for a
// while, by sending one-byte datagrams through them. Two memory links are joined as a pair: the
// wrapper sits on end a, and what gets through is read at end b. Time is a manual clock that moves
// where a test advances it. A held datagram moves on in a later call on the wrapper, so the delay
// tests call receive before they look at b.
struct Wire {
    nettest::ManualClock clock;
    nettest::MemoryLink a, b;
    Wire() { nettest::connect(a, b); }

    std::vector<int> drain_b()
    {
        std::vector<int> got;
        Bytes d;
        while (b.receive(d))
            got.push_back(d[0]);
        return got;
    }
};

void send_byte(zknet::Link& link, int value)
{
    unsigned char byte = static_cast<unsigned char>(value);
    link.send(&byte, 1);
}

TEST(LagLink, HoldsEachDatagramUntilACallAfterItsDueTime)
{
    Wire w;
    zknet::LagLink lag(&w.a, 50, 0, 0, 0, 0, 0, w.clock);
    send_byte(lag, 1);
    w.clock.advance_ms(49);
    Bytes out;
    lag.receive(out);
    EXPECT_TRUE(w.drain_b().empty());
    w.clock.advance_ms(1);
    // Due now, but only a call on the link passes it on.
    EXPECT_TRUE(w.drain_b().empty());
    lag.receive(out);
    EXPECT_EQ(w.drain_b(), std::vector<int>{1});
}

TEST(LagLink, JitterReordersWithoutLosingOrRepeating)
{
    Wire w;
    zknet::LagLink lag(&w.a, 10, 40, 0, 0, 0, 0, w.clock);
    for (int i = 0; i < 30; ++i) {
        send_byte(lag, i);
        w.clock.advance_ms(1);
    }
    // The clock stands at 30 ms after the loop. Another 100 ms is more than the longest delay, 10
    // + 40, so one receive has to pass on all 30.
    w.clock.advance_ms(100);
    Bytes out;
    lag.receive(out);
    std::vector<int> got = w.drain_b();
    std::vector<int> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(30);
    for (int i = 0; i < 30; ++i)
        all[i] = i;
    EXPECT_EQ(sorted, all);
    EXPECT_NE(got, all) << "a later datagram with a shorter delay overtakes";
}

TEST(LagLink, LossThrowsDatagramsAway)
{
    for (double loss : {1.0, 0.5}) {
        SCOPED_TRACE(loss);
        Wire w;
        zknet::LagLink lag(&w.a, 0, 0, loss, 0, 0, 0, w.clock);
        for (int i = 0; i < 200; ++i)
            send_byte(lag, i);
        // No receive comes before this drain: with a delay of 0 the sends themselves have to pass
        // datagrams on.
        size_t got = w.drain_b().size();
        if (loss == 1.0) {
            EXPECT_EQ(got, 0u);
        } else {
            // Half of 200 is 100 with a standard deviation of about 7, so chance alone practically
            // never leaves these bounds.
            EXPECT_GT(got, 60u);
            EXPECT_LT(got, 140u);
        }
    }
}

TEST(LagLink, SpikesAtTheEndOfEachPeriodOnly)
{
    struct Case {
        double every_s;
        double sent_at_ms;
        bool late;
    };
    // Periods of 1 s whose last 0.5 s are spikes of 300 ms; no spikes with a
    // period of 0.
    for (const Case& c : {Case{1, 200, false}, Case{1, 600, true}, Case{1, 1300, false}, Case{1, 1999, true},
             Case{0, 600, false}}) {
        SCOPED_TRACE(c.sent_at_ms);
        Wire w;
        zknet::LagLink lag(&w.a, 20, 0, 0, c.every_s, 300, 0.5, w.clock);
        w.clock.advance_ms(c.sent_at_ms);
        send_byte(lag, 7);
        // 100 ms lies between the plain delay of 20 and the spiked one of 320: a datagram sent at
        // 600 is due at 920 and still held at 700.
        w.clock.advance_ms(100);
        Bytes out;
        lag.receive(out);
        EXPECT_EQ(w.drain_b().empty(), c.late);
    }
}

TEST(LagLink, DelaysOnlyWhatThisSideSendsAndPassesSettleOn)
{
    Wire w;
    zknet::LagLink lag(&w.a, 500, 0, 0, 0, 0, 0, w.clock);
    send_byte(w.b, 3);
    Bytes out;
    ASSERT_TRUE(lag.receive(out));
    EXPECT_EQ(out, Bytes{3});
    lag.settle();
    EXPECT_EQ(w.a.settles, 1);
}

TEST(DropLink, DropsBothWaysInsideItsWindowOnly)
{
    Wire w;
    zknet::DropLink drop(&w.a, w.clock.ms() + 100, w.clock.ms() + 200, w.clock);
    Bytes out;

    send_byte(drop, 1);
    send_byte(w.b, 2);
    ASSERT_TRUE(drop.receive(out));
    EXPECT_EQ(out[0], 2);

    // The window includes its start and excludes its end: 3 is lost at exactly +100, while 6
    // passes at exactly +200.
    w.clock.advance_ms(100);
    send_byte(drop, 3);
    send_byte(w.b, 4);
    send_byte(w.b, 5);
    // This one call has to consume both 4 and 5, or the next receive would return the one left
    // over.
    EXPECT_FALSE(drop.receive(out));

    w.clock.advance_ms(100);
    // What arrived during the window was consumed, not kept for later.
    EXPECT_FALSE(drop.receive(out));
    send_byte(drop, 6);
    send_byte(w.b, 7);
    ASSERT_TRUE(drop.receive(out));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(w.drain_b(), (std::vector<int>{1, 6}));
    drop.settle();
    EXPECT_EQ(w.a.settles, 1);
}

} // namespace
