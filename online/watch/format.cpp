// The watch records: writers and readers of every kind.
#include "online/watch/format.h"

#include "net/packets.h"
#include "net/state_hash.h"
#include "online/json.h"

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>

namespace zknet::watch {

namespace {

// Turns match records into little-endian bytes and back, refusing those whose lengths or limits
// don't hold. Writers begin with put_head and append through the put helpers; readers begin with
// head_is, then walk the bytes by pointer or through a Cursor. The readers of whole records fill
// their out parameter after the last check, so a refused record leaves it as it was. No state is
// kept between calls.
const uint8_t MAGIC[4] = {'Z', 'K', 'W', '1'};

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes that are already in `out`, so at + 4 must not pass its size.
// write_snapshot fills in the packed length this way once it is known.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// These three check no bounds: the caller must have made sure that the bytes are there.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign bit
// of an int.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// The head of a record of `kind`: magic, kind and version together.
bool head_is(const uint8_t* begin, const uint8_t* end, uint8_t kind)
{
    // The length test comes first, so a short buffer ends the chain before its bytes are read.
    return end - begin >= ptrdiff_t(HEAD_BYTES) && std::memcmp(begin, MAGIC, 4) == 0 && begin[4] == kind
        && begin[5] == VERSION;
}

// Twelve bytes a hash after a 16-bit count, so the caller must pass no more than 65535.
void put_hashes(std::vector<uint8_t>& out, const std::vector<Hash>& hashes)
{
    put16(out, uint32_t(hashes.size()));
    for (const Hash& h : hashes) {
        put32(out, h.frame);
        put64(out, h.hash);
    }
}

// A member of another type reads as empty text and doesn't fail the header by itself.
std::string member_text(const json::Value& doc, const char* key, size_t max)
{
    const json::Value& v = doc.get(key);
    return v.type == 3 ? clean_text(v.text, max) : std::string();
}

} // namespace

uint32_t read_u32(Cursor& at)
{
    if (!at.ok)
        return 0;
    size_t left = size_t(at.end - at.cur);
    // With only the bytes 34 12 left, the result is 0x1234 and ok is cleared. A caller can thus
    // make several reads and test ok once at the end.
    if (left < 4) {
        uint32_t v = 0;
        for (size_t i = 0; i < left; ++i)
            v |= uint32_t(at.cur[i]) << (8 * i);
        at.cur = at.end;
        at.ok = false;
        return v;
    }
    uint32_t v = get32(at.cur);
    at.cur += 4;
    return v;
}

uint64_t read_u64(Cursor& at)
{
    // The low half is read in its own statement: inside one expression the two reads could run in
    // either order.
    uint64_t low = read_u32(at);
    return low | uint64_t(read_u32(at)) << 32;
}

// Writes 4 + 1 + 1 + 8 bytes, which is HEAD_BYTES; the readers find the match id at offset 6.
void put_head(std::vector<uint8_t>& out, uint8_t kind, uint64_t match)
{
    out.insert(out.end(), MAGIC, MAGIC + 4);
    out.push_back(kind);
    out.push_back(VERSION);
    put64(out, match);
}

uint64_t mix_match_id(uint32_t high, uint32_t low, uint64_t clock_ns)
{
    // The product wraps modulo 2^64, and since the factor is odd, different clock values give
    // different products. If the xor comes to 0, as it does for all-zero arguments, the id becomes
    // 1, because read_start and the snapshot functions refuse 0.
    uint64_t id = (uint64_t(high) << 32 | low) ^ (clock_ns * 0x9E3779B97F4A7C15ull);
    return id ? id : 1;
}

uint64_t new_match_id()
{
    // The standard lets random_device be a repeating generator, so the clock also goes into the
    // id.
    std::random_device device;
    uint32_t high = device();
    uint32_t low = device();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return mix_match_id(high, low, uint64_t(ns.count()));
}

std::string header_json(const Header& h)
{
    // snap is written only when set, and as the number 1, the one value that read_header takes as
    // true.
    std::string text = "{\"game\":" + json::quote(h.game) + ",\"terms\":" + json::quote(h.terms)
        + ",\"content\":" + json::quote(h.content) + ",\"build\":" + json::quote(h.build)
        + ",\"p1\":" + json::quote(h.p1) + ",\"p2\":" + json::quote(h.p2) + ",\"c1\":" + json::quote(h.c1)
        + ",\"c2\":" + json::quote(h.c2) + (h.snap ? ",\"snap\":1}" : "}");
    // Cut wherever it falls: a header that loses its closing brace is
    // refused by the watcher, never sent half-checked.
    if (text.size() > MAX_HEADER_JSON)
        text.resize(MAX_HEADER_JSON);
    return text;
}

bool read_header(const std::string& text, Header& out)
{
    json::Value doc;
    if (!json::parse(text, doc) || doc.type != 5)
        return false;
    Header h;
    h.game = member_text(doc, "game", 16);
    h.terms = member_text(doc, "terms", 64);
    h.content = member_text(doc, "content", 32);
    h.build = member_text(doc, "build", 64);
    h.p1 = member_text(doc, "p1", 10);
    h.p2 = member_text(doc, "p2", 10);
    h.c1 = member_text(doc, "c1", 2);
    h.c2 = member_text(doc, "c2", 2);
    const json::Value& snap = doc.get("snap");
    h.snap = snap.type == 2 && snap.number == 1.0;
    // Assigned before the game is tested: a header without a game returns false but has still
    // replaced `out`, while a text that doesn't parse leaves it alone. read_start therefore passes
    // a local.
    out = std::move(h);
    return !out.game.empty();
}

std::vector<uint8_t> write_start(uint64_t match, const Header& header, const std::vector<uint8_t>& settings)
{
    std::string text = header_json(header);
    std::vector<uint8_t> out;
    // The 6 is the 2-byte JSON length and the 4-byte settings length.
    out.reserve(HEAD_BYTES + 6 + text.size() + settings.size());
    put_head(out, KIND_START, match);
    // header_json cuts the text to 4096 bytes, so its length fits 16 bits. The settings aren't
    // limited here; read_start refuses more than MAX_SETTINGS.
    put16(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    put32(out, uint32_t(settings.size()));
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

bool read_start(const uint8_t* begin, const uint8_t* end, Start& out)
{
    if (!head_is(begin, end, KIND_START))
        return false;
    uint64_t match = get64(begin + 6);
    if (match == 0)
        return false;
    const uint8_t* p = begin + HEAD_BYTES;
    if (end - p < 2)
        return false;
    size_t json_length = get16(p);
    p += 2;
    // Lengths are compared with the bytes left, not added to p first, so no pointer past the
    // buffer is ever formed.
    if (size_t(end - p) < json_length)
        return false;
    std::string text(reinterpret_cast<const char*>(p), json_length);
    p += json_length;
    if (end - p < 4)
        return false;
    uint32_t settings_length = get32(p);
    p += 4;
    if (settings_length > MAX_SETTINGS || size_t(end - p) < settings_length)
        return false;
    Header header;
    if (!read_header(text, header))
        return false;
    out.match = match;
    out.header = std::move(header);
    out.settings.assign(p, p + settings_length);
    return true;
}

std::vector<uint8_t> write_frames(uint64_t match, uint32_t first, const uint16_t* inputs, uint32_t count,
                                  const std::vector<Hash>& hashes, const uint8_t status[5])
{
    std::vector<uint8_t> out;
    out.reserve(HEAD_BYTES + 8 + 4 * size_t(count) + 2 + 12 * hashes.size() + 5);
    put_head(out, KIND_FRAMES, match);
    put32(out, first);
    put32(out, count);
    // Each frame has two 16-bit inputs, so `inputs` must hold 2 * count values: 60 frames are 120
    // values and 240 bytes.
    for (uint32_t i = 0; i < 2 * count; ++i)
        put16(out, inputs[i]);
    put_hashes(out, hashes);
    out.insert(out.end(), status, status + 5);
    return out;
}

// The fixed part ends at byte 40: lobby_state at 14, lobby_frames at 15, watchers at 19, status at
// 23, a zero word at 28, first at 32 and count at 36. read_frames uses these offsets directly, so
// both must change together.
std::vector<uint8_t> write_lobby_frames(const Frames& rec)
{
    std::vector<uint8_t> out;
    put_head(out, KIND_LOBBY_FRAMES, rec.match);
    out.push_back(rec.lobby_state);
    put32(out, rec.lobby_frames);
    put32(out, rec.watchers);
    out.insert(out.end(), rec.status, rec.status + 5);
    put32(out, 0);
    put32(out, rec.first);
    put32(out, uint32_t(rec.inputs.size() / 2));
    // Dividing and multiplying by 2 drops an odd last input: 7 values give a count of 3 and 6
    // values written.
    for (size_t i = 0; i < rec.inputs.size() / 2 * 2; ++i)
        put16(out, rec.inputs[i]);
    put_hashes(out, rec.hashes);
    return out;
}

bool read_frames(const uint8_t* begin, const uint8_t* end, Frames& out)
{
    if (!head_is(begin, end, KIND_LOBBY_FRAMES) || end - begin < 40)
        return false;
    uint32_t first = get32(begin + 32);
    uint32_t count = get32(begin + 36);
    uint32_t lobby_frames = get32(begin + 15);
    const uint8_t* p = begin + 40;
    // The limit on count comes first, which keeps the byte size at 8192 or less.
    if (count > MAX_LOBBY_RECORD_FRAMES || size_t(end - p) < 4 * size_t(count))
        return false;
    const uint8_t* inputs = p;
    p += 4 * size_t(count);
    if (end - p < 2)
        return false;
    size_t hash_count = get16(p);
    p += 2;
    if (size_t(end - p) < 12 * hash_count)
        return false;
    // Added in 64 bits: in 32 bits a first of 4294967295 with a count of 1 would wrap to 0 and
    // pass.
    if (uint64_t(first) + count > MAX_MATCH_FRAMES || lobby_frames > MAX_MATCH_FRAMES)
        return false;
    out.match = get64(begin + 6);
    out.lobby_state = begin[14];
    out.lobby_frames = lobby_frames;
    out.watchers = get32(begin + 19);
    std::memcpy(out.status, begin + 23, 5);
    out.first = first;
    out.inputs.resize(2 * size_t(count));
    for (size_t i = 0; i < out.inputs.size(); ++i)
        out.inputs[i] = get16(inputs + 2 * i);
    out.hashes.resize(hash_count);
    for (size_t i = 0; i < hash_count; ++i, p += 12)
        out.hashes[i] = Hash{get32(p), get64(p + 4)};
    return true;
}

uint64_t snapshot_hash(const uint8_t* state, size_t length, size_t hash_from)
{
    // A hash_from past the end is pulled back to length, so frame_hash never gets a start outside
    // the state.
    return frame_hash(state, length, hash_from < length ? hash_from : length);
}

std::vector<uint8_t> write_snapshot(uint64_t match, uint32_t frame, uint32_t version, uint64_t hash,
                                    const uint8_t* state, size_t state_length, const std::vector<uint8_t>& extra)
{
    if (state_length > MAX_STATE || extra.size() > MAX_EXTRA || match == 0)
        return {};
    std::vector<uint8_t> out;
    put_head(out, KIND_SNAPSHOT, match);
    put32(out, frame);
    put32(out, version);
    put64(out, hash);
    put32(out, uint32_t(state_length));
    put32(out, uint32_t(extra.size()));
    // Holds the place of the packed length, which isn't known until deflate ends.
    put32(out, 0);
    size_t packed_at = out.size();

    z_stream z{};
    // Level 1 is zlib's fastest compression.
    if (deflateInit(&z, 1) != Z_OK)
        return {};
    // The bound covers state and extra together, so the output has room for both deflate calls.
    // The two go into one stream without first being joined in a buffer.
    uLong bound = deflateBound(&z, uLong(state_length + extra.size()));
    out.resize(packed_at + bound);
    z.next_out = out.data() + packed_at;
    z.avail_out = uInt(bound);
    z.next_in = const_cast<Bytef*>(state);
    z.avail_in = uInt(state_length);
    int rc = deflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK) {
        // data() of an empty vector may be null, so next_in gets a real address; with avail_in at
        // 0 the byte isn't read.
        static const uint8_t none = 0;
        z.next_in = const_cast<Bytef*>(extra.empty() ? &none : extra.data());
        z.avail_in = uInt(extra.size());
        rc = deflate(&z, Z_FINISH);
    }
    size_t packed = size_t(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END || packed > MAX_PACKED)
        return {};
    // Cuts off the part of the bound that deflate didn't use.
    out.resize(packed_at + packed);
    set32(out, packed_at - 4, uint32_t(packed));
    return out;
}

bool read_snapshot(const uint8_t* begin, const uint8_t* end, Snapshot& out)
{
    if (!head_is(begin, end, KIND_SNAPSHOT))
        return false;
    uint64_t match = get64(begin + 6);
    Cursor at{begin + HEAD_BYTES, end};
    uint32_t frame = read_u32(at);
    uint32_t version = read_u32(at);
    uint64_t hash = read_u64(at);
    uint32_t state_length = read_u32(at);
    uint32_t extra_length = read_u32(at);
    uint32_t packed = read_u32(at);
    // One test of ok covers all the reads above. The packed bytes must fill the rest of the record
    // exactly, so trailing bytes are refused too.
    if (!at.ok || match == 0 || frame > MAX_MATCH_FRAMES || state_length > MAX_STATE || extra_length > MAX_EXTRA
        || packed > MAX_PACKED || size_t(end - at.cur) != packed)
        return false;
    // Deflate packs at best about 1032 to 1: claims beyond that can't
    // inflate, so nothing is allocated for them.
    if (uint64_t(state_length) + extra_length > uint64_t(packed) * 1032 + 64)
        return false;

    // With 1000 packed bytes, the two buffers come to at most 1032064 bytes.
    Snapshot snap;
    snap.state.resize(state_length);
    snap.extra.resize(extra_length);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(at.cur);
    z.avail_in = packed;
    uint8_t spare = 0;
    z.next_out = state_length ? snap.state.data() : &spare;
    z.avail_out = state_length;
    // Output room is just the state's length, so inflate stops at the boundary and goes on into
    // extra below. An empty state skips this call and counts as already filled.
    int rc = state_length ? inflate(&z, Z_NO_FLUSH) : Z_OK;
    // The stream may end early here; the totals below catch a short one.
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0) {
        // One byte of room when there is no extra, so that a stream longer
        // than the record says has somewhere to show itself.
        z.next_out = extra_length ? snap.extra.data() : &spare;
        z.avail_out = extra_length ? extra_length : 1;
        rc = inflate(&z, Z_FINISH);
    }
    // For a state of 100 bytes and no extra, a stream of 101 puts its last byte in `spare`, and
    // the total of 101 refuses it.
    bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == uint64_t(state_length) + extra_length;
    inflateEnd(&z);
    if (!whole)
        return false;
    snap.match = match;
    snap.frame = frame;
    snap.version = version;
    // Passed on as the record gives it; it isn't computed again from the state here.
    snap.hash = hash;
    out = std::move(snap);
    return true;
}

} // namespace zknet::watch
