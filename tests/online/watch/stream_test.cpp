// The HTTPS stream's splitting into records, whatever the pieces.
#include "online/watch/stream.h"

#include <gtest/gtest.h>

namespace {

using namespace zknet::watch;

std::string framed(const std::string& record)
{
    // Four length bytes, lowest first: "first" becomes 5, 0, 0, 0 and then its text. The braces
    // build the string from single chars, so zero bytes don't cut it short.
    uint32_t n = uint32_t(record.size());
    std::string out{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return out + record;
}

std::vector<std::string> records(Stream& s)
{
    // Takes the waiting records out of the stream and copies them to strings, so that a test can
    // compare them as text.
    std::vector<std::string> out;
    for (auto& r : take_records(s))
        out.emplace_back(r.begin(), r.end());
    return out;
}

TEST(LiveStream, RecordsComeWholeAndInOrderWhateverThePieces)
{
    // The empty record is left out of the expected list: a length of zero is read over and queues
    // nothing, and the record after it must still be found.
    std::string body = framed("first") + framed("") + framed("second record") + framed("3");
    // Cuts: all at once, byte by byte, and three pieces through one record.
    for (std::vector<size_t> cuts : {std::vector<size_t>{}, std::vector<size_t>{1, 2, 3, 5, 7, 9, 11, 13, 17, 21, 26},
                                     std::vector<size_t>{15, 20}}) {
        Stream s;
        StreamSplitter split;
        size_t at = 0;
        // The body's end closes each list of cuts, so the empty list means one single piece. In
        // the last list 15 falls inside the third record's length bytes and 20 inside its text.
        cuts.push_back(body.size());
        for (size_t cut : cuts) {
            ASSERT_TRUE(split.take(body.data() + at, cut - at, s));
            at = cut;
        }
        EXPECT_EQ(records(s), (std::vector<std::string>{"first", "second record", "3"}));
    }
}

TEST(LiveStream, EndsOnStopOnAnOversizeRecordAndOnAFullQueue)
{
    Stream s;
    StreamSplitter split;
    std::string largest = {0, 0, char(0x80), 0};  // exactly 8 MiB: waits for its bytes
    EXPECT_TRUE(split.take(largest.data(), largest.size(), s));
    Stream s2;
    StreamSplitter split2;
    // One byte more, 0x800001 or 8,388,609, is refused on the length bytes alone, before any of
    // the record has come.
    std::string over = {1, 0, char(0x80), 0};
    EXPECT_FALSE(split2.take(over.data(), over.size(), s2));

    Stream full;
    StreamSplitter split3;
    std::string one = framed("x");
    // Nothing empties the queue here, so MAX_WAITING records fit and the next one ends the stream.
    for (size_t i = 0; i < StreamSplitter::MAX_WAITING; ++i)
        ASSERT_TRUE(split3.take(one.data(), one.size(), full));
    EXPECT_FALSE(split3.take(one.data(), one.size(), full));

    Stream stopped;
    StreamSplitter split4;
    stopped.stop = true;
    EXPECT_FALSE(split4.take(one.data(), one.size(), stopped));
    EXPECT_TRUE(records(stopped).empty());
}

TEST(LiveStream, ReadsTheWebSocketsTexts)
{
    LiveNote note;
    ASSERT_TRUE(read_live_note("{\"watchers\":99999999,\"match\":\"00000000000000AB\"}", note));
    EXPECT_EQ(note.watchers, 10000000);
    EXPECT_EQ(note.match, 0xabu);
    // A match of 15 digits instead of 16 reads as 0, and a number isn't taken for a true. The text
    // still counts as read, and the note's earlier 0xab must not survive it.
    ASSERT_TRUE(read_live_note("{\"match\":\"0000000000000ab\",\"random\":1}", note));
    EXPECT_EQ(note.match, 0u);
    EXPECT_FALSE(note.random);
    EXPECT_FALSE(read_live_note("off", note));
    EXPECT_EQ(live_query("QX7KMP", 0xab, 12, "s1"), "?w=QX7KMP&m=00000000000000ab&from=12&s=s1");
}

} // namespace
