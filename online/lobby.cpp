// Matches through the lobby: the three starters, the gather job, the bodies
// that describe this side, the texts the pages show, and the waiting before
// a session exists.
#include "online/online.h"

#include "online/lobby_answers.h"
#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// How often a waiting side asks the lobby again.
constexpr double WAIT_RETRY_MS = 1000;
// A host's failed wait, a joiner in a room's line, a search that failed.
constexpr double HOST_RETRY_MS = 2000;
constexpr double LINE_RETRY_MS = 4000;
constexpr double LINE_KEPT_MS = 20000;
constexpr double SEARCH_RETRY_MS = 3000;
constexpr double SEARCH_BUSY_MS = 10000;
constexpr double AVOID_FOR_MS = 600000;
constexpr size_t MAX_AVOIDED = 8;

// Waiting kinds of a lobby activity before its session exists.
enum : uint32_t {
    WAIT_GATHER = 1,    // the gather job runs and the room link finds its addresses
    WAIT_OFFER = 2,     // the offer is posted
    WAIT_GUEST = 3,     // a host with its room waits for a guest
    WAIT_QUEUE = 4,     // a random match waits in the queue
};

bool is_private_candidate(const std::string& text)
{
    unsigned a, b, c, d;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
    }
    if (text.size() > 3 && text[0] == '[' && (text[1] == 'f' || text[1] == 'F')) {
        char x = text[2];
        return x == 'c' || x == 'd' || x == 'e' || x == 'C' || x == 'D' || x == 'E';
    }
    return false;
}

uint16_t local_port(const zknet::RoomLink& link)
{
    if (link.impl->sock == winsock::INVALID_SOCKET)
        return 0;
    sockaddr_storage a = {};
    int length = sizeof a;
    if (winsock::getsockname(link.impl->sock, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    return 0;
}

// The lobby's refusal as the player reads it.
tr::line lobby_refusal(const Online::Job& job, const tr::line& known)
{
    if (job.status == 0)
        return tr::line(tr::ONLINE_UNAVAILABLE);
    std::string text = online::refusal_text(job.body);
    for (const char* word : {"no_room", "full", "version", "rom", "game", "busy"}) {
        if (text == word)
            return known;
    }
    if (!text.empty())
        return tr::line(text);
    return tr::line("The online service answered " + std::to_string(job.status) + ".");
}

} // namespace

bool Online::check_lobby(tr::line& error_out)
{
    lobby_url = !settings.lobby.empty() ? settings.lobby : default_lobby();
    if (lobby_url.empty() || lobby_url == "none") {
        error_out = tr::line(tr::NO_LOBBY);
        return false;
    }
    if (lobby_url.compare(0, 8, "https://") != 0 && !is_local_lobby(lobby_url)) {
        error_out = tr::line(tr::LOBBY_NOT_HTTPS);
        return false;
    }
    return true;
}

bool Online::make_room_link(tr::line& error_out)
{
    room_link = std::make_unique<zknet::RoomLink>();
    room_link->impl->loopback_ok = is_local_lobby(lobby_url) ? 1 : 0;
    std::string why;
    if (!room_link->open(why)) {
        error_out = tr::line(why);
        room_link.reset();
        return false;
    }
    room_link->impl->relay_only = settings.hide_ip ? 1 : 0;
    identity.name = my_name(settings);
    peer_heard = false;
    peer_given_at = 0;
    offer_posted = false;
    return true;
}

bool Online::find_random(const OnlineSettings& from, tr::line& error_out)
{
    reset_for_start(from);
    wanted_code.clear();
    activity = 5;
    rejoin_until = 0;
    hosts = false;
    auto_delay = settings.delay < 0;
    if (!check_lobby(error_out) || !make_room_link(error_out))
        return false;
    room_code.clear();
    lobby = true;
    public_match = true;
    wait_count = 0;
    relay_probes = 0;
    random_retries = 0;
    phase = 2;
    waiting = WAIT_GATHER;
    activity_start = now;
    online_log(std::string("finding a random opponent: getting ready (") + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

bool Online::host_with_code(const OnlineSettings& from, tr::line& error_out, const std::string& code)
{
    reset_for_start(from);
    public_match = false;
    activity = 1;
    wanted_code = online_menu::code_filter(code);
    rejoin_until = 0;
    hosts = true;
    auto_delay = settings.delay < 0;
    if (!check_lobby(error_out) || !make_room_link(error_out))
        return false;
    lobby = true;
    phase = 1;
    waiting = WAIT_GATHER;
    activity_start = now;
    online_log(std::string("hosting with a room code: getting ready (") + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

bool Online::join_with_code(const OnlineSettings& from, const std::string& code, tr::line& error_out, bool again)
{
    std::string filtered = online_menu::code_filter(code);
    if (filtered.size() != 6) {
        error_out = tr::line(tr::ROOM_CODE_BAD);
        return false;
    }
    std::string expected = again ? last_end.opponent : std::string();
    reset_for_start(from);
    public_match = false;
    activity = 2;
    rejoin_until = again ? now + 60000 : 0;
    line_place = 0;
    line_length = 0;
    rejoin_name = expected;
    retry_at = 0;
    hosts = false;
    auto_delay = settings.delay < 0;
    if (!check_lobby(error_out) || !make_room_link(error_out))
        return false;
    lobby = true;
    room_code = filtered;
    phase = 2;
    waiting = WAIT_GATHER;
    activity_start = now;
    online_log("joining room " + room_code_text() + ": getting ready (" + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

std::function<void(Online::Job&)> Online::gather(const std::string& lobby, const std::string& body) const
{
    return [lobby, body, stun = stun_name](Job& job) {
        if (!stun.empty())
            job.stun = zknet::resolve(stun, 3478);
        zknet::http::Reply reply = zknet::http::request("POST", lobby + "/v1/turn", body, 8000, 65536);
        job.status = reply.status;
        job.body = std::move(reply.body);
        job.error = std::move(reply.error);
        online::TurnAnswer turn;
        if (job.status != 200 || !online::read_turn_answer(job.body, turn, zknet::resolve))
            return;
        job.country = turn.country;
        job.relay = turn.relay;
        job.username = turn.username;
        job.credential = turn.credential;
    };
}

std::string Online::game_json() const
{
    return "{\"game\":" + zknet::json::quote(identity.game_id) + ",\"version\":" + zknet::json::quote(kOnlineVersion) +
        ",\"content\":" + zknet::json::quote(hex_id(identity.rom_check)) + "}";
}

std::string Online::offer_json(const std::string& extra) const
{
    std::vector<std::string> candidates;
    if (room_link)
        candidates = room_link->candidates();
    if (public_match && room_link) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), is_private_candidate), candidates.end());
        if (!room_link->impl->relay_only && !room_link->impl->public_address.empty()) {
            std::string route = zknet::route_address();
            if (!route.empty()) {
                std::string masked = zknet::mask_lan_candidate(route + ":" + std::to_string(local_port(*room_link)),
                    room_link->impl->public_address);
                if (!masked.empty())
                    candidates.push_back(masked);
            }
        }
    }
    std::string relay = room_link ? room_link->relay_candidate() : std::string();
    std::string listing = public_match ? std::string(",\"qm_listed\":") + (settings.quick_listed ? "true" : "false")
                                       : std::string();
    return "{\"game\":" + zknet::json::quote(identity.game_id) + ",\"version\":" + zknet::json::quote(kOnlineVersion) +
        ",\"content\":" + zknet::json::quote(hex_id(identity.rom_check)) + ",\"name\":" +
        zknet::json::quote(identity.name) + ",\"cands\":" + zknet::json::array(candidates) +
        ",\"relay\":" + zknet::json::quote(relay) + ",\"watchable\":true" + listing + extra + "}";
}

std::string Online::room_code_text() const
{
    return room_code.size() == 6 ? room_code.substr(0, 3) + "-" + room_code.substr(3) : std::string();
}

std::string Online::watch_code_text() const
{
    return watch_id.size() == 6 ? watch_id.substr(0, 3) + "-" + watch_id.substr(3) : std::string();
}

std::string Online::player_name(int side) const
{
    if (!session)
        return {};
    int mine = hosts ? 0 : 1;
    if (side == mine)
        return online_menu::player_name_filter(identity.name);
    return opponent_name();
}

std::string Online::player_country(int side) const
{
    int mine = hosts ? 0 : 1;
    return side == mine ? my_country : their_country;
}

void Online::post_offer()
{
    std::string extra;
    std::string path;
    if (activity == 1) {
        path = "/v1/host";
        if (!wanted_code.empty())
            extra = ",\"code\":" + zknet::json::quote(wanted_code);
    } else if (activity == 2) {
        path = "/v1/join";
        extra = ",\"code\":" + zknet::json::quote(room_code) + ",\"queue\":true";
    } else {
        path = "/v1/random";
        // Opponents left for their ping: forgotten after ten minutes, eight at most.
        avoid_codes.erase(std::remove_if(avoid_codes.begin(), avoid_codes.end(),
                              [&](const auto& entry) { return now - entry.second > AVOID_FOR_MS; }),
            avoid_codes.end());
        if (avoid_codes.size() > MAX_AVOIDED)
            avoid_codes.erase(avoid_codes.begin(), avoid_codes.end() - MAX_AVOIDED);
        if (!avoid_codes.empty()) {
            std::vector<std::string> codes;
            for (const auto& entry : avoid_codes)
                codes.push_back(entry.first);
            extra = ",\"avoid\":" + zknet::json::array(codes);
        }
    }
    std::string url = lobby_url + path;
    std::string body = offer_json(extra);
    // A random search may be held by the lobby like a wait.
    int activity_timeout = activity == 5 ? 30000 : 10000;
    start_job([url, body, activity_timeout](Job& j) {
        zknet::http::Reply reply = zknet::http::request("POST", url, body, activity_timeout, 65536);
        j.status = reply.status;
        j.body = std::move(reply.body);
        j.error = std::move(reply.error);
    });
    offer_posted = true;
    waiting = WAIT_OFFER;
}

// The lobby's answer to the offer or to a wait: the host's room, a place in
// the random queue, nobody yet, or the peer, who gets the session.
void Online::take_room_answer(Job& done)
{
    bool making_room = waiting == WAIT_OFFER && activity == 1;
    bool joining = waiting == WAIT_OFFER && activity == 2;
    bool searching = activity == 5 && (waiting == WAIT_OFFER || waiting == WAIT_QUEUE);
    zknet::json::Value parsed;
    bool parses = zknet::json::parse(done.body, parsed);
    bool client_error = done.status >= 400 && done.status <= 499 && done.status != 429;

    if (waiting == WAIT_GUEST) {
        if (done.status == 404) {
            room_failed(tr::line(tr::ROOM_LOST));
            return;
        }
        if (done.status != 200 || !parses) {
            if (client_error) {
                room_failed(lobby_error_for(done, room_code));
                return;
            }
            // A busy or unreachable lobby: the room is still there.
            if (++failed_requests == 3)
                wait_note = tr::line(tr::LOBBY_TROUBLE);
            retry_at = now + HOST_RETRY_MS;
            online_log("waiting: " +
                (done.status == 0 ? done.error : "the service said " + std::to_string(done.status)));
            return;
        }
        if (failed_requests > 2)
            wait_note.clear();
        failed_requests = 0;
    } else if (making_room && done.status != 200) {
        room_failed(tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", lobby_error_for(done, room_code_text())}}));
        return;
    } else if (joining && done.status != 200) {
        const zknet::json::Value& queued = parsed.get("queued");
        if (done.status == 409 && parses && queued.type == 2) {
            int32_t place = int32_t(std::clamp(queued.number, 1.0, 99.0));
            const zknet::json::Value& of = parsed.get("of");
            int32_t length = int32_t(std::clamp(of.type == 2 ? of.number : 0.0, double(place), 99.0));
            if (place != line_place)
                online_log("in line for room " + room_code_text() + ": " + std::to_string(place) + " of " +
                    std::to_string(length));
            line_place = place;
            line_length = length;
            rejoin_until = now + LINE_KEPT_MS;
            retry_at = now + LINE_RETRY_MS;
            return;
        }
        if ((done.status == 404 || done.status == 429) && rejoin_until > now) {
            retry_at = now + LINE_RETRY_MS;
            return;
        }
        room_failed(lobby_refusal(done, lobby_error_for(done, room_code_text())));
        return;
    } else if (searching && (done.status != 200 || !parses)) {
        if (done.status == 404 && !ticket.empty()) {
            // The ticket expired: queue afresh.
            ticket.clear();
            waiting = WAIT_OFFER;
            retry_at = now;
            return;
        }
        if (done.status == 0) {
            if (++failed_requests > 2) {
                room_failed(tr::line(tr::ONLINE_UNAVAILABLE));
                return;
            }
            retry_at = now + SEARCH_RETRY_MS;
            return;
        }
        if (!client_error) {
            retry_at = now + (done.status == 429 ? SEARCH_BUSY_MS : SEARCH_RETRY_MS);
            return;
        }
        room_failed(lobby_error_for(done, std::string()));
        return;
    }
    if (searching)
        failed_requests = 0;
    if (done.status != 200) {
        room_failed(lobby_refusal(done, lobby_error_for(done, room_code_text())));
        return;
    }
    online::RoomAnswer a = online::read_room_answer(done.body, making_room);
    if (a.kind == online::RoomAnswer::ROOM && online_menu::code_filter(a.code).size() != 6)
        a.kind = online::RoomAnswer::UNREADABLE;
    switch (a.kind) {
    case online::RoomAnswer::UNREADABLE:
        if (making_room)
            room_failed(tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", lobby_error_for(done, room_code_text())}}));
        else
            room_failed(tr::line("The online service's answer couldn't be read."));
        return;
    case online::RoomAnswer::ROOM:
        room_code = online_menu::code_filter(a.code);
        room_key = a.key;
        online_log("hosting room " + room_code_text());
        waiting = WAIT_GUEST;
        failed_requests = 0;
        retry_at = now;
        return;
    case online::RoomAnswer::QUEUED:
        ticket = a.ticket;
        if (a.players >= 0)
            queue_players = a.players;
        waiting = WAIT_QUEUE;
        retry_at = now + WAIT_RETRY_MS;
        return;
    case online::RoomAnswer::NOBODY:
        retry_at = now + WAIT_RETRY_MS;
        return;
    case online::RoomAnswer::PEER:
        break;
    }
    line_place = 0;
    line_length = 0;
    rejoin_until = 0;
    if (!take_version(a.version)) {
        room_failed(tr::line("The other player's game is another version (" + a.version + ")."));
        return;
    }
    lobby_peer_name = online_menu::player_name_filter(a.name);
    their_country = country_code(a.country);
    session_id = a.session;
    bool host_side = activity == 1 || (activity == 5 && a.host);
    hosts = host_side;
    peer_candidates = a.cands;
    peer_relay = a.relay;
    room_link->set_peer(peer_candidates, peer_relay, host_side);
    peer_given_at = now;
    waiting = 0;
    start_session(host_side);
    phase = 2;
}

void Online::room_poll()
{
    if (!room_link)
        return;
    std::vector<unsigned char> datagram;
    for (int i = 0; i < 256 && room_link->receive(datagram); ++i) {
    }

    if (waiting == WAIT_GATHER && job && job->done.load()) {
        std::shared_ptr<Job> done = std::move(job);
        if (!done->stun.empty())
            room_link->use_stun(done->stun);
        relay_server = done->relay;
        relay_user = done->username;
        relay_password = done->credential;
        stun_server = done->stun;
        if (!done->relay.empty())
            room_link->use_relay(done->relay, done->username, done->credential);
        else if (done->status == 0)
            online_log("no relay: the online service wasn't reached (" + done->error + ")");
        else
            online_log("no relay: the online service gave none (" + std::to_string(done->status) + ")");
        my_country = country_code(done->country);
        if (done->status == 0) {
            room_failed(activity == 5 ? tr::line(tr::ONLINE_UNAVAILABLE) : lobby_error_for(*done, room_code_text()));
            return;
        }
    }
    if (waiting == WAIT_GATHER && !job && !offer_posted && room_link->gathered()) {
        post_offer();
        return;
    }
    if ((waiting == WAIT_OFFER || waiting == WAIT_GUEST || waiting == WAIT_QUEUE) && job && job->done.load()) {
        std::shared_ptr<Job> done = std::move(job);
        take_room_answer(*done);
        return;
    }
    if (waiting == WAIT_GUEST && activity == 1 && !room_socket_off && !job) {
        zknet::http::Reply reply;
        if (room_ws_poll(reply)) {
            Job message;
            message.status = reply.status;
            message.body = std::move(reply.body);
            take_room_answer(message);
            return;
        }
        if (!room_socket_off)
            return;
        // Given up just now: the first wait over HTTPS goes at once.
        retry_at = now;
    }
    if ((waiting == WAIT_GUEST || waiting == WAIT_QUEUE || waiting == WAIT_OFFER) && !job && now >= retry_at) {
        std::string url;
        std::string body;
        if (waiting == WAIT_GUEST) {
            url = lobby_url + "/v1/wait";
            body = "{\"code\":" + zknet::json::quote(room_code) + ",\"key\":" + zknet::json::quote(room_key) + "}";
        } else if (waiting == WAIT_QUEUE) {
            url = lobby_url + "/v1/random/wait";
            body = "{\"ticket\":" + zknet::json::quote(ticket) + "}";
        } else {
            post_offer();
            return;
        }
        ++wait_count;
        // The lobby holds these waits for up to 30 s.
        start_job([url, body](Job& j) {
            zknet::http::Reply reply = zknet::http::request("POST", url, body, 30000, 65536);
            j.status = reply.status;
            j.body = std::move(reply.body);
            j.error = std::move(reply.error);
        });
        retry_at = now + WAIT_RETRY_MS;
    }
}
