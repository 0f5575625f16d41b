// The test lobby's Rooms 2 rooms, route by route as the room's wire defines
// them: POST /v2/room/create, enter, poll, leave, settings, close and the
// members' operations ("/v2/room/" + op). Every answer of a member's request
// carries the room's state as that member sees it.
#include "tests/support/lobby/rooms2_service.h"

#include "online/json.h"
#include "tests/support/lobby/codes.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace zktest {

namespace {

using zknet::json::Value;
using zknet::json::quote;
using Clock = std::chrono::steady_clock;


std::string text_of(const Value& v)
{
    return v.type == 3 ? v.text : std::string();
}

// A value that is not a boolean gives `otherwise`, so each caller picks its own default.
bool flag(const Value& v, bool otherwise)
{
    return v.type == 1 ? v.boolean : otherwise;
}

const char* b(bool v)
{
    return v ? "true" : "false";
}

Lobby::Answer json(int status, std::string body)
{
    Lobby::Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

Lobby::Answer refusal(int status, const std::string& word)
{
    return json(status, "{\"error\":" + quote(word) + "}");
}

// One member of a room. `mid` names it and `mkey` proves it: operations are accepted only when
// both match. `ready` and `watcher` decide whether the member may be taken from the line to a
// seat.
struct Member {
    std::string mid, mkey;
    std::string name, version, relay;
    std::vector<std::string> cands;
    bool ready = true;
    bool watcher = false;
};

struct Rules {
    bool side = false, ferrith = false, custom = false, stage = true, change = false;
    int max = 0, ranking = 2;
};

// Builds a complete set of rules: a rule without a usable value gets its default here, not the
// value the room had before.
Rules rules_from(const Value& v)
{
    Rules r;
    r.side = flag(v.get("side"), false);
    r.ferrith = flag(v.get("ferrith"), false);
    r.stage = flag(v.get("stage"), true);
    r.change = flag(v.get("change"), false);
    r.max = v.get("max").type == 2 ? int(v.get("max").number) : 0;
    r.ranking = v.get("ranking").type == 2 ? int(v.get("ranking").number) : 2;
    return r;
}

// A room and its table. `members` owns the players, while `line` and `seat` hold only their mids.
// A mid is in the line at most once and never both in the line and on a seat, so code that moves a
// player must take it out of one before putting it in the other.
struct Room {
    std::string code, owner_key, wid, wkey, name;
    bool listed = false;
    int ready_ms = 15000;
    Rules rules;
    std::map<std::string, Member> members;
    std::vector<std::string> line;  // mids, first in line first
    std::string seat[2];            // mids of seats a and b
    std::string token;              // the seating's, shared by its two players
    std::string phase = "EMPTY";
    // Number of the current pairing, raised each time the table fills. Players send it back with
    // their reports, which is how a late report about an earlier match is told apart.
    int n = 0;
    std::string holder;
    int streak = 0;
    // Stays -1 until a match is decided; until then the state leaves out "last".
    int last_n = -1;
    std::string last_result, last_winner;
    int started = 0;  // bit per seat: the player said its match started
    Clock::time_point playing_since;
    // Counts the states written for this room, whichever member they went to, so one member may
    // see gaps between two of its answers.
    double seq = 0;
};

} // namespace

// Everything the service keeps, guarded by `lock`. The helpers below do not lock; their caller
// already holds it. The public methods take it themselves and the mutex is not recursive, so no
// helper may call them.
struct Rooms2Service::State {
    explicit State(WatchRoutes& watch) : watch(watch) {}

    WatchRoutes& watch;
    std::mutex lock;
    std::mt19937_64 random{std::random_device{}()};
    std::map<std::string, Room> rooms;
    // Negative means the lobby never decides a match itself; 0 means it does so at the first
    // request after both players started.
    int decide_ms = -1;
    std::string decide_winner = "a";

    std::string hex(size_t digits) { return random_hex(random, digits); }

    std::string fresh_code()
    {
        return random_code(random, [&](const std::string& c) { return rooms.count(c) > 0; });
    }

    static std::string player(const Member& m)
    {
        return "{\"name\":" + quote(m.name) + ",\"country\":\"DE\",\"ready\":" + b(m.ready) + "}";
    }

    // Empty seats take the first READY players of the line; a new pairing
    // is a new match with a token of its own.
    void seat_players(Room& r)
    {
        bool changed = false;
        for (std::string& seat : r.seat) {
            if (!seat.empty())
                continue;
            // Members who are away or watching are passed over but keep their place: with a line
            // of x (away) and y (ready), y sits and x is still first.
            auto next = std::find_if(r.line.begin(), r.line.end(), [&](const std::string& mid) {
                const Member& m = r.members[mid];
                return m.ready && !m.watcher;
            });
            if (next == r.line.end())
                continue;
            seat = *next;
            r.line.erase(next);
            changed = true;
        }
        // One player alone makes no match. Without the token the state offers no pairing, while
        // `n` is kept so that the next pairing still gets a new number.
        if (r.seat[0].empty() || r.seat[1].empty()) {
            if (changed || r.phase != "EMPTY")
                r.phase = "EMPTY";
            r.token.clear();
            return;
        }
        if (changed) {
            ++r.n;
            r.token = hex(16);
            r.phase = "CONNECTING";
            r.started = 0;
        }
    }

    // Ends the match for seat 0 (a) or 1 (b). Both seats must be taken, since the other seat's
    // player is put in the line as the loser.
    void decide(Room& r, int winner_seat)
    {
        const char* sides[2] = {"a", "b"};
        r.last_n = r.n;
        r.last_result = sides[winner_seat];
        r.last_winner = sides[winner_seat];
        // Compared before `holder` is overwritten: a side that wins again goes from 2 to 3, while
        // a new winner starts at 1.
        r.streak = r.holder == sides[winner_seat] ? r.streak + 1 : 1;
        r.holder = sides[winner_seat];
        // The loser goes to the back of the line; the next READY player sits.
        std::string loser = r.seat[1 - winner_seat];
        r.seat[1 - winner_seat].clear();
        // The loser joins the line before the free seat is filled. If a beats b while c waits, the
        // line becomes c, b and c sits; with nobody else ready, b sits again for a new match.
        r.line.push_back(loser);
        r.phase = "DECIDED";
        seat_players(r);
    }

    // The lobby's own decision, once the time after both started has passed.
    void tick(Room& r)
    {
        if (decide_ms >= 0 && r.phase == "PLAYING" &&
            Clock::now() - r.playing_since >= std::chrono::milliseconds(decide_ms))
            decide(r, decide_winner == "b" ? 1 : 0);
    }

    // Writes the room as `mid` sees it: the table and the line are the same for everyone, while
    // "you" depends on the member. `mid` must be a current member, because the lookup with []
    // would otherwise add an empty one.
    std::string state_for(Room& r, const std::string& mid)
    {
        r.seq += 1;
        const Member& me = r.members[mid];
        std::string out = "{\"seq\":" + std::to_string(int64_t(r.seq)) + ",\"room\":{\"name\":" + quote(r.name) +
            ",\"listed\":" + b(r.listed) + ",\"ready_ms\":" + std::to_string(r.ready_ms) + ",\"rules\":{\"side\":" +
            b(r.rules.side) + ",\"change\":" + b(r.rules.change) + ",\"ferrith\":" + b(r.rules.ferrith) +
            ",\"custom\":" + b(r.rules.custom) + ",\"stage\":" + b(r.rules.stage) + ",\"max\":" +
            std::to_string(r.rules.max) + ",\"ranking\":" + std::to_string(r.rules.ranking) + "}},\"table\":{";
        const char* sides[2] = {"a", "b"};
        // Each player ends with a comma because "phase" always follows.
        for (int s = 0; s < 2; ++s)
            if (!r.seat[s].empty())
                out += std::string("\"") + sides[s] + "\":" + player(r.members[r.seat[s]]) + ",";
        out += "\"phase\":" + quote(r.phase) + ",\"streak\":" + std::to_string(r.streak) + ",\"holder\":" +
            quote(r.holder) + ",\"n\":" + std::to_string(r.n);
        if (r.last_n >= 0)
            out += ",\"last\":{\"n\":" + std::to_string(r.last_n) + ",\"result\":" + quote(r.last_result) +
                ",\"winner\":" + quote(r.last_winner) + "}";
        if (!r.token.empty())
            out += ",\"match\":{\"n\":" + std::to_string(r.n) + ",\"streak\":" + std::to_string(r.streak) +
                ",\"holder\":" + quote(r.holder == "a" || r.holder == "b" ? r.members[r.seat[r.holder == "b"]].name : "") +
                "}";
        out += "},\"you\":{";
        int seat = r.seat[0] == mid ? 0 : r.seat[1] == mid ? 1 : -1;
        // Position as the member sees it: 0 on a seat, 1 for the first in line, -1 for neither.
        int pos = -1;
        if (seat >= 0) {
            pos = 0;
        } else {
            auto it = std::find(r.line.begin(), r.line.end(), mid);
            if (it != r.line.end())
                pos = int(it - r.line.begin()) + 1;
        }
        out += "\"pos\":" + std::to_string(pos) + ",\"watcher\":" + b(me.watcher) + ",\"ready\":" + b(me.ready);
        if (seat >= 0)
            out += std::string(",\"side\":\"") + sides[seat] + "\"";
        // Only the two paired players get the token and each other's ways to connect. Seat a is
        // the host and also gets `wkey`, as it is the one that feeds the watchers.
        if (seat >= 0 && !r.token.empty()) {
            const Member& peer = r.members[r.seat[1 - seat]];
            out += ",\"seat\":{\"token\":" + quote(r.token) + ",\"role\":" + (seat == 0 ? "\"host\"" : "\"guest\"") +
                ",\"side\":\"" + sides[seat] + "\",\"as\":" + quote(peer.version) + ",\"n\":" + std::to_string(r.n) +
                (seat == 0 ? ",\"wkey\":" + quote(r.wkey) : "") +
                ",\"peer\":{\"name\":" + quote(peer.name) + ",\"country\":\"DE\",\"cands\":" +
                zknet::json::array(peer.cands) + ",\"relay\":" + quote(peer.relay) + "}}";
        }
        out += "},\"line\":[";
        for (size_t i = 0; i < r.line.size(); ++i)
            out += (i ? "," : "") + player(r.members[r.line[i]]);
        out += "],\"watchers\":0";
        if (!r.wid.empty())
            out += ",\"watch\":" + quote(r.wid);
        return out + "}";
    }

    Member member_from(const Value& v)
    {
        Member m;
        m.name = text_of(v.get("name"));
        m.version = text_of(v.get("version"));
        m.relay = text_of(v.get("relay"));
        m.cands = zknet::json::strings(v.get("cands"));
        return m;
    }

    // The answer that takes a member into a room: its membership and state.
    std::string entered(Room& r, const Member& m, bool back, bool creator)
    {
        return "{\"code\":" + quote(r.code) + ",\"mid\":" + quote(m.mid) + ",\"mkey\":" + quote(m.mkey) +
            (creator ? ",\"owner_key\":" + quote(r.owner_key) : "") + ",\"wid\":" + quote(r.wid) +
            ",\"back\":" + b(back) + ",\"state\":" +
            state_for(r, m.mid) + "}";
    }
};

Rooms2Service::Rooms2Service(WatchRoutes& watch) : state(std::make_unique<State>(watch)) {}

Rooms2Service::~Rooms2Service() = default;

void Rooms2Service::decide_after(int ms, const std::string& winner)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->decide_ms = ms;
    state->decide_winner = winner;
}

void Rooms2Service::close(const std::string& code)
{
    std::lock_guard<std::mutex> hold(state->lock);
    state->rooms.erase(code);
}

bool Rooms2Service::has_room(const std::string& code) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    return state->rooms.count(code) > 0;
}

std::optional<Lobby::Answer> Rooms2Service::handle(const Lobby::Received& r)
{
    const std::string prefix = "/v2/room/";
    // Another path gives no answer at all, whatever its body holds; the body is judged only once
    // the path is known to belong here.
    if (r.method != "POST" || r.path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string op = r.path.substr(prefix.size());
    State& s = *state;
    Value body;
    if (!zknet::json::parse(r.body, body) || body.type != 5)
        return refusal(400, "bad");
    auto text = [&](const char* key) { return text_of(body.get(key)); };
    // Held until the answer is written, so each request sees and changes the room as a whole.
    std::lock_guard<std::mutex> hold(s.lock);

    if (op == "create") {
        Room room;
        room.code = s.fresh_code();
        room.owner_key = s.hex(32);
        room.wid = s.fresh_code();
        // The host of each of its matches feeds it under the watch code.
        room.wkey = s.hex(32);
        s.watch.add(room.wid, room.wkey);
        room.name = text("room");
        room.listed = flag(body.get("listed"), false);
        room.rules = rules_from(body.get("rules"));
        Member m = s.member_from(body);
        m.mid = s.hex(40);
        m.mkey = s.hex(32);
        room.members[m.mid] = m;
        room.line.push_back(m.mid);
        // The creator takes seat a at once; the phase stays EMPTY until a second player sits.
        s.seat_players(room);
        // The answer is built from the stored room, since the local one has been moved from.
        Room& kept = s.rooms[room.code] = std::move(room);
        return json(200, s.entered(kept, m, false, true));
    }

    auto it = s.rooms.find(text("code"));
    if (it == s.rooms.end())
        return refusal(404, "no_room");
    Room& room = it->second;
    // Done before the operation, so a report for a match the lobby has just decided finds `n`
    // raised or the phase changed and is ignored.
    s.tick(room);

    if (op == "enter") {
        // A membership asked back is given back while it lasts.
        auto kept = room.members.find(text("mid"));
        if (kept != room.members.end() && kept->second.mkey == text("mkey")) {
            // Only the ways to reach the player are renewed. Name, version, seat and place in line
            // stay as they were.
            Member fresh = s.member_from(body);
            kept->second.cands = fresh.cands;
            kept->second.relay = fresh.relay;
            return json(200, s.entered(room, kept->second, true, false));
        }
        // Counts seated, waiting and watching members alike; 0 means no limit. Returning members
        // were answered above, so a full room still takes them back.
        if (room.rules.max > 0 && int(room.members.size()) >= room.rules.max)
            return refusal(404, "full");
        Member m = s.member_from(body);
        m.mid = s.hex(40);
        m.mkey = s.hex(32);
        room.members[m.mid] = m;
        room.line.push_back(m.mid);
        s.seat_players(room);
        return json(200, s.entered(room, m, false, false));
    }

    // These two are proved by the owner key alone, so they come before the membership check.
    if (op == "settings" || op == "close") {
        if (text("owner_key") != room.owner_key)
            return refusal(403, "not_owner");
        if (op == "close") {
            // Destroys the room that `room` refers to; nothing may use it after this.
            s.rooms.erase(it);
            return json(200, "{\"ok\":true}");
        }
        // Each setting changes only when it is sent with the right type; the others keep their
        // value.
        if (body.get("room").type == 3)
            room.name = text("room");
        if (body.get("listed").type == 1)
            room.listed = body.get("listed").boolean;
        if (body.get("ready_ms").type == 2)
            room.ready_ms = int(body.get("ready_ms").number);
        const Value& rules = body.get("rules");
        // Rules are replaced as a set: sending only "max" puts the others back to their defaults.
        if (rules.type == 5)
            room.rules = rules_from(rules);
        return json(200, "{\"ok\":true}");
    }

    // An unknown mid and a wrong mkey get the same answer.
    auto who = room.members.find(text("mid"));
    if (who == room.members.end() || who->second.mkey != text("mkey"))
        return refusal(404, "not_member");
    Member& me = who->second;
    const std::string mid = me.mid;
    int seat = room.seat[0] == mid ? 0 : room.seat[1] == mid ? 1 : -1;
    const Value& n = body.get("n");
    bool this_match = n.type == 2 && int(n.number) == room.n;

    if (op == "leave") {
        // Taken out of the line before the seats are filled, so a leaving player cannot be seated
        // again. The member itself is erased last.
        room.line.erase(std::remove(room.line.begin(), room.line.end(), mid), room.line.end());
        if (seat >= 0) {
            room.seat[seat].clear();
            s.seat_players(room);
        }
        room.members.erase(who);
        return json(200, "{\"ok\":true}");
    }
    if (op == "ready" || op == "away") {
        // Going away does not empty a seat already held; it only keeps the member from being
        // picked for one.
        me.ready = op == "ready";
        s.seat_players(room);
    } else if (op == "join_line" || op == "leave_line") {
        me.watcher = op == "leave_line";
        if (me.watcher)
            room.line.erase(std::remove(room.line.begin(), room.line.end(), mid), room.line.end());
        else if (seat < 0 && std::find(room.line.begin(), room.line.end(), mid) == room.line.end())
            room.line.push_back(mid);
        s.seat_players(room);
    } else if (op == "started") {
        if (seat >= 0 && this_match && room.phase == "CONNECTING") {
            // Seat a sets bit 1 and seat b bit 2, so 3 means both have started. A repeated report
            // sets the same bit and cannot stand in for the other player.
            room.started |= 1 << seat;
            if (room.started == 3) {
                room.phase = "PLAYING";
                room.playing_since = Clock::now();
            }
        }
    } else if (op == "result") {
        std::string winner = text("winner");
        // The first report decides. If match 4 is decided and the table fills again, `n` is 5 and
        // the other player's report for 4 is ignored, so the streak is not counted twice.
        if (seat >= 0 && this_match && (room.phase == "PLAYING" || room.phase == "CONNECTING") &&
            (winner == "a" || winner == "b"))
            s.decide(room, winner == "b" ? 1 : 0);
    } else if (op != "poll" && op != "connecting" && op != "out") {
        return refusal(404, "bad_op");
    }
    // Written after the operation, so it shows its effect. Reports that were ignored are answered
    // the same way, with the state as it stands.
    return json(200, "{\"ok\":true,\"state\":" + s.state_for(room, mid) + "}");
}

} // namespace zktest
