// Regathering the room link: a member stays for hours, but its public
// address and its relay allocation do not last that long. A fresh link is
// gathered in the background, the lobby is told its addresses by entering
// again with the same membership, and it is put in use at a quiet moment
// (or by the next seating). Nothing of this may disturb a match.
#include "online/rooms2/client.h"

#include <algorithm>
#include <cmath>

namespace online {

namespace {

using zknet::json::quote;

// A failed regathering keeps the old link; the next try waits this long.
constexpr double kFailedPauseMs = 600000;
// A link that could not be opened is tried again no sooner than this.
constexpr double kOpenPauseMs = 60000;
// A link without its relay is gathered again sooner: 3 minutes, doubling.
constexpr double kNoRelayMs = 180000;

bool ready_change_pending(const Room2& r)
{
    for (const Room2::PendingOp& op : r.pending_ops)
        if (op.op == "ready" || op.op == "away")
            return true;
    return r.ready != r.you_ready;
}

} // namespace

Regather room2_regather_moment(const Room2& r, bool relay_missing)
{
    if (!r.have_state || r.called_you || ready_change_pending(r))
        return Regather::NONE;
    const Regather no_relay = relay_missing ? Regather::NO_RELAY : Regather::NONE;
    if (r.session_set) {
        // At the table between matches only.
        bool between = r.pos == 0 && r.match_n == r.reported_n && (r.phase == "DECIDED" || r.phase == "READY");
        return between ? no_relay : Regather::NONE;
    }
    if (r.pos == 0) {
        if (r.has_a && r.has_b && r.seat_token != r.failed_seat_token)
            return Regather::NONE;
        return no_relay;
    }
    if (r.pos == -1 && !r.watcher)
        return Regather::NONE;
    if (r.place_in_line() == 1 && !r.watcher)
        return r.seat_failed ? Regather::NONE : no_relay;
    if (r.seat_failed)
        return Regather::NONE;
    if (!r.watcher && (r.ready || r.you_ready) && !(r.has_a && r.has_b))
        return Regather::NONE;
    return relay_missing ? Regather::NO_RELAY : Regather::PLAIN;
}

double room2_regather_interval(Regather kind, double regather_ms, int32_t relay_tries)
{
    if (kind != Regather::NO_RELAY)
        return regather_ms;
    return std::min(kNoRelayMs, regather_ms) * std::pow(2.0, std::min(relay_tries, 3));
}

Regather Room2Client::regather_moment() const
{
    const Room2& r = *room();
    const zknet::RoomLink* judged = r.link ? r.link.get() : r.session_set ? o.room_link.get() : nullptr;
    bool relay_missing = r.relay_given && judged && judged->relay_candidate().empty();
    return room2_regather_moment(r, relay_missing);
}

void Room2Client::regather()
{
    Room2& r = *room();
    const double now = o.now;

    if (!new_link) {
        Regather kind = regather_moment();
        if (kind == Regather::NONE)
            return;
        double interval = room2_regather_interval(kind, regather_ms, r.relay_tries);
        if (now - r.gathered_at < interval || now < r.regather_not_before || job)
            return;
        r.regather_not_before = now + kOpenPauseMs;
        auto link = std::make_unique<zknet::RoomLink>();
        link->impl->loopback_ok = is_local_lobby(o.lobby_url) ? 1 : 0;
        std::string why;
        if (!link->open(why)) {
            log("Rooms 2: the room's link not gathered again (" + why + ")");
            return;
        }
        link->impl->relay_only = o.settings.hide_ip ? 1 : 0;
        new_link = std::move(link);
        new_link_told = false;
        start_gathering();
        const std::string minutes = std::to_string(int64_t((now - r.gathered_at) / 60000));
        if (kind == Regather::PLAIN) {
            log("Rooms 2: the room's link gathered again (" + minutes + " min since the last)");
        } else {
            ++r.relay_tries;
            const char* where = r.session_set ? ", at the table between matches"
                : (r.place_in_line() == 1 && !r.watcher) ? ", next in line" : "";
            log("Rooms 2: the room's link has no relay: gathered again for one (try " + std::to_string(r.relay_tries) +
                ", " + minutes + " min since the last" + where + "; if it has none, the next in " +
                std::to_string(int64_t(room2_regather_interval(kind, regather_ms, r.relay_tries) / 60000)) + " min)");
        }
        return;
    }

    std::vector<unsigned char> scratch;
    while (new_link->receive(scratch)) {
    }

    if (job) {
        if (!job->done.load())
            return;
        std::shared_ptr<Online::Job> done = std::move(job);
        if (done->status == 0) {
            regather_failed("the lobby wasn't reached");
            return;
        }
        if (!done->stun.empty())
            new_link->use_stun(done->stun);
        if (!done->relay.empty())
            new_link->use_relay(done->relay, done->username, done->credential);
        r.relay_given = !done->relay.empty();
    }

    if (new_link_told) {
        if (!r.session_set && r.link) {
            link_in_use();
            log("Rooms 2: the room's link gathered again: in use");
        }
        // Seated meanwhile: the seating takes the new link.
        return;
    }

    if (!regather_fetch) {
        if (!new_link->gathered())
            return;
        if (o.settings.hide_ip && new_link->relay_candidate().empty()) {
            regather_failed("Hide my IP: the relay didn't answer");
            return;
        }
        if (regather_moment() == Regather::NONE)
            return;
        std::string tail = ",\"caps\":[],\"rb\":6,\"code\":" + quote(r.code) + ",\"mid\":" + quote(r.mid) +
            ",\"mkey\":" + quote(r.mkey);
        // The offer is made from the client's room link: the new link is
        // lent to it for the body and taken straight back.
        std::swap(new_link, o.room_link);
        std::string body = o.offer_json(tail);
        std::swap(new_link, o.room_link);
        regather_fetch = Online::fetch("POST", o.lobby_url + "/v2/room/enter", body, 10000, 65536);
        regather_sent_at = now;
        return;
    }

    if (!regather_fetch->done.load())
        return;
    zknet::http::Reply reply = regather_fetch->reply;
    regather_fetch.reset();
    zknet::json::Value doc;
    bool parsed = zknet::json::parse(reply.body, doc);
    const std::string said = "the lobby said " + std::to_string(reply.status);
    if (reply.status == 410) {
        if (parsed)
            end(doc.get("why").type == 3 ? doc.get("why").text : "");
        else
            regather_failed(said);
        return;
    }
    if (reply.status == 404) {
        const std::string error = doc.get("error").type == 3 ? doc.get("error").text : "";
        if (parsed && (error == "no_room" || error == "off"))
            end("closed");
        else
            regather_failed(said);
        return;
    }
    if (reply.status != 200) {
        regather_failed(reply.status == 0 ? reply.error : said);
        return;
    }
    const zknet::json::Value& mid = doc.get("mid");
    const zknet::json::Value& mkey = doc.get("mkey");
    if (!parsed || mid.type != 3 || !is_hex_key(mid.text, 0) || mkey.type != 3 || !is_hex_key(mkey.text, 32)) {
        regather_failed(said);
        return;
    }
    if (mid.text != r.mid) {
        // The old membership had lapsed: the lobby made a new one, at the
        // line's back, and what was pending under the old one is void.
        log("Rooms 2: this membership was gone at the lobby: the new one (member " + mid.text +
            ", at the line's back) taken");
        r.mid = mid.text;
        r.mkey = mkey.text;
        r.pending_ops.clear();
        r.state_time = -1e18;
        r.last_seq = -1;
        zknet::http::let_go(std::move(r.socket));
        r.socket.reset();
        r.open_since = 0;
        r.socket_again_at = now;
        room2_save_membership(r, file, wall_clock_ms());
    }
    new_link_told = true;
    log("Rooms 2: the room's link gathered again: " + addresses_text(new_link->candidates()) + ", relay " +
        (new_link->relay_candidate().empty() ? "none" : "yes") + "; the lobby told");
    const zknet::json::Value& state = doc.get("state");
    if (state.type == 5)
        room2_take_state(slot, *this, state, regather_sent_at);
    if (room())
        regather();
}

void Room2Client::link_in_use()
{
    Room2& r = *room();
    r.link = std::move(new_link);
    new_link_told = false;
    r.gathered_at = o.now;
    if (!r.link->relay_candidate().empty())
        r.relay_tries = 0;
}

void Room2Client::regather_failed(const std::string& why)
{
    log("Rooms 2: the room's link not gathered again (" + why + "): the one before kept, tried again in 10 min");
    new_link.reset();
    new_link_told = false;
    if (room())
        room()->regather_not_before = o.now + kFailedPauseMs;
}

} // namespace online
