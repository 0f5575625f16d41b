// The handshake in virtual time: settings of every size, refusals, repeated
// and reordered chunks, time-outs, a lost peer and leaving.
#include "net/session.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

namespace {

using nettest::Bytes;

// The packet header takes 13 bytes, so the reader starts right behind it. The first field there is
// the count of chunks the guest holds without a gap from chunk 0.
uint32_t ack_count(const Bytes& ack)
{
    zknet::ByteReader r(ack.data() + 13, ack.size() - 13);
    return r.get32();
}

// The count is passed separately from the size so that a test can announce a pair that doesn't fit
// together. The argument order differs from the packet's, where the count comes before the key.
Bytes answer(uint64_t id, uint32_t size, uint64_t key, uint32_t count)
{
    Bytes p = zknet::packet_header(zknet::PACKET_ANSWER, id);
    zknet::put_text8(p, "HOST");
    zknet::put32(p, size);
    zknet::put32(p, count);
    zknet::put64(p, key);
    return p;
}

// Derives the matching count by rounding up to whole 1024-byte chunks: 3000 bytes give 4023 / 1024
// = 3, and 0 bytes give 0 chunks.
Bytes answer(uint64_t id, uint32_t size, uint64_t key = 42)
{
    return answer(id, size, key, (size + 1023) / 1024);
}

// The length is whatever the test claims, right or wrong for the slot. Bytes past the blob's end
// are filled with 0xEE: chunk 2 of a 3000-byte blob starts at 2048, so a length of 1024 carries
// 952 real bytes and 72 of filler.
Bytes chunk(uint64_t id, uint32_t index, const Bytes& blob, size_t length)
{
    Bytes p = zknet::packet_header(zknet::PACKET_CHUNK, id);
    zknet::put32(p, index);
    zknet::put16(p, unsigned(length));
    size_t from = size_t(index) * 1024;
    for (size_t i = 0; i < length; ++i)
        p.push_back(from + i < blob.size() ? blob[from + i] : 0xEE);
    return p;
}

// The defaults make a hello that a host with the fixtures' identity answers, so a test changes
// just the field it is about. It stops before the settings text that a guest session's hello
// carries after the last byte.
Bytes hello(uint64_t id, const std::string& version = "zk4-online-27", const std::string& game = "stand-in",
    uint64_t rom = 0x0123456789abcdefull, unsigned protocol = 2)
{
    Bytes p = zknet::packet_header(zknet::PACKET_HELLO, id);
    zknet::put16(p, protocol);
    zknet::put_text8(p, game);
    zknet::put_text8(p, version);
    zknet::put64(p, rom);
    zknet::put_text8(p, "GUEST");
    zknet::put8(p, 1);
    return p;
}

// Calling back() on an empty list is undefined, so a session without events gives an empty text
// and the comparison simply fails.
std::string last_text(const zknet::Session& s)
{
    return s.events.empty() ? "" : s.events.back().text;
}

TEST(Handshake, SettingsOfEverySizeArriveWholeOverCleanAndLossyLinks)
{
    // The sizes sit on both sides of the chunk boundaries: no chunk at all, one byte, exactly one
    // chunk, one byte into a second, exactly 40 chunks, and one byte into a 41st.
    for (size_t size : {size_t(0), size_t(1), size_t(1024), size_t(1025), size_t(40960), size_t(40961)}) {
        for (bool lossy : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (lossy ? " lossy" : " clean"));
            Bytes blob = nettest::blob_of(size);
            // The last three arguments are delay, jitter and loss. The clean case differs just in
            // its negative delay, and the exact chunk count below relies on nothing being lost
            // there.
            nettest::Pair pair(blob, nettest::config(), lossy ? 30 : -1, 40, 0.25);
            ASSERT_TRUE(pair.connect_both());
            EXPECT_EQ(pair.guest_game->blob_taken, blob);
            // The host starts from the same blob it sends, or the two games would begin from
            // different states.
            EXPECT_EQ(pair.host_game->blob_taken, blob);
            EXPECT_EQ(pair.guest->settings_size, size);
            EXPECT_EQ(pair.host->events.front().kind, 0);
            EXPECT_EQ(pair.host->events.front().text, "GUEST");
            EXPECT_EQ(pair.guest->events.front().text, "HOST");
            EXPECT_EQ(pair.host_end.settles, 1);
            EXPECT_EQ(pair.guest_end.settles, 1);
            // Only the clean link allows an exact count, since losses make the host send chunks
            // again.
            if (size == 1025 && !lossy) {
                auto chunks = pair.host_end.sent_of_type(zknet::PACKET_CHUNK);
                ASSERT_EQ(chunks.size(), 2u);
                // 13 bytes of header, 4 of index, 2 of length and 1024 of data make 1043. The
                // second chunk carries the one byte left over: 13 + 4 + 2 + 1 = 20.
                EXPECT_EQ(chunks[0].size(), 1043u);
                EXPECT_EQ(chunks[1].size(), 20u);
            }
        }
    }
}

TEST(Handshake, GuestStoresChunksInAnyOrderAndAcknowledgesOnlyWhatHasNoGap)
{
    nettest::ManualClock clock;
    nettest::MemoryLink end, far;
    nettest::connect(end, far);
    selftest::StandInGame game(false);
    zknet::Session guest(&end, &game, nettest::identity("GUEST"), nettest::config(), false, {}, clock);
    uint64_t id = guest.session_id;
    Bytes blob = nettest::blob_of(3000);
    // The test plays the host by hand. The clock stands still throughout, so what the guest sends
    // between two steps is its reaction to the packet just fed, not to time passing.
    auto feed = [&](const Bytes& d) {
        end.inject(d);
        guest.poll(clock.ms());
    };
    feed(answer(id, 3000));
    auto acks = [&] { return end.sent_of_type(zknet::PACKET_CHUNK_ACK); };
    // The answer itself is acknowledged with a count of 0, before any chunk has come.
    ASSERT_EQ(acks().size(), 1u);
    EXPECT_EQ(ack_count(acks().back()), 0u);

    // The count is cumulative. Chunk 2 is stored first but leaves it at 0, chunk 0 raises it to 1,
    // and chunk 1 closes the gap, so it jumps from 1 to 3 without chunk 2 being sent again.
    struct Step {
        const char* what;
        uint32_t index;
        size_t length;
        bool acked;
        uint32_t count;
    };
    // Chunk 2's slot holds 3000 - 2048 = 952 bytes.
    const Step steps[] = {
        {"the last chunk first", 2, 952, true, 0},
        {"the first chunk", 0, 1024, true, 1},
        {"the first chunk again", 0, 1024, true, 1},
        {"chunk 1 short of its slot", 1, 1000, false, 1},
        {"chunk 2 longer than its slot", 2, 1024, false, 1},
        {"chunk 2 short of its slot", 2, 900, false, 1},
        {"an index past the count", 3, 100, false, 1},
        {"the middle chunk", 1, 1024, true, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        size_t before = acks().size();
        feed(chunk(id, s.index, blob, s.length));
        // A repeated chunk is acknowledged again, which helps a host that lost the first ack. A
        // chunk with a wrong length or index gets no ack at all.
        EXPECT_EQ(acks().size(), before + (s.acked ? 1 : 0));
        // For a chunk that got no ack this reads the previous one again, so the count in the table
        // stays at its old value.
        EXPECT_EQ(ack_count(acks().back()), s.count);
    }
    EXPECT_TRUE(guest.game_begun);
    // The refused chunks held filler or cut data, so an equal blob also shows that none of them
    // overwrote a stored slot.
    EXPECT_EQ(game.blob_taken, blob);
    EXPECT_EQ(end.sent_of_type(zknet::PACKET_READY).size(), 1u);
}

TEST(Handshake, GuestTakesOnlyAnswersItCanHold)
{
    struct Case {
        const char* what;
        uint32_t size;
        uint32_t count;
        bool taken;
    };
    // Each refused case breaks one rule alone: 5001 bytes do need 5 chunks, so just the size limit
    // speaks against it, while 3000 bytes are within the limit but need 3 chunks, not 4.
    const Case cases[] = {
        {"the largest size", 5000, 5, true},
        {"one byte above it", 5001, 5, false},
        {"a count that doesn't fit the size", 3000, 4, false},
        {"nothing to send", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nettest::ManualClock clock;
        nettest::MemoryLink end, far;
        nettest::connect(end, far);
        selftest::StandInGame game(false);
        auto cfg = nettest::config();
        cfg.max_settings_bytes = 5000;
        zknet::Session guest(&end, &game, nettest::identity("GUEST"), cfg, false, {}, clock);
        end.inject(answer(guest.session_id, c.size, 42, c.count));
        guest.poll(clock.ms());
        // The guest learns the host's name from an answer it takes, so an empty name means that
        // the answer was dropped.
        EXPECT_EQ(guest.peer_name.empty(), !c.taken);
        if (c.taken && c.size == 0) {
            // No chunk to wait for: the game starts and the guest is ready.
            EXPECT_TRUE(game.begun);
            EXPECT_FALSE(end.sent_of_type(zknet::PACKET_READY).empty());
        }
    }
}

TEST(Handshake, RefusalsEndBothSidesWithTheirReasons)
{
    struct Case {
        const char* what;
        std::string version;
        std::string game;
        uint64_t rom;
        std::string host_text;
        std::string guest_text;
    };
    // The last case differs in version, game and ROM at once, and the version decides the text.
    // The host shows the guest's version without its spaces and brackets, whereas the guest shows
    // its own version as it stands.
    const Case cases[] = {
        {"other game files", "zk4-online-27", "stand-in", 1,
            "Your game files (the ROM) aren't the same as your opponent's.",
            "Your game files (the ROM) aren't the same as the host's."},
        {"another game", "zk4-online-27", "other", 0x0123456789abcdefull, "Your opponent is playing another game.",
            "The host is playing another game."},
        {"another version wins over another game", "zk4 online (28)", "other", 1,
            "Your opponent has zk4online28, you have zk4-online-27: you both need the same version.",
            "The host has zk4-online-27, you have zk4 online (28): you both need the same version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nettest::Pair pair(nettest::blob_of(100));
        // The identity is changed before the first poll, so the guest's first hello already
        // carries it.
        pair.guest->identity.version = c.version;
        pair.guest->identity.game_id = c.game;
        pair.guest->identity.rom_check = c.rom;
        EXPECT_FALSE(pair.connect_both());
        pair.poll_both();
        EXPECT_EQ(pair.host->end_kind, 5);
        EXPECT_EQ(last_text(*pair.host), c.host_text);
        EXPECT_EQ(pair.guest->end_kind, 5);
        EXPECT_EQ(last_text(*pair.guest), c.guest_text);
        // The refusal goes out twice at once, because an ended session sends nothing later that
        // could replace a lost one.
        EXPECT_EQ(pair.host_end.sent_of_type(zknet::PACKET_REFUSAL).size(), 2u);
    }

    // Another protocol number counts as another version.
    nettest::ManualClock clock;
    nettest::MemoryLink end, far;
    nettest::connect(end, far);
    selftest::StandInGame game(true);
    zknet::Session host(&end, &game, nettest::identity("HOST"), nettest::config(), true, {}, clock);
    // Everything but the protocol number, 3 instead of 2, matches the host, so nothing else can
    // cause the refusal.
    end.inject(hello(5, "zk4-online-27", "stand-in", 0x0123456789abcdefull, 3));
    host.poll(clock.ms());
    EXPECT_EQ(host.end_kind, 5);
    ASSERT_EQ(end.sent_of_type(zknet::PACKET_REFUSAL).size(), 2u);
    const Bytes refusal = end.sent_of_type(zknet::PACKET_REFUSAL)[0];
    EXPECT_EQ(zknet::packet_session_id(refusal.data()), 5u) << "the refusal carries the hello's id";
    // Byte 13 is the first one after the header and holds the reason, here the one for another
    // version.
    EXPECT_EQ(refusal[13], 1);
}

TEST(Handshake, HostAnswersOneGuestAtMostTenTimesAndIgnoresOthers)
{
    nettest::ManualClock clock;
    nettest::MemoryLink end, far;
    nettest::connect(end, far);
    selftest::StandInGame game(true);
    zknet::Session host(&end, &game, nettest::identity("HOST"), nettest::config(), true, nettest::blob_of(10), clock);
    std::vector<double> answered_at;
    // 500 rounds of 10 ms are 5 s. Answers 100 ms apart would fit in about 50 times, so the ten
    // counted below come from a cap and not from the spacing.
    for (int i = 0; i < 500; ++i) {
        // The guest hammers hellos and never acknowledges; a stranger tries too.
        end.inject(hello(i % 2 == 0 ? 1111 : 2222));
        size_t before = end.sent_of_type(zknet::PACKET_ANSWER).size();
        host.poll(clock.ms());
        if (end.sent_of_type(zknet::PACKET_ANSWER).size() > before)
            answered_at.push_back(clock.ms());
        clock.advance_ms(10);
    }
    // The first hello, from 1111, binds the host to that id. From then on the hellos of 2222 get
    // no answer.
    EXPECT_EQ(host.session_id, 1111u);
    EXPECT_EQ(answered_at.size(), 10u);
    for (size_t i = 1; i < answered_at.size(); ++i)
        EXPECT_GE(answered_at[i] - answered_at[i - 1], 100);
    for (const auto& a : end.sent_of_type(zknet::PACKET_ANSWER))
        EXPECT_EQ(zknet::packet_session_id(a.data()), 1111u);

    // Given a session id, a host waits for that one only.
    nettest::MemoryLink end2, far2;
    nettest::connect(end2, far2);
    auto cfg = nettest::config();
    cfg.session_id = 4242;
    zknet::Session picky(&end2, &game, nettest::identity("HOST"), cfg, true, {}, clock);
    end2.inject(hello(1111));
    picky.poll(clock.ms());
    EXPECT_TRUE(picky.peer_name.empty());
    end2.inject(hello(4242));
    picky.poll(clock.ms());
    EXPECT_EQ(picky.peer_name, "GUEST");
}

TEST(Handshake, TimeOuts)
{
    // A guest that hears nothing gives up after the handshake time.
    {
        nettest::Pair pair(nettest::blob_of(10));
        pair.host_end.blocked = true;
        // The polls run from 0 to 14900 ms and leave the clock at 15000. The guest must still be
        // trying at the last of them, and the 200 ms added afterwards take it past its 15 s.
        for (int t = 0; t <= 14900; t += 100) {
            pair.guest->poll(pair.clock.ms());
            pair.clock.advance_ms(100);
        }
        EXPECT_EQ(pair.guest->state, 0);
        pair.clock.advance_ms(200);
        pair.guest->poll(pair.clock.ms());
        EXPECT_EQ(pair.guest->end_kind, 6);
        EXPECT_EQ(last_text(*pair.guest), "Couldn't reach the host: check the address, and that the host's game is waiting.");
        // It said hello every 100 ms meanwhile.
        EXPECT_GE(pair.guest_end.sent_of_type(zknet::PACKET_HELLO).size(), 140u);
    }
    // A host waits for its first hello as long as it takes, then gives the
    // guest the handshake time from there.
    {
        nettest::Pair pair(nettest::blob_of(3000));
        // 100 s is far beyond the handshake time, so a host that counted from its construction
        // would have ended here.
        for (int t = 0; t < 100000; t += 500) {
            pair.host->poll(pair.clock.ms());
            pair.clock.advance_ms(500);
        }
        EXPECT_EQ(pair.host->state, 0);
        pair.guest->poll(pair.clock.ms());
        pair.host->poll(pair.clock.ms());
        ASSERT_EQ(pair.host->peer_name, "GUEST");
        pair.guest_end.blocked = true;
        // 151 steps of 100 ms bring the clock to 15.1 s after the hello, just past the handshake
        // time.
        for (int t = 0; t < 15100; t += 100) {
            pair.clock.advance_ms(100);
            pair.host->poll(pair.clock.ms());
        }
        EXPECT_EQ(pair.host->end_kind, 6);
        EXPECT_EQ(last_text(*pair.host), "Your opponent couldn't finish connecting.");
        // Unacknowledged answers were sent again, ten in all.
        EXPECT_EQ(pair.host_end.sent_of_type(zknet::PACKET_ANSWER).size(), 10u);
    }
}

// A game whose start takes the given virtual time.
class SlowStart : public selftest::StandInGame {
public:
    SlowStart(nettest::ManualClock& clock, double ms) : StandInGame(false), clock(clock), ms(ms) {}
    bool begin(const std::vector<unsigned char>& blob) override
    {
        // The clock jumps while the session is still inside its poll, so a time the session read
        // before the call is stale when begin returns.
        clock.advance_ms(ms);
        return StandInGame::begin(blob);
    }
    // This must be the clock the session reads, or the delay would go unnoticed.
    nettest::ManualClock& clock;
    double ms;
};

TEST(Handshake, AGuestsSlowStartCountsAgainstNoTimeOut)
{
    nettest::Pair pair(nettest::blob_of(2000));
    SlowStart slow(pair.clock, 9000);
    // The new guest takes over the same link end and clock, so the pair's helpers go on working
    // with it.
    pair.guest = std::make_unique<zknet::Session>(&pair.guest_end, &slow, nettest::identity("GUEST"), nettest::config(),
        false, Bytes(), pair.clock);
    // The host appears only after 10 s of hellos; the guest's start then takes 9 s.
    for (int t = 0; t < 10000; t += 100) {
        pair.guest->poll(pair.clock.ms());
        pair.clock.advance_ms(100);
    }
    // Drops the hellos piled up over 10 s, so the host meets the guest through a fresh one. With
    // the 9 s start, 19 s pass in all, more than the 15 s handshake time: the connection holds
    // only if the start isn't counted.
    pair.guest_end.inbox.clear();
    pair.host_end.inbox.clear();
    EXPECT_TRUE(pair.connect_both());
}

TEST(Handshake, SilenceDuringAMatchInterruptsOnceThenEndsIt)
{
    nettest::Pair pair(nettest::blob_of(10));
    ASSERT_TRUE(pair.connect_both());
    // Removes the event from connecting, so the lists below hold just what the silence causes.
    pair.host->events.clear();
    auto kinds = [&] {
        std::vector<int> k;
        for (const auto& e : pair.host->events)
            k.push_back(e.kind);
        return k;
    };
    // Moves in steps of 50 ms and polls both sides at each, so time limits are noticed about when
    // they pass and not after one big jump.
    auto run_for = [&](double ms) {
        for (double t = 0; t < ms; t += 50) {
            pair.clock.advance_ms(50);
            pair.poll_both();
        }
    };
    pair.guest_end.blocked = true;
    run_for(950);
    EXPECT_TRUE(kinds().empty());
    run_for(2000);
    // The silence has lasted 2950 ms by now and was still reported a single time.
    EXPECT_EQ(kinds(), std::vector<int>{1});
    EXPECT_EQ(pair.host->events.back().text, "Connection interrupted");
    pair.guest_end.blocked = false;
    run_for(100);
    EXPECT_EQ(kinds(), (std::vector<int>{1, 2}));
    pair.guest_end.blocked = true;
    // The silence is counted afresh after the link came back: at 7.9 s the match still runs, at
    // 8.1 s it is over.
    run_for(7900);
    EXPECT_EQ(pair.host->state, 1);
    run_for(200);
    EXPECT_EQ(pair.host->end_kind, 3);
    EXPECT_EQ(pair.host->events.back().text, "The connection to your opponent was lost.");
    // The second silence gives its own interruption before the loss: interrupted, back,
    // interrupted, lost.
    EXPECT_EQ(kinds(), (std::vector<int>{1, 2, 1, 3}));
}

TEST(Handshake, LeavingEndsBothSidesOnce)
{
    // 5000 bytes need five chunks, and two polls don't finish the handshake, so the guest leaves
    // in the middle of it.
    nettest::Pair pair(nettest::blob_of(5000));
    pair.poll_both();
    pair.poll_both();
    ASSERT_EQ(pair.host->peer_name, "GUEST");
    pair.guest->leave(2);
    EXPECT_EQ(pair.guest_end.sent_of_type(zknet::PACKET_LEAVE).size(), 3u);
    // The 13-byte header and one byte for the reason, which the host reports below as
    // peer_leave_reason.
    EXPECT_EQ(pair.guest_end.sent_of_type(zknet::PACKET_LEAVE)[0].size(), 14u);
    EXPECT_EQ(pair.guest->end_kind, 1);
    EXPECT_EQ(last_text(*pair.guest), "You left the match.");
    pair.host->poll(pair.clock.ms());
    EXPECT_EQ(pair.host->end_kind, 2);
    EXPECT_EQ(pair.host->peer_leave_reason, 2);
    EXPECT_EQ(last_text(*pair.host), "Your opponent left the match.");
    // One poll takes in all three leaves. A single event also shows that the host had not yet
    // reported a connection.
    EXPECT_EQ(pair.host->events.size(), 1u) << "the repeated leaves end it once";

    size_t sent = pair.guest_end.sent.size();
    // The first end is final: later calls send no packet, add no event and leave end_kind as it
    // was.
    pair.guest->leave(0);
    pair.guest->end(3, "again");
    EXPECT_EQ(pair.guest_end.sent.size(), sent);
    EXPECT_EQ(pair.guest->end_kind, 1);
    EXPECT_EQ(pair.guest->events.size(), 1u);
}

TEST(Handshake, AGameThatCannotStart)
{
    // The guest's game refuses the blob: it tells the host by leaving.
    {
        nettest::Pair pair(nettest::blob_of(100));
        pair.guest_game->refuse_begin = true;
        EXPECT_FALSE(pair.connect_both());
        pair.poll_both();
        EXPECT_EQ(pair.guest->end_kind, 5);
        EXPECT_EQ(last_text(*pair.guest), "The game couldn't start from the host's settings.");
        EXPECT_EQ(pair.guest_end.sent_of_type(zknet::PACKET_LEAVE).size(), 3u);
        // To the host this looks like any other leave, hence 2 and not the 5 that the guest's own
        // side ends with.
        EXPECT_EQ(pair.host->end_kind, 2);
    }
    // The host's game refuses: it ends without a word and the guest runs out
    // of time.
    {
        nettest::Pair pair(nettest::blob_of(100));
        pair.host_game->refuse_begin = true;
        EXPECT_FALSE(pair.connect_both(30000, 50));
        EXPECT_EQ(pair.host->end_kind, 5);
        EXPECT_EQ(last_text(*pair.host), "The game couldn't start.");
        // 16 s more is past the 15 s handshake time, however much of it connect_both has used up.
        for (int t = 0; t < 16000; t += 100) {
            pair.clock.advance_ms(100);
            pair.guest->poll(pair.clock.ms());
        }
        EXPECT_EQ(pair.guest->end_kind, 6);
    }
}

// A host game that rewrites the blob's size when it fits it to the guest.
class Refitting : public selftest::StandInGame {
public:
    explicit Refitting(size_t grow) : StandInGame(true), grow(grow) {}
    int32_t fit_settings(const std::string& text, std::vector<unsigned char>& blob) override
    {
        // assign drops the old contents too, so every byte is 0x55 and a test can tell a refitted
        // blob from the one it passed in.
        blob.assign(blob.size() + grow, 0x55);
        return StandInGame::fit_settings(text, blob);
    }
    size_t grow;
};

TEST(Handshake, TheHostsBlobKeepsTheSizeItWasAnnouncedWith)
{
    nettest::Pair pair(nettest::blob_of(1500));
    Refitting game(3000);
    auto id = nettest::identity("HOST");
    pair.host = std::make_unique<zknet::Session>(&pair.host_end, &game, id, nettest::config(), true,
        nettest::blob_of(1500), pair.clock);
    ASSERT_TRUE(pair.connect_both());
    // The refit makes 1500 + 3000 = 4500 bytes, of which both sides take the first 1500. The
    // contents are the refitted ones, but the size stays as announced.
    EXPECT_EQ(pair.guest_game->blob_taken, Bytes(1500, 0x55));
    EXPECT_EQ(game.blob_taken, Bytes(1500, 0x55));
}

TEST(Session, ConstructionClampsTheConfigurationAndCutsTheIdentity)
{
    struct Case {
        int delay, window, interval;
        int want_delay, want_window, want_interval;
    };
    // The delay is held to 0 to 15, the window to 1 to 30 and the interval to at least 1. The last
    // case lies inside these limits and must pass unchanged.
    const Case cases[] = {
        {20, 0, 0, 15, 1, 1},
        {-3, 40, -5, 0, 30, 1},
        {4, 7, 120, 4, 7, 120},
    };
    selftest::StandInGame game(false);
    nettest::MemoryLink end;
    for (const Case& c : cases) {
        auto cfg = nettest::config();
        cfg.input_delay = c.delay;
        cfg.rollback_window = c.window;
        cfg.hash_interval = c.interval;
        // These sessions are never polled, so they leave no hello on the shared link end. The
        // count of one hello further down depends on that.
        zknet::Session s(&end, &game, nettest::identity("G"), cfg, false, {});
        EXPECT_EQ(s.config.input_delay, c.want_delay);
        EXPECT_EQ(s.config.rollback_window, c.want_window);
        EXPECT_EQ(s.config.hash_interval, c.want_interval);
        // The slots follow the clamped window: a requested 40 gives 30 + 2 = 32, not 42.
        EXPECT_EQ(s.saved.size(), size_t(c.want_window) + 2);
    }

    nettest::ManualClock clock;
    auto id = nettest::identity("FOURTEEN CHARS");
    id.settings_text = std::string(1000, 's');
    zknet::Session guest(&end, &game, id, nettest::config(), false, {}, clock);
    guest.poll(clock.ms());
    auto hellos = end.sent_of_type(zknet::PACKET_HELLO);
    ASSERT_EQ(hellos.size(), 1u);
    // The fields have no tags, so they must be read in exactly the order they were written. One
    // read of the wrong width would shift all that follow.
    zknet::ByteReader r(hellos[0].data() + 13, hellos[0].size() - 13);
    EXPECT_EQ(r.get16(), 2);
    EXPECT_EQ(r.get_text8(), "stand-in");
    EXPECT_EQ(r.get_text8(), "zk4-online-27");
    EXPECT_EQ(r.get64(), 0x0123456789abcdefull);
    // The name is cut to 10 characters, the space included, and the settings text below from 1000
    // to 900.
    EXPECT_EQ(r.get_text8(), "FOURTEEN C");
    EXPECT_EQ(r.get8(), 1);
    EXPECT_EQ(r.get_text16(), std::string(900, 's'));
    // Together these two show that the hello holds exactly these fields: no read ran past the end,
    // and nothing is left over.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
}

} // namespace
