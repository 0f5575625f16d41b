// The host feed: filling, packing and the lobby's answers.
#include "online/watch/feed.h"

#include "net/session.h"
#include "online/json.h"

#include <algorithm>

namespace zknet::watch {

namespace {

// Keeps a watched match's inputs and hashes and cuts them into records for the lobby. begin resets
// the feed, fill copies what the session has gained, and pack produces the start record until the
// lobby has taken it, then frame records. Every packed record holds an in_flight slot until ack or
// fail_outstanding gives it back. ack also moves lobby_has, the frame the next record starts from,
// so unconfirmed frames are sent again.
constexpr uint32_t BLOB_SIZE = 32908;
constexpr uint32_t BLOB_TAG = 'Z' | 'K' << 8 | '4' << 16 | 'B' << 24;

uint8_t clamp_byte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

void put_text16(std::vector<uint8_t>& out, const std::string& text)
{
    // The length field is 16 bits, low byte first, so longer text is cut to keep the field and the
    // bytes in step; 300 bytes are announced as 44, 1.
    size_t n = std::min<size_t>(text.size(), 65535);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), text.begin(), text.begin() + n);
}

} // namespace

void Feed::begin(uint64_t match_id, const Header& head, std::vector<uint8_t> settings_bytes, double now_ms)
{
    // Starting from a default Feed clears all leftovers of the last match; only the two pace
    // settings are carried over.
    Feed fresh;
    fresh.interval_ms = interval_ms;
    fresh.give_up_ms = give_up_ms;
    fresh.match = match_id;
    fresh.header = head;
    fresh.settings = std::move(settings_bytes);
    fresh.on = true;
    // The give-up time counts from here, since no answer has come yet.
    fresh.last_ok_ms = now_ms;
    *this = std::move(fresh);
}

void Feed::fill(const Session& session, const int32_t tally[4])
{
    // The smallest count ensures both players' inputs exist for each frame copied.
    size_t n = std::min<size_t>({session.frames_run, session.local_inputs.size(), session.remote_inputs.size(),
                                 MAX_MATCH_FRAMES});
    // Only the host feeds, so its own inputs are player 1's.
    for (size_t f = frames_held(); f < n; ++f) {
        inputs.push_back(session.local_inputs[f]);
        inputs.push_back(session.remote_inputs[f]);
    }
    // Resumes just after the last hash taken, so repeated calls don't bring back hashes that ack
    // has dropped.
    auto it = last_hash_frame < 0 ? session.own_hashes.begin()
                                  : session.own_hashes.upper_bound(uint32_t(last_hash_frame));
    for (; it != session.own_hashes.end() && it->first <= n; ++it) {
        hashes[it->first] = it->second;
        last_hash_frame = it->first;
    }
    for (int i = 0; i < 4; ++i)
        status[i] = clamp_byte(tally[i]);
    status[4] = 0;
}

bool Feed::pack(double now_ms, Sent& out)
{
    if (!on || stopped || in_flight >= 2)
        return false;
    // A second record may overlap the first only after the start is taken and three intervals have
    // passed, 600 ms at the default pace.
    if (in_flight == 1 && (!start_taken || now_ms - last_pack_ms < 3 * interval_ms))
        return false;
    if (in_flight == 0 && !start_taken) {
        out.is_start = true;
        out.bytes = write_start(match, header, settings);
        out.last_hash_frame = -1;
    } else {
        // After a failure the next try waits at most 2 seconds, even if the lobby asked for a
        // slower pace.
        double due = retry_soon ? std::min(interval_ms, 2000.0) : interval_ms;
        if (now_ms - last_pack_ms < due)
            return false;
        uint32_t held = frames_held();
        // With lobby_has 120 and 150 frames held, the record carries frames 120 to 149, read from
        // inputs[240] because each frame takes two entries. With nothing new it still goes out,
        // carrying the status.
        uint32_t first = std::min(lobby_has, held);
        uint32_t end = std::min(first + MAX_RECORD_FRAMES, held);
        std::vector<Hash> carried;
        for (auto it = hashes.begin(); it != hashes.end() && it->first <= end && carried.size() < MAX_RECORD_HASHES; ++it)
            carried.push_back(Hash{it->first, it->second});
        out.is_start = false;
        out.bytes = write_frames(match, first, inputs.data() + 2 * size_t(first), end - first, carried, status);
        out.last_hash_frame = carried.empty() ? -1 : int64_t(carried.back().frame);
    }
    ++in_flight;
    last_pack_ms = now_ms;
    return true;
}

void Feed::ack(const Sent& sent, bool ok, int32_t has, int32_t watchers_said, double now_ms)
{
    in_flight = std::max(0, in_flight - 1);
    retry_soon = !ok;
    if (!ok) {
        if (now_ms - last_ok_ms > give_up_ms)
            stopped = true;
        return;
    }
    last_ok_ms = now_ms;
    watchers = std::max(0, watchers_said);
    if (sent.is_start) {
        start_taken = true;
        return;
    }
    // The lobby lacks the start record, so the next packs send it again and then the frames from
    // 0.
    if (has == -1) {
        start_taken = false;
        lobby_has = 0;
        return;
    }
    uint32_t cut = std::min<uint32_t>(uint32_t(std::max(0, has)), frames_held());
    // Answers may arrive out of order, so an older, smaller count must not move the position back.
    lobby_has = std::max(lobby_has, cut);
    if (sent.last_hash_frame < 0)
        return;
    // A hash is dropped only if this record reached it and the lobby has its frame: with a last
    // hash at 180 and lobby_has 150, those above 150 stay.
    uint32_t upto = uint32_t(std::min<int64_t>(sent.last_hash_frame, lobby_has));
    while (!hashes.empty() && hashes.begin()->first <= upto)
        hashes.erase(hashes.begin());
}

void Feed::fail_outstanding(double now_ms)
{
    in_flight = std::max(0, in_flight - 1);
    retry_soon = true;
    if (now_ms - last_ok_ms > give_up_ms)
        stopped = true;
}

double every_ms(const json::Value& answer)
{
    const json::Value& every = answer.get("every");
    return every.type == 2 ? std::clamp(every.number, 200.0, 30000.0) : 200.0;
}

PushAnswer read_push_answer(const std::string& body, bool is_start)
{
    PushAnswer a;
    json::Value doc;
    if (!json::parse(body, doc))
        return a;
    a.parsed = true;
    const json::Value& has = doc.get("has");
    // A "has" of -1 still counts as ok, which is what lets ack reach its restart branch.
    a.ok = is_start ? doc.get("ok").type == 1 : has.type == 2;
    // Limited before the cast, because converting a double that doesn't fit an int32_t is
    // undefined.
    if (has.type == 2)
        a.has = has.number < 0 ? -1 : int32_t(std::min(has.number, 1e9));
    const json::Value& watchers = doc.get("watchers");
    if (watchers.type == 2)
        a.watchers = int32_t(std::clamp(watchers.number, 0.0, 1e7));
    a.every = every_ms(doc);
    auto is_true = [&](const char* key) {
        const json::Value& v = doc.get(key);
        return v.type == 1 && v.boolean;
    };
    a.snap = is_true("snap");
    a.wake = is_true("wake");
    a.off = is_true("off");
    return a;
}

std::vector<uint8_t> start_settings(const std::vector<uint8_t>& blob, int32_t shape, uint8_t text_flags,
                                    const std::string& p1_text, const std::string& p2_text)
{
    // The size is tested first, so the four tag bytes are known to exist when read.
    if (blob.size() != BLOB_SIZE
        || uint32_t(blob[0] | blob[1] << 8 | blob[2] << 16 | uint32_t(blob[3]) << 24) != BLOB_TAG)
        return blob;
    std::vector<uint8_t> out = blob;
    // The switches are the high half of the first 64-bit word: bytes 4..7.
    uint32_t switches = uint32_t(out[4] | out[5] << 8 | out[6] << 16 | uint32_t(out[7]) << 24);
    uint32_t value = uint32_t(shape) & 0xF;
    // Clears bit 0 and bits 4 to 7, then writes the shape into the upper four and sets bit 0 if it
    // isn't zero: shape 3 gives 0x31, shape 0 leaves them all clear. Other switches are kept.
    switches = (switches & ~0xF1u) | value << 4 | (value ? 1u : 0u);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(switches >> (8 * i));
    out.push_back(uint8_t(text_flags & 3));
    put_text16(out, p1_text);
    put_text16(out, p2_text);
    return out;
}

} // namespace zknet::watch
