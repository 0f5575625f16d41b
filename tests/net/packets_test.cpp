// Session packets: the writers' bytes, the reader's refusals, received texts,
// and how a session treats short, truncated and foreign datagrams.
#include "net/packets.h"
#include "tests/net/net_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using nettest::Bytes;

// Checks the byte layout of packets from the writing and the reading side, then plays forged
// datagrams into real sessions. The small builders write a packet as a peer would, header first. A
// Scene holds one session on a memory link, and its feed injects a datagram and polls once.
// packet_cases joins a packet with the state it needs and a visible sign that it was taken, and
// the truncation test replays these cases on fresh scenes. Session ids must agree: a guest has its
// own, which the forged answer must repeat, while a host takes the id that came with the hello.
Bytes bytes_of(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

Bytes text_bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Packets, WritersLayBytesOutLowFirstAndTextsWithTheirLengths)
{
    // The lengths sit on both sides of the limits: 255 fits the length byte, 256 is the first to
    // need a second part, and 70000 is more than both parts can hold.
    std::string t255(255, 'a'), t300(300, 'b'), t256(256, 'c'), t70000(70000, 'd');
    struct Case {
        const char* what;
        std::function<void(Bytes&)> write;
        Bytes expected;
    };
    // A long text begins like a short one, with a length byte and up to 255 bytes. If there is
    // more, a 16-bit count and the rest follow: 300 bytes become 255, the first 255 bytes, 45, 0
    // and the last 45 bytes. At exactly 255 no count is written, so the reader has to tell from
    // what follows whether one is there.
    std::vector<Case> cases = {
        {"16-bit", [](Bytes& b) { zknet::put16(b, 0xBEEF); }, bytes_of({0xEF, 0xBE})},
        {"32-bit", [](Bytes& b) { zknet::put32(b, 0x01020304); }, bytes_of({4, 3, 2, 1})},
        {"64-bit", [](Bytes& b) { zknet::put64(b, 0x0102030405060708ull); }, bytes_of({8, 7, 6, 5, 4, 3, 2, 1})},
        {"short text", [](Bytes& b) { zknet::put_text8(b, "abc"); }, concat({bytes_of({3}), text_bytes("abc")})},
        {"empty short text", [](Bytes& b) { zknet::put_text8(b, ""); }, bytes_of({0})},
        {"short text cut to 255", [&](Bytes& b) { zknet::put_text8(b, t300); },
            concat({bytes_of({255}), text_bytes(t300.substr(0, 255))})},
        {"long text of 255: no count", [&](Bytes& b) { zknet::put_text16(b, t255); },
            concat({bytes_of({255}), text_bytes(t255)})},
        {"long text of 256", [&](Bytes& b) { zknet::put_text16(b, t256); },
            concat({bytes_of({255}), text_bytes(t256.substr(0, 255)), bytes_of({1, 0}), text_bytes("c")})},
        {"long text of 300", [&](Bytes& b) { zknet::put_text16(b, t300); },
            concat({bytes_of({255}), text_bytes(t300.substr(0, 255)), bytes_of({45, 0}), text_bytes(t300.substr(255))})},
        {"long text cut to 255 + 65535", [&](Bytes& b) { zknet::put_text16(b, t70000); },
            concat({bytes_of({255}), text_bytes(t70000.substr(0, 255)), bytes_of({0xFF, 0xFF}),
                text_bytes(t70000.substr(255, 65535))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        c.write(b);
        EXPECT_EQ(b, c.expected);
    }
    // The header is 13 bytes: four of magic, the type, and the 64-bit session id with its low byte
    // first.
    EXPECT_EQ(zknet::packet_header(7, 0x0102030405060708ull),
        concat({text_bytes("ZKNP"), bytes_of({7, 8, 7, 6, 5, 4, 3, 2, 1})}));
}

TEST(Packets, ReaderReadsBackWhatTheWritersWrote)
{
    std::string t300(300, 'x');
    Bytes b;
    zknet::put8(b, 0xAB);
    zknet::put16(b, 0x1234);
    zknet::put32(b, 0xDEADBEEF);
    zknet::put64(b, 0x1122334455667788ull);
    zknet::put_text8(b, "name");
    zknet::put_text16(b, t300);
    // The format carries no field marks, so the reads must repeat the writes in the same order and
    // widths. Ending with nothing remaining shows that the long text took its second part, count
    // included.
    zknet::ByteReader r(b.data(), b.size());
    EXPECT_EQ(r.get8(), 0xAB);
    EXPECT_EQ(r.get16(), 0x1234);
    EXPECT_EQ(r.get32(), 0xDEADBEEFu);
    EXPECT_EQ(r.get64(), 0x1122334455667788ull);
    EXPECT_EQ(r.get_text8(), "name");
    EXPECT_EQ(r.get_text16(), t300);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Packets, ReaderRefusesToRunPastTheEndAndStaysFailed)
{
    std::string t255(255, 'q');
    struct Case {
        const char* what;
        Bytes data;
        std::function<std::string(zknet::ByteReader&)> read;
        std::string expected;
        bool ok;
    };
    // Results are compared as decimal text, so that one expected string can cover several reads in
    // a row, such as "0,0," for two numbers and an empty text.
    auto hex = [](uint64_t v) { return std::to_string(v); };
    // A read that does not fit gives 0 or an empty text, not the part that was there. The long
    // text is the special case: one byte behind its 255 cannot be a count, so the text is complete
    // and the reader stays ok. A count of 10 with only 5 bytes behind it does fail, yet the first
    // 255 bytes are still returned.
    std::vector<Case> cases = {
        {"16-bit from one byte", bytes_of({1}), [&](auto& r) { return hex(r.get16()); }, "0", false},
        {"64-bit from seven bytes", bytes_of({1, 2, 3, 4, 5, 6, 7}), [&](auto& r) { return hex(r.get64()); }, "0", false},
        {"short text longer than the data", concat({bytes_of({5}), text_bytes("ab")}),
            [](auto& r) { return r.get_text8(); }, "", false},
        {"short text without its length", {}, [](auto& r) { return r.get_text8(); }, "", false},
        {"long text of 255 with one byte after it", concat({bytes_of({255}), text_bytes(t255), bytes_of({9})}),
            [](auto& r) { return r.get_text16(); }, t255, true},
        {"long text whose count runs past the end", concat({bytes_of({255}), text_bytes(t255), bytes_of({10, 0}), text_bytes("12345")}),
            [](auto& r) { return r.get_text16(); }, t255, false},
        {"a failed text read fails the numbers after it", concat({bytes_of({9}), text_bytes("abc")}),
            [&](auto& r) { r.get_text8(); return hex(r.get8()) + "," + hex(r.get16()) + "," + r.get_text8(); }, "0,0,", false},
        {"a failed number read fails the texts after it", bytes_of({1, 2, 3, 1, 'z'}),
            [&](auto& r) { r.get64(); return r.get_text8() + hex(r.get8()); }, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zknet::ByteReader r(c.data.data(), c.data.size());
        // The read has to come before the look at `ok`, which it may clear.
        EXPECT_EQ(c.read(r), c.expected);
        EXPECT_EQ(r.ok, c.ok);
    }
}

TEST(Packets, ReceivedTextsKeepOnlyPrintableBytesAndVersionsTheirMarks)
{
    // The limit counts kept bytes, not received ones: with a limit of 3, a control byte followed
    // by "abcdef" still gives "abc".
    EXPECT_EQ(zknet::clean_text("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
    EXPECT_EQ(zknet::clean_text("\x80\xff\xc3\xa9", 10), "");
    // The explicit length of 9 is needed because the literal holds a zero byte, where a plain C
    // string would end after "a".
    EXPECT_EQ(zknet::clean_text(std::string("a\0b\nc\x7f d~", 9), 10), "abc d~");
    // The literal is split because a hex escape takes in every hex digit after it, and "abcdef"
    // consists of nothing else.
    EXPECT_EQ(zknet::clean_text("\x01" "abcdef", 3), "abc");

    EXPECT_EQ(zknet::version_text("zk4-online-27"), "zk4-online-27");
    // Spaces and brackets are dropped, while dots, underscores, plus and minus signs stay. If
    // nothing is left, a fixed wording takes the text's place, so a message never shows a blank
    // version; longer texts are cut to 40 characters.
    EXPECT_EQ(zknet::version_text("zk4 online (28) [beta]"), "zk4online28beta");
    EXPECT_EQ(zknet::version_text("v1.2_3+rc"), "v1.2_3+rc");
    EXPECT_EQ(zknet::version_text(""), "another version");
    EXPECT_EQ(zknet::version_text("()[]{} !?"), "another version");
    EXPECT_EQ(zknet::version_text(std::string(50, 'v')), std::string(40, 'v'));
}

TEST(Packets, SessionIdsDiffer)
{
    std::set<uint64_t> ids;
    // A set keeps equal values once, so a size of 64 means that no id came twice.
    for (int i = 0; i < 64; ++i)
        ids.insert(zknet::new_session_id());
    EXPECT_EQ(ids.size(), 64u);
}

// ---- How sessions take datagrams -------------------------------------------

Bytes hello(uint64_t id, const std::string& name, const std::string& text = "", unsigned protocol = 2,
    const std::string& version = "zk4-online-27", const std::string& game = "stand-in", uint64_t rom = 0x0123456789abcdefull)
{
    Bytes p = zknet::packet_header(zknet::PACKET_HELLO, id);
    // The default game, version and rom values equal those of nettest::identity, which the session
    // under test also carries, so the host accepts this hello.
    zknet::put16(p, protocol);
    zknet::put_text8(p, game);
    zknet::put_text8(p, version);
    zknet::put64(p, rom);
    zknet::put_text8(p, name);
    zknet::put8(p, 2);
    // The settings text is an optional tail. Without it the packet ends at the byte before, and a
    // host takes that as a whole hello too.
    if (!text.empty())
        zknet::put_text16(p, text);
    return p;
}

// The size and count announce the settings that will follow in chunks: 2000 bytes make 2 chunks,
// one of 1024 and one of 976. With 0 and 0 there is nothing to wait for.
Bytes answer(uint64_t id, const std::string& name, uint32_t size, uint32_t count, uint64_t key)
{
    Bytes p = zknet::packet_header(zknet::PACKET_ANSWER, id);
    zknet::put_text8(p, name);
    zknet::put32(p, size);
    zknet::put32(p, count);
    zknet::put64(p, key);
    return p;
}

Bytes chunk(uint64_t id, uint32_t index, const Bytes& data)
{
    Bytes p = zknet::packet_header(zknet::PACKET_CHUNK, id);
    zknet::put32(p, index);
    // The length is stored in 16 bits, so the data must stay below 65536 bytes.
    zknet::put16(p, unsigned(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The count goes in front of the key. The default of -1 leaves it out, as a ready packet needs,
// while 0 is written like any other number, as in the first chunk acknowledgement.
Bytes with_key(unsigned char type, uint64_t id, uint64_t key, int count = -1)
{
    Bytes p = zknet::packet_header(type, id);
    if (count >= 0)
        zknet::put32(p, uint32_t(count));
    zknet::put64(p, key);
    return p;
}

// One side in the state a packet type is meant for, and whether the packet
// had its effect.
struct Scene {
    nettest::ManualClock clock;
    nettest::MemoryLink end, far_end;
    selftest::StandInGame game{true};
    // Declared last and therefore destroyed first, while the link end and the game it points to
    // still exist.
    std::unique_ptr<zknet::Session> session;
    // The two ends now hold each other's addresses, so a Scene has to stay where it was made; a
    // moved one would leave pointers to the old place.
    Scene() { nettest::connect(end, far_end); }
    void make(bool host, const Bytes& blob)
    {
        session = std::make_unique<zknet::Session>(&end, &game, nettest::identity(host ? "HOST" : "GUEST"),
            nettest::config(), host, blob, clock);
    }
    // There is a single poll and the clock stands still, so whatever the datagram causes must show
    // within that poll and cannot come from time passing.
    void feed(const Bytes& datagram)
    {
        end.inject(datagram);
        session->poll(clock.ms());
    }
};

// The packet is built from the scene because a guest's session id and a host's settings key are
// known only once set_up has run. So the order is set_up, packet, feed, took_effect.
struct PacketCase {
    const char* what;
    std::function<void(Scene&)> set_up;
    std::function<Bytes(Scene&)> packet;
    std::function<bool(Scene&)> took_effect;
};

std::vector<PacketCase> packet_cases()
{
    constexpr uint64_t id = 0x5151515151515151ull;
    auto host_waiting = [](Scene& s) { s.make(true, nettest::blob_of(2000)); };
    auto host_answered = [=](Scene& s) {
        s.make(true, nettest::blob_of(2000));
        s.feed(hello(id, "GUEST"));
    };
    auto guest_waiting = [](Scene& s) { s.make(false, {}); };
    auto guest_answered = [](Scene& s) {
        s.make(false, {});
        s.feed(answer(s.session->session_id, "HOST", 2000, 2, 99));
    };
    // Builds on the answered host: the ready packet must carry the same id as the hello and the
    // host's own settings key for the match to start.
    auto match = [=](Scene& s) {
        host_answered(s);
        s.feed(with_key(zknet::PACKET_READY, id, s.session->settings_key));
    };
    // Each took_effect must still be false after set_up alone, or the truncation test would fail
    // without any fault of the packet. The acknowledgement case shows this: the answered host has
    // sent no chunk yet, and an acknowledgement with count 0 makes it send the first.
    return {
        {"hello", host_waiting, [=](Scene&) { return hello(id, "GUEST"); },
            [](Scene& s) { return !s.session->peer_name.empty(); }},
        {"answer", guest_waiting, [](Scene& s) { return answer(s.session->session_id, "HOST", 2000, 2, 99); },
            [](Scene& s) { return s.session->chunk_count == 2; }},
        {"refusal", guest_waiting,
            [](Scene& s) {
                Bytes p = zknet::packet_header(zknet::PACKET_REFUSAL, s.session->session_id);
                zknet::put8(p, 3);
                zknet::put_text8(p, "zk4-online-27");
                return p;
            },
            [](Scene& s) { return s.session->state == 2; }},
        {"settings chunk", guest_answered, [](Scene& s) { return chunk(s.session->session_id, 0, Bytes(1024, 1)); },
            [](Scene& s) { return s.session->chunks_done == 1; }},
        {"chunk acknowledgement", host_answered,
            [=](Scene& s) { return with_key(zknet::PACKET_CHUNK_ACK, id, s.session->settings_key, 0); },
            [](Scene& s) { return !s.end.sent_of_type(zknet::PACKET_CHUNK).empty(); }},
        {"ready", host_answered, [=](Scene& s) { return with_key(zknet::PACKET_READY, id, s.session->settings_key); },
            [](Scene& s) { return s.session->state == 1; }},
        {"inputs", match,
            [=](Scene&) {
                nettest::ForgedInputs f;
                f.frames_run = 5;
                f.inputs = {1, 2};
                // The capacity byte is optional. With it in place, cutting just that byte off
                // would leave a packet that is still whole, and the truncation test would see it
                // take effect.
                f.rerun_capacity = -1;
                return nettest::forge_inputs(id, f);
            },
            [](Scene& s) { return s.session->peer_frames == 5 && s.session->remote_inputs.size() == 2; }},
    };
}

TEST(SessionPackets, EveryTypeTakesItsWholePacketAndDropsEveryTruncation)
{
    for (const auto& c : packet_cases()) {
        SCOPED_TRACE(c.what);
        {
            Scene s;
            c.set_up(s);
            s.feed(c.packet(s));
            EXPECT_TRUE(c.took_effect(s)) << "the whole packet";
        }
        Scene probe;
        c.set_up(probe);
        // A scene of its own supplies the full length. Ids and keys differ between scenes, but
        // they have fixed widths, so the length is the same in each.
        size_t full = c.packet(probe).size();
        for (size_t length = 0; length < full; ++length) {
            // Every length gets a new scene, so no earlier datagram can have changed the state.
            // Length 0 is included: an empty datagram must be dropped as well.
            Scene s;
            c.set_up(s);
            Bytes p = c.packet(s);
            p.resize(length);
            s.feed(p);
            EXPECT_FALSE(c.took_effect(s)) << "cut to " << length << " bytes";
        }
    }
}

TEST(SessionPackets, ForeignDatagramsAreDroppedUnreadAndKeepNothingAlive)
{
    Scene s;
    s.make(false, {});
    // This answer would be accepted as it stands, so the first three variants below each fail for
    // one reason only: a wrong magic byte, an id that is off by one bit, or a header one byte
    // short.
    Bytes good = answer(s.session->session_id, "HOST", 0, 0, 1);
    Bytes other_magic = good;
    other_magic[3] = 'Q';
    Bytes other_id = answer(s.session->session_id ^ 1, "HOST", 0, 0, 1);
    Bytes twelve(good.begin(), good.begin() + 12);
    for (const Bytes& d : {other_magic, other_id, twelve, Bytes(3000, 'Z')}) {
        s.feed(d);
        // With 1 s after each of the four datagrams and 12 s below, the last poll comes 16 s after
        // the start and 13 s after the last datagram.
        s.clock.advance_ms(1000);
    }
    EXPECT_TRUE(s.session->peer_name.empty());
    // Nothing of that counted as a sign of life: the handshake runs out.
    s.clock.advance_ms(12000);
    s.session->poll(s.clock.ms());
    EXPECT_EQ(s.session->end_kind, 6);
}

TEST(SessionPackets, ThirteenBytesMakeACompleteStart)
{
    Scene s;
    s.make(false, {});
    // An answer that announces no chunks leaves nothing to fetch, so the guest begins its game at
    // once and only waits for the start packet, which is a bare header.
    s.feed(answer(s.session->session_id, "HOST", 0, 0, 1));
    ASSERT_TRUE(s.session->game_begun);
    Bytes start = zknet::packet_header(zknet::PACKET_START, s.session->session_id);
    ASSERT_EQ(start.size(), 13u);
    s.feed(start);
    EXPECT_EQ(s.session->state, 1);
}

TEST(SessionPackets, InputsWithoutWordsStillCarryAcknowledgementsClocksAndTheHash)
{
    Scene s;
    constexpr uint64_t id = 77;
    s.make(true, {});
    s.feed(hello(id, "GUEST"));
    s.feed(with_key(zknet::PACKET_READY, id, s.session->settings_key));
    ASSERT_EQ(s.session->state, 1);
    // Enough frames for this side's own hash of frame 0.
    for (int i = 0; i < 6; ++i)
        s.session->step(uint16_t(5 + i));

    nettest::ForgedInputs f;
    f.held = 2;
    f.frames_run = 1;
    f.clock = 4242;
    f.hash_frame = 0;
    f.hash = 0xABCD;
    f.rerun_capacity = 2;
    Bytes p = nettest::forge_inputs(id, f);
    // That is 49 bytes up to the count, the count itself, no words, and the capacity byte.
    EXPECT_EQ(p.size(), 51u);
    s.feed(p);
    EXPECT_EQ(s.session->local_acked, 2u);
    EXPECT_EQ(s.session->peer_clock, 4242u);
    EXPECT_EQ(s.session->peer_rerun_capacity, 2);
    // The hash was taken; it differs from this side's own, so the match ends.
    EXPECT_EQ(s.session->end_kind, 4);
    EXPECT_EQ(s.session->events.back().text, "The match went out of step (a desync) at frame 0.");

    // A count that promises more words than the datagram holds drops it whole.
    Scene t;
    t.make(true, {});
    t.feed(hello(id, "GUEST"));
    t.feed(with_key(zknet::PACKET_READY, id, t.session->settings_key));
    f.inputs = {1, 2, 3};
    Bytes cut = nettest::forge_inputs(id, f);
    // Four words would need 58 bytes, but the datagram has 57: 50 including the count, 6 for three
    // words and the capacity byte. The clock stands before the count and yet stays 0 below, so
    // nothing may be applied before the whole packet has been checked.
    cut[49] = 4;  // the count
    t.feed(cut);
    EXPECT_EQ(t.session->peer_clock, 0u);
    EXPECT_TRUE(t.session->remote_inputs.empty());
    EXPECT_TRUE(t.session->peer_hashes.empty());
}

TEST(SessionPackets, ReceivedNamesAndTextsAreCleanedAndCut)
{
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        std::string kept_name;
        std::string kept_text;
    };
    // Names are cleaned and cut to 10 characters, and one with nothing left becomes "PLAYER 2".
    // Texts are cut to 900, and the lengths 255 and 300 go through both forms of the long text.
    std::vector<Case> cases = {
        {"twelve characters", "ABCDEFGHIJKL", "", "ABCDEFGHIJ", ""},
        {"only bytes above 126", "\xc3\xa9\xff", "", "PLAYER 2", ""},
        {"a text of 255", "P", std::string(255, 't'), "P", std::string(255, 't')},
        {"a text of 300", "P", std::string(300, 'u'), "P", std::string(300, 'u')},
        {"a text over 900", "P", std::string(1000, 'v'), "P", std::string(900, 'v')},
        {"control bytes in the text", "P", "a\tb\x01" "c", "P", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.make(true, {});
        s.feed(hello(9, c.name, c.text));
        EXPECT_EQ(s.session->peer_name, c.kept_name);
        EXPECT_EQ(s.session->peer_settings_text, c.kept_text);
        // The game must be handed the cleaned text, not the bytes as received.
        EXPECT_EQ(s.game.peer_text_taken, c.kept_text);
    }
}

} // namespace
