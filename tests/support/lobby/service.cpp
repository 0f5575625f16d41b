// The test lobby's service, route by route as the client's wire defines it.
//
// Requests are JSON objects; answers are written as JSON text. A room has a
// six-character code, a 32-digit key that only its host knows, and a token
// that both players of a pair receive and that their session carries. A
// joiner is given to the host once (through the room's WebSocket or the
// host's held POST /v1/wait); a busy room keeps a line of joiners. Random
// players queue with a ticket until the lobby pairs two of them in a fresh
// room, the one who waited longer as its host.
#include "tests/support/lobby/service.h"

#include "online/json.h"
#include "tests/support/lobby/codes.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace zktest {

namespace {

using zknet::json::Value;
using zknet::json::quote;
using Clock = std::chrono::steady_clock;

// A joiner that has not asked again for this long has left the line; a
// ticket that has not been asked about has left the queue.
constexpr auto LINE_KEPT = std::chrono::seconds(15);
constexpr auto TICKET_KEPT = std::chrono::seconds(40);

std::string text_of(const Value& v)
{
    return v.type == 3 ? v.text : std::string();
}

bool is_code(const std::string& code)
{
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (!std::char_traits<char>::find(CODE_LETTERS, sizeof CODE_LETTERS - 1, c))
            return false;
    return true;
}

// What a player tells the lobby about itself in an offer.
struct Offer {
    std::string game;
    std::string version;
    std::string content;
    std::string name;
    std::vector<std::string> cands;
    std::string relay;
    bool watchable = false;
    std::string pool;

    static Offer from(const Value& v)
    {
        Offer o;
        o.game = text_of(v.get("game"));
        o.version = text_of(v.get("version"));
        o.content = text_of(v.get("content"));
        o.name = text_of(v.get("name"));
        o.cands = zknet::json::strings(v.get("cands"));
        o.relay = text_of(v.get("relay"));
        o.watchable = v.get("watchable").type == 1 && v.get("watchable").boolean;
        o.pool = text_of(v.get("pool"));
        return o;
    }

    // Who this is, as far as the lobby can tell two offers apart.
    std::string who() const { return name + "|" + relay + "|" + zknet::json::array(cands); }
    bool same_game(const Offer& other) const { return game == other.game && content == other.content; }
};

struct Joiner {
    std::string who;
    Clock::time_point seen;
};

struct Room {
    std::string code;
    std::string key;
    std::string token;
    std::string wid;
    std::string wkey;
    Offer host;
    bool persist = false;
    bool listed = false;
    std::string room_name;
    bool random = false;
    // The player given to the host, and whether the host has heard of it.
    std::optional<Offer> guest;
    bool guest_told = false;
    std::deque<Joiner> line;
    Clock::time_point made = Clock::now();
};

struct Ticket {
    Offer offer;
    std::vector<std::string> avoid;
    Clock::time_point seen = Clock::now();
    // Once paired as the host of a fresh room: the answer it is owed.
    std::optional<std::string> answer;
};

Lobby::Answer json(int status, std::string body)
{
    Lobby::Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

Lobby::Answer refusal(int status, const std::string& word, const std::string& more = "")
{
    return json(status, "{\"error\":" + quote(word) + more + "}");
}


} // namespace

std::string query_value(const std::string& target, const std::string& name)
{
    size_t q = target.find('?');
    if (q == std::string::npos)
        return {};
    std::string query = target.substr(q + 1);
    size_t at = 0;
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        std::string item = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == name)
            return item.substr(eq + 1);
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return {};
}

struct LobbyService::State {
    std::mutex lock;
    std::mt19937_64 random{std::random_device{}()};
    std::vector<Lobby::TurnServer> servers;
    std::string country = "DE";
    int hold_ms = 2000;
    bool grant_persist = true;
    std::map<std::string, Room> rooms;
    // The key of each room closed, so that its host may ask for its code again.
    std::map<std::string, std::string> closed;
    std::map<std::string, Ticket> tickets;
    std::vector<std::string> ticket_order;
    // The two players of each random room, for the codes a player avoids.
    std::map<std::string, std::pair<std::string, std::string>> random_pairs;

    std::string hex(size_t digits) { return random_hex(random, digits); }

    std::string fresh_code()
    {
        return random_code(random, [&](const std::string& c) { return rooms.count(c) > 0 || closed.count(c) > 0; });
    }

    Room* room_with_key(const std::string& code, const std::string& key)
    {
        auto it = rooms.find(code);
        return it != rooms.end() && !key.empty() && it->second.key == key ? &it->second : nullptr;
    }

    // The answer of a room opened or opened again for its host.
    std::string room_answer(const Room& r) const
    {
        std::string out = "{\"code\":" + quote(r.code) + ",\"key\":" + quote(r.key) + ",\"token\":" + quote(r.token) +
            ",\"persist\":" + (r.persist ? "true" : "false");
        if (r.listed)
            out += ",\"listed_as\":{\"room\":" + quote(r.room_name) + ",\"name\":" + quote(r.host.name) + "}";
        if (!r.wid.empty())
            out += ",\"wid\":" + quote(r.wid) + ",\"wkey\":" + quote(r.wkey);
        return out + "}";
    }

    // The other player as a joiner or the guest of a random room learns of
    // the host: its name, country, version and ways.
    std::string host_for_guest(const Room& r) const
    {
        return "\"token\":" + quote(r.token) + ",\"name\":" + quote(r.host.name) + ",\"country\":" + quote(country) +
            ",\"as\":" + quote(r.host.version) + ",\"relay\":" + quote(r.host.relay) +
            ",\"cands\":" + zknet::json::array(r.host.cands) + (r.wid.empty() ? "" : ",\"wid\":" + quote(r.wid));
    }

    // The player given to the host, as the host's wait and socket carry it.
    std::string guest_message(const Room& r) const
    {
        const Offer& g = *r.guest;
        return "{\"guest\":{\"name\":" + quote(g.name) + ",\"country\":" + quote(country) + ",\"as\":" + quote(g.version) +
            ",\"relay\":" + quote(g.relay) + ",\"cands\":" + zknet::json::array(g.cands) + "}}";
    }

    void open_room(Room& r)
    {
        r.token = hex(16);
        r.guest.reset();
        r.guest_told = false;
    }

    int searching(const std::string& game) const
    {
        int n = 0;
        for (const auto& [id, t] : tickets)
            n += !t.answer && t.offer.game == game;
        return n;
    }

    void forget_stale_tickets()
    {
        auto now = Clock::now();
        for (auto it = tickets.begin(); it != tickets.end();) {
            if (now - it->second.seen > TICKET_KEPT) {
                ticket_order.erase(std::remove(ticket_order.begin(), ticket_order.end(), it->first), ticket_order.end());
                it = tickets.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool avoided(const Offer& a, const std::vector<std::string>& a_avoid, const Ticket& t) const
    {
        for (const std::vector<std::string>* list : {&a_avoid, &t.avoid})
            for (const std::string& code : *list) {
                auto it = random_pairs.find(code);
                if (it == random_pairs.end())
                    continue;
                const auto& [x, y] = it->second;
                if ((x == a.who() && y == t.offer.who()) || (y == a.who() && x == t.offer.who()))
                    return true;
            }
        return false;
    }
};

LobbyService::LobbyService() : state(std::make_unique<State>()) {}

LobbyService::~LobbyService() = default;

void LobbyService::turn_servers(std::vector<Lobby::TurnServer> servers)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->servers = std::move(servers);
}

void LobbyService::country(const std::string& two_letters)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->country = two_letters;
}

void LobbyService::hold_polls_ms(int ms)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->hold_ms = ms;
}

void LobbyService::grant_persist(bool grant)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->grant_persist = grant;
}

bool LobbyService::upgrade(const std::string& target, std::string& room, int& refuse_status)
{
    if (target.substr(0, target.find('?')) != "/v1/room/ws") {
        refuse_status = 0;
        return false;
    }
    // The host's socket of its room: GET /v1/room/ws?code=CODE&key=KEY.
    std::lock_guard<std::mutex> hold(state->lock);
    std::string code = query_value(target, "code");
    if (!state->room_with_key(code, query_value(target, "key"))) {
        refuse_status = 404;
        return false;
    }
    room = code;
    return true;
}

void LobbyService::socket_opened(const std::string& room)
{
    std::lock_guard<std::mutex> hold(state->lock);
    auto it = state->rooms.find(room);
    if (it != state->rooms.end() && it->second.guest && !it->second.guest_told && send &&
        send(room, state->guest_message(it->second)))
        it->second.guest_told = true;
}

std::optional<Lobby::Answer> LobbyService::handle(const Lobby::Received& r)
{
    if (std::optional<Lobby::Answer> watching = watch.handle(r))
        return watching;
    State& s = *state;
    Value body;
    zknet::json::parse(r.body, body);
    auto text = [&](const char* key) { return text_of(body.get(key)); };
    std::unique_lock<std::mutex> hold(s.lock);

    // The TURN servers and this player's country, asked before every lobby
    // activity with {"game","version","content"}.
    if (r.method == "POST" && r.path == "/v1/turn") {
        std::string servers;
        for (const Lobby::TurnServer& t : s.servers)
            servers += (servers.empty() ? "" : ",") + std::string("{\"host\":") + quote(t.host) +
                ",\"port\":" + std::to_string(t.port) + ",\"username\":" + quote(t.username) +
                ",\"credential\":" + quote(t.credential) + "}";
        return json(200, "{\"country\":" + quote(s.country) + ",\"servers\":[" + servers + "]}");
    }

    // A host's offer with the code it wants ("want", with the "key" of that
    // room when it had it last), "listed", "persist" and the room's name.
    if (r.method == "POST" && r.path == "/v1/host") {
        Offer offer = Offer::from(body);
        std::string want = text("want");
        std::string key = text("key");
        std::string code;
        if (is_code(want)) {
            auto open = s.rooms.find(want);
            auto was = s.closed.find(want);
            if (open != s.rooms.end() ? open->second.key == key : was == s.closed.end() || was->second == key)
                code = want;
        }
        Room* reused = code.empty() ? nullptr : s.room_with_key(code, key);
        if (code.empty())
            code = s.fresh_code();
        s.closed.erase(code);
        Room fresh;
        Room& room = reused ? *reused : fresh;
        room.code = code;
        if (!reused)
            room.key = s.hex(32);
        room.host = offer;
        room.persist = s.grant_persist && body.get("persist").type == 1 && body.get("persist").boolean;
        room.listed = body.get("listed").type == 1 && body.get("listed").boolean;
        room.room_name = text("room");
        room.random = false;
        if (offer.watchable && room.wid.empty()) {
            room.wid = s.fresh_code();
            room.wkey = s.hex(32);
            watch.add(room.wid, room.wkey, room.code);
        }
        s.open_room(room);
        if (!reused)
            s.rooms[code] = std::move(fresh);
        return json(200, s.room_answer(s.rooms[code]));
    }

    // The host opens its room again ({"code","key"}) after a player could
    // not join.
    if (r.method == "POST" && r.path == "/v1/reopen") {
        Room* room = s.room_with_key(text("code"), text("key"));
        if (!room)
            return refusal(404, "no_room");
        s.open_room(*room);
        return json(200, s.room_answer(*room));
    }

    // The host waits for a player ({"code","key"}), held until one is given.
    if (r.method == "POST" && r.path == "/v1/wait") {
        std::string code = text("code");
        std::string key = text("key");
        Room* room = s.room_with_key(code, key);
        if (!room)
            return refusal(404, "no_room");
        auto given = [this, code, key]() -> std::optional<Lobby::Answer> {
            std::lock_guard<std::mutex> again(state->lock);
            Room* room = state->room_with_key(code, key);
            if (!room)
                return refusal(404, "no_room");
            if (!room->guest || room->guest_told)
                return std::nullopt;
            room->guest_told = true;
            return json(200, state->guest_message(*room));
        };
        Lobby::Answer nothing = json(200, "{}");
        nothing.wait = given;
        nothing.wait_ms = s.hold_ms;
        return nothing;
    }

    // A joiner's offer with the room's "code"; with "queue" it waits in the
    // room's line while the room is busy.
    if (r.method == "POST" && r.path == "/v1/join") {
        auto it = s.rooms.find(text("code"));
        if (it == s.rooms.end())
            return refusal(404, "no_room");
        Room& room = it->second;
        Offer offer = Offer::from(body);
        if (offer.game != room.host.game)
            return refusal(412, "game", ",\"host_game\":" + quote(room.host.game));
        if (offer.content != room.host.content)
            return refusal(412, "rom");
        auto now = Clock::now();
        room.line.erase(std::remove_if(room.line.begin(), room.line.end(),
                            [&](const Joiner& j) { return now - j.seen > LINE_KEPT; }),
            room.line.end());
        auto me = std::find_if(room.line.begin(), room.line.end(), [&](const Joiner& j) { return j.who == offer.who(); });
        bool first = room.line.empty() || me == room.line.begin();
        if (room.guest || !first) {
            if (!(body.get("queue").type == 1 && body.get("queue").boolean))
                return refusal(409, "full");
            if (me == room.line.end()) {
                room.line.push_back({offer.who(), now});
                me = room.line.end() - 1;
            }
            me->seen = now;
            size_t place = size_t(me - room.line.begin()) + 1;
            return json(409, "{\"queued\":" + std::to_string(place) + ",\"of\":" + std::to_string(room.line.size()) + "}");
        }
        if (me != room.line.end())
            room.line.erase(me);
        room.guest = offer;
        room.guest_told = false;
        std::string answer = "{" + s.host_for_guest(room) + "}";
        // The host's socket, when it has one open, hears of the player at
        // once; else its next wait does.
        if (send && send(room.code, s.guest_message(room)))
            room.guest_told = true;
        return json(200, answer);
    }

    // The host closes its room ({"code","key"}).
    if (r.method == "POST" && r.path == "/v1/close") {
        std::string code = text("code");
        Room* room = s.room_with_key(code, text("key"));
        if (!room)
            return refusal(404, "no_room");
        s.closed[code] = room->key;
        s.rooms.erase(code);
        return json(200, "{}");
    }

    // The host of a room that stays open asks how many wait in its line.
    if (r.method == "POST" && r.path == "/v1/hold") {
        Room* room = s.room_with_key(text("code"), text("key"));
        if (!room)
            return refusal(404, "no_room");
        return json(200, "{\"queue\":" + std::to_string(room->line.size()) + "}");
    }

    // What a typed code names.
    if (r.method == "POST" && r.path == "/v1/peek") {
        auto it = s.rooms.find(text("code"));
        if (it == s.rooms.end())
            return refusal(404, "no_room");
        bool playing = it->second.guest.has_value();
        return json(200, std::string("{\"state\":") + (playing ? "\"playing\"" : "\"open\"") +
                             ",\"watch\":" + (playing && !it->second.wid.empty() ? "true" : "false") + "}");
    }

    // A random player's offer ("avoid": codes of rooms it left), then its
    // ticket's waits, held until it is paired; and its leaving.
    if (r.method == "POST" && (r.path == "/v1/random" || r.path == "/v1/random/wait")) {
        s.forget_stale_tickets();
        Offer offer = Offer::from(body);
        if (r.path == "/v1/random/wait") {
            std::string id = text("ticket");
            auto t = s.tickets.find(id);
            if (t == s.tickets.end())
                return refusal(404, "no_ticket");
            t->second.seen = Clock::now();
            auto paired = [this, id]() -> std::optional<Lobby::Answer> {
                std::lock_guard<std::mutex> again(state->lock);
                auto t = state->tickets.find(id);
                if (t == state->tickets.end())
                    return refusal(404, "no_ticket");
                if (!t->second.answer)
                    return std::nullopt;
                std::string answer = *t->second.answer;
                state->tickets.erase(t);
                state->ticket_order.erase(std::remove(state->ticket_order.begin(), state->ticket_order.end(), id),
                    state->ticket_order.end());
                return json(200, answer);
            };
            if (t->second.answer) {
                std::string answer = *t->second.answer;
                s.tickets.erase(t);
                s.ticket_order.erase(std::remove(s.ticket_order.begin(), s.ticket_order.end(), id), s.ticket_order.end());
                return json(200, answer);
            }
            Lobby::Answer queued = json(200, "{\"ticket\":" + quote(id) + ",\"players\":" +
                std::to_string(s.searching(offer.game)) + "}");
            queued.wait = paired;
            queued.wait_ms = s.hold_ms;
            return queued;
        }
        std::vector<std::string> avoid = zknet::json::strings(body.get("avoid"));
        for (const std::string& id : s.ticket_order) {
            Ticket& t = s.tickets[id];
            if (t.answer || !t.offer.same_game(offer) || t.offer.pool != offer.pool || s.avoided(offer, avoid, t))
                continue;
            // The one who waited longer hosts a fresh room; the newcomer joins it.
            Room room;
            room.code = s.fresh_code();
            room.key = s.hex(32);
            room.host = t.offer;
            room.random = true;
            if (t.offer.watchable) {
                room.wid = s.fresh_code();
                room.wkey = s.hex(32);
                watch.add(room.wid, room.wkey, room.code);
            }
            s.open_room(room);
            room.guest = offer;
            s.random_pairs[room.code] = {t.offer.who(), offer.who()};
            t.answer = "{\"role\":\"host\",\"code\":" + quote(room.code) + ",\"key\":" + quote(room.key) +
                ",\"token\":" + quote(room.token) + ",\"name\":" + quote(offer.name) + ",\"country\":" +
                quote(s.country) + ",\"as\":" + quote(offer.version) +
                (room.wid.empty() ? "" : ",\"wid\":" + quote(room.wid) + ",\"wkey\":" + quote(room.wkey)) + "}";
            std::string answer = "{\"role\":\"guest\",\"code\":" + quote(room.code) + "," + s.host_for_guest(room) + "}";
            s.rooms[room.code] = std::move(room);
            return json(200, answer);
        }
        std::string id = s.hex(16);
        Ticket t;
        t.offer = offer;
        t.avoid = avoid;
        s.tickets[id] = std::move(t);
        s.ticket_order.push_back(id);
        return json(200, "{\"ticket\":" + quote(id) + ",\"players\":" + std::to_string(s.searching(offer.game)) + "}");
    }

    if (r.method == "POST" && r.path == "/v1/random/leave") {
        std::string id = text("ticket");
        s.tickets.erase(id);
        s.ticket_order.erase(std::remove(s.ticket_order.begin(), s.ticket_order.end(), id), s.ticket_order.end());
        return json(200, "{}");
    }

    if (r.method == "POST" && r.path == "/v1/random/count")
        return json(200, "{\"players\":" + std::to_string(s.searching(text("game"))) + "}");

    // The rooms and matches that may be joined or watched.
    if (r.method == "GET" && r.path == "/v1/online") {
        std::string rows;
        auto since = Clock::now();
        for (const auto& [code, room] : s.rooms) {
            bool playing = room.guest.has_value();
            if (!room.listed && !(room.random && playing && !room.wid.empty()))
                continue;
            std::string row = "{\"game\":" + quote(room.host.game) + ",\"v\":1,\"state\":" +
                (playing ? "\"playing\"" : "\"open\"") + ",\"code\":" + quote(room.random ? "" : code) +
                ",\"watch\":" + quote(room.wid) + ",\"name\":" + quote(room.room_name) + ",\"locked\":false,\"random\":" +
                (room.random ? "true" : "false") + ",\"queue\":" + std::to_string(room.line.size()) +
                ",\"p1\":{\"name\":" + quote(room.host.name) + ",\"country\":" + quote(s.country) + "}";
            if (playing)
                row += ",\"p2\":{\"name\":" + quote(room.guest->name) + ",\"country\":" + quote(s.country) + "}";
            row += ",\"score\":[0,0],\"round\":0,\"watchers\":0,\"since\":" +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since - room.made).count()) + "}";
            rows += (rows.empty() ? "" : ",") + row;
        }
        return json(200, "{\"features\":{\"watch\":true},\"rooms\":[" + rows + "],\"you\":" + quote(s.country) + "}");
    }

    // A Rooms 2 entry with the code of a room of the first kind: the lobby
    // names the room's kind, and the player joins it as such.
    const bool first_kind = r.method == "POST" && r.path == "/v2/room/enter" && s.rooms.count(text("code")) > 0;
    hold.unlock();
    if (first_kind && !rooms2.has_room(text("code")))
        return refusal(412, "room_version");
    return rooms2.handle(r);
}

} // namespace zktest
