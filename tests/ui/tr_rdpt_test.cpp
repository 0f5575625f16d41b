// Russian, German, Polish and Turkish: every key has a text of its own,
// with the English placeholders.
#include "tests/ui/translation_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keys whose text may read as the English does: numbers, units, names and
// abbreviations that these languages write the same way.
const std::set<std::string> kShared = {
    "N_PERCENT", "R3D_CPU", "R3D_GPU", "D_CRT", "D_HUD", "G_PC", "G_1V1", "G_3V3", "TERM_1V1", "TERM_3V3",
    "P1_VS_P2", "GAME_ZK3", "GAME_ZK3SK", "ROOM2_RULE_FERRITH",
};

// Pairs the keys all four languages may leave as in English with those of one language. The result
// goes into a LanguageCase, which the test hands to translation_faults. The set is taken by value
// so that it can be moved on instead of copied again.
std::set<std::string> with(std::set<std::string> own)
{
    return zktest::with_shared(kShared, std::move(own));
}

TEST(UiTrRdpt, EveryKeyTranslated)
{
    // Each case holds the language's table number, its code and its allowed keys. A key that only
    // some languages may share stays in their own sets: D_VSYNC is listed for ru and de but not
    // for pl and tr. Put into kShared, it would be allowed for all four.
    const std::vector<zktest::LanguageCase> cases = {
        {8, "ru", with({"CRT_SONY", "LIST_PAIR", "D_SUM_AA", "D_VSYNC", "WATCH_OVER_WHY", "UN_BADGE_DAN_1"})},
        {9, "de", with({"N_MS", "N_SECONDS", "P_ONLINE", "P_CHEATS", "CRT_SONY", "CRT_NTSC_JP", "LIST_PAIR",
            "D_SUM_AA", "D_VSYNC", "A_JAPAN", "A_USA", "CTL_START", "CTL_GAMEPAD", "CELL_PING", "STAT_PING",
            "CELL_RB", "CELL_JITTER", "CELL_FRAME", "N_ONLINE", "COL_HOST", "COL_STATUS", "KEY_OK",
            "ROOM_NAME_FIELD", "WATCH_OVER_WHY", "PR_COL_ITEMS", "PR_TEAM", "PR_EMBLEM", "PR_TK_CHICKENS", "CU_ITEM",
            "CU_MOVES", "CU_OPTION_N", "CU_LOOK", "CU_LOOK_N", "UN_TITLE_3", "UN_TITLE_4", "UN_TITLE_7",
            "UN_BADGE_KYU", "UN_BADGE_DAN", "UN_BADGE_DAN_1"})},
        {11, "pl", with({"LIST_PAIR", "N_MS", "P_ONLINE", "CRT_SONY", "D_GAMMA", "A_USA", "N_SECONDS", "CTL_START",
                        "CTL_MENU", "CTL_PAD", "CTL_GAMEPAD", "CELL_PING", "CELL_RB", "CELL_JITTER", "N_ONLINE",
                        "COL_STATUS", "KEY_OK", "BUTTON_STOP", "ADDR_PORT", "STEP_START", "STAT_PING",
                        "WATCH_OVER_WHY", "PR_TK_CHICKENS", "UN_KYU", "UN_DAN", "UN_BADGE_KYU", "UN_BADGE_DAN",
                        "UN_BADGE_DAN_1"})},
        {12, "tr", with({"LIST_PAIR", "N_MS", "CRT_SONY", "A_NORMAL", "CTL_START", "CELL_PING", "CELL_RB",
                        "STAT_PING", "WATCH_OVER_WHY", "PR_EMBLEM_N", "PR_TK_CHICKENS", "UN_BADGE_KYU",
                        "UN_BADGE_DAN", "UN_BADGE_DAN_1"})},
    };
    // The four languages are checked in one call and the faults come back as one text, so a
    // failure prints them together.
    const std::string faults = zktest::translation_faults(cases);
    EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
