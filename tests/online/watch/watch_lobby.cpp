// The tests' lobby endpoints for spectating.
#include "tests/online/watch/watch_lobby.h"

#include <algorithm>
#include <cstring>

namespace watchtest {

namespace {

// Each byte is widened before its shift: left as an int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit. Built this way the result doesn't depend on the machine's byte order.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

zktest::Lobby::Answer error(int status, const std::string& what)
{
    // The text goes into the JSON as it is, so it must hold no quotes or backslashes.
    return zktest::Lobby::Answer{status, "{\"error\":\"" + what + "\"}"};
}

} // namespace

// Reads a host's record by hand: a 22-byte head, 4 bytes a frame, a 2-byte count of hashes, 12
// bytes a hash and 5 status bytes, numbers lowest byte first. Each length is checked before the
// bytes behind it are read. On false, out may already be partly filled, so callers must not use
// it; bytes after the status are ignored.
bool read_host_frames(const std::string& body, zknet::watch::Frames& out)
{
    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    size_t n = body.size();
    if (n < 22 || std::memcmp(b, "ZKW1", 4) != 0 || b[4] != zknet::watch::KIND_FRAMES || b[5] != 1)
        return false;
    out.match = get64(b + 6);
    out.first = get32(b + 14);
    uint32_t count = get32(b + 18);
    // The count is limited before it sizes anything. Ten frames need 22 + 40 + 2 = 64 bytes to
    // reach the end of the hash count.
    if (count > zknet::watch::MAX_RECORD_FRAMES || n < 22 + 4 * size_t(count) + 2)
        return false;
    out.inputs.resize(2 * size_t(count));
    for (size_t i = 0; i < out.inputs.size(); ++i)
        out.inputs[i] = uint16_t(b[22 + 2 * i] | b[23 + 2 * i] << 8);
    size_t at = 22 + 4 * size_t(count);
    size_t hashes = size_t(b[at] | b[at + 1] << 8);
    at += 2;
    // Going on from ten frames, at is now 64; two hashes would need 64 + 24 + 5 = 93 bytes in all.
    if (n < at + 12 * hashes + 5)
        return false;
    // The hashes are appended one by one, so any left from an earlier use of out must go first;
    // the inputs are overwritten in place after the resize.
    out.hashes.clear();
    for (size_t i = 0; i < hashes; ++i, at += 12)
        out.hashes.push_back({get32(b + at), get64(b + at + 4)});
    std::memcpy(out.status, b + at, 5);
    return true;
}

bool WatchLobby::key_fits(const zktest::Lobby::Received& r) const
{
    return query_value(r.target, "w") == code && query_value(r.target, "k") == key;
}

// Registers the host's and the watchers' routes on the lobby. The handlers keep a pointer to this
// object, so it must stay in place for as long as the lobby may answer. Each of them takes the
// lock before it touches what is held.
WatchLobby::WatchLobby(zktest::Lobby& lobby, std::string code_, std::string key_)
    : code(std::move(code_)), key(std::move(key_))
{
    lobby.answer("POST", "/v1/watch/start", [this](const zktest::Lobby::Received& r) {
        zknet::watch::Start start;
        const auto* b = reinterpret_cast<const uint8_t*>(r.body.data());
        if (!key_fits(r) || !zknet::watch::read_start(b, b + r.body.size(), start))
            return error(400, "bad");
        std::lock_guard<std::mutex> hold(lock);
        // A new match number drops the inputs, hashes, status and snapshot of the old one; a
        // snapshot request not yet passed on survives. The same start sent again keeps the inputs
        // already gathered.
        if (start.match != held.match) {
            bool want_snap = held.want_snap;
            held = Held{};
            held.want_snap = want_snap;
        }
        held.match = start.match;
        // Kept byte for byte, because the watchers' start route hands this same body out again.
        held.start = r.body;
        return zktest::Lobby::Answer{200, "{\"ok\":true,\"watchers\":3,\"every\":200}"};
    });
    lobby.answer("POST", "/v1/watch/push", [this](const zktest::Lobby::Received& r) {
        zknet::watch::Frames rec;
        if (!key_fits(r) || !read_host_frames(r.body, rec))
            return error(400, "bad");
        std::lock_guard<std::mutex> hold(lock);
        // Without a start for this match its frames can't be placed, so the answer is -1 instead
        // of a count, and nothing is stored.
        if (rec.match != held.match || held.start.empty())
            return zktest::Lobby::Answer{200, "{\"has\":-1}"};
        uint32_t have = uint32_t(held.inputs.size() / 2);
        uint32_t end = rec.first + uint32_t(rec.inputs.size() / 2);
        // Adds only what continues the held inputs. With 100 frames held, a record of 50 from
        // frame 80 ends at 130: 20 frames are skipped and 30 added. A record that starts past 100
        // or ends by 100 adds none, and the count in the answer shows the host where to go on.
        if (rec.first <= have && have < end)
            held.inputs.insert(held.inputs.end(), rec.inputs.begin() + 2 * size_t(have - rec.first), rec.inputs.end());
        // Stored by frame, so a record sent again replaces its hashes and doesn't double them.
        for (auto& h : rec.hashes)
            held.hashes[h.frame] = h.hash;
        std::memcpy(held.status, rec.status, 5);
        // Asked once, as a lobby does for one late watcher.
        std::string snap = held.want_snap ? ",\"snap\":true" : "";
        held.want_snap = false;
        return zktest::Lobby::Answer{200, "{\"has\":" + std::to_string(held.inputs.size() / 2)
                                              + ",\"watchers\":3,\"every\":200" + snap + "}"};
    });
    lobby.answer("POST", "/v1/watch/snap", [this](const zktest::Lobby::Received& r) {
        if (!key_fits(r))
            return error(400, "bad");
        std::lock_guard<std::mutex> hold(lock);
        // The leading "0" turns a missing value into 0; stoul would throw on an empty string.
        uint32_t frame = uint32_t(std::stoul("0" + query_value(r.target, "f")));
        uint32_t part = uint32_t(std::stoul("0" + query_value(r.target, "i")));
        uint32_t parts = uint32_t(std::stoul("0" + query_value(r.target, "n")));
        // Parts of different snapshots must not be mixed, so the first part for another frame
        // clears those gathered so far.
        if (frame != held.snap_frame) {
            held.snap_parts.clear();
            held.snap_frame = frame;
        }
        held.snap_parts_wanted = parts;
        // Kept under its number, so a part sent twice counts once and the order of arrival doesn't
        // matter.
        held.snap_parts[part] = r.body;
        return zktest::Lobby::Answer{200, "{\"ok\":true}"};
    });
    lobby.answer("GET", "/v1/watch/start", [this](const zktest::Lobby::Received& r) {
        std::lock_guard<std::mutex> hold(lock);
        if (query_value(r.target, "w") != code || held.start.empty())
            return error(404, "no_match");
        return zktest::Lobby::Answer{200, held.start};
    });
    lobby.answer("GET", "/v1/watch/frames", [this](const zktest::Lobby::Received& r) {
        std::lock_guard<std::mutex> hold(lock);
        if (query_value(r.target, "w") != code || held.start.empty())
            return error(404, "no_match");
        // The lock is already held here, and frames_record would take it a second time, which a
        // std::mutex doesn't allow.
        return zktest::Lobby::Answer{200, record_locked(uint32_t(std::stoul("0" + query_value(r.target, "from"))))};
    });
    lobby.answer("GET", "/v1/watch/snap", [this](const zktest::Lobby::Received& r) {
        std::lock_guard<std::mutex> hold(lock);
        // Whole when as many different parts are held as the host announced; with none announced
        // yet it is not. Asked without "f", the route tells which frame is ready, otherwise it
        // sends the joined parts.
        bool whole = held.snap_parts_wanted && held.snap_parts.size() == held.snap_parts_wanted;
        if (query_value(r.target, "f").empty())
            return zktest::Lobby::Answer{200, whole ? "{\"frame\":" + std::to_string(held.snap_frame) + ",\"pending\":false}"
                                                    : std::string("{\"frame\":-1,\"pending\":true}")};
        if (!whole)
            return error(404, "none");
        std::string body;
        for (auto& part : held.snap_parts)
            body += part.second;
        return zktest::Lobby::Answer{200, body};
    });
}

// Writes the record a watcher gets; the caller must hold the lock. A `from` past the end is pulled
// back to it, giving a record with no frames but with current counts and status. With 5,000 frames
// held and a limit of 2,048, from 1,000 gives frames 1,000 to 3,047.
std::string WatchLobby::record_locked(uint32_t from) const
{
    zknet::watch::Frames rec;
    uint32_t have = uint32_t(held.inputs.size() / 2);
    from = std::min(from, have);
    uint32_t end = std::min(have, from + zknet::watch::MAX_LOBBY_RECORD_FRAMES);
    rec.match = held.match;
    // The lowest bit of the last status byte is the host's word that the match ended; ended()
    // reads the same bit.
    rec.lobby_state = (held.status[4] & 1) ? 2 : 1;
    rec.lobby_frames = have;
    rec.watchers = 3;
    std::memcpy(rec.status, held.status, 5);
    rec.first = from;
    rec.inputs.assign(held.inputs.begin() + 2 * size_t(from), held.inputs.begin() + 2 * size_t(end));
    // `end` itself is included: a hash is of the state before its frame runs, so a watcher can
    // check it after the record's last frame.
    for (auto it = held.hashes.lower_bound(from); it != held.hashes.end() && it->first <= end; ++it)
        rec.hashes.push_back({it->first, it->second});
    std::vector<uint8_t> bytes = zknet::watch::write_lobby_frames(rec);
    return std::string(bytes.begin(), bytes.end());
}

std::string WatchLobby::frames_record(uint32_t from) const
{
    std::lock_guard<std::mutex> hold(lock);
    return record_locked(from);
}

uint64_t WatchLobby::match() const
{
    std::lock_guard<std::mutex> hold(lock);
    return held.match;
}

uint32_t WatchLobby::frames() const
{
    std::lock_guard<std::mutex> hold(lock);
    return uint32_t(held.inputs.size() / 2);
}

bool WatchLobby::ended() const
{
    std::lock_guard<std::mutex> hold(lock);
    return held.status[4] & 1;
}

uint32_t WatchLobby::snapshot_frame() const
{
    std::lock_guard<std::mutex> hold(lock);
    return held.snap_frame;
}

void WatchLobby::want_snapshot()
{
    std::lock_guard<std::mutex> hold(lock);
    // Stays set until a push for the held match is answered, which passes it on and clears it.
    held.want_snap = true;
}

} // namespace watchtest
