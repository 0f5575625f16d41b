// unlocks.ini as start-up reads it, and the two sides' profiles kept apart.
#include "app/profile_files.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ProgressTable read_text(const std::string& text)
{
    zktest::TempDir dir;
    zktest::write_text(dir.file("unlocks.ini"), text);
    ProgressTable table{};
    read_unlocks(dir.file("unlocks.ini"), table);
    return table;
}

// Each number brings its own leading space, so the result can be joined straight onto a line; a
// count of 0 adds nothing.
std::string numbers(int first, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " " + std::to_string(first);
    return s;
}

TEST(Unlocks, ProgressLinesAndTheirItemDigits)
{
    // A full row is 64 hex digits, four items a digit, with the highest items first. The leading 8
    // is bit 3 of the top digit, so it gives item 63 * 4 + 3 = 255 alone.
    const ProgressTable t = read_text("# header\n"
                                      "fighter = 1 2 300 5 7 8" + std::string(63, '0') + "\n"
                                      "  fighter=0 0 1 -4 2 1\n"
                                      "fighter = 3 15 1 1 1 Fz9\n"
                                      "fighter = 4 0 9 9 9 F\n"
                                      "fighter = 0 16 9 9 9 F\n"
                                      "fighter = 2 0 1 2\n");
    const FighterProgress& a = t[1][2];
    EXPECT_EQ(a.rank_points, 300);
    EXPECT_EQ(a.wins, 5);
    EXPECT_EQ(a.losses, 7);
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(a.has_item(n), n == 255) << n;
    // A short row is filled from the top, not the end: the single digit 1 is the lowest bit of the
    // first digit, item 252. This line also has an indent and no spaces around its equals sign.
    const FighterProgress& b = t[0][0];
    EXPECT_EQ(b.wins, 0);  // negative: 0
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(b.has_item(n), n == 252) << n;
    const FighterProgress& c = t[3][15];
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(c.has_item(n), n >= 252) << n;  // the digits stop at 'z'
    // Out of range, or too few numbers: passed over.
    EXPECT_EQ(t[0][15].rank_points, 0);
    // This line stops after four numbers. Had it been stored as far as it went, the rank points
    // would be 1.
    EXPECT_EQ(t[2][0].rank_points, 0);
}

TEST(Unlocks, TitlesLinesAreClampedOrPassedOver)
{
    // A titles line needs 37 numbers: the two indices, three single values, 8 levels and 24
    // points. The second line here has 2 + 34 = 36.
    const ProgressTable t = read_text("titles = 1 2 300 5 4" + numbers(9, 8) + numbers(70000, 24) + "\n"
                                      "titles = 2 3" + numbers(1, 34) + "\n");
    const FighterProgress& a = t[1][2];
    EXPECT_EQ(a.versus_games, 255);
    EXPECT_EQ(a.title_shown, 1);
    EXPECT_EQ(a.ninth_title, 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(a.title_levels[k], 7);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(a.title_points[k], 65535);
    // 36 numbers: nothing stored.
    EXPECT_EQ(t[2][3].versus_games, 0);
    // An entry that no line has filled still has title_shown at 1, so only the zero in
    // versus_games shows that the short line was refused.
    EXPECT_EQ(t[2][3].title_shown, 1);
}

TEST(SideProfiles, TheSecondSideMovesOnUnlessACardIsOff)
{
    // The result tells whether the second side was moved. From 3 it wraps round to 0, from 1 it
    // goes on to 2; sides already apart stay, and so does a shared profile when either flag is
    // set, as the second one is here.
    std::array<int, 2> three{3, 3}, one{1, 1}, apart{0, 2}, no_card{2, 2};
    EXPECT_TRUE(separate_side_profiles(three, false, false));
    EXPECT_EQ(three[1], 0);
    EXPECT_TRUE(separate_side_profiles(one, false, false));
    EXPECT_EQ(one[1], 2);
    EXPECT_FALSE(separate_side_profiles(apart, false, false));
    EXPECT_FALSE(separate_side_profiles(no_card, false, true));
    EXPECT_EQ(no_card[1], 2);
}

TEST(FilesToWrite, AFlagIsClearedOnlyByItsWriteSucceeding)
{
    bool settings = true, looks = true, unlocks = true;
    bool looks_ok = false;
    int settings_writes = 0;
    auto save = [&] {
        ++settings_writes;
        return true;
    };
    // The looks can't be written: their flag and the settings' stay for the next save point.
    EXPECT_FALSE(write_flagged({settings, looks, unlocks}, save, [&] { return looks_ok; }, [] { return true; }));
    EXPECT_TRUE(settings);
    EXPECT_TRUE(looks);
    EXPECT_FALSE(unlocks);
    looks_ok = true;
    // Only the settings and looks are still flagged, so the unlocks writer must not be called
    // again. The settings are saved a second time, although their first save succeeded, because
    // the looks failed in that round; hence the count of 2 below.
    EXPECT_TRUE(write_flagged({settings, looks, unlocks}, save, [&] { return looks_ok; },
                              [] {
                                  ADD_FAILURE() << "the unlocks were written already";
                                  return true;
                              }));
    EXPECT_FALSE(settings || looks || unlocks);
    EXPECT_EQ(settings_writes, 2);
    // A settings file that can't be written keeps its flag.
    settings = true;
    EXPECT_FALSE(write_flagged({settings, looks, unlocks}, [] { return false; }, [] { return true; },
                               [] { return true; }));
    EXPECT_TRUE(settings);
}

} // namespace
