// The Spanish, French, Brazilian Portuguese and Italian texts: every key
// translated, with the English placeholders, and only names, numbers and
// abbreviations left as the English has them.
#include "tests/ui/translation_check.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keys whose text reads as the English does in all four languages: names,
// numbers, units, symbols and the terms these languages borrow as they are.
const std::set<std::string> kShared = {
    "N_PERCENT", "N_MS", "N_SECONDS", "R3D_CPU", "R3D_GPU", "D_CRT", "D_HUD", "D_VSYNC", "G_PC", "G_1V1",
    "G_3V3", "TERM_1V1", "TERM_3V3", "P1_VS_P2", "GAME_ZK3", "GAME_ZK3SK", "ROOM2_RULE_FERRITH", "LIST_PAIR",
    "D_SUM_AA", "WATCH_OVER_WHY", "CRT_ZARN", "CRT_SONY", "CELL_PING", "CELL_RB", "CELL_JITTER", "STAT_PING",
    "KEY_OK", "CTL_START", "UN_BADGE_KYU", "UN_BADGE_DAN", "UN_BADGE_DAN_1", "PR_TK_COMBOS", "PR_TK_CHICKENS",
};

std::set<std::string> with(std::set<std::string> own)
{
    return zktest::with_shared(kShared, std::move(own));
}

TEST(UiTrRomance, EveryKeyTranslated)
{
    const std::vector<zktest::LanguageCase> cases = {
        {5, "es", with({"D_AA", "D_SCANLINES", "D_GAMMA", "A_NORMAL", "A_VARIABLE", "A_ASIA", "HINT_ZOOM", "CU_COLOUR"})},
        {6, "pt-BR", with({"P_ONLINE", "N_ONLINE", "G_ONLINE_PROFILE", "D_ARCADE", "D_HIGHLIGHTS_ARCADE", "G_ARCADE",
                           "A_NORMAL", "D_SCANLINES", "S_VOLUME", "CTL_MENU", "CU_ITEM", "UN_TITLE_4", "HINT_ZOOM"})},
        {7, "fr", with({"AUTO", "AUTO_N", "AUTO_IS", "LANG_AUTO", "LANG_AUTO_IS", "D_ARCADE", "D_HIGHLIGHTS_ARCADE",
                        "G_ARCADE", "A_NORMAL", "A_VARIABLE", "D_SCANLINES", "D_GAMMA", "S_VOLUME", "CTL_MENU",
                        "D_STANDARD", "G_VERSION", "ADDR_PORT", "CU_COSTUME", "CU_OPTION_N", "CU_OPTIONS", "CU_TYPE_A",
                        "CU_TYPE_B", "HINT_PAGE", "UN_TITLE_2", "UN_TITLE_7", "STEP_CODE", "A_EXPORT"})},
        {10, "it", with({"P_ONLINE", "N_ONLINE", "G_ONLINE_PROFILE", "D_AA", "D_ARCADE", "D_HIGHLIGHTS_ARCADE", "G_ARCADE",
                         "D_UPSCALE", "D_GAMMA", "S_VOLUME", "CTL_MENU", "D_STANDARD", "A_DEBUG", "CTL_GAMEPAD",
                         "CU_COSTUME", "COL_HOST", "CELL_RELAY", "MR_RELAY", "HINT_ZOOM", "A_USA", "A_ASIA"})},
    };
    const std::string faults = zktest::translation_faults(cases);
    EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
