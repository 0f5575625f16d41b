// The test lobby's spectating routes.
#include "tests/support/lobby/watch_routes.h"

#include "online/json.h"
#include "online/watch/format.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zktest {

namespace {

using Clock = std::chrono::steady_clock;

// Holds each watched match in memory and passes it from its host to its watchers. Start and frames
// records come in by POST or over the feed socket, go through the same two State methods into a
// Match, and leave as lobby frames records for polls, streamed replies and sockets. A code must be
// added before it can be fed or watched, and a start must come before frames count. One mutex
// guards it all: the public methods and stream callbacks take it, while the methods of State and
// Match expect it held.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

Lobby::Answer answer(int status, std::string body) { return Lobby::Answer{status, std::move(body)}; }
Lobby::Answer error(int status, const std::string& what) { return answer(status, "{\"error\":\"" + what + "\"}"); }

// Empty text or a character that is no digit gives 0, so "12a" is 0; a value too large stops at
// 0xFFFFFFFF, so "5000000000" is 4294967295.
uint32_t number(const std::string& text)
{
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), 0xFFFFFFFFu);
    }
    return uint32_t(v);
}

// Pads to sixteen lower-case digits, so 42 becomes "000000000000002a". Queries are compared with
// this as text, so a shorter or upper-case spelling names no match.
std::string hex16(uint64_t v)
{
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

// The host's frames record (kind 2).
bool read_host_frames(const std::string& body, zknet::watch::Frames& out)
{
    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    size_t n = body.size();
    // The fixed header must be whole before it is read: 6 bytes checked here, then the match (8),
    // the first frame (4) and the frame count (4).
    if (n < 22 || std::memcmp(b, "ZKW1", 4) != 0 || b[4] != zknet::watch::KIND_FRAMES || b[5] != 1)
        return false;
    out.match = get64(b + 6);
    out.first = get32(b + 14);
    uint32_t count = get32(b + 18);
    // A frame takes 4 bytes, two 16-bit inputs, and the hash count 2 more: with 10 frames the hash
    // count sits at byte 62, so 64 bytes are needed.
    if (count > zknet::watch::MAX_RECORD_FRAMES || n < 22 + 4 * size_t(count) + 2)
        return false;
    out.inputs.resize(2 * size_t(count));
    for (size_t i = 0; i < out.inputs.size(); ++i)
        out.inputs[i] = uint16_t(b[22 + 2 * i] | b[23 + 2 * i] << 8);
    size_t at = 22 + 4 * size_t(count);
    size_t hashes = size_t(b[at] | b[at + 1] << 8);
    at += 2;
    // Each hash takes 12 bytes, a frame number and a 64-bit value, and the status 5 more; bytes
    // beyond them are ignored.
    if (n < at + 12 * hashes + 5)
        return false;
    out.hashes.clear();
    for (size_t i = 0; i < hashes; ++i, at += 12)
        out.hashes.push_back({get32(b + at), get64(b + at + 4)});
    std::memcpy(out.status, b + at, 5);
    return true;
}

} // namespace

// A watcher's live stream (a WebSocket or a streamed reply) as the lobby
// follows it.
struct Live {
    uint32_t from = 0;
    // The lobby's generation when the stream opened; the stream ends once the two differ.
    int generation = 0;
    bool told = false;       // the count and the pair's match went first
    bool told_over = false;  // the match's end went
    Clock::time_point last_sent = Clock::now();
};

// What the lobby holds for one watch code. A start with another match id replaces it, keeping only
// the key, the watchers and a waiting snapshot request.
struct Match {
    std::string key;
    // 0 until a start record has come.
    uint64_t match = 0;
    std::string start;
    // Two entries a frame, without gaps from frame 0, so the size alone tells how many frames are
    // held.
    std::vector<uint16_t> inputs;
    std::map<uint32_t, uint64_t> hashes;
    // Bit 0 of the last byte marks the match's end.
    uint8_t status[5] = {};
    bool want_snap = false;
    bool snap_asked = false;  // the host was asked for one already
    uint32_t snap_frame = 0;
    std::map<uint32_t, std::string> snap_parts;
    uint32_t snap_parts_wanted = 0;
    std::map<std::string, Clock::time_point> watchers;

    uint32_t have() const { return uint32_t(inputs.size() / 2); }
    // Counts distinct part indexes, so a part sent twice counts once. Before any part has come the
    // wanted number is 0 and nothing is whole.
    bool snap_whole() const { return snap_parts_wanted && snap_parts.size() == snap_parts_wanted; }
    bool over() const { return status[4] & 1; }
    int32_t watching() const
    {
        int32_t n = 0;
        // A watcher stops counting 40 seconds after its last report; its entry stays, and a new
        // report makes it count again.
        for (auto& [id, seen] : watchers)
            n += Clock::now() - seen < std::chrono::seconds(40);
        return n;
    }

    // A live stream's next records: from its frame to the newest, moving it
    // along. The match's end is news too: a stream that has every frame
    // already is told by one record without frames.
    std::vector<std::string> records_for(Live& live) const
    {
        std::vector<std::string> out;
        // Splits a backlog into records of limited length; a stream already at the newest frame
        // gets none here.
        while (live.from < have()) {
            out.push_back(record(live.from));
            live.from = std::min(have(), live.from + zknet::watch::MAX_LOBBY_RECORD_FRAMES);
        }
        if (over() && !live.told_over) {
            // Any record packed after the end already carries the final status, so an extra one is
            // needed only when no frames were left to send.
            if (out.empty())
                out.push_back(record(live.from));
            live.told_over = true;
        }
        return out;
    }

    std::string record(uint32_t from) const
    {
        zknet::watch::Frames rec;
        // A frame past the newest is pulled back to it, which gives a record without frames
        // instead of reading beyond the inputs.
        from = std::min(from, have());
        uint32_t end = std::min(have(), from + zknet::watch::MAX_LOBBY_RECORD_FRAMES);
        rec.match = match;
        rec.lobby_state = over() ? 2 : 1;
        rec.lobby_frames = have();
        rec.watchers = uint32_t(watching());
        std::memcpy(rec.status, status, 5);
        rec.first = from;
        rec.inputs.assign(inputs.begin() + 2 * size_t(from), inputs.begin() + 2 * size_t(end));
        // The hash at the end frame itself goes along too: a record of frames 100 to 109 has end
        // 110 and includes the hash of frame 110 if it is held.
        for (auto it = hashes.lower_bound(from); it != hashes.end() && it->first <= end; ++it)
            rec.hashes.push_back({it->first, it->second});
        std::vector<uint8_t> bytes = zknet::watch::write_lobby_frames(rec);
        return std::string(bytes.begin(), bytes.end());
    }
};

struct WatchRoutes::State {
    mutable std::mutex lock;
    std::map<std::string, Match> matches;
    std::map<std::string, std::string> aliases;
    Clock::time_point live_paused_until{};
    int live_generation = 0;
    int live_opened = 0;
    int live_sockets_opened = 0;

    Match* find(const std::string& code)
    {
        // A name that is no alias is looked up as a watch code; null when neither is known.
        auto a = aliases.find(code);
        auto it = matches.find(a == aliases.end() ? code : a->second);
        return it == matches.end() ? nullptr : &it->second;
    }
    const Match* find(const std::string& code) const { return const_cast<State*>(this)->find(code); }

    Match* fed(const Lobby::Received& r)
    {
        // The host must give the watch code itself, since aliases are not tried here, and the
        // right key. Otherwise the result is null, which take_start and take_push answer with 400.
        auto it = matches.find(query_value(r.target, "w"));
        return it != matches.end() && it->second.key == query_value(r.target, "k") ? &it->second : nullptr;
    }

    // The host's start record and frames records, by POST or on its feed socket.
    Lobby::Answer take_start(Match* m, const std::string& body)
    {
        zknet::watch::Start start;
        const auto* b = reinterpret_cast<const uint8_t*>(body.data());
        if (!m || !zknet::watch::read_start(b, b + body.size(), start))
            return error(400, "bad");
        // The same start sent again keeps the frames already received; only a new match id empties
        // the match.
        if (start.match != m->match) {
            Match fresh;
            fresh.key = m->key;
            fresh.want_snap = m->want_snap;
            fresh.watchers = m->watchers;
            *m = std::move(fresh);
        }
        m->match = start.match;
        m->start = body;
        return answer(200, push_answer(*m, "\"ok\":true"));
    }

    Lobby::Answer take_push(Match* m, const std::string& body)
    {
        zknet::watch::Frames rec;
        if (!m || !read_host_frames(body, rec))
            return error(400, "bad");
        // Frames of another match, or ones that come before any start, are not stored, and -1
        // tells the host so.
        if (rec.match != m->match || m->start.empty())
            return answer(200, "{\"has\":-1}");
        uint32_t have = m->have();
        uint32_t end = rec.first + uint32_t(rec.inputs.size() / 2);
        // Only frames that continue the held ones are added. With 100 held, a record of frames 90
        // to 109 has its first 10 skipped and brings the count to 110. A record starting at 105
        // would leave a gap, so its inputs are dropped and "has" stays at 100.
        if (rec.first <= have && have < end)
            m->inputs.insert(m->inputs.end(), rec.inputs.begin() + 2 * size_t(have - rec.first), rec.inputs.end());
        for (auto& h : rec.hashes)
            m->hashes[h.frame] = h.hash;
        // An ended match stays ended: a record packed before the last one
        // (on the feed socket or a kept connection) can arrive after it.
        if (!m->over())
            std::memcpy(m->status, rec.status, 5);
        return answer(200, push_answer(*m, "\"has\":" + std::to_string(m->have())));
    }

    std::string push_answer(Match& m, const std::string& first)
    {
        // Asked once, as a lobby does for one late watcher.
        std::string snap = m.want_snap ? ",\"snap\":true" : "";
        m.want_snap = false;
        return "{" + first + ",\"watchers\":" + std::to_string(m.watching()) + ",\"every\":200" + snap + "}";
    }
};

WatchRoutes::WatchRoutes() : state(std::make_unique<State>()) {}
WatchRoutes::~WatchRoutes() = default;

void WatchRoutes::add(const std::string& code, const std::string& key, const std::string& alias)
{
    std::lock_guard<std::mutex> hold(state->lock);
    // Adding a known code again keeps its match and sets the new key.
    Match& m = state->matches[code];
    m.key = key;
    if (!alias.empty())
        state->aliases[alias] = code;
}

std::optional<Lobby::Answer> WatchRoutes::handle(const Lobby::Received& r)
{
    if (r.path.compare(0, 10, "/v1/watch/") != 0)
        return std::nullopt;
    State& s = *state;
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string what = r.path.substr(10);
    const std::string w = query_value(r.target, "w");

    // The host's side: its start, its frames and its snapshot's parts.
    if (r.method == "POST" && what == "start")
        return s.take_start(s.fed(r), r.body);
    if (r.method == "POST" && what == "push")
        return s.take_push(s.fed(r), r.body);
    if (r.method == "POST" && what == "snap") {
        Match* m = s.fed(r);
        if (!m)
            return error(400, "bad");
        uint32_t frame = number(query_value(r.target, "f"));
        // Parts are gathered for one frame at a time, so a part of another frame drops those held.
        if (frame != m->snap_frame) {
            m->snap_parts.clear();
            m->snap_frame = frame;
        }
        m->snap_parts_wanted = number(query_value(r.target, "n"));
        // Parts may come in any order: the map sorts them by index, and a repeated index
        // overwrites the earlier part.
        m->snap_parts[number(query_value(r.target, "i"))] = r.body;
        return answer(200, "{\"ok\":true}");
    }
    if (r.method == "GET" && what == "count") {
        const Match* m = s.find(w);
        return m ? answer(200, "{\"watchers\":" + std::to_string(m->watching()) + "}") : error(404, "no_match");
    }

    // The watcher's side.
    Match* m = s.find(w);
    if (!m)
        return error(404, "no_match");
    if (r.method == "POST" && what == "seen") {
        std::string id = query_value(r.target, "s");
        if (!id.empty())
            m->watchers[id] = Clock::now();
        std::string body = "{\"live\":true,\"poll_ms\":500,\"watchers\":" + std::to_string(m->watching()) +
            ",\"random\":false";
        if (m->match != 0)
            body += ",\"match\":\"" + hex16(m->match) + "\"";
        return answer(200, body + "}");
    }
    // The test for 0 keeps sixteen zeros from naming a match before any start has come.
    bool this_match = m->match != 0 && query_value(r.target, "m") == hex16(m->match);
    if (r.method == "GET" && what == "start") {
        if (!this_match || m->start.empty())
            return error(404, "no_match");
        return answer(200, m->start);
    }
    if (r.method == "GET" && what == "frames") {
        uint32_t from = number(query_value(r.target, "from"));
        // A watcher of an earlier match gets this one's record and moves on.
        if (this_match && m->over() && from >= m->have())
            return error(404, "no_match");
        // While the match runs, a question at the newest frame gets a record without frames, which
        // still brings the watcher count and status.
        return answer(200, m->record(this_match ? from : 0));
    }
    if (r.method == "GET" && what == "snap") {
        bool whole = m->snap_whole();
        // A watcher's question while the lobby holds none asks the host for
        // one, once; the watcher hears "pending" until it is whole.
        if (!whole && !m->snap_asked) {
            // The request waits for the host's next start or push answer. snap_asked stays set
            // until a new match, so further questions do not repeat it.
            m->want_snap = true;
            m->snap_asked = true;
        }
        // Without "f" the watcher only asks how the snapshot stands; with it, the parts come back
        // joined.
        if (query_value(r.target, "f").empty())
            return answer(200, whole ? "{\"frame\":" + std::to_string(m->snap_frame) + ",\"pending\":false}"
                                     : std::string("{\"frame\":-1,\"pending\":true}"));
        if (!whole)
            return error(404, "none");
        std::string body;
        for (auto& part : m->snap_parts)
            body += part.second;
        return answer(200, body);
    }
    if (r.method == "GET" && what == "live") {
        if (!this_match)
            return error(404, "no_match");
        if (Clock::now() < s.live_paused_until)
            return error(503, "paused");
        ++s.live_opened;
        // Records of u32 length and bytes; a length of 0 keeps the line alive.
        auto live = std::make_shared<Live>();
        live->from = number(query_value(r.target, "from"));
        live->generation = s.live_generation;
        Lobby::Answer a = answer(200, "");
        // Runs after handle has let go of the lock, so it takes the lock itself, and it looks the
        // code up anew on each call. None ends the stream; an empty string means there is nothing
        // to send yet.
        a.stream = [this, code = w, live]() -> std::optional<std::string> {
            State& st = *state;
            std::lock_guard<std::mutex> held(st.lock);
            Match* at = st.find(code);
            if (!at || live->generation != st.live_generation)
                return std::nullopt;
            std::string out;
            for (const std::string& rec : at->records_for(*live)) {
                uint32_t n = uint32_t(rec.size());
                // The length goes low byte first: a record of 300 bytes is preceded by 2C 01 00
                // 00.
                out.append({char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
                out += rec;
            }
            // The record that tells the end went out in an earlier call, so the stream can close
            // without losing it.
            if (out.empty() && at->over())
                return std::nullopt;
            if (out.empty() && Clock::now() - live->last_sent > std::chrono::seconds(2))
                out.assign(4, '\0');
            if (!out.empty())
                live->last_sent = Clock::now();
            return out;
        };
        return a;
    }
    return error(404, "no route");
}

std::optional<Lobby::SocketRoute> WatchRoutes::socket(const std::string& target, int& refuse)
{
    refuse = 0;
    const std::string path = target.substr(0, target.find('?'));
    State& s = *state;
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string w = query_value(target, "w");
    if (path == "/v1/watch/feed") {
        auto it = s.matches.find(w);
        if (it == s.matches.end() || it->second.key != query_value(target, "k")) {
            refuse = 404;
            return std::nullopt;
        }
        // Each record is answered as its POST would be; a text message
        // is no record.
        Lobby::SocketRoute route;
        route.on_message = [this, w](const Lobby::WsMessage& m) -> std::vector<Lobby::WsMessage> {
            State& st = *state;
            std::lock_guard<std::mutex> held(st.lock);
            auto found = st.matches.find(w);
            Match* at = found == st.matches.end() ? nullptr : &found->second;
            if (!m.binary || m.text.size() < 5)
                return {{"{\"error\":\"bad\"}", false}};
            // The size check above makes byte 4, the record's kind, readable. Whatever is no start
            // goes to take_push, which checks the kind itself. Only the answer's body is sent, so
            // the host learns of a failure from its text.
            bool start = uint8_t(m.text[4]) == zknet::watch::KIND_START;
            Lobby::Answer a = start ? st.take_start(at, m.text) : st.take_push(at, m.text);
            return {{a.body, false}};
        };
        return route;
    }
    if (path != "/v1/watch/ws")
        return std::nullopt;
    Match* m = s.find(w);
    if (!m || m->match == 0 || query_value(target, "m") != hex16(m->match)) {
        refuse = 404;
        return std::nullopt;
    }
    if (Clock::now() < s.live_paused_until) {
        refuse = 503;
        return std::nullopt;
    }
    ++s.live_opened;
    ++s.live_sockets_opened;
    auto live = std::make_shared<Live>();
    live->from = number(query_value(target, "from"));
    live->generation = s.live_generation;
    Lobby::SocketRoute route;
    route.next = [this, code = w, live]() -> std::optional<std::vector<Lobby::WsMessage>> {
        State& st = *state;
        std::lock_guard<std::mutex> held(st.lock);
        Match* at = st.find(code);
        if (!at || live->generation != st.live_generation)
            return std::nullopt;
        std::vector<Lobby::WsMessage> out;
        // The count and the pair's match first, as the seen answer has them.
        if (!live->told) {
            live->told = true;
            out.push_back({"{\"watchers\":" + std::to_string(at->watching()) + ",\"random\":false,\"match\":\""
                    + hex16(at->match) + "\"}",
                false});
        }
        // WebSocket messages keep their own bounds, so no length goes before a record. Unlike the
        // streamed reply, this one does not end when the match is over.
        for (std::string& rec : at->records_for(*live))
            out.push_back({std::move(rec), true});
        return out;
    };
    return route;
}

uint64_t WatchRoutes::match(const std::string& code) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    const Match* m = state->find(code);
    return m ? m->match : 0;
}

uint32_t WatchRoutes::frames(const std::string& code) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    const Match* m = state->find(code);
    return m ? m->have() : 0;
}

bool WatchRoutes::ended(const std::string& code) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    const Match* m = state->find(code);
    return m && m->over();
}

uint32_t WatchRoutes::snapshot_frame(const std::string& code) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    const Match* m = state->find(code);
    // A snapshot with parts still to come reports 0, just as none at all does.
    return m && m->snap_whole() ? m->snap_frame : 0;
}

std::string WatchRoutes::frames_record(const std::string& code, uint32_t from) const
{
    std::lock_guard<std::mutex> hold(state->lock);
    const Match* m = state->find(code);
    return m ? m->record(from) : std::string();
}

void WatchRoutes::want_snapshot(const std::string& code)
{
    std::lock_guard<std::mutex> hold(state->lock);
    // Asks even if the host was asked before, and setting snap_asked keeps a watcher's later
    // question from asking again. An unknown code is ignored.
    if (Match* m = state->find(code)) {
        m->want_snap = true;
        m->snap_asked = true;
    }
}

void WatchRoutes::pause_live(int ms)
{
    std::lock_guard<std::mutex> hold(state->lock);
    // Open streams notice the new generation when next called and end. The time below only refuses
    // new streams; those opened after it carry the new generation and run on.
    ++state->live_generation;
    state->live_paused_until = Clock::now() + std::chrono::milliseconds(ms);
}

int WatchRoutes::live_opened() const
{
    std::lock_guard<std::mutex> hold(state->lock);
    return state->live_opened;
}

int WatchRoutes::live_sockets_opened() const
{
    std::lock_guard<std::mutex> hold(state->lock);
    return state->live_sockets_opened;
}

} // namespace zktest
