// Matches through the lobby: the three starters, the gather job, the bodies
// that describe this side, the texts the pages show, and the wait in the
// lobby until the other side is known and the session is made.
#include "online/online.h"

#include "online/lobby_answers.h"
#include "settings/name_filters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using zknet::json::Value;
using zknet::json::quote;

// The lobby holds these waits for up to 30 s.
constexpr int HELD_MS = 30000;
constexpr int ROOM_REQUEST_MS = 10000;
// The size limit handed to each request made in this file, the TURN request included.
constexpr unsigned long long REPLY_CAP = 65536;
// A host's failed wait, a joiner in a room's line, a search that failed.
constexpr double HOST_RETRY_MS = 2000;
constexpr double LINE_RETRY_MS = 4000;
// Counted from the last answer that gave a place in line. With a retry every 4 s, a joiner gets
// about five tries through 404 or 429 before giving up.
constexpr double LINE_KEPT_MS = 20000;
constexpr double SEARCH_RETRY_MS = 3000;
// A 429 asks for fewer requests, so the search pauses longer after it than after an ordinary
// failure.
constexpr double SEARCH_BUSY_MS = 10000;
constexpr double AVOID_FOR_MS = 600000;
constexpr size_t MAX_AVOIDED = 8;
// A player given to the host that sends nothing in this time never comes.
constexpr double PAIRED_QUIET_MS = 30000;
// probe_relay compares with 2 for its change of port and logs "of 2", so a new value here needs
// changes there.
constexpr int32_t RELAY_PROBES = 2;

// The wait steps of a lobby activity.
enum : uint32_t {
    GATHERING = 1,   // the TURN job and the room link's address discovery
    OPENING = 2,     // POST /v1/host or /v1/reopen
    ROOM_OPEN = 3,   // the host waits for a player
    JOINING = 4,     // POST /v1/join
    SEARCHING = 5,   // POST /v1/random, /v1/random/wait
    PAIRED = 6,      // the session is connecting to the other side
};

// Reads only the leading address, so a port behind it doesn't matter. 172.16 to 172.31 count as
// private and 172.32 doesn't; 169.254 is link-local. Bracketed IPv6 counts when it starts with fc,
// fd or fe.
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

// Asks the system which port the link's socket was bound to, in host byte order. 0 means there is
// no socket, the call failed, or the family is neither IPv4 nor IPv6.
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

// A missing member reads as null and so gives an empty text, which lets callers chain get without
// testing each level.
std::string text_of(const Value& v)
{
    return v.type == 3 ? v.text : std::string();
}

// The pairing token: hexadecimal digits, 0 when they are none.
uint64_t token_of(const Value& answer)
{
    std::string t = text_of(answer.get("token"));
    // Sixteen hexadecimal digits are the most that fit 64 bits. The digit check comes first
    // because strtoull alone would accept signs, spaces and a 0x prefix: "1f" gives 31, "0x1f"
    // gives 0.
    if (t.empty() || t.size() > 16 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return 0;
    return std::strtoull(t.c_str(), nullptr, 16);
}

// One POST whose reply the job keeps.
std::function<void(Online::Job&)> post(std::string url, std::string body, int timeout_ms)
{
    // The lambda owns its texts, since it runs after post has returned, and it writes to nothing
    // but the job.
    return [url = std::move(url), body = std::move(body), timeout_ms](Online::Job& job) {
        zknet::http::Reply reply = zknet::http::request("POST", url, body, timeout_ms, REPLY_CAP);
        job.status = reply.status;
        job.body = std::move(reply.body);
        job.error = std::move(reply.error);
    };
}

// Puts a job's result back into a Reply, the form lobby_error takes and the one room_open_step
// shares with the WebSocket.
zknet::http::Reply reply_of(const Online::Job& job)
{
    zknet::http::Reply r;
    r.status = job.status;
    r.body = job.body;
    r.error = job.error;
    return r;
}

} // namespace

// Also stores the address in lobby_url, which make_room_link and every later request read, so it
// has to run first.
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

// Replaces any earlier link. If the socket can't be opened, room_link ends up null, which makes
// room_poll do nothing.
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
    return true;
}

// The three starters work alike: reset, set the role, check the lobby, open a link and start the
// gather job. True means only that the activity has begun; room_poll carries it on, and later
// failures go through room_failed.
bool Online::find_random(const OnlineSettings& from, tr::line& error_out)
{
    reset_for_start(from);
    wanted_code.clear();
    activity = 5;
    rejoin_until = 0;
    hosts = false;
    // A negative delay setting stands for automatic.
    auto_delay = settings.delay < 0;
    // The order matters: the link reads the lobby_url that check_lobby has just set, and isn't
    // made at all when that check fails.
    if (!check_lobby(error_out) || !make_room_link(error_out))
        return false;
    room_code.clear();
    lobby = true;
    public_match = true;
    relay_probes = 0;
    connect_retries = 0;
    phase = 2;
    // No search request goes out yet. gathering_step calls start_searching once this side's
    // addresses are known, because the offer has to carry them.
    waiting = GATHERING;
    activity_start = now;
    paired_at = now;
    online_log(std::string("finding a random opponent: getting ready (") + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

// An empty code means any code will do. A wanted one is sent as "want" by gathering_step, and the
// room's real code is whatever opening_step reads from the answer.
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
    waiting = GATHERING;
    activity_start = now;
    paired_at = now;
    online_log(std::string("hosting with a room code: getting ready (") + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

bool Online::join_with_code(const OnlineSettings& from, const std::string& code, tr::line& error_out, bool again)
{
    // Checked before anything is reset, so a mistyped code leaves the current state as it was.
    std::string filtered = online_menu::code_filter(code);
    if (filtered.size() != 6) {
        error_out = tr::line(tr::ROOM_CODE_BAD);
        return false;
    }
    // Copied before reset_for_start runs, then kept in rejoin_name.
    std::string expected = again ? last_end.opponent : std::string();
    reset_for_start(from);
    public_match = false;
    activity = 2;
    // When coming back to a room, joining_step puts up with 404 and 429 for 60 s; on a first join
    // either one ends the attempt at once.
    rejoin_until = again ? now + 60000 : 0;
    line_place = 0;
    line_length = 0;
    rejoin_name = expected;
    // In joining_step 0 means that no request is due; the first one is started by gathering_step.
    retry_at = 0;
    hosts = false;
    auto_delay = settings.delay < 0;
    if (!check_lobby(error_out) || !make_room_link(error_out))
        return false;
    lobby = true;
    room_code = filtered;
    phase = 2;
    waiting = GATHERING;
    activity_start = now;
    paired_at = now;
    online_log("joining room " + room_code_text() + ": getting ready (" + kOnlineVersion + ", game files " +
        hex_id(identity.rom_check) + ")");
    start_job(gather(lobby_url, game_json()));
    return true;
}

// Builds the job that looks up the STUN server and asks the lobby for a relay. It captures copies
// and no this, and leaves its results in the job for gathering_step to collect.
std::function<void(Online::Job&)> Online::gather(const std::string& lobby, const std::string& body) const
{
    return [lobby, body, stun = stun_name](Job& job) {
        // A name, or a name and ":PORT" for a server off the usual port.
        size_t colon = stun.rfind(':');
        // Only a single colon with something after it splits off a port: "host:5000" resolves host
        // with port 5000. "host:" or a text with several colons goes whole to the next branch,
        // with the standard STUN port 3478.
        if (colon != std::string::npos && stun.find(':') == colon && colon + 1 < stun.size())
            job.stun = zknet::resolve(stun.substr(0, colon), unsigned(std::strtoul(stun.c_str() + colon + 1, nullptr, 10)));
        else if (!stun.empty())
            job.stun = zknet::resolve(stun, 3478);
        zknet::http::Reply reply = zknet::http::request("POST", lobby + "/v1/turn", body, 8000, REPLY_CAP);
        // Stored before the answer is judged, so that gathering_step can tell a lobby that wasn't
        // reached, status 0, from one that gave no relay.
        job.status = reply.status;
        job.body = std::move(reply.body);
        job.error = std::move(reply.error);
        online::TurnAnswer turn;
        // Not an error here: the relay stays empty, and gathering_step decides whether this side
        // can do without one.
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
    return "{\"game\":" + quote(identity.game_id) + ",\"version\":" + quote(kOnlineVersion) +
        ",\"content\":" + quote(hex_id(identity.rom_check)) + "}";
}

// Describes this side as it is now, so each call picks up addresses found since the last one.
// extra is pasted in before the closing brace and must be ready JSON that begins with a comma,
// such as ,"ticket":"abc".
std::string Online::offer_json(const std::string& extra) const
{
    std::vector<std::string> candidates;
    if (room_link)
        candidates = room_link->candidates();
    if (public_match && room_link) {
        // A random opponent is a stranger, so the private addresses are taken out of the offer;
        // players who share a room code do get them.
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), is_private_candidate), candidates.end());
        // In their place goes one masked candidate, made from the route address and the link's own
        // port. It needs a known public address and is left out when only the relay may be used.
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
    // Sent for random matches only; in a room's offer the member is absent rather than false.
    std::string listing = public_match ? std::string(",\"qm_listed\":") + (settings.quick_listed ? "true" : "false")
                                       : std::string();
    return "{\"game\":" + quote(identity.game_id) + ",\"version\":" + quote(kOnlineVersion) +
        ",\"content\":" + quote(hex_id(identity.rom_check)) + ",\"name\":" + quote(identity.name) +
        ",\"cands\":" + zknet::json::array(candidates) + ",\"relay\":" + quote(relay) + ",\"watchable\":true" +
        listing + extra + "}";
}

// ABC123 becomes ABC-123. Any other length gives an empty text, so it can be called before a room
// is known.
std::string Online::room_code_text() const
{
    return room_code.size() == 6 ? room_code.substr(0, 3) + "-" + room_code.substr(3) : std::string();
}

std::string Online::watch_code_text() const
{
    return watch_id.size() == 6 ? watch_id.substr(0, 3) + "-" + watch_id.substr(3) : std::string();
}

// Side 0 is the host and side 1 the joiner, whichever of them this side is. Without a session
// there are no names.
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

std::string Online::link_status() const
{
    return room_link ? room_link->status_text(short_address) : std::string();
}

// An empty ticket makes searching_step begin with /v1/random, and retry_at = now makes that
// request due at its next call; 0 would mean that nothing is due.
void Online::start_searching()
{
    waiting = SEARCHING;
    ticket.clear();
    queue_players = 0;
    failed_requests = 0;
    retry_at = now;
    online_log("searching for a random opponent");
}

// Until the lobby hands out a role this side counts as a joiner. searching_step turns it into the
// host if the answer says so.
void Online::search_afresh()
{
    phase = 2;
    hosts = false;
    lobby_peer_name.clear();
    their_country.clear();
    start_searching();
}

// Leaves the opponent but keeps the link with the addresses it has gathered, so the search goes on
// without another gathering step.
void Online::back_to_searching(const tr::line& why)
{
    // Closed while room_code and the session are still there; both are gone a few lines later.
    close_room();
    drop_session();
    if (room_link)
        room_link->forget_peer();
    checking_ping = false;
    room_code.clear();
    wait_note = why;
    search_afresh();
}

void Online::host_again(const tr::line& why)
{
    tr::line note(tr::PLAYER_COULDNT_JOIN, {{"why", why}});
    notices.push_back(Notice{2, note});
    wait_note = note;
    drop_session();
    if (room_link)
        room_link->forget_peer();
    // A room from the random queue was made for that one pair, so it isn't reopened. A room of
    // one's own asks for the same code again with its key.
    if (public_match) {
        // The pair's room is given up, and the search starts again.
        close_room();
        search_afresh();
        return;
    }
    waiting = OPENING;
    // Tells opening_step that a 404 here means a lost room, which it may replace, rather than a
    // failed start.
    reopening = true;
    start_job(post(lobby_url + "/v1/reopen", "{\"code\":" + quote(room_code) + ",\"key\":" + quote(room_key) + "}",
        ROOM_REQUEST_MS));
}

// A malformed answer changes nothing and keeps what was held before. With a key, code and key are
// checked first and stored together, so a new code never stands beside an old key.
void Online::take_watch_code(const zknet::json::Value& answer, bool with_key)
{
    std::string wid = text_of(answer.get("wid"));
    if (wid.size() != 6 || !online::code_is_clean(wid))
        return;
    if (!with_key) {
        watch_id = online_menu::code_filter(wid);
        return;
    }
    std::string wkey = text_of(answer.get("wkey"));
    if (!is_hex_key(wkey, 32))
        return;
    watch_id = online_menu::code_filter(wid);
    watch_key = wkey;
}

// The joiner's side of a pairing, shared by joining_step and searching_step. The link is told
// about the token and the peer before the session starts on it.
void Online::join_found_room(const zknet::json::Value& answer)
{
    session_id = token_of(answer);
    lobby_peer_name = text_of(answer.get("name"));
    their_country = country_code(text_of(answer.get("country")));
    take_watch_code(answer, false);
    // Settles the version before anything connects; a refusal ends the attempt with no session
    // made.
    if (!take_version(text_of(answer.get("as")))) {
        room_failed(tr::line(tr::MATCHED_UNPLAYABLE));
        return;
    }
    std::vector<std::string> cands = zknet::json::strings(answer.get("cands"));
    std::string relay = text_of(answer.get("relay"));
    // token_of gives 0 for a missing or malformed token, and the pairing then isn't marked as made
    // by token.
    room_link->impl->paired_by_token = session_id != 0;
    room_link->set_peer(cands, relay, false);
    start_session(false);
    // Set only after the version was accepted; searching_step looks at it to see whether the join
    // went through.
    waiting = PAIRED;
    online_log("found room " + room_code_text() + " (" + online_menu::player_name_filter(lobby_peer_name) +
        "): their addresses " + addresses_text(cands) + ", relay " + short_address(relay) + "; connecting");
}

// Step 1: the TURN job's answer, then this side's addresses, then the first
// lobby request of the activity.
void Online::gathering_step()
{
    if (job && job->done.load()) {
        // A second owner, so the answer can still be read if room_failed lets go of the job.
        std::shared_ptr<Job> done = job;
        if (!done->stun.empty())
            room_link->use_stun(done->stun);
        // Kept outside the link because probe_relay may replace it and has to give the new one the
        // same servers.
        relay_server = done->relay;
        relay_user = done->username;
        relay_password = done->credential;
        stun_server = done->stun;
        relay_probes = 0;
        if (!done->relay.empty())
            room_link->use_relay(done->relay, done->username, done->credential);
        else if (done->status == 0)
            online_log("no relay: the online service wasn't reached (" + done->error + ")");
        else
            online_log("no relay: the online service gave none (" + std::to_string(done->status) + ")");
        // Status 0 means no answer at all, so the lobby can't be used and the activity ends. Any
        // other status goes on, if need be without a relay.
        if (done->status == 0) {
            room_failed(public_match ? tr::line(tr::ONLINE_UNAVAILABLE)
                                     : lobby_error(reply_of(*done), room_code_text(), kOnlineVersion, identity.game_id));
            return;
        }
        my_country = country_code(done->country);
        // An empty job marks the answer as taken. The checks below can then pass in this same
        // call, and later calls skip the block above.
        job.reset();
    }
    if (job)
        return;
    // With the address hidden, the relay is the only way to connect. It is probed up to twice; if
    // there is no relay server, or both probes stay silent, the start fails rather than show the
    // address.
    if (room_link->gathered() && settings.hide_ip && room_link->relay_candidate().empty()) {
        if (!relay_server.empty() && relay_probes < RELAY_PROBES) {
            probe_relay();
            return;
        }
        online_log("the relay didn't answer (" + link_status() + ")");
        room_failed(tr::line(tr::HIDE_IP_NO_RELAY));
        return;
    }
    // Discovery takes several calls: room_poll keeps receiving on the link while no session
    // exists, and this step looks again each time.
    if (!room_link->gathered())
        return;
    online_log("this side: on its network and public " + addresses_text(room_link->candidates()) + ", relay " +
        short_address(room_link->relay_candidate()));
    if (public_match) {
        start_searching();
    } else if (hosts) {
        waiting = OPENING;
        std::string extra;
        if (!wanted_code.empty()) {
            extra += ",\"want\":" + quote(wanted_code);
            // The key goes along only when the wanted code is the one held last, since it belongs
            // to that code alone.
            if (wanted_code == last_code)
                extra += ",\"key\":" + quote(last_key);
        }
        if (settings.room_listed > 0)
            extra += ",\"listed\":true";
        extra += ",\"persist\":true";
        if (!settings.room_name.empty())
            extra += ",\"room\":" + quote(settings.room_name);
        start_job(post(lobby_url + "/v1/host", offer_json(extra), ROOM_REQUEST_MS));
    } else {
        waiting = JOINING;
        // "queue" asks for a place in line if the room is busy; joining_step reads that place from
        // a 409.
        start_job(post(lobby_url + "/v1/join", offer_json(",\"code\":" + quote(room_code) + ",\"queue\":true"),
            ROOM_REQUEST_MS));
    }
}

// Hide my IP: the relay did not answer, so it is asked again from a new
// port, the second time on port 53 of the same host.
void Online::probe_relay()
{
    // Raised first, so the log line and the port choice below see 1 on the first probe and 2 on
    // the second.
    ++relay_probes;
    online_log("the relay didn't answer (" + link_status() + "): asking it again from a new port" +
        (relay_probes == 2 ? ", on its port 53" : "") + " (" + std::to_string(relay_probes) + " of 2)");
    // Opened beside the old link and swapped in only on success. If no new socket can be had, the
    // old link stays and asks the relay again.
    auto fresh = std::make_unique<zknet::RoomLink>();
    fresh->impl->loopback_ok = is_local_lobby(lobby_url) ? 1 : 0;
    std::string why;
    if (fresh->open(why)) {
        // Set without a look at the settings, because gathering_step probes only when hide_ip is
        // on.
        fresh->impl->relay_only = 1;
        if (!stun_server.empty())
            fresh->use_stun(stun_server);
        drop_session();
        room_link = std::move(fresh);
    }
    std::string address = relay_server;
    // Only the text after the last colon changes, so "relay:3478" becomes "relay:53". relay_server
    // itself keeps its port.
    if (relay_probes == 2) {
        size_t colon = address.rfind(':');
        if (colon != std::string::npos)
            address = address.substr(0, colon) + ":53";
    }
    room_link->use_relay(address, relay_user, relay_password);
}

// Step 2: the room opened (POST /v1/host or /v1/reopen).
void Online::opening_step()
{
    if (!job || !job->done.load())
        return;
    std::shared_ptr<Job> done = job;
    Value answer;
    // If this is false the answer may be null, and the texts read from it come out empty.
    bool parsed = done->status == 200 && zknet::json::parse(done->body, answer);
    std::string code = text_of(answer.get("code"));
    std::string key = text_of(answer.get("key"));
    // Both are needed later: every wait and every reopening sends the code together with the key.
    if (parsed && code.size() == 6 && !key.empty()) {
        reopening = false;
        room_code = code;
        room_key = key;
        session_id = token_of(answer);
        room_persists = !public_match && answer.get("persist").type == 1 && answer.get("persist").boolean;
        // Emptied first, so a name from an earlier opening doesn't outlast an answer without
        // "listed_as".
        listed_as.clear();
        const Value& listed = answer.get("listed_as");
        if (listed.type == 5) {
            std::string room = online_menu::name_filter(text_of(listed.get("room")));
            std::string name = online_menu::player_name_filter(text_of(listed.get("name")));
            // The room's own name wins. Otherwise the player's name is used, so P1 gives "P1'S
            // ROOM", filtered once more as a whole; with neither, the text stays empty.
            listed_as = !room.empty() ? room : !name.empty() ? online_menu::name_filter(name + "'S ROOM") : "";
            if (!listed_as.empty())
                online_log("listed in Rooms as " + listed_as +
                    (room.empty() && !settings.room_name.empty()
                            ? " (the name typed isn't shown: the lobby's word filter)"
                            : ""));
        }
        // Remembered so that a reopened room that keeps its watch key isn't announced in the log
        // again.
        std::string had_watch = watch_key;
        take_watch_code(answer, true);
        if (!watch_key.empty() && watch_key != had_watch)
            online_log(std::string(settings.room_listed > 0 ? "a listed room" : "a room") +
                ": its matches may be watched with its code");
        job.reset();
        // No player is known yet, so there is no version to match; room_open_step calls this again
        // with the guest's "as".
        take_version("");
        room_link->impl->paired_by_token = session_id != 0;
        // The session starts before anyone has joined, and from then on room_poll no longer reads
        // the link itself.
        start_session(true);
        waiting = ROOM_OPEN;
        failed_requests = 0;
        // In room_open_step 0 means ask at once, since it only tests for a later time. In
        // joining_step and searching_step 0 means that nothing is due.
        retry_at = 0;
        online_log("room " + room_code_text() + " open: waiting for a player");
        return;
    }
    job.reset();
    if (reopening) {
        // Cleared before the replacement is asked for, so a second 404 ends in room_failed instead
        // of another round.
        reopening = false;
        if (done->status == 404) {
            // The lobby lost the room: a new one that wants the same code.
            start_job(post(lobby_url + "/v1/host",
                offer_json(",\"want\":" + quote(room_code) + ",\"key\":" + quote(room_key)), ROOM_REQUEST_MS));
            return;
        }
    }
    room_failed(tr::line(tr::COULDNT_OPEN_ROOM_WHY,
        {{"why", lobby_error(reply_of(*done), room_code_text(), kOnlineVersion, identity.game_id)}}));
}

// Step 3: the host's room is open and waits for a player, over the room's
// WebSocket or by asking POST /v1/wait again and again.
void Online::room_open_step()
{
    // Both ways of waiting end in this one reply, so the handling below doesn't care which brought
    // it.
    zknet::http::Reply reply;
    bool message = false;
    // Rooms from the random queue skip the WebSocket and wait over HTTPS. room_ws_poll can switch
    // the socket off during the call, which is why the flag is tested again after it.
    if (!public_match && !room_socket_off) {
        message = room_ws_poll(reply);
        if (!message) {
            if (!room_socket_off)
                return;
            // Given up just now: the first wait over HTTPS goes at once.
            retry_at = now;
        }
    }
    if (!message) {
        if (!job) {
            if (retry_at > now)
                return;
            start_job(post(lobby_url + "/v1/wait", "{\"code\":" + quote(room_code) + ",\"key\":" + quote(room_key) + "}",
                HELD_MS));
            return;
        }
        if (!job->done.load())
            return;
        reply = reply_of(*job);
        // Cleared before the reply is judged, so every outcome below leaves the next call free to
        // ask again.
        job.reset();
    }

    Value answer;
    if (reply.status == 200 && zknet::json::parse(reply.body, answer)) {
        // More than two failures means that the trouble note was put up below. After fewer, the
        // note may be host_again's reason and has to stay.
        if (failed_requests > 2)
            wait_note.clear();
        failed_requests = 0;
        const Value& guest = answer.get("guest");
        // The wait ended with nobody there. No delay is set, so over HTTPS the next call asks
        // again at once.
        if (guest.type != 5)
            return;
        lobby_peer_name = text_of(guest.get("name"));
        their_country = country_code(text_of(guest.get("country")));
        // The room outlives a guest whose version can't be played: host_again frees it for the
        // next one.
        if (!take_version(text_of(guest.get("as")))) {
            host_again(tr::line(tr::THEIR_SETTINGS_UNPLAYABLE));
            return;
        }
        std::vector<std::string> cands = zknet::json::strings(guest.get("cands"));
        std::string relay = text_of(guest.get("relay"));
        room_link->set_peer(cands, relay, true);
        waiting = PAIRED;
        // Starts the 30 s that room_poll gives the player to send something.
        paired_at = now;
        online_log("a player joined the room (" + online_menu::player_name_filter(lobby_peer_name) +
            "): their addresses " + addresses_text(cands) + ", relay " + short_address(relay) + "; connecting");
        return;
    }
    // The room no longer exists at the lobby. A random pairing goes back to the queue; a room of
    // one's own ends with an error.
    if (reply.status == 404) {
        if (public_match) {
            drop_session();
            room_link->forget_peer();
            room_key.clear();
            search_afresh();
            return;
        }
        room_failed(tr::line(tr::ROOM_LOST));
        return;
    }
    // Status 0, a 500, a 429 or an unreadable 200 is tried again after 2 s, without limit. Other
    // codes from 400 to 499, such as 403, end the room.
    bool transient = reply.status < 400 || reply.status > 499 || reply.status == 429;
    if (transient) {
        // Equal to 3, not at least 3, so the note is set once in a run of failures.
        if (++failed_requests == 3)
            wait_note = tr::line(tr::LOBBY_TROUBLE);
        retry_at = now + HOST_RETRY_MS;
        online_log("waiting: " + (reply.status == 0 ? reply.error : "the service said " + std::to_string(reply.status)));
        return;
    }
    room_failed(lobby_error(reply, room_code, kOnlineVersion, identity.game_id));
}

// Step 4: the joiner asks for the room, and waits in its line while it is busy.
void Online::joining_step()
{
    if (!job) {
        if (retry_at == 0 || retry_at > now)
            return;
        // Marks the request as sent; only a new answer sets another time.
        retry_at = 0;
        start_job(post(lobby_url + "/v1/join", offer_json(",\"code\":" + quote(room_code) + ",\"queue\":true"),
            ROOM_REQUEST_MS));
        return;
    }
    if (!job->done.load())
        return;
    zknet::http::Reply reply = reply_of(*job);
    job.reset();
    Value answer;
    bool parsed = zknet::json::parse(reply.body, answer);
    // A 409 is a place in line only if "queued" is a number; without one it falls through to
    // room_failed.
    if (reply.status == 409 && parsed && answer.get("queued").type == 2) {
        int32_t place = int32_t(std::clamp(answer.get("queued").number, 1.0, 99.0));
        double of = answer.get("of").type == 2 ? answer.get("of").number : 0;
        // The length is never below the place, so "queued" 3 with "of" 2, or with no "of", gives 3
        // of 3. The place is at most 99, which keeps the lower bound within the upper one, as
        // std::clamp requires.
        int32_t length = int32_t(std::clamp(of, double(place), 99.0));
        // The answer comes every few seconds, so only a change of place is logged.
        if (place != line_place)
            online_log("in line for room " + room_code_text() + ": " + std::to_string(place) + " of " +
                std::to_string(length));
        line_place = place;
        line_length = length;
        // Each answer from the line moves the deadline 20 s on, so a short spell of 404 or 429
        // doesn't cost the place.
        rejoin_until = now + LINE_KEPT_MS;
        retry_at = now + LINE_RETRY_MS;
        return;
    }
    if (reply.status == 200 && parsed && !text_of(answer.get("token")).empty()) {
        rejoin_until = 0;
        line_place = 0;
        line_length = 0;
        join_found_room(answer);
        return;
    }
    // Only someone coming back or already in line has a deadline that is still ahead. For anyone
    // else, or once it has passed, the same answer is final.
    if ((reply.status == 404 || reply.status == 429) && rejoin_until > now) {
        retry_at = now + LINE_RETRY_MS;
        return;
    }
    room_failed(lobby_error(reply, room_code_text(), kOnlineVersion, identity.game_id));
}

// Step 5: the random queue, first with the offer, then with the ticket.
void Online::searching_step()
{
    // With no job this call may start one and then returns; an answer is looked at in a later
    // call.
    if (!job) {
        if (retry_at == 0 || retry_at > now)
            return;
        retry_at = 0;
        if (ticket.empty()) {
            // Opponents left for their ping: forgotten after ten minutes, eight at most.
            avoid_codes.erase(std::remove_if(avoid_codes.begin(), avoid_codes.end(),
                                  [&](const auto& entry) { return now - entry.second > AVOID_FOR_MS; }),
                avoid_codes.end());
            // Drops from the front: of ten entries the first two go and the last eight stay.
            if (avoid_codes.size() > MAX_AVOIDED)
                avoid_codes.erase(avoid_codes.begin(), avoid_codes.end() - MAX_AVOIDED);
            std::string extra;
            if (!avoid_codes.empty()) {
                std::vector<std::string> codes;
                for (const auto& entry : avoid_codes)
                    codes.push_back(entry.first);
                extra = ",\"avoid\":" + zknet::json::array(codes);
            }
            start_job(post(lobby_url + "/v1/random", offer_json(extra), HELD_MS));
        } else {
            // Waiting with a ticket still sends the whole offer, so the lobby gets this side's
            // present addresses each time.
            start_job(post(lobby_url + "/v1/random/wait", offer_json(",\"ticket\":" + quote(ticket)), HELD_MS));
        }
        return;
    }
    if (!job->done.load())
        return;
    zknet::http::Reply reply = reply_of(*job);
    job.reset();
    // Without a ticket a 404 has no such meaning and ends the search at the bottom.
    if (reply.status == 404 && !ticket.empty()) {
        // The ticket expired: a fresh place in the queue on the next frame.
        ticket.clear();
        retry_at = now;
        return;
    }
    Value answer;
    if (reply.status == 200 && zknet::json::parse(reply.body, answer)) {
        failed_requests = 0;
        std::string role = text_of(answer.get("role"));
        std::string code = text_of(answer.get("code"));
        // A good answer has three outcomes: host a room, join one, or neither, which means keep
        // waiting with the ticket. A role without its code and key or token counts as neither.
        if (role == "host" && code.size() == 6 && !text_of(answer.get("key")).empty()) {
            hosts = true;
            phase = 1;
            room_code = code;
            room_key = text_of(answer.get("key"));
            session_id = token_of(answer);
            lobby_peer_name = text_of(answer.get("name"));
            their_country = country_code(text_of(answer.get("country")));
            take_watch_code(answer, true);
            ticket.clear();
            // Checked before the session starts, as in join_found_room, since the version has to
            // be settled first.
            if (!take_version(text_of(answer.get("as")))) {
                room_failed(tr::line(tr::MATCHED_UNPLAYABLE));
                return;
            }
            room_link->impl->paired_by_token = session_id != 0;
            start_session(true);
            // The opponent's name is known but not the addresses. Those come with the "guest" of
            // /v1/wait, so this side goes through room_open_step like any host.
            waiting = ROOM_OPEN;
            retry_at = 0;
            online_log("a random opponent (" + online_menu::player_name_filter(lobby_peer_name) + ", " +
                (their_country.empty() ? "?" : their_country) + "): hosting room " + room_code_text());
            return;
        }
        if (role == "guest" && code.size() == 6 && !text_of(answer.get("token")).empty()) {
            room_code = code;
            ticket.clear();
            join_found_room(answer);
            // join_found_room may have ended in room_failed, and then there is nothing to
            // announce.
            if (waiting == PAIRED)
                online_log("a random opponent (" + online_menu::player_name_filter(lobby_peer_name) + ", " +
                    (their_country.empty() ? "?" : their_country) + "): joining room " + room_code_text());
            return;
        }
        // Replaced by each waiting answer. If one comes without a ticket the text is empty, and
        // the next request joins the queue anew.
        ticket = text_of(answer.get("ticket"));
        double players = answer.get("players").type == 2 ? answer.get("players").number : 0;
        queue_players = int32_t(std::clamp(players, 0.0, 1000000.0));
        // No pause is needed, because the lobby itself holds the request while nobody is found.
        retry_at = now;
        return;
    }
    if (reply.status == 0) {
        // The third request in a row that reaches nobody ends the search; a readable 200 sets the
        // count back to 0.
        if (++failed_requests > 2) {
            room_failed(tr::line(tr::ONLINE_UNAVAILABLE));
            return;
        }
        retry_at = now + SEARCH_RETRY_MS;
        return;
    }
    if (reply.status == 429) {
        retry_at = now + SEARCH_BUSY_MS;
        return;
    }
    // Server errors and an unreadable 200 are retried every 3 s and don't add to the failure
    // count, so they alone never end the search.
    if (reply.status < 400 || reply.status > 499) {
        retry_at = now + SEARCH_RETRY_MS;
        return;
    }
    // What is left is another 4xx, which asking again wouldn't change.
    room_failed(lobby_error(reply, "", kOnlineVersion, identity.game_id));
}

// Meant to be called again and again: each call moves the present step on as far as it can without
// waiting for a job, and does nothing without a link.
void Online::room_poll()
{
    if (!room_link)
        return;
    // Until the session listens, the link's own address discovery, relay
    // and knock traffic is kept moving here.
    if (!session) {
        std::vector<unsigned char> datagram;
        // The contents are dropped. Calling receive is what lets the link handle its own traffic,
        // and the loop empties what has come in.
        while (room_link->receive(datagram)) {
        }
    }
    switch (waiting) {
    case GATHERING:
        gathering_step();
        return;
    case OPENING:
        opening_step();
        return;
    case ROOM_OPEN:
        room_open_step();
        return;
    case JOINING:
        joining_step();
        return;
    case SEARCHING:
        searching_step();
        return;
    case PAIRED:
        // The host's player sends nothing: the room opens again for the next.
        if (hosts && session && session->peer_name.empty() && !session->answer_acked &&
            now - paired_at > PAIRED_QUIET_MS) {
            // Logged before host_again, which makes the link forget the peer that this status is
            // about.
            online_log("no word from the player the room was given: " + link_status());
            host_again(tr::line(tr::NEVER_REACHED));
        }
        return;
    default:
        return;
    }
}
