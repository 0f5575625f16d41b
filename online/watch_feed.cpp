// The host's feed of its match to the lobby's watchers: the start record and
// the frames records over a WebSocket or, when that fails, HTTPS pushes on
// two kept connections; snapshot parts for late watchers; the guest's count
// of watchers; and the last record when the match ends.
#include "online/watching.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using zknet::watch::Feed;

// What an answer of the lobby to a pushed record says.
struct Said {
    bool ok = false;
    // -1 for a negative number from the lobby, 0 when the answer has none.
    int32_t has = 0;
    int32_t watchers = 0;
    zknet::json::Value value;
};

// Leaves ok false and both counts 0 when the request failed or the body isn't a JSON object, so
// Feed::ack sees the two cases alike.
Said read_answer(const std::string& body, bool parsed_ok, bool is_start)
{
    Said out;
    if (!parsed_ok || !zknet::json::parse(body.data(), body.size(), out.value) || out.value.type != 5)
        return out;
    const zknet::json::Value& has = out.value.get("has");
    out.ok = is_start ? out.value.get("ok").type == 1 : has.type == 2;
    // Bounded before the cast, since converting a double beyond int32_t is undefined: 5e9 becomes
    // 1e9.
    if (has.type == 2)
        out.has = has.number < 0 ? -1 : int32_t(std::min(has.number, 1e9));
    const zknet::json::Value& w = out.value.get("watchers");
    out.watchers = w.type == 2 ? int32_t(std::clamp(w.number, 0.0, 1e7)) : 0;
    return out;
}

bool is_true(const zknet::json::Value& v) { return v.type == 1 && v.boolean; }

// A POST on a slot's kept connection, on a thread of its own.
void post_on(std::shared_ptr<zknet::http::Client> client, std::shared_ptr<Online::Fetch> reply, std::string url,
    std::string body, int timeout_ms)
{
    // The thread owns copies of both shared pointers, so a slot may drop its reply or client while
    // the request runs. done is set after the reply is written, and the polling side must see done
    // before it reads the reply.
    std::thread([client = std::move(client), reply = std::move(reply), url = std::move(url), body = std::move(body),
                    timeout_ms] {
        reply->reply = client->request("POST", url, body, timeout_ms);
        reply->done.exchange(1);
    }).detach();
}

} // namespace

void Online::feed_begin()
{
    if (!session)
        return;
    FeedSide& f = *feed_side;
    zknet::watch::Header h;
    h.game = identity.game_id;
    h.terms = agreed_version;
    h.content = hex_id(identity.rom_check);
    h.build = identity.version;
    h.p1 = player_name(0);
    h.p2 = player_name(1);
    h.c1 = player_country(0);
    h.c2 = player_country(1);
    // Late watchers may ask for a snapshot only when the game can make one.
    h.snap = session->game->snap_version() != 0;
    // Cleared before the new match id is made, so snapshot parts and log marks of the match before
    // don't carry over.
    f.snapper.reset();
    f.snap_logged = {};
    f.feed.begin(zknet::watch::new_match_id(), h, adapter.watch_settings(session->settings), now);
    online_log("this match may be watched: watch code " + watch_code_text());
}

void Online::feed_fill()
{
    Feed& feed = feed_side->feed;
    if (!feed.on || feed.stopped || !session)
        return;
    const int32_t counters[4] = {tally.match_wins[0], tally.match_wins[1], tally.round_wins[0], tally.round_wins[1]};
    feed.fill(*session, counters);
    feed_side->snapper.step(*session, *session->game, feed.match, now);
}

void Online::feed_end()
{
    FeedSide& f = *feed_side;
    Feed& feed = f.feed;
    if (!feed.on || feed.stopped)
        return;
    for (FeedSide::Post& post : f.posts) {
        if (post.reply) {
            // Nobody will read this push's answer any more, so the feed is told that it failed
            // before the last record is packed.
            feed.fail_outstanding(now);
            post.reply.reset();
        }
        zknet::http::let_go(std::move(post.client));
    }
    feed.status[4] |= 1;
    // Zeroed so that neither the pacing nor a push under way should hold the last record back.
    feed.interval_ms = 0;
    feed.in_flight = 0;
    Feed::Sent last;
    // The last record goes to the push address whichever way carried the feed so far, and isn't
    // sent if the lobby hasn't taken the start.
    if (feed.start_taken && feed.pack(now, last) && !last.is_start && !watch_id.empty())
        farewell(lobby_url + "/v1/watch/push?w=" + watch_id + "&k=" + watch_key,
            std::string(last.bytes.begin(), last.bytes.end()));
    feed.on = false;
}

void Online::feed_stop()
{
    FeedSide& f = *feed_side;
    double interval = 200, give_up = 60000;
    f.feed = Feed();
    f.feed.interval_ms = interval;
    f.feed.give_up_ms = give_up;
    // Dropping the pointers abandons the answers; the detached threads hold their own copies and
    // finish by themselves.
    for (FeedSide::Post& post : f.posts)
        post.reply.reset();
    for (FeedSide::SnapPost& post : f.snap_posts)
        post.reply.reset();
    f.snapper.reset();
    zknet::http::let_go(std::move(f.socket));
    f.socket_off = false;
    f.socket_busy = false;
    f.count_fetch.reset();
    f.count_watchers = -1;
}

// Acts on an answer whose off is true. The feed is replaced by a fresh one, and socket_off keeps
// feed_socket_pass from opening another socket until feed_stop clears it. Callers must return at
// once on true, because the socket and the feed they were working with are gone.
bool Online::lobby_off(const zknet::json::Value& answer)
{
    if (!is_true(answer.get("off")))
        return false;
    online_log("watching: the lobby takes no more matches this month: this one isn't sent (it goes on)");
    FeedSide& f = *feed_side;
    f.feed = Feed();
    zknet::http::let_go(std::move(f.socket));
    f.socket_off = true;
    f.socket_busy = false;
    return true;
}

// Answers are read first, so a slot freed here can carry a new record in the same pass. The HTTPS
// push is reached when feed_socket_pass gives false, which means no WebSocket is in charge of
// sending.
void Online::feed_poll()
{
    FeedSide& f = *feed_side;
    Feed& feed = f.feed;
    // 1. The answers to the HTTPS pushes.
    for (FeedSide::Post& post : f.posts) {
        if (!post.reply || !post.reply->done.load())
            continue;
        const zknet::http::Reply& reply = post.reply->reply;
        bool is_start = post.sent.is_start;
        if (reply.status == 200)
            f.snapper.rtt_sample(now - post.sent_at_ms, now);
        Said said = read_answer(reply.body, reply.status == 200, is_start);
        feed.ack(post.sent, said.ok, said.has, said.watchers, now);
        if (said.ok) {
            feed.interval_ms = zknet::watch::every_ms(said.value);
            if (is_true(said.value.get("snap")))
                f.snapper.want(now);
        }
        post.reply.reset();
        // said holds its own copy of the answer, so it can be read after the reply is dropped.
        if (lobby_off(said.value))
            return;
        if (!said.ok && feed.stopped)
            online_log("watching: the lobby wasn't reached for a minute: this match can't be watched any more (it "
                       "goes on)");
    }
    // 3. The snapshot's parts and their log lines.
    feed_uploads();
    // 4. The WebSocket; 5. HTTPS pushes when there is none.
    if (feed_socket_pass())
        return;
    feed_push();
    // 6. The guest's count of watchers.
    feed_count();
}

// Returns true while the WebSocket carries the feed, or when lobby_off has just ended it; false
// lets feed_poll go on to HTTPS. One record is outstanding at a time, so the next readable message
// that isn't a wake is taken as its answer. When none comes within 3000 ms, or the socket closes,
// it is given up until feed_stop.
bool Online::feed_socket_pass()
{
    FeedSide& f = *feed_side;
    Feed& feed = f.feed;
    if (feed.on && !feed.stopped && !watch_id.empty() && !f.socket && !f.socket_off)
        f.socket = std::make_shared<zknet::http::Socket>(
            lobby_url + "/v1/watch/feed?w=" + watch_id + "&k=" + watch_key);
    if (!f.socket)
        return false;
    // Read before the messages are drained, so answers that came ahead of a closing are still
    // handled before the fallback.
    int state = f.socket->state();
    zknet::http::Socket::Message m;
    while (f.socket->take(m)) {
        if (m.binary)
            continue;
        zknet::json::Value v;
        if (!zknet::json::parse(m.text.data(), m.text.size(), v) || v.type != 5) {
            if (f.socket_busy) {
                // An unreadable text fails the outstanding record at once instead of leaving it to
                // the time limit.
                feed.ack(f.socket_sent, false, 0, 0, now);
                f.socket_busy = false;
            }
            continue;
        }
        if (is_true(v.get("snap")))
            f.snapper.want(now);
        // A wake changes the pace and answers nothing, so a record under way stays outstanding.
        if (is_true(v.get("wake"))) {
            feed.interval_ms = zknet::watch::every_ms(v);
            continue;
        }
        if (!f.socket_busy)
            continue;
        f.snapper.rtt_sample(now - f.socket_sent_at, now);
        Said said = read_answer(m.text, true, f.socket_sent.is_start);
        feed.ack(f.socket_sent, said.ok, said.has, said.watchers, now);
        if (said.ok)
            feed.interval_ms = zknet::watch::every_ms(v);
        f.socket_busy = false;
        if (lobby_off(v))
            return true;
    }
    std::string reason;
    if (state == 2) {
        reason = "closed (" + f.socket->error() + ")";
    } else if (!f.socket_busy) {
        Feed::Sent sent;
        if (state == 1 && feed.pack(now, sent)) {
            f.socket->send(std::string(sent.bytes.begin(), sent.bytes.end()), true);
            f.socket_sent = std::move(sent);
            f.socket_busy = true;
            f.socket_sent_at = now;
        }
        // Also reached with nothing to send or in a state other than 1 and 2: HTTPS isn't used
        // meanwhile.
        return true;
    } else if (now - f.socket_sent_at <= 3000) {
        return true;
    } else {
        reason = "too slow";
    }
    online_log("watching: the host's WebSocket " + reason + ": sending over HTTPS");
    // The record the socket left unanswered is reported as failed before HTTPS takes over in this
    // same pass.
    if (f.socket_busy)
        feed.fail_outstanding(now);
    f.socket_busy = false;
    zknet::http::let_go(std::move(f.socket));
    f.socket_off = true;
    return false;
}

void Online::feed_push()
{
    FeedSide& f = *feed_side;
    if (watch_id.empty())
        return;
    for (FeedSide::Post& post : f.posts) {
        if (post.reply)
            continue;
        Feed::Sent sent;
        if (!f.feed.pack(now, sent))
            continue;
        if (!post.client)
            post.client = std::make_shared<zknet::http::Client>();
        post.reply = std::make_shared<Fetch>();
        post.sent_at_ms = now;
        std::string url = lobby_url + "/v1/watch/" + (sent.is_start ? "start" : "push") + "?w=" + watch_id + "&k=" +
            watch_key;
        post_on(post.client, post.reply, url, std::string(sent.bytes.begin(), sent.bytes.end()), 3000);
        // Moved last, because the URL and the body above are made from sent.
        post.sent = std::move(sent);
        // At most one record a pass.
        return;
    }
}

// Goes over the slots twice: first to free those with an answer, then to fill the free ones.
// Unlike feed_push, it may start parts on several slots in one pass. Answers are read even when
// the feed has stopped, so the snapper still hears about parts that were under way.
void Online::feed_uploads()
{
    FeedSide& f = *feed_side;
    zknet::watch::Snapper& snapper = f.snapper;
    for (FeedSide::SnapPost& post : f.snap_posts) {
        if (!post.reply || !post.reply->done.load())
            continue;
        std::string line;
        snapper.part_answer(post.part, post.reply->reply.status, post.sent_at_ms, now, line);
        if (!line.empty())
            online_log(line);
        post.reply.reset();
    }
    for (FeedSide::SnapPost& post : f.snap_posts) {
        if (post.reply || !f.feed.on || f.feed.stopped || watch_id.empty())
            continue;
        zknet::watch::Snapper::Part part;
        if (!snapper.take_part(now, part))
            continue;
        if (!post.client)
            post.client = std::make_shared<zknet::http::Client>();
        post.reply = std::make_shared<Fetch>();
        post.sent_at_ms = now;
        std::string url = lobby_url + "/v1/watch/snap?w=" + watch_id + "&k=" + watch_key + "&m=" + hex_id(part.match) +
            "&f=" + std::to_string(part.frame) + "&i=" + std::to_string(part.part) + "&n=" +
            std::to_string(part.parts);
        post_on(post.client, post.reply, url, std::string(part.body.begin(), part.body.end()), 20000);
        post.part = std::move(part);
    }
    for (const std::string& line : snapper.log_lines(f.snap_logged))
        online_log(line);
}

// Keeps the guest's count fresh with one request under way at most. A new one starts no sooner
// than 60000 ms after the last, and just when the count was shown within the past 2000 ms. A
// failed request leaves the former count standing.
void Online::feed_count()
{
    FeedSide& f = *feed_side;
    if (hosts || watch_id.empty() || phase != 3)
        return;
    if (f.count_fetch) {
        if (!f.count_fetch->done.load())
            return;
        const zknet::http::Reply& reply = f.count_fetch->reply;
        zknet::json::Value v;
        if (reply.status == 200 && zknet::json::parse(reply.body.data(), reply.body.size(), v) &&
            v.get("watchers").type == 2)
            f.count_watchers = int32_t(std::clamp(v.get("watchers").number, 0.0, 1e7));
        f.count_fetch.reset();
    }
    if (now >= f.count_next_at && now - f.count_shown_at < 2000) {
        f.count_next_at = now + 60000;
        f.count_fetch = fetch("GET", lobby_url + "/v1/watch/count?w=" + watch_id, "", 5000, 4096);
    }
}

// Picks the source by role: the watcher's own number in phase 4, the feed's while this side is
// sending one, and otherwise count_watchers, which is -1 after feed_stop until feed_count gets an
// answer.
int32_t Online::watchers_shown() const
{
    const FeedSide& f = *feed_side;
    if (phase == 4)
        return watcher->watchers;
    if (f.feed.on && !f.feed.stopped)
        return f.feed.watchers;
    return f.count_watchers;
}
