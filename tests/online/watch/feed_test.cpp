// The host feed's pacing and the lobby's answers, on a feed filled by hand.
#include "online/watch/feed.h"

#include "online/json.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace zknet::watch;

Feed begun_feed(uint32_t frames)
{
    Feed f;
    Header h;
    h.game = "g";
    f.begin(99, h, {1, 2, 3}, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        f.inputs.push_back(uint16_t(i));
        f.inputs.push_back(uint16_t(i + 1000));
    }
    return f;
}

TEST(Feed, StartGoesFirstAndAloneThenFramesAtTheInterval)
{
    Feed f = begun_feed(10);
    Feed::Sent start, sent;
    ASSERT_TRUE(f.pack(0, start));
    EXPECT_TRUE(start.is_start);
    EXPECT_EQ(start.bytes[4], KIND_START);
    // While the start is unanswered nothing else goes, however long.
    EXPECT_FALSE(f.pack(100000, sent));
    f.ack(start, true, 0, 4, 100);
    EXPECT_TRUE(f.start_taken);
    EXPECT_EQ(f.watchers, 4);

    ASSERT_TRUE(f.pack(100000, sent));
    EXPECT_FALSE(sent.is_start);
    EXPECT_EQ(sent.bytes[4], KIND_FRAMES);
    // A second record only once the first has waited three intervals.
    Feed::Sent second, third;
    EXPECT_FALSE(f.pack(100000 + 599, second));
    ASSERT_TRUE(f.pack(100000 + 600, second));
    EXPECT_FALSE(f.pack(200000, third));
}

TEST(Feed, FailedAnswersRetrySoonRestartAndStop)
{
    Feed f = begun_feed(5);
    Feed::Sent start, sent;
    ASSERT_TRUE(f.pack(0, start));
    f.ack(start, false, 0, 0, 10);
    EXPECT_FALSE(f.start_taken);
    ASSERT_TRUE(f.pack(10, start));  // a failed start goes again at once
    EXPECT_TRUE(start.is_start);
    f.ack(start, true, 0, 0, 20);

    f.interval_ms = 30000;
    ASSERT_TRUE(f.pack(40000, sent));
    f.ack(sent, false, 0, 0, 40100);
    EXPECT_FALSE(f.pack(41999, sent));
    EXPECT_TRUE(f.pack(42000, sent));  // 2 s after the last, not 30 s
    f.ack(sent, true, -1, 0, 42100);     // the lobby lost the start
    ASSERT_TRUE(f.pack(42100, sent));
    EXPECT_TRUE(sent.is_start);
    f.ack(sent, true, 0, 0, 42200);
    ASSERT_TRUE(f.pack(80000, sent));
    EXPECT_EQ(sent.bytes[14], 0);  // frames from 0 again

    f.ack(sent, false, 0, 0, 42200 + 60001);
    EXPECT_TRUE(f.stopped);
    EXPECT_FALSE(f.pack(1e9, sent));
}

TEST(Feed, FramesRecordsFollowTheLobbyAndDropConfirmedHashes)
{
    Feed f = begun_feed(5000);
    for (uint32_t frame : {0u, 120u, 240u, 4096u, 4300u})
        f.hashes[frame] = frame * 3 + 1;
    Feed::Sent start, sent;
    f.pack(0, start);
    f.ack(start, true, 0, 0, 0);
    ASSERT_TRUE(f.pack(1000, sent));
    // At most 4,096 frames; hashes up to the record's end.
    uint32_t first, count;
    std::memcpy(&first, sent.bytes.data() + 14, 4);
    std::memcpy(&count, sent.bytes.data() + 18, 4);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 4096u);
    EXPECT_EQ(sent.last_hash_frame, 4096);
    f.ack(sent, true, 200, 0, 1100);
    EXPECT_EQ(f.lobby_has, 200u);
    EXPECT_EQ(f.hashes.begin()->first, 240u);  // 0 and 120 confirmed, 240 not yet

    f.ack(sent, true, 999999, 0, 1200);  // more than held: cut to the frames held
    EXPECT_EQ(f.lobby_has, 5000u);
    EXPECT_EQ(f.hashes.begin()->first, 4300u);
    ASSERT_TRUE(f.pack(2000, sent));
    std::memcpy(&first, sent.bytes.data() + 14, 4);
    std::memcpy(&count, sent.bytes.data() + 18, 4);
    EXPECT_EQ(first, 5000u);
    EXPECT_EQ(count, 0u);  // no new frame: the record still goes with hashes and status
    EXPECT_EQ(sent.last_hash_frame, 4300);
}

TEST(Feed, ReadsTheLobbysAnswers)
{
    struct Case {
        const char* body;
        bool is_start;
        bool ok;
        int32_t has;
        double every;
        bool snap, wake, off;
    };
    const Case cases[] = {
        {"{\"ok\":false}", true, true, 0, 200, false, false, false},
        {"{\"has\":12}", true, false, 12, 200, false, false, false},
        {"{\"has\":12,\"every\":50}", false, true, 12, 200, false, false, false},
        {"{\"has\":-5,\"every\":100000}", false, true, -1, 30000, false, false, false},
        {"{\"has\":\"12\",\"every\":1000}", false, false, 0, 1000, false, false, false},
        {"{\"has\":1,\"snap\":true,\"wake\":true,\"off\":true}", false, true, 1, 200, true, true, true},
        {"{\"has\":1,\"snap\":1,\"off\":\"true\"}", false, true, 1, 200, false, false, false},
        {"not json", false, false, 0, 200, false, false, false},
    };
    for (const Case& c : cases) {
        PushAnswer a = read_push_answer(c.body, c.is_start);
        EXPECT_EQ(a.ok, c.ok) << c.body;
        EXPECT_EQ(a.has, c.has) << c.body;
        EXPECT_EQ(a.every, c.every) << c.body;
        EXPECT_EQ(a.snap, c.snap) << c.body;
        EXPECT_EQ(a.wake, c.wake) << c.body;
        EXPECT_EQ(a.off, c.off) << c.body;
    }
}

TEST(Feed, StartSettingsCarryTheHostsShapeAndTexts)
{
    std::vector<uint8_t> blob(32908, 0);
    const uint8_t tag[4] = {'Z', 'K', '4', 'B'};
    std::memcpy(blob.data(), tag, 4);
    blob[4] = 0xFF;  // every switch bit set: the shape's bits are replaced, the rest kept
    blob[5] = 0xAB;
    std::vector<uint8_t> out = start_settings(blob, 3, 2, "one", std::string(70000, 'z'));
    EXPECT_EQ(out[4], 0x3F);
    EXPECT_EQ(out[5], 0xAB);
    ASSERT_EQ(out.size(), 32908 + 1 + 2 + 3 + 2 + 65535u);
    EXPECT_EQ(out[32908], 2);
    EXPECT_EQ(out[32909], 3);
    EXPECT_EQ(std::string(out.begin() + 32911, out.begin() + 32914), "one");

    std::vector<uint8_t> shape0 = start_settings(blob, 0, 0, "", "");
    EXPECT_EQ(shape0[4], 0x0E);

    std::vector<uint8_t> other = {1, 2, 3};
    EXPECT_EQ(start_settings(other, 3, 1, "a", "b"), other);
    blob[0] = 'X';
    EXPECT_EQ(start_settings(blob, 3, 1, "a", "b"), blob);
}

} // namespace
