// A match of the stand-in game fed to the tests' lobby over loopback HTTP,
// and watched from it: from the start, from a snapshot, and live over the
// stream's WebSocket.
#include "online/watch/feed.h"
#include "online/watch/format.h"
#include "online/watch/snapper.h"
#include "online/watch/stream.h"
#include "online/watch/viewer.h"

#include "net/state_hash.h"
#include "platform/http/http.h"
#include "tests/net/net_fixtures.h"
#include "tests/online/watch/watch_lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace zknet::watch;

// Names the match in the host's and the watcher's requests alike. The key goes only into the
// host's.
const std::string CODE = "QX7KMP";
const std::string KEY = "00112233445566778899aabbccddeeff";

// A game with a snapshot format, standing in front of the host's stand-in
// game for the snapshot maker: only the format questions are asked of it.
class SnapFormat : public zknet::Game {
public:
    bool begin(const std::vector<unsigned char>&) override { return false; }
    void save(std::vector<unsigned char>&) override {}
    bool load(const std::vector<unsigned char>&) override { return false; }
    void advance(const unsigned short*, bool) override {}
    size_t hash_from() override { return selftest::StandInGame::HEADER_BYTES; }
    void peer_text(const std::string&) override {}
    int32_t fit_settings(const std::string&, std::vector<unsigned char>&) override { return 0; }
    int32_t snap_version() override { return 1; }
    void snap_extra(std::vector<unsigned char>& extra) override { extra = {'X', 'Y'}; }
    bool load_snap(const std::vector<unsigned char>&, const std::vector<unsigned char>&, uint32_t) override
    {
        return false;
    }
    StateSizes state_sizes() override { return {0, 0}; }
};

// The watcher's stand-in game with the same snapshot format.
class SnapStandIn : public zknet::Game {
public:
    // Keeps a reference only, so the wrapped game must outlive this object. Both then act on one
    // state, which is why a test may read the hash from the wrapped game.
    explicit SnapStandIn(selftest::StandInGame& game) : game(game) {}
    bool begin(const std::vector<unsigned char>& blob) override { return game.begin(blob); }
    void save(std::vector<unsigned char>& state) override { game.save(state); }
    bool load(const std::vector<unsigned char>& state) override { return game.load(state); }
    void advance(const unsigned short* inputs, bool replay) override { game.advance(inputs, replay); }
    size_t hash_from() override { return game.hash_from(); }
    void peer_text(const std::string&) override {}
    int32_t fit_settings(const std::string&, std::vector<unsigned char>&) override { return 0; }
    int32_t snap_version() override { return 1; }
    void snap_extra(std::vector<unsigned char>& extra) override { extra.clear(); }
    bool load_snap(const std::vector<unsigned char>& state, const std::vector<unsigned char>& extra,
                   uint32_t frame) override
    {
        return game.load_snap(state, extra, frame);
    }
    StateSizes state_sizes() override { return game.state_sizes(); }

private:
    selftest::StandInGame& game;
};

// Built from the whole range, so zero bytes inside a record stay in the request body.
std::string as_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The playing side: a connected pair of sessions, the feed that packs the host's inputs, and the
// snapshot maker, all driven by the pair's clock while the requests go over real HTTP. play() runs
// a whole match and calls push() and upload_parts() as it goes. The lobby is declared first
// because the watch part is built on it.
struct Host {
    zktest::Lobby lobby;
    watchtest::WatchLobby watch{lobby, CODE, KEY};
    nettest::Pair pair{nettest::blob_of(3000)};
    Feed feed;
    Snapper snapper;
    SnapFormat format;
    bool snapshots = false;
    int32_t tally[4] = {};

    std::string url(const std::string& path) const { return lobby.url() + path + "?w=" + CODE + "&k=" + KEY; }

    void push(const Feed::Sent& sent, double now)
    {
        zknet::http::Reply r =
            zknet::http::request("POST", url(sent.is_start ? "/v1/watch/start" : "/v1/watch/push"), as_text(sent.bytes), 3000, 65536);
        PushAnswer a = read_push_answer(r.body, sent.is_start);
        // Both must hold: the lobby can answer 200 with a body that says the record wasn't taken.
        bool ok = r.status == 200 && a.ok;
        // Called for failures too. The feed holds back while a record is unanswered, and a start
        // without an answer would block all later records.
        feed.ack(sent, ok, a.has, a.watchers, now);
        // The pace is taken only from an accepted answer. A body that can't be read still yields
        // the default of 200 ms, which would replace the pace the lobby had set.
        if (ok)
            feed.interval_ms = a.every;
        // This only notes the wish; the snapshot itself is made by the step calls in play().
        if (a.snap)
            snapper.want(now);
    }

    void upload_parts(double now)
    {
        Snapper::Part part;
        // Each part's answer is handed back before the next part is taken, so the snapshot maker
        // knows how far the upload has come.
        while (snapper.take_part(now, part)) {
            // Sixteen hex digits and the terminating zero.
            char id[17];
            std::snprintf(id, sizeof id, "%016llx", (unsigned long long)part.match);
            std::string target = url("/v1/watch/snap") + "&m=" + id + "&f=" + std::to_string(part.frame)
                + "&i=" + std::to_string(part.part) + "&n=" + std::to_string(part.parts);
            zknet::http::Reply r = zknet::http::request("POST", target, as_text(part.body), 20000, 4096);
            std::string log;
            snapper.part_answer(part, r.status, now, now, log);
            EXPECT_EQ(log, "");
        }
    }

    // Plays `frames` frames, feeding the lobby as the match goes, then ends
    // the feed with the match-over bit as the end of a match does.
    void play(uint32_t frames)
    {
        EXPECT_TRUE(pair.connect_both());
        Header h;
        h.game = "stand-in";
        h.p1 = "HOST";
        h.p2 = "GUEST";
        h.snap = snapshots;
        feed.begin(new_match_id(), h, start_settings(pair.host->settings, 0, 0, "", ""), pair.clock.ms());
        // A bound in place of an endless wait: for 2,500 frames it allows 10,200 passes. A match
        // that gets stuck then fails on the checks that follow instead of hanging the run.
        for (int guard = 0; guard < 4 * int(frames) + 200; ++guard) {
            pair.clock.advance_ms(pair.host->config.frame_ms);
            pair.poll_both();
            bool all_run = pair.host->frames_run >= frames && pair.guest->frames_run >= frames;
            for (auto* s : {pair.host.get(), pair.guest.get()})
                if (s->state == 1 && s->frames_run < frames) {
                    // An input handed over now counts for a later frame, so the script is asked
                    // for that one. With a delay of 3 and 10 frames run, it is the input of frame
                    // 13.
                    uint32_t f = s->frames_run + uint32_t(s->config.input_delay);
                    s->step(selftest::scripted_input(s->is_host ? 1 : 2, f));
                }
            double now = pair.clock.ms();
            // Filled before pack(), so that inputs gathered in this pass can leave in this pass's
            // record.
            feed.fill(*pair.host, tally);
            if (snapshots) {
                snapper.step(*pair.host, format, feed.match, now);
                upload_parts(now);
            }
            Feed::Sent sent;
            if (feed.pack(now, sent))
                push(sent, now);
            // Running the last frame isn't enough. The feed must hold every frame, the lobby must
            // have confirmed them, and a wanted snapshot must be sent with its maker idle again.
            // The clock and the polling go on after the players stop stepping, which gives the
            // rest time to arrive.
            if (all_run && feed.frames_held() >= frames && feed.lobby_has >= frames
                && (!snapshots || (snapper.state == 0 && snapper.sent_count > 0)))
                break;
        }
        ASSERT_EQ(pair.host->state, 1);
        feed.status[4] |= 1;
        // Without a wait between records the closing one is due at once. It may carry no new
        // frame, but it still goes and brings the status with the match-over bit.
        feed.interval_ms = 0;
        Feed::Sent last;
        ASSERT_TRUE(feed.pack(pair.clock.ms() + 1, last));
        push(last, pair.clock.ms() + 1);
    }

    // This game's state after the match's confirmed inputs, without the lobby.
    uint64_t reference_hash(uint32_t frames) const
    {
        // Starts from the same settings and runs each frame once, without prediction or rollback.
        // The frames asked for must all have been played, since the host's input lists are indexed
        // by frame.
        selftest::StandInGame game(false);
        game.begin(pair.host->settings);
        for (uint32_t f = 0; f < frames; ++f) {
            uint16_t in[2] = {pair.host->local_inputs[f], pair.host->remote_inputs[f]};
            game.advance(in, false);
        }
        return game.hash();
    }
};

// The watching side, which knows the lobby only by its address and the match code. Call begin()
// first, which fetches the start record and hands it to the viewer, then play_out(). The game is
// declared before the viewer, which is given a pointer to it. The lobby is a reference and must
// outlive this object.
struct Watching {
    zktest::Lobby& lobby;
    selftest::StandInGame game{false};
    Viewer viewer{&game};
    double now = 0;

    std::string url(const std::string& path, const std::string& query = "") const
    {
        return lobby.url() + path + "?w=" + CODE + query;
    }

    // Asks the test lobby directly for the current match and writes it in the sixteen-digit form
    // that the host's uploads use.
    std::string match() const
    {
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", (unsigned long long)lobby.watch().match(CODE));
        return id;
    }

    // A failed ASSERT leaves only this method, not the test that called it; the same goes for
    // fetch_frames() and Host::play().
    void begin()
    {
        zknet::http::Reply r = zknet::http::request("GET", url("/v1/watch/start", "&m=" + match()), "", 10000, 4202496);
        ASSERT_EQ(r.status, 200);
        Start start;
        const auto* b = reinterpret_cast<const uint8_t*>(r.body.data());
        ASSERT_TRUE(read_start(b, b + r.body.size(), start));
        EXPECT_EQ(start.header.p1, "HOST");
        ASSERT_TRUE(viewer.begin(start));
    }

    void fetch_frames()
    {
        // Asks from the first frame the viewer lacks. A lobby record holds at most 2,048 frames,
        // so a match of 2,500 takes at least two requests.
        zknet::http::Reply r = zknet::http::request(
            "GET", url("/v1/watch/frames", "&m=" + match() + "&from=" + std::to_string(viewer.received())), "", 3000, 65536);
        ASSERT_EQ(r.status, 200);
        Frames rec;
        const auto* b = reinterpret_cast<const uint8_t*>(r.body.data());
        ASSERT_TRUE(read_frames(b, b + r.body.size(), rec));
        viewer.take(rec, now);
    }

    // Asks for frames whenever the hand runs low and plays until the match is over.
    void play_out()
    {
        // Ends when the viewer reaches state 5, which the tests expect with the reason "over". The
        // bound keeps a viewer that never gets there from looping for ever.
        for (int guard = 0; guard < 200000 && viewer.state < 5; ++guard) {
            // The lobby's frame count is 0 until the first record has told it, so that case has to
            // fetch as well. Later it fetches only while the lobby has more, and not with 3,000 or
            // more frames waiting to be played.
            if (viewer.lobby_frames == 0 || viewer.received() < viewer.lobby_frames) {
                if (viewer.received() - viewer.done < 3000)
                    fetch_frames();
            }
            // Time is counted, not waited for: each pass moves the watcher's clock on by one
            // frame, so a long match plays as fast as the machine allows.
            now += viewer.frame_ms;
            viewer.now = now;
            viewer.play(viewer.frames_shown > 0);
        }
    }
};

TEST(WatchMatch, AWatcherReplaysTheFedMatchToThePlayersHashes)
{
    constexpr uint32_t FRAMES = 2500;
    Host host;
    host.play(FRAMES);
    ASSERT_TRUE(host.watch.ended());
    ASSERT_EQ(host.watch.frames(), FRAMES);

    Watching w{host.lobby};
    w.begin();
    w.play_out();
    EXPECT_EQ(w.viewer.state, 5) << w.viewer.reason;
    EXPECT_EQ(w.viewer.reason, "over");
    EXPECT_EQ(w.viewer.done, FRAMES);
    // Every hash the host's session made reached the watcher and matched.
    EXPECT_GE(w.viewer.hashes_matched, FRAMES / 120 - 2);
    // The reference comes from the host's own input lists and never passed through the lobby, so
    // equal hashes mean that nothing was lost or changed on the way.
    EXPECT_EQ(w.game.hash(), host.reference_hash(FRAMES));
    EXPECT_GT(w.viewer.frames_unseen, 0u);
}

TEST(WatchMatch, ALateWatcherStartsFromTheHostsSnapshot)
{
    constexpr uint32_t FRAMES = 3000;
    Host host;
    host.snapshots = true;
    // Asked for before the match, so that the lobby's answers to the feed can pass the wish on
    // through push(). Without the flag above, play() would never step the snapshot maker.
    host.watch.want_snapshot();
    host.play(FRAMES);
    ASSERT_EQ(host.snapper.sent_count, 1u) << host.snapper.made << " made, " << host.snapper.let_go_count
                                           << " let go, state " << host.snapper.state << ", wanted "
                                           << host.snapper.wanted;
    ASSERT_EQ(host.snapper.let_go_count, 0u);
    Snapper::Logged logged;
    std::vector<std::string> lines = host.snapper.log_lines(logged);
    ASSERT_EQ(lines.size(), 1u);
    // Tests only how the line begins; the frame number after it depends on the run.
    EXPECT_EQ(lines[0].rfind("watching: a snapshot for a watcher come late, frame ", 0), 0u) << lines[0];

    Watching w{host.lobby};
    w.begin();
    // The first request names no frame and only has to succeed; the second names the frame and
    // brings the snapshot itself.
    zknet::http::Reply asked = zknet::http::request("GET", w.url("/v1/watch/snap"), "", 5000, 4096);
    ASSERT_EQ(asked.status, 200);
    uint32_t frame = host.watch.snapshot_frame();
    ASSERT_GT(frame, 0u);
    zknet::http::Reply got = zknet::http::request("GET", w.url("/v1/watch/snap", "&f=" + std::to_string(frame)), "",
                                                  60000, 16781312);
    ASSERT_EQ(got.status, 200);
    Snapshot snap;
    const auto* b = reinterpret_cast<const uint8_t*>(got.body.data());
    ASSERT_TRUE(read_snapshot(b, b + got.body.size(), snap));
    EXPECT_EQ(snap.frame, frame);
    EXPECT_EQ(snap.version, 1u);
    EXPECT_EQ(snap.extra, (std::vector<uint8_t>{'X', 'Y'}));
    // The stand-in game has no snapshot format of its own; the one in
    // front of it does, and loads through it.
    EXPECT_FALSE(w.viewer.load_snapshot(snap));
    EXPECT_EQ(w.viewer.reason, "another format");
    SnapStandIn snap_game(w.game);
    // From here on the viewer plays through the wrapper, so the wrapper has to stay alive until
    // play_out() is done.
    w.viewer.game = &snap_game;
    Snapshot spoiled = snap;
    // One flipped bit in the hash with the state untouched. The refusal must also leave the viewer
    // fit to take the good snapshot next.
    spoiled.hash ^= 1;
    EXPECT_FALSE(w.viewer.load_snapshot(spoiled));
    EXPECT_EQ(w.viewer.reason, "its hash isn't its state's");
    ASSERT_TRUE(w.viewer.load_snapshot(snap)) << w.viewer.reason;
    EXPECT_EQ(w.viewer.done, frame);
    // The viewer already stands at this frame, so the same snapshot brings it no further and is
    // refused.
    EXPECT_FALSE(w.viewer.load_snapshot(snap));
    EXPECT_EQ(w.viewer.reason, "behind");

    w.play_out();
    EXPECT_EQ(w.viewer.state, 5) << w.viewer.reason;
    EXPECT_EQ(w.viewer.snapshot_frame, frame);
    EXPECT_EQ(w.viewer.done, FRAMES);
    // Only the frames after the snapshot are run: one at frame 1,200, for example, leaves 1,800 of
    // the 3,000.
    EXPECT_EQ(w.viewer.frames_run, FRAMES - frame);
    EXPECT_GT(w.viewer.hashes_matched, 0u);
    EXPECT_EQ(w.game.hash(), host.reference_hash(FRAMES));
}

TEST(WatchMatch, AGameWithoutASnapshotFormatNeverBeginsOne)
{
    Host host;
    ASSERT_TRUE(host.pair.connect_both());
    host.snapper.want(0);
    for (int i = 0; i < 300; ++i) {
        host.pair.clock.advance_ms(host.pair.host->config.frame_ms);
        host.pair.poll_both();
        for (auto* s : {host.pair.host.get(), host.pair.guest.get()})
            s->step(selftest::scripted_input(s->is_host ? 1 : 2, s->frames_run + uint32_t(s->config.input_delay)));
        // Passes the session's own game, which has no snapshot format, instead of the SnapFormat
        // member. The wish noted above must then come to nothing, through 300 steps and without a
        // line in the log.
        host.snapper.step(*host.pair.host, *host.pair.host_game, 7, host.pair.clock.ms());
    }
    EXPECT_EQ(host.snapper.state, 0);
    EXPECT_EQ(host.snapper.made, 0u);
    Snapper::Logged logged;
    EXPECT_TRUE(host.snapper.log_lines(logged).empty());
}

TEST(WatchMatch, ASnapshotBeginsFromNoStateThatAPendingRollbackSavesAgain)
{
    Host host;
    ASSERT_TRUE(host.pair.connect_both());
    for (int i = 0; i < 120; ++i) {
        host.pair.clock.advance_ms(host.pair.host->config.frame_ms);
        host.pair.poll_both();
        for (auto* s : {host.pair.host.get(), host.pair.guest.get()})
            s->step(selftest::scripted_input(s->is_host ? 1 : 2, s->frames_run + uint32_t(s->config.input_delay)));
    }
    zknet::Session& session = *host.pair.host;
    // Leaves enough frames behind the session for the mark to lie well inside the match.
    ASSERT_GT(session.frames_run, 100u);
    // Frames from the mark on are run and saved again by the next step: the
    // newest state that stays is the mark's own.
    uint32_t mark = session.frames_run - 3;
    // Set by hand, as if a late input had proved a guess wrong. With 118 frames run the mark is
    // 115, and frames 115, 116 and 117 are still to be run again.
    session.first_mispredicted = mark;
    host.snapper.want(0);
    host.snapper.step(session, host.format, 7, 0);
    EXPECT_EQ(host.snapper.state, 1);
    // The state saved for a frame is the one before that frame runs, so the mark's own doesn't
    // depend on the wrong guess, while those after it do.
    EXPECT_EQ(host.snapper.frame, mark);
    EXPECT_EQ(host.snapper.allowance, uint32_t(session.saved.size() - 2));
    host.snapper.reset();
}

TEST(WatchMatch, LiveRecordsArriveOverTheStreamsWebSocket)
{
    Host host;
    host.play(600);
    // The path has to exist before the socket below connects to it.
    host.lobby.websocket("/v1/watch/ws");
    Watching w{host.lobby};
    w.begin();

    auto socket = std::make_shared<zknet::http::Socket>(host.lobby.ws_url("/v1/watch/ws")
                                                        + live_query(CODE, host.watch.match(), 0, "0123456789abcdef"));
    // Nothing may be sent before the connection is open, or there would be no watcher to receive
    // it.
    ASSERT_TRUE(host.lobby.ws_wait_open("/v1/watch/ws", 1, 5000));
    // One record in three WebSocket frames, then one that overlaps it.
    host.lobby.ws_send("/v1/watch/ws", host.watch.frames_record(0), true, 3);
    // Starts at frame 300, which the viewer already has. Taking it must leave the count at 600 and
    // not add the shared frames again.
    host.lobby.ws_send("/v1/watch/ws", host.watch.frames_record(300), true);
    host.lobby.ws_send("/v1/watch/ws", "{\"watchers\":7,\"random\":true,\"match\":\"00000000000000ab\"}");
    host.lobby.ws_send("/v1/watch/ws", "{\"error\":\"off\"}");

    std::vector<LiveNote> notes;
    // The notes were sent last and a WebSocket keeps the order, so once both are here the binary
    // records have been taken too. The bound gives up after about five seconds.
    for (int guard = 0; guard < 500 && notes.size() < 2; ++guard) {
        zknet::http::Socket::Message m;
        while (socket->take(m)) {
            if (m.binary) {
                Frames rec;
                const auto* b = reinterpret_cast<const uint8_t*>(m.text.data());
                if (read_frames(b, b + m.text.size(), rec))
                    w.viewer.take(rec, 1000);
            } else {
                LiveNote note;
                ASSERT_TRUE(read_live_note(m.text, note));
                notes.push_back(note);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closed and gone on both sides before the lobby goes.
    host.lobby.ws_close("/v1/watch/ws");
    // Closing takes time on both ends, so this waits for the socket's own state and for the
    // lobby's count of open connections, again for about five seconds at most.
    for (int guard = 0; guard < 500 && (socket->state() != 2 || host.lobby.ws_open("/v1/watch/ws") != 0); ++guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Drops the test's hold on the socket while the lobby still exists; the lobby goes with host
    // when the test ends.
    socket.reset();
    EXPECT_EQ(w.viewer.received(), 600u);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].watchers, 7);
    EXPECT_TRUE(notes[0].random);
    // The note carries the match as hex text, so "00000000000000ab" has to read as 171 and not
    // stop at the letters.
    EXPECT_EQ(notes[0].match, 0xabu);
    EXPECT_EQ(notes[1].error, "off");
}

} // namespace
