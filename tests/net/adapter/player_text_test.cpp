// The packed player settings text: its numbers and escapes, a whole player
// written and read back, the limits, the reader's refusals, and the pairing
// of both sides' texts into the game's cards.
#include "board/board.h"
#include "customise/share_code.h"
#include "net/adapter/adapter.h"
#include "tests/net/adapter/adapter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using orvex2::Zk4Look;
using orvex2::Zk4Player;
using zk4net::FighterRecord;

// Numbers are held to 0 to 60466175, which is 36^5 - 1 or "zzzzz", so five digits are enough for
// any value.
TEST(Base36, WritesAndReads)
{
    struct Case {
        int value;
        const char* text;
    } cases[] = {{0, "0"}, {-5, "0"}, {35, "z"}, {36, "10"}, {100000000, "zzzzz"}, {60466175, "zzzzz"}};
    for (const Case& c : cases) {
        EXPECT_EQ(zk4net::base36(c.value), c.text) << c.value;
        int back = -1;
        ASSERT_TRUE(zk4net::read_base36(c.text, back));
        EXPECT_EQ(back, std::max(0, std::min(c.value, 60466175)));
    }
    int v = 7;
    // Refused are an empty text, a sixth digit, a capital letter, and any sign or point. The
    // output must stay as it was, hence the 7 checked after the loop.
    for (const char* bad : {"", "100000", "A", "1.", "-1"})
        EXPECT_FALSE(zk4net::read_base36(bad, v)) << bad;
    EXPECT_EQ(v, 7);
}

TEST(PercentText, EscapesSeparatorsAndReadsTheLibraryWay)
{
    std::string comment = "50% off, |~\x7f\x01 ok";
    // Commas, bars, tildes and percent signs have a meaning in the packed text, so they are
    // escaped, as are control bytes and 0x7F. A space passes as it is.
    std::string sent = zk4net::percent_encode(comment);
    EXPECT_EQ(sent, "50%25 off%2C %7C%7E%7F%01 ok");
    EXPECT_EQ(zk4net::percent_decode(sent), comment);
    // Two non-hexadecimal characters give the byte 0, one digit then a
    // non-digit reads the digit, and a "%" near the end stays.
    EXPECT_EQ(zk4net::percent_decode("a%zzb"), std::string("a\0b", 3));
    EXPECT_EQ(zk4net::percent_decode("%4g"), "\x04");
    EXPECT_EQ(zk4net::percent_decode("x%4"), "x%4");
}

// Holds what pack_settings takes besides the name and the shape, with one look and one record for
// each of the 16 fighters.
struct Player {
    Zk4Look looks[16] = {};
    FighterRecord ranks[16];
    Zk4Player card;
};

// A player with a bit of everything the text carries.
Player full_player()
{
    Player p;
    p.looks[0].items[0] = 3;
    p.looks[0].hair = 2;
    // Bit 24 marks a colour as set, so that 0 can mean no free colour while 0x1000000 is black.
    p.looks[0].hair_rgb = 0x1000000 | 0x123456;
    p.looks[0].rgb[3] = 0x1000000;  // black is a colour too
    p.looks[5].items[1] = 200;      // long form
    p.looks[5].moves = 1;
    // The b_ fields count only while own_b is set.
    p.looks[5].own_b = 1;
    p.looks[5].b_items[2] = 9;
    p.looks[5].b_colours[0] = 4;
    p.looks[5].b_eyes = 1;
    p.looks[5].b_eye_rgb = 0x1000000 | 0xABCDEF;
    p.looks[15].colours[2] = 7;
    p.ranks[2] = {12, 40, 3};
    // Only the last number is not 0, so a writer that skipped fighters with no level or wins would
    // lose this record.
    p.ranks[15] = {0, 0, 1};
    p.card.present = 1;
    p.card.name = "Ann, 100%";
    p.card.team = "Team|Blue";
    p.card.comment = "hi";
    p.card.emblem = 99;
    p.card.title = 4;
    p.card.select_preview = 1;
    p.card.stats[3].rank_up = 1;
    p.card.stats[14].rank_up = 1;
    p.card.entries[7][2] = 1;
    p.card.entries[7][3] = 5;
    p.card.entries[7][10] = 7;
    return p;
}

TEST(PackedText, APlayerComesBackWhole)
{
    Player p = full_player();
    std::string text = zk4net::pack_settings("Ann", p.looks, p.ranks, 3, p.card);
    // The shape is written as an item of its own, "!3", straight after the bar that ends the name.
    EXPECT_EQ(text.rfind("Ann|!3,", 0), 0u) << text;
    EXPECT_NE(text.find(",~1"), std::string::npos);

    Player q;
    std::string name;
    int shape = 0;
    bool long_form = false;
    // The last argument lets free colours in. The call below passes false for it, and null for the
    // two outputs it has no use for.
    ASSERT_TRUE(zk4net::unpack_settings(text, name, q.looks, q.ranks, &shape, q.card, &long_form, true)) << text;
    EXPECT_EQ(name, "Ann");
    EXPECT_EQ(shape, 3);
    EXPECT_TRUE(long_form);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(q.looks[f], p.looks[f]) << f;
    EXPECT_EQ(q.ranks[2], (FighterRecord{12, 40, 3}));
    EXPECT_EQ(q.ranks[15], (FighterRecord{0, 0, 1}));
    EXPECT_EQ(q.ranks[0], (FighterRecord{0, 0, 0})) << "a fighter without a record reads as zeros";
    EXPECT_TRUE(q.card.present);
    EXPECT_EQ(q.card.name, p.card.name);
    EXPECT_EQ(q.card.team, p.card.team);
    EXPECT_EQ(q.card.comment, "hi");
    EXPECT_EQ(q.card.emblem, 99);
    EXPECT_EQ(q.card.title, 4);
    EXPECT_EQ(q.card.select_preview, 1);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(q.card.stats[f].rank_up, f == 3 || f == 14) << f;
    EXPECT_EQ(q.card.entries[7], p.card.entries[7]);

    // Without colours the free colours stay out; the costume B look does not.
    ASSERT_TRUE(zk4net::unpack_settings(text, name, q.looks, q.ranks, nullptr, q.card, nullptr, false));
    EXPECT_EQ(q.looks[0].hair_rgb, 0u);
    EXPECT_EQ(q.looks[5].b_eye_rgb, 0u);
    EXPECT_EQ(q.looks[5].b_items[2], 9);
    EXPECT_TRUE(q.looks[5].own_b);
}

TEST(PackedText, NameKeepsPrintableBytesUpToTwelve)
{
    Player p;
    struct Case {
        std::string name, head;
    } cases[] = {{"A|B,C", "ABC|"}, {"abcdefghijklmnopqrst", "abcdefghijkl|"}, {"a\tb\xc3\xa9", "ab|"}, {"", "|"}};
    for (const Case& c : cases)
        EXPECT_EQ(zk4net::pack_settings(c.name, p.looks, p.ranks, 99, p.card), c.head + "~1") << c.name;
}

TEST(PackedText, CardFieldsAreCutBeforeEscaping)
{
    Player p;
    p.card.present = 1;
    // The cut at 24 raw bytes keeps 22 x, the percent sign and the comma, which grow to 28 bytes
    // when escaped. Cutting the escaped text at 24 would end it in half an escape, "%2".
    p.card.comment = std::string(22, 'x') + "%,zzzzzz";  // 30 bytes
    std::string text = zk4net::pack_settings("", p.looks, p.ranks, 0, p.card);
    EXPECT_NE(text.find(",@c" + std::string(22, 'x') + "%25%2C"), std::string::npos) << text;
    EXPECT_EQ(text.find("zzz"), std::string::npos) << text;
}

TEST(PackedText, RecordsStopBeforeTheShortLimitAndTheRestBeforeTheLongOne)
{
    Player p = full_player();
    for (int f = 0; f < 4; ++f) {
        p.looks[f].items[0] = uint8_t(f + 1);
        p.looks[f].b_items[0] = 1;
        p.looks[f].own_b = 1;
        p.looks[f].rgb[0] = p.looks[f].rgb[1] = p.looks[f].b_rgb[0] = p.looks[f].b_rgb[3] = 0x1FFFFFF;
    }
    for (int f = 0; f < 16; ++f) {
        // 60000000 takes five digits in base 36, so a record in the form "#2c1.2" fills 14 bytes,
        // 15 with its comma. Sixteen of them need 240, too many once the name, shape and looks
        // share the 255.
        p.ranks[f] = {30, 60000000, 60000000};
        p.card.entries[f][4] = 1;
    }
    // Percent signs grow to three bytes each, which makes the card fields as long as they can get.
    p.card.name = std::string(20, '%');
    p.card.team = std::string(20, '%');
    p.card.comment = std::string(24, '%');
    std::string text = zk4net::pack_settings("Name", p.looks, p.ranks, 1, p.card);
    size_t marker = text.find(",~1");
    ASSERT_NE(marker, std::string::npos) << text;
    // What stands before the mark has to fit in 255 bytes, because a peer that knows only the
    // short form is given no more than that.
    EXPECT_LE(marker, 255u) << text;
    size_t records = std::count(text.begin(), text.end(), '#');
    EXPECT_GT(records, 0u) << text;
    EXPECT_LT(records, 16u) << text;
    EXPECT_LE(text.size(), 900u) << text;
    EXPECT_GT(text.size(), 880u) << "items that fit are still taken: " << text;
}

TEST(PackedText, ReaderEdges)
{
    Player q;
    std::string name = "old";
    int shape = 0;
    // A text without items is valid, and the shape is then reported as -1 instead of keeping its
    // old value. A wholly empty text is accepted too, but one with characters and no bar is
    // refused.
    EXPECT_TRUE(zk4net::unpack_settings("|", name, q.looks, q.ranks, &shape, q.card, nullptr, true));
    EXPECT_EQ(name, "");
    EXPECT_EQ(shape, -1);
    EXPECT_TRUE(zk4net::unpack_settings("", name, q.looks, q.ranks, &shape, q.card, nullptr, true));
    EXPECT_FALSE(zk4net::unpack_settings("no bar", name, q.looks, q.ranks, &shape, q.card, nullptr, true));

    // The name is cut to 48 bytes without splitting a UTF-8 sequence.
    std::string long_name = std::string(47, 'a') + "\xc3\xa9" + "b";
    // The name is 47 letters, then a two-byte character in bytes 48 and 49. A plain cut at 48
    // would keep its first byte alone, so the whole character goes and 47 bytes remain.
    ASSERT_TRUE(zk4net::unpack_settings(long_name + "|", name, q.looks, q.ranks, nullptr, q.card, nullptr, true));
    EXPECT_EQ(name, std::string(47, 'a'));

    // In "@s81" the digit 8 gives title 6 and the 1 is the flag. A title of -1 means none was
    // sent. A refused text can still fill the card, as "QQQQ,@e1" does.
    struct Case {
        const char* items;
        bool ok;
        int title;
        uint8_t flag;
        bool valid;
    } cases[] = {
        {"@s81", true, 6, 1, true},
        {"@s8", true, -1, 0, true},   // one character: only the card's valid mark
        {"@sz0", true, 6, 0, true},   // title digits above 8 count as 8
        {"!3,^5,#2c1.2", true, -1, 0, false},
        {"#2c.2,#g1a.1,*001234zz", true, -1, 0, false},  // bad record and colour items are passed over
        {"QQQQ,@e1", false, -1, 0, true},           // an unreadable look, later items still read
        {",", false, -1, 0, false},
        {"~2", false, -1, 0, false},
    };
    for (const Case& c : cases) {
        std::string text = std::string("n|") + c.items;
        // The same q goes through every case, so a card filled by one text must be cleared by the
        // next. "!3,^5,#2c1.2" expects no card although the text before it had one.
        EXPECT_EQ(zk4net::unpack_settings(text, name, q.looks, q.ranks, nullptr, q.card, nullptr, true), c.ok) << text;
        EXPECT_EQ(q.card.title, c.title) << text;
        EXPECT_EQ(q.card.select_preview, c.flag) << text;
        EXPECT_EQ(q.card.present, c.valid) << text;
    }
    // After "#" come the fighter, 2, the level, c for 12, and the two counts with a point between
    // them.
    ASSERT_TRUE(zk4net::unpack_settings("n|#2c1.2", name, q.looks, q.ranks, nullptr, q.card, nullptr, true));
    EXPECT_EQ(q.ranks[2], (FighterRecord{12, 1, 2}));
    ASSERT_TRUE(zk4net::unpack_settings("n|#2z1.2", name, q.looks, q.ranks, nullptr, q.card, nullptr, true));
    EXPECT_EQ(q.ranks[2].level, 30) << "levels above 30 are cut";

    // A colour for costume B of a fighter without one changes nothing.
    std::string text = "n|*0712345f";
    ASSERT_TRUE(zk4net::unpack_settings(text, name, q.looks, q.ranks, nullptr, q.card, nullptr, true));
    EXPECT_EQ(q.looks[0], Zk4Look{});
}

// The tag counts only as the start of an item after the bar, so "x^3" and a "^" in the name are
// not found. The result -1 means no usable tag, while 0 is a real answer, card text off.
TEST(PackedText, CardTextTag)
{
    struct Case {
        const char* text;
        int tag;
    } cases[] = {{"a|^3", 3}, {"a|!2,^z", 35}, {"a|x^3", -1}, {"^3|", -1}, {"a|x^3,^4", 4},
                 {"a|^", -1},  {"a|^A", -1},     {"a^1", -1},   {"a|,^0", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(zk4net::card_text_tag(c.text), c.tag) << c.text;
}

TEST(AdapterTexts, OwnTextEndsWithTheTag)
{
    auto board = adaptertest::bare_board();
    zk4net::Adapter a(*board);
    // 40 is no valid shape, so the text has no "!" item. Card text is off here, and the tag is
    // still sent as "^0".
    a.shape = 40;
    EXPECT_EQ(a.own_text(), "|~1,^0");
    a.own_name = "Bo";
    a.shape = 1;
    a.card_text_on = 1;
    // The value is cut to 30 and sent plus one, and 31 is "v" in base 36.
    a.card_text_value = 99;
    EXPECT_EQ(a.own_text(), "Bo|!1,~1,^v");
}

TEST(AdapterTexts, PeerTextPairsBothSidesHostFirst)
{
    auto board = adaptertest::bare_board();
    zk4net::Adapter a(*board);
    a.own_name = "Me";
    a.own_looks[1].items[0] = 5;
    a.own_looks[1].eye_rgb = 0x1000042;
    a.own_ranks[4] = {3, 10, 2};
    a.own_card.present = 1;
    a.own_card.name = "ME";

    Player peer = full_player();
    // The tag is added after packing, in last place, just as own_text does.
    std::string peer_text = zk4net::pack_settings("You", peer.looks, peer.ranks, 3, peer.card) + ",^2";

    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest");
        a.is_host = host;
        // Set to 1 by hand so that the 0 below proves that new peer text asks for the texts to be
        // applied again.
        a.texts_applied = 1;
        a.peer_text(peer_text);
        EXPECT_EQ(a.texts_applied, 0);
        EXPECT_EQ(a.peer_name, "You");
        EXPECT_EQ(a.peer_shape, 3);
        EXPECT_EQ(a.peer_tag, 2);
        EXPECT_TRUE(a.peer_extended);
        // The same text is read in two ways: peer_looks without colours, and side_looks, used for
        // the match, with them.
        EXPECT_EQ(a.peer_looks[0].hair_rgb, 0u) << "the peer's own record takes no colours";
        EXPECT_TRUE(a.extended);
        EXPECT_TRUE(a.cards_live);
        // Side 0 is the host on both machines, so the own player moves to side 1 when this adapter
        // is the guest.
        int me = host ? 0 : 1, you = 1 - me;
        EXPECT_EQ(a.side_texts[you], peer_text);
        EXPECT_EQ(a.side_cards[me].name, "ME");
        EXPECT_EQ(a.side_cards[me].stats[4].rank, 3);
        EXPECT_EQ(a.side_cards[me].stats[4].wins, 10);
        // Fighter 4 is the only one with a record on this side, so the card shows that one.
        EXPECT_EQ(a.side_cards[me].fighter, 4);
        EXPECT_EQ(a.side_looks[me][1].eye_rgb, 0x1000042u);
        EXPECT_EQ(a.side_cards[you].name, peer.card.name);
        EXPECT_EQ(a.side_cards[you].fighter, 2) << "the most played fighter";
        EXPECT_EQ(a.side_looks[you][0].hair_rgb, peer.looks[0].hair_rgb);
    }
}

TEST(AdapterTexts, AnOlderPeerGetsTheShortFormAndNoColours)
{
    auto board = adaptertest::bare_board();
    zk4net::Adapter a(*board);
    a.own_card.present = 1;
    a.own_card.comment = std::string(24, '%');
    a.own_looks[0].hair_rgb = 0x1000001;
    // 1000 is "rs" in base 36, so each record item takes 9 bytes with its comma and the sixteen
    // take 144. The comment adds 72 more once escaped.
    for (int f = 0; f < 16; ++f)
        a.own_ranks[f] = {1, 1000, 1000};
    // peer_text cuts the own side's text from sent_text, so this must be filled before the call.
    a.sent_text = a.own_text();
    // Without a text longer than 255 bytes, the cut checked below would prove nothing.
    ASSERT_GT(a.sent_text.size(), 255u);

    Player peer = full_player();
    // The look is written under fighter 3 although it comes from looks[0], and there is no "~1".
    // That missing mark is what makes this peer an older one.
    std::string old_text = "Old|" + encode_look_code(3, peer.looks[0]);
    a.peer_text(old_text);
    EXPECT_FALSE(a.peer_extended);
    EXPECT_EQ(a.side_texts[0], a.sent_text.substr(0, 255));
    // The own colour is dropped from this side as well, not only from what the peer sent.
    EXPECT_EQ(a.side_looks[0][0].hair_rgb, 0u);
    EXPECT_EQ(a.side_looks[1][3].items[0], 3);
    EXPECT_FALSE(a.cards_live) << "cards go live only with the long form";
}

} // namespace
