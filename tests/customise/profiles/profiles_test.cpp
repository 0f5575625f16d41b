// looks.ini: the written form, the reader's rules and round trips.
#include "customise/profiles.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The members depend on their order: the path is built from the directory, so the directory has to
// be declared first. Each test starts from default profiles and can change them before reading,
// because the reader lays the file over what the set already holds.
struct LooksFile : ::testing::Test {
    zktest::TempDir dir;
    std::string path = dir.file("looks.ini");
    ProfileSet set;

    void SetUp() override { default_profiles(set); }
    // Reads `body` over the defaults.
    void read(const std::string& body)
    {
        zktest::write_text(path, body);
        ASSERT_TRUE(read_looks(set, path.c_str()));
    }
};

TEST_F(LooksFile, DefaultsAreWrittenAsCommentsSidesAndFourBareProfiles)
{
    write_looks(set, path);
    std::string text = zktest::read_text(path);
    std::string active = "active =";
    // One number for each of the 16 fighters, the active slot, which is 0 by default.
    for (int i = 0; i < 16; ++i)
        active += " 0";
    std::string expected =
        "# Game > Customize's looks: each profile, its look worn by each fighter (active), and its looks\n"
        "# (slot = fighter, slot, 4 items, 4 colors, hair, eyes, name; zk1 = fighter, slot: its ZK1 model on;\n"
        "# moves = fighter, slot, change moves: 1 A's option 2, 2 B's; rgb = fighter, slot, each color's own: "
        "RRGGBB; hairrgb, eyergb = the hair's and eyes' own;\n"
        "# costumeb = fighter, slot, costume B's own: 4 items, 4 colors, hair, eyes, 4 colors' own, hair's own, "
        "eyes' own\n"
        "# or -)\n"
        "player1 = 0\nplayer2 = 1\n";
    for (int p = 1; p <= 4; ++p)
        expected += "\nprofile = PLAYER " + std::to_string(p) + "\nteam = \ncomment = \nemblem = 0\ntitle = 0\n" +
                    active + "\n";
    EXPECT_EQ(text, expected);
    // The text goes to a file with this suffix first, so finding it here would mean that the last
    // step, putting it in place of the real one, did not happen.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST_F(LooksFile, SlotWithColourOnlyIsWrittenWithTrailingBlank)
{
    // Bit 24 marks a colour as set, and the low 24 bits hold its value. Without the mark an own
    // black could not be told from no colour at all.
    set.profiles[0].looks[2][1].look.rgb[1] = 0x1000000 | 0x00AB12;
    write_looks(set, path);
    std::string text = zktest::read_text(path);
    // The own colour alone makes the slot worth writing, although its ten numbers are all 0. The
    // name comes last on the line, so an empty one leaves just the blank before it.
    EXPECT_NE(text.find("slot = 2 1 0 0 0 0 0 0 0 0 0 0 \n"), std::string::npos);
    EXPECT_NE(text.find("rgb = 2 1 - 00AB12 - -\n"), std::string::npos);
}

TEST_F(LooksFile, SlotLineIsClampedAndNamed)
{
    // Values out of range are pulled to the nearest limit instead of spoiling the line: item 300
    // becomes 255 and -5 becomes 0, colour 25 becomes 19, hair 9 becomes 2 and eyes 9 become 3.
    // The carriage return must not end up in the name.
    read("profile = A\nslot = 3 2 300 -5 7 8 25 1 2 3 9 9 Red\r\n");
    const LookSlot& s = set.profiles[0].looks[3][2];
    const uint8_t items[4] = {255, 0, 7, 8}, colours[4] = {19, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.look.items[i], items[i]);
        EXPECT_EQ(s.look.colours[i], colours[i]);
    }
    EXPECT_EQ(s.look.hair, 2);
    EXPECT_EQ(s.look.eyes, 3);
    EXPECT_EQ(s.name, "Red");
    EXPECT_EQ(set.profiles[0].name, "A");
}

TEST_F(LooksFile, BadLinesAreIgnoredOneByOne)
{
    ProfileSet before = set;
    // The slot lines fail on a missing profile, on fighter 16 or -1, on slot 6, and on nine look
    // numbers where ten are needed. Keys are case sensitive, so "Team" is unknown. The read as a
    // whole still succeeds.
    read("slot = 0 0 1 1 1 1 1 1 1 1 1 1 before any profile\n"
         "team = before\n"
         "profile = PLAYER 1\n"
         "slot = 16 0 1 1 1 1 1 1 1 1 1 1 X\n"
         "slot = -1 0 1 1 1 1 1 1 1 1 1 1 X\n"
         "slot = 0 6 1 1 1 1 1 1 1 1 1 1 X\n"
         "slot = 0 0 1 1 1 1 1 1 1 1 1\n"
         "zk1 = 0\n"
         "hairrgb = 0 0 -\n"
         "Team = wrong case\n"
         "no equals sign here\n");
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(set.profiles[p].team, before.profiles[p].team);
        for (int f = 0; f < 16; ++f)
            for (int s = 0; s < 6; ++s)
                EXPECT_TRUE(set.profiles[p].looks[f][s].empty()) << p << " " << f << " " << s;
    }
}

TEST_F(LooksFile, ColourTokensSetOnlySixDigitValues)
{
    // These two start out set so that the test can tell a cleared colour from one left alone: both
    // the dash and the five-digit token must bring them back to 0.
    set.profiles[0].looks[0][0].look.rgb[1] = 0x1123456;
    set.profiles[0].looks[0][0].look.rgb[2] = 0x1123456;
    read("profile = P\nrgb = 0 0 FF0000 - 12345 00FF00\nhairrgb = 0 0 abc\n");
    const orvex2::Zk4Look& l = set.profiles[0].looks[0][0].look;
    EXPECT_EQ(l.rgb[0], 0x1FF0000u);
    EXPECT_EQ(l.rgb[1], 0u);
    EXPECT_EQ(l.rgb[2], 0u);
    EXPECT_EQ(l.rgb[3], 0x100FF00u);
    // The single hair colour is less strict than the list of four: three digits are taken as the
    // number 0x000ABC and marked as set.
    EXPECT_EQ(l.hair_rgb, 0x1000ABCu);
}

TEST_F(LooksFile, SidesCountAnywhereAndAFifthProfileIsIgnored)
{
    // The side lines belong to no profile, so they work before the first one and after the ignored
    // fifth. Side 7 is limited to 3, the last profile. The fifth profile's team and emblem must
    // not fall through to the fourth.
    read("player2 = 7\n"
         "profile = one\nprofile = two\nprofile = three\nprofile = four\n"
         "profile = five\nteam = lost\nemblem = 9\nplayer1 = 2\n");
    EXPECT_EQ(set.side_profile[0], 2);
    EXPECT_EQ(set.side_profile[1], 3);
    EXPECT_EQ(set.profiles[3].name, "four");
    EXPECT_EQ(set.profiles[3].team, "");
    EXPECT_EQ(set.profiles[3].emblem, 0);
}

TEST_F(LooksFile, ActiveTakesNumbersUntilTheFirstOther)
{
    // Position 3 lies behind the "x" that ends the list. Keeping this 4 shows that the rest of the
    // list stays as it was and that the 5 after the "x" is not read.
    set.profiles[0].active[3] = 4;
    read("profile = P\nactive = 1 9 -2 x 5\nemblem = 999\ntitle = -4\n");
    EXPECT_EQ(set.profiles[0].active[0], 1);
    EXPECT_EQ(set.profiles[0].active[1], 5);
    EXPECT_EQ(set.profiles[0].active[2], 0);
    EXPECT_EQ(set.profiles[0].active[3], 4);
    EXPECT_EQ(set.profiles[0].emblem, 174);
    EXPECT_EQ(set.profiles[0].title, 0);
}

TEST(ProfileTexts, CutsOnUtf8BoundariesAndDropsControlBytes)
{
    // Names hold at most 12 bytes, so the thirteenth letter goes.
    EXPECT_EQ(clean_profile_name("ABCDEFGHIJKLM"), "ABCDEFGHIJKL");
    // Eleven letters and a two-byte letter whose second byte is byte 13.
    EXPECT_EQ(clean_profile_name("ABCDEFGHIJK\xC3\xA9"), "ABCDEFGHIJK");
    // Bytes below 0x20 and 0x7F are dropped, but bytes from 0x80 up must stay, as they make up the
    // two-byte letter.
    EXPECT_EQ(clean_profile_name("AB\x01\x7F\tC\xC3\xA9"), "ABC\xC3\xA9");
    // Only blanks, tabs, carriage returns and line feeds are trimmed. The vertical tab is none of
    // these and so also stops the trimming at the end.
    EXPECT_EQ(trim_line_space(" \t\r\nx y\x0B\r\n"), "x y\x0B");
}

TEST_F(LooksFile, WrittenSetReadsBackTheSame)
{
    Profile& p = set.profiles[2];
    p.name = "N\xC3\xA9MO";
    // The value holds an equals sign itself, so a line must be split at its first one only.
    p.team = "TEAM = X";
    p.comment = "twenty four bytes long!!";
    p.emblem = 174;
    p.title = 8;
    p.active[15] = 5;
    // The last fighter's last slot, to catch a loop that stops one short.
    LookSlot& a = p.looks[15][5];
    a.name = "best";
    a.look.items[0] = 200;
    a.look.colours[3] = 19;
    a.look.hair = 2;
    a.look.eyes = 3;
    a.look.zk1 = 1;
    a.look.moves = 3;
    a.look.rgb[2] = 0x1000000;  // black is a colour too
    a.look.hair_rgb = 0x1FFFFFF;
    a.look.eye_rgb = 0x1010203;
    a.look.own_b = 1;
    a.look.b_items[3] = 9;
    a.look.b_colours[0] = 4;
    a.look.b_hair = 1;
    a.look.b_eyes = 2;
    a.look.b_rgb[0] = 0x1ABCDEF;
    a.look.b_eye_rgb = 0x1000001;
    // A name without any look still has to be saved.
    set.profiles[0].looks[0][0].name = "only a name";
    // Both sides differ from the defaults 0 and 1, so a reader that skipped these lines would be
    // noticed.
    set.side_profile[0] = 3;
    set.side_profile[1] = 2;
    write_looks(set, path);

    ProfileSet back;
    default_profiles(back);
    ASSERT_TRUE(read_looks(back, path.c_str()));
    for (int i = 0; i < 4; ++i) {
        const Profile &x = set.profiles[i], &y = back.profiles[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.team, y.team);
        EXPECT_EQ(x.comment, y.comment);
        EXPECT_EQ(x.emblem, y.emblem);
        EXPECT_EQ(x.title, y.title);
        for (int f = 0; f < 16; ++f) {
            EXPECT_EQ(x.active[f], y.active[f]);
            for (int s = 0; s < 6; ++s) {
                EXPECT_EQ(x.looks[f][s].name, y.looks[f][s].name);
                EXPECT_TRUE(x.looks[f][s].look == y.looks[f][s].look) << i << " " << f << " " << s;
            }
        }
    }
    EXPECT_EQ(back.side_profile[0], 3);
    EXPECT_EQ(back.side_profile[1], 2);
}

TEST_F(LooksFile, MissingFileLeavesTheSetAndUnwritableFileKeepsTheOld)
{
    set.profiles[1].name = "KEEP";
    EXPECT_FALSE(read_looks(set, dir.file("absent.ini").c_str()));
    EXPECT_EQ(set.profiles[1].name, "KEEP");

    zktest::write_text(path, "old\n");
    // A directory of that name makes opening the temporary fail. The old file survives because it
    // is not touched until the new text is complete.
    std::filesystem::create_directory(path + ".new");  // the temporary can't be created
    write_looks(set, path);
    EXPECT_EQ(zktest::read_text(path), "old\n");
}

} // namespace
