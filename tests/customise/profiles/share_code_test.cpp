// Look share codes: the written form, the cleaning and the refusals.
#include "customise/share_code.h"

#include <gtest/gtest.h>

namespace {

// Turns looks into share codes and back, and checks that damaged or needless codes are refused. A
// code is a two-character fighter tag followed by groups of four base-32 digits, which hold a form
// marker, the look and a check value. A short form has 12 digits and a long one 16. Most tests go
// through the encoder, but the last builds long codes by hand to reach looks the encoder would
// write otherwise or not at all.
TEST(ShareCode, ZeroLookOfFighterZero)
{
    std::string code = encode_look_code(0, orvex2::Zk4Look{});
    ASSERT_EQ(code.size(), 17u);
    EXPECT_EQ(code.substr(2), "-8000-0000-00CV");
    const std::string forms[] = {code, "fa-8000-0000-00cv", code.substr(0, 2) + " 8000 0000 00CV",
                                 code.substr(0, 2) + "800000O000CV"};
    // Small letters, spaces, no separators and the letter O for zero must all read as the same
    // code.
    for (const std::string& text : forms) {
        int fighter = -1;
        orvex2::Zk4Look look;
        // A non-zero start shows that decoding overwrites the look.
        look.hair = 2;
        ASSERT_TRUE(decode_look_code(text, fighter, look)) << text;
        EXPECT_EQ(fighter, 0);
        EXPECT_TRUE(look == orvex2::Zk4Look{});
    }
}

orvex2::Zk4Look sample_look(bool zk1)
{
    orvex2::Zk4Look look;
    for (int i = 0; i < 4; ++i) {
        look.items[i] = static_cast<uint8_t>(i + 1);
        look.colours[i] = static_cast<uint8_t>(i + 5);
    }
    look.hair = 1;
    look.eyes = 2;
    look.zk1 = zk1;
    return look;
}

TEST(ShareCode, LongAndShortForms)
{
    std::string code = encode_look_code(3, sample_look(true));
    ASSERT_EQ(code.size(), 22u);
    // The first digit G is 16, binary 10000: the long marker 10, then the top three bits of the
    // first item.
    EXPECT_EQ(code.substr(2), "-G108-1G8A-CEGT-007C");
    int fighter = 0;
    orvex2::Zk4Look look;
    ASSERT_TRUE(decode_look_code(code, fighter, look));
    EXPECT_EQ(fighter, 3);
    EXPECT_TRUE(look == sample_look(true));

    std::string short_code = encode_look_code(3, sample_look(false));
    EXPECT_EQ(short_code.size(), 17u);
    // Digits 8 to F are binary 01xxx, so the marker of the short form is 01.
    EXPECT_TRUE(short_code[3] >= '8' && short_code[3] <= 'F');

    // Free colours and costume B are not carried.
    orvex2::Zk4Look extra = sample_look(false);
    extra.rgb[0] = 0x1FF0000;
    extra.own_b = 1;
    extra.b_items[0] = 9;
    EXPECT_EQ(encode_look_code(3, extra), short_code);
}

TEST(ShareCode, RefusesBadCodes)
{
    std::string code = encode_look_code(5, sample_look(true));
    int fighter = -1;
    orvex2::Zk4Look look;
    look.eyes = 1;
    // Kept to show that a refused code leaves both outputs alone.
    const orvex2::Zk4Look untouched = look;

    int refused = 0, accepted = 0;
    for (size_t i = 3; i < code.size(); ++i) {
        if (code[i] == '-')
            continue;
        std::string bad = code;
        // Z becomes Y so that every digit really changes; one wrong digit must be enough for a
        // refusal.
        bad[i] = bad[i] == 'Z' ? 'Y' : 'Z';
        (decode_look_code(bad, fighter, look) ? accepted : refused)++;
    }
    EXPECT_EQ(accepted, 0);
    EXPECT_GT(refused, 0);
    // In turn: a digit missing, a digit too many, a U for the first hyphen, an unknown tag, a
    // damaged tag, and the tag of fighter 6 on digits made for fighter 5.
    const std::string bad[] = {code.substr(0, code.size() - 1), code + "0", code.substr(0, 2) + "U" + code.substr(3),
                               "QQ" + code.substr(2), "8" + code.substr(1), encode_look_code(6, sample_look(true)).substr(0, 2) + code.substr(2)};
    for (const std::string& text : bad)
        EXPECT_FALSE(decode_look_code(text, fighter, look)) << text;
    EXPECT_EQ(fighter, -1);
    EXPECT_TRUE(look == untouched);
}

// The data bits of a long code, its check and written form, made here from
// the layout so that looks the encoder never writes can be tried.
std::string long_code(int fighter, const orvex2::Zk4Look& l, std::string tag)
{
    // Binary 10, the long marker. The whole code takes 80 bits, more than a 64-bit integer holds.
    unsigned __int128 data = 2;
    auto put = [&](unsigned v, int w) { data = data << w | (v & ((1u << w) - 1)); };
    for (uint8_t v : l.items)
        put(v, 8);
    for (uint8_t v : l.colours)
        put(v, 5);
    put(l.hair, 2);
    put(l.eyes, 2);
    put(l.zk1, 1);
    put(l.moves, 2);
    // Marker and fields take 2 + 59 bits; nine zero bits fill them up to 70, which is 14 digits.
    data <<= 9;
    // The fighter number seeds the check, so the same digits under another tag don't pass.
    uint32_t h = (static_cast<uint32_t>(fighter) * 40503u) ^ 0x2F3u;
    for (int i = 0; i < 14; ++i)
        h = (h * 31u + (static_cast<unsigned>(data >> (5 * i)) & 31u) + 7u) & 0xFFFFFu;
    // The 20-bit sum is folded to 10 bits, the last two digits.
    unsigned __int128 all = data << 10 | ((h ^ (h >> 10)) & 0x3FFu);
    const char* alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string out = tag;
    for (int i = 15; i >= 0; --i)
        out += alphabet[static_cast<unsigned>(all >> (5 * i)) & 31u];
    return out;
}

TEST(ShareCode, EachLookHasOneCode)
{
    std::string tag = encode_look_code(3, orvex2::Zk4Look{}).substr(0, 2);
    int fighter = -1;
    orvex2::Zk4Look look;
    // This one must pass first: it proves the layout built here is the decoder's, so the refusals
    // below are not caused by a wrong check value.
    ASSERT_TRUE(decode_look_code(long_code(3, sample_look(true), tag), fighter, look));
    // This look fits the short form, so its long form is refused.
    EXPECT_FALSE(decode_look_code(long_code(3, sample_look(false), tag), fighter, look));
    orvex2::Zk4Look hair3 = sample_look(true);
    // Two bits can hold 3, but it is no valid hair choice. The look still needs the long form, so
    // only the hair can cause the refusal.
    hair3.hair = 3;
    EXPECT_FALSE(decode_look_code(long_code(3, hair3, tag), fighter, look));
    orvex2::Zk4Look wide = sample_look(false);
    wide.colours[0] = 31;
    wide.items[3] = 250;
    ASSERT_TRUE(decode_look_code(long_code(3, wide, tag), fighter, look));
    EXPECT_TRUE(look == wide);
}

} // namespace
