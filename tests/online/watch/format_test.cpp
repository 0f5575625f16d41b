// The watch records: round trips, and the records each reader refuses.
#include "online/watch/format.h"

#include "net/state_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zknet::watch;
using Bytes = std::vector<uint8_t>;

// The snap flag is left at its default here; a test that wants it in the record sets it on its own
// copy.
Header sample_header()
{
    Header h;
    h.game = "orvex2";
    h.terms = "1.2.3";
    h.content = "00112233aabbccdd";
    h.build = "1.2.3";
    h.p1 = "HOST";
    h.p2 = "GUEST";
    h.c1 = "FI";
    h.c2 = "JP";
    return h;
}

// Overwrites a 32-bit field in place, low byte first as the records store it: 2049 is written as
// 01 08 00 00. The record must already reach at least four bytes past the offset.
void set32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Reads into a fresh Start and copies it out even when the read fails, so a caller must look at
// the result before using the fields.
bool reads_start(const Bytes& b, Start* out = nullptr)
{
    Start s;
    bool ok = read_start(b.data(), b.data() + b.size(), s);
    if (out)
        *out = s;
    return ok;
}

bool reads_frames(const Bytes& b, Frames* out = nullptr)
{
    Frames f;
    bool ok = read_frames(b.data(), b.data() + b.size(), f);
    if (out)
        *out = f;
    return ok;
}

TEST(WatchHead, IsMagicKindVersionAndMatchLittleEndian)
{
    Bytes b;
    put_head(b, KIND_SNAPSHOT, 0x0102030405060708ull);
    // The head takes 14 bytes: four of magic, the kind at 4, the version at 5 and the match id at
    // 6 to 13. The fixed offsets in the tests below count from this layout.
    EXPECT_EQ(b, (Bytes{'Z', 'K', 'W', '1', 5, 1, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(WatchHead, MatchIdIsNeverZero)
{
    // The random bits exactly cancel the scaled clock.
    uint64_t clock = 12345;
    // The product wraps modulo 2^64. Its halves go in as the two random words, so the mix comes to
    // 0 and must be replaced by 1, since readers refuse a record whose match id is 0.
    uint64_t scaled = clock * 0x9E3779B97F4A7C15ull;
    EXPECT_EQ(mix_match_id(uint32_t(scaled >> 32), uint32_t(scaled), clock), 1u);
    EXPECT_EQ(mix_match_id(0, 5, 0), 5u);
    EXPECT_NE(new_match_id(), 0u);
}

TEST(WatchStart, RoundTripsHeaderAndSettings)
{
    Header h = sample_header();
    h.snap = true;
    // Longer than a 16-bit length could count (65,535), so the settings' length has to survive as
    // a wider number.
    Bytes settings(70000);
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = uint8_t(i * 7);
    Bytes rec = write_start(42, h, settings);
    rec.push_back(0xEE);  // bytes after the settings are not looked at

    Start s;
    ASSERT_TRUE(reads_start(rec, &s));
    EXPECT_EQ(s.match, 42u);
    EXPECT_EQ(s.settings, settings);
    EXPECT_EQ(s.header.game, h.game);
    EXPECT_EQ(s.header.terms, h.terms);
    EXPECT_EQ(s.header.content, h.content);
    EXPECT_EQ(s.header.build, h.build);
    EXPECT_EQ(s.header.p1, h.p1);
    EXPECT_EQ(s.header.p2, h.p2);
    EXPECT_EQ(s.header.c1, h.c1);
    EXPECT_EQ(s.header.c2, h.c2);
    EXPECT_TRUE(s.header.snap);
    // With the flag unset the JSON has no "snap" key at all, rather than one that says 0.
    EXPECT_EQ(header_json(sample_header()),
              "{\"game\":\"orvex2\",\"terms\":\"1.2.3\",\"content\":\"00112233aabbccdd\",\"build\":\"1.2.3\","
              "\"p1\":\"HOST\",\"p2\":\"GUEST\",\"c1\":\"FI\",\"c2\":\"JP\"}");
}

TEST(WatchStart, RefusesBrokenRecords)
{
    Bytes good = write_start(7, sample_header(), Bytes(10, 1));
    // If the untouched record didn't read, every refusal below would pass for the wrong reason.
    ASSERT_TRUE(reads_start(good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // Each case spoils its own copy of the good record. A size of 13 is one byte short of the
    // head, and 30 ends inside the JSON that follows it.
    const Case cases[] = {
        {"short head", [](Bytes& b) { b.resize(13); }},
        {"wrong magic", [](Bytes& b) { b[3] = '2'; }},
        {"wrong kind", [](Bytes& b) { b[4] = 2; }},
        {"wrong version", [](Bytes& b) { b[5] = 2; }},
        {"match id 0", [](Bytes& b) { std::memset(b.data() + 6, 0, 8); }},
        {"json cut short", [](Bytes& b) { b.resize(30); }},
        {"settings cut short", [](Bytes& b) { b.pop_back(); }},
        {"settings over 4 MiB", [](Bytes& b) {
             // The settings come last, ten bytes here, with their four-byte length just before
             // them. The record is grown to the length it claims, so only the size limit can
             // refuse it, not a shortage of bytes.
             size_t at = b.size() - 10 - 4;
             set32(b, at, MAX_SETTINGS + 1);
             b.resize(at + 4 + MAX_SETTINGS + 1);
         }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.spoil(b);
        EXPECT_FALSE(reads_start(b)) << c.what;
    }
}

TEST(WatchHeader, KeepsPrintableTextWithinItsLengths)
{
    struct Case {
        const char* json;
        bool ok;
        const char* game;
        const char* p1;
        bool snap;
    };
    const Case cases[] = {
        {"{\"game\":\"g\",\"p1\":\"ABCDEFGHIJKLMN\"}", true, "g", "ABCDEFGHIJ", false},
        {"{\"game\":\"g\",\"p1\":\"\\u0001\\u0002\\t\"}", true, "g", "", false},
        {"{\"game\":\"g\",\"snap\":1}", true, "g", "", true},
        {"{\"game\":\"g\",\"snap\":true}", true, "g", "", false},
        {"{\"game\":\"g\",\"snap\":2}", true, "g", "", false},
        {"{\"game\":\"0123456789abcdefXYZ\"}", true, "0123456789abcdef", "", false},
        {"{\"p1\":\"x\"}", false, "", "x", false},
        {"{\"game\":7}", false, "", "", false},
        {"{\"game\":\"\\u0007\"}", false, "", "", false},
        {"[\"game\"]", false, "", "", false},
        {"{\"game\":\"g\"", false, "", "", false},
    };
    for (const Case& c : cases) {
        Header out;
        bool ok = read_header(c.json, out);
        EXPECT_EQ(ok, c.ok) << c.json;
        // What a refused header leaves in out is not part of the contract, so it isn't compared.
        if (ok) {
            EXPECT_EQ(out.game, c.game) << c.json;
            EXPECT_EQ(out.p1, c.p1) << c.json;
            EXPECT_EQ(out.snap, c.snap) << c.json;
        }
    }
}

TEST(WatchHeader, AnOverlongHeaderIsCutAndThenRefused)
{
    Header h = sample_header();
    h.terms = std::string(5000, 'x');
    std::string text = header_json(h);
    // The writer cuts the JSON at its limit without an error. The cut loses the closing brace, so
    // the failure first shows when a reader refuses the record.
    EXPECT_EQ(text.size(), MAX_HEADER_JSON);
    Bytes rec = write_start(9, h, {});
    EXPECT_FALSE(reads_start(rec));
}

// Builds a record in which the lobby holds exactly the frames up to the record's end. There are
// two inputs for each frame, one per player, and the hashes belong to consecutive frames from the
// first on.
Frames sample_frames(uint32_t first, uint32_t count, size_t hashes)
{
    Frames f;
    f.match = 77;
    f.lobby_state = 1;
    f.lobby_frames = first + count;
    f.watchers = 12;
    f.first = first;
    for (uint32_t i = 0; i < 2 * count; ++i)
        f.inputs.push_back(uint16_t(i * 31 + 1));
    for (size_t i = 0; i < hashes; ++i)
        f.hashes.push_back({uint32_t(first + i), 0x1111222233334444ull + i});
    uint8_t status[5] = {1, 2, 3, 4, 1};
    std::memcpy(f.status, status, 5);
    return f;
}

TEST(WatchFrames, LobbyRecordRoundTripsOverStaleContents)
{
    // No frames, one frame, and the most that a lobby record may hold: 2,049 are refused in the
    // next test.
    for (uint32_t count : {0u, 1u, 2048u}) {
        Frames in = sample_frames(100, count, count ? 3 : 1);
        Bytes rec = write_lobby_frames(in);
        Frames out;
        out.inputs.assign(9999, 5);
        out.hashes.assign(50, {1, 1});
        ASSERT_TRUE(reads_frames(rec, &out)) << count;
        EXPECT_EQ(out.match, in.match);
        EXPECT_EQ(out.lobby_state, in.lobby_state);
        EXPECT_EQ(out.lobby_frames, in.lobby_frames);
        EXPECT_EQ(out.watchers, in.watchers);
        EXPECT_EQ(out.first, in.first);
        EXPECT_EQ(out.inputs, in.inputs);
        // Fatal, because the loop below indexes both lists by the length of one.
        ASSERT_EQ(out.hashes.size(), in.hashes.size());
        for (size_t i = 0; i < in.hashes.size(); ++i) {
            EXPECT_EQ(out.hashes[i].frame, in.hashes[i].frame);
            EXPECT_EQ(out.hashes[i].hash, in.hashes[i].hash);
        }
        EXPECT_EQ(0, std::memcmp(out.status, in.status, 5));
    }
}

TEST(WatchFrames, RefusesBrokenLobbyRecords)
{
    Bytes good = write_lobby_frames(sample_frames(10, 4, 2));
    ASSERT_TRUE(reads_frames(good));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // The fixed part ends at 40; four frames of two 16-bit inputs take 16 bytes more, then comes a
    // two-byte hash count. So 40 + 15 cuts the last input and 40 + 16 + 1 cuts the hash count in
    // half.
    const Case cases[] = {
        {"host's kind", [](Bytes& b) { b[4] = KIND_FRAMES; }},
        {"version 2", [](Bytes& b) { b[5] = 2; }},
        {"fixed part short", [](Bytes& b) { b.resize(39); }},
        {"inputs short", [](Bytes& b) { b.resize(40 + 15); }},
        {"hash count missing", [](Bytes& b) { b.resize(40 + 16 + 1); }},
        {"hashes short", [](Bytes& b) { b.pop_back(); }},
        {"2049 frames", [](Bytes& b) {
             // The zeros added make room for all 2,049 frames and a hash count of 0, so the record
             // is long enough and only the number of frames is wrong. In the row after it, 499,997
             // + 4 frames end at 500,001, one past the limit.
             set32(b, 36, 2049);
             b.resize(40 + 4 * 2049 + 2, 0);
         }},
        {"past 500,000 frames", [](Bytes& b) { set32(b, 32, 499997); }},
        {"lobby past 500,000", [](Bytes& b) { set32(b, 15, 500001); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.spoil(b);
        EXPECT_FALSE(reads_frames(b)) << c.what;
    }
    Bytes longer = good;
    // Bytes after a frames record are ignored, while a snapshot with one byte too many is refused.
    longer.push_back(9);
    EXPECT_TRUE(reads_frames(longer));
}

TEST(WatchFrames, HostRecordCarriesCountsEvenWithoutFrames)
{
    uint8_t status[5] = {9, 8, 7, 6, 1};
    // With a count of 0 the inputs may be null. The record is 14 bytes of head, 8 for first frame
    // and count, 2 for the hash count, 12 for one hash with its frame, and 5 of status: 41 in all.
    // Byte 22 is thus the low byte of the hash count.
    Bytes rec = write_frames(5, 300, nullptr, 0, {{301, 0xABCDull}}, status);
    ASSERT_EQ(rec.size(), 14 + 8 + 2 + 12 + 5u);
    EXPECT_EQ(rec[4], KIND_FRAMES);
    EXPECT_EQ(rec[22], 1);
    EXPECT_EQ(0, std::memcmp(rec.data() + rec.size() - 5, status, 5));
}

TEST(WatchCursor, ShortReadTakesWhatIsThereThenGivesZero)
{
    const uint8_t bytes[6] = {1, 0, 0, 0, 0x34, 0x12};
    Cursor at{bytes, bytes + 6};
    EXPECT_EQ(read_u32(at), 1u);
    EXPECT_TRUE(at.ok);
    // Two bytes are left for a four-byte read: 0x34 and 0x12 give 0x1234, with the missing high
    // bytes as zero. The value alone looks fine, so a reader has to check ok before it trusts what
    // it read.
    EXPECT_EQ(read_u32(at), 0x1234u);
    EXPECT_FALSE(at.ok);
    EXPECT_EQ(at.cur, at.end);
    EXPECT_EQ(read_u32(at), 0u);
}

struct SnapFixture {
    Bytes state;
    Bytes extra{'E', 'X'};
    Bytes record;
    SnapFixture()
    {
        state.resize(100000);
        for (size_t i = 0; i < state.size(); ++i)
            state[i] = uint8_t((i * 2654435761u) >> 13);
        record = write_snapshot(3, 1200, 1, snapshot_hash(state.data(), state.size(), 24), state.data(),
                                state.size(), extra);
    }
};

bool reads_snapshot(const Bytes& b, Snapshot* out = nullptr)
{
    Snapshot s;
    bool ok = read_snapshot(b.data(), b.data() + b.size(), s);
    if (out)
        *out = s;
    return ok;
}

TEST(WatchSnapshot, RoundTripsStateExtraAndHash)
{
    SnapFixture f;
    ASSERT_FALSE(f.record.empty());
    Snapshot s;
    ASSERT_TRUE(reads_snapshot(f.record, &s));
    EXPECT_EQ(s.match, 3u);
    EXPECT_EQ(s.frame, 1200u);
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.state, f.state);
    EXPECT_EQ(s.extra, f.extra);
    // The hash in a snapshot has to be the one the network session computes over the same bytes,
    // or a watcher couldn't hold it against the state.
    EXPECT_EQ(s.hash, zknet::frame_hash(f.state.data(), f.state.size(), 24));

    // The hash given here is 0, not the state's, and the record still reads: read_snapshot doesn't
    // compare the two. Viewer::load_snapshot does that.
    Bytes no_extra = write_snapshot(3, 1, 1, 0, f.state.data(), f.state.size(), {});
    ASSERT_TRUE(reads_snapshot(no_extra, &s));
    EXPECT_TRUE(s.extra.empty());
}

TEST(WatchSnapshot, WriterRefusesWhatReadersWouldRefuse)
{
    Bytes small(16);
    // The writer reports a refusal as an empty record, here for match id 0 and then for an extra
    // part one byte over its limit. A caller must check for that before sending.
    EXPECT_TRUE(write_snapshot(0, 1, 1, 0, small.data(), small.size(), {}).empty());
    EXPECT_TRUE(write_snapshot(1, 1, 1, 0, small.data(), small.size(), Bytes(MAX_EXTRA + 1)).empty());
}

// A record whose lengths claim one byte more or less than the stream holds.
Bytes relabelled(const Bytes& rec, uint32_t state_length, uint32_t extra_length)
{
    Bytes b = rec;
    // Only the two unpacked lengths change, at 30 for the state and 34 for the extra. The packed
    // data still inflates to what it did before.
    set32(b, 30, state_length);
    set32(b, 34, extra_length);
    return b;
}

TEST(WatchSnapshot, RefusesBrokenRecords)
{
    SnapFixture f;
    uint32_t sl = uint32_t(f.state.size());
    struct Case {
        const char* what;
        Bytes bytes;
    };
    ASSERT_GT(f.record.size(), 42u);
    Bytes trailing = f.record;
    trailing.push_back(0);
    Bytes short_packed(f.record.begin(), f.record.begin() + ptrdiff_t(f.record.size() - 1));
    Bytes zero_match = f.record;
    std::memset(zero_match.data() + 6, 0, 8);
    Bytes late_frame = f.record;
    set32(late_frame, 14, 500001);
    Bytes huge_state = relabelled(f.record, uint32_t(MAX_STATE + 1), 2);
    Bytes bad_stream = f.record;
    bad_stream[44] ^= 0xFF;
    // The packed data holds 100,000 + 2 bytes. Claiming an extra of 1 makes the stream one byte
    // too long, claiming 3 makes it one too short, and a state of 99,999 with an extra of 2 is
    // again one short of what the stream gives.
    const Case cases[] = {
        {"a byte after the packed data", trailing},
        {"packed data one short", short_packed},
        {"match id 0", zero_match},
        {"frame past 500,000", late_frame},
        {"state over 128 MiB", huge_state},
        {"inflates to one byte more", relabelled(f.record, sl, 1)},
        {"inflates to one byte less", relabelled(f.record, sl, 3)},
        {"state one byte shorter", relabelled(f.record, sl - 1, 2)},
        {"corrupt stream", bad_stream},
        {"head only", Bytes(f.record.begin(), f.record.begin() + 14)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(reads_snapshot(c.bytes)) << c.what;
}

} // namespace
