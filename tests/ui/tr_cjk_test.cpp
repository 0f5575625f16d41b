// The Korean, Japanese and Chinese texts: every key translated, with the English
// placeholders, and every letter drawn by the menus' font or the language's own face.
#include "platform/rml/font_engine.h"
#include "platform/rml/utf8.h"
#include "tests/ui/translation_check.h"
#include "ui/tr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

std::set<std::string> with(std::set<std::string> own)
{
    return zktest::with_shared(kShared, std::move(own));
}

TEST(UiTrCjk, EveryKeyTranslated)
{
    const std::vector<zktest::LanguageCase> cases = {
        {1, "ko", with({"CRT_SONY", "LIST_PAIR", "D_SUM_AA", "WATCH_OVER_WHY"})},
        {2, "ja", with({"D_SUM_AA", "PR_EMBLEM_N"})},
        {3, "zh-Hans", with({})},
        {4, "zh-Hant", with({})},
    };
    const std::string faults = zktest::translation_faults(cases);
    EXPECT_TRUE(faults.empty()) << faults;
}

// A letter the menus' own face lacks falls back to the language's face
// first; one that face lacks too would come from another script's face, or
// show as a box. The faces are the ones setup puts in assets/fonts.
TEST(UiTrCjk, EveryLetterInTheLanguagesOwnFace)
{
    const std::string fonts = ZK_SOURCE_DIR "/assets/fonts/";
    const struct {
        int lang;
        const char* file;
        const char* family;
    } cases[] = {
        {1, "NotoSansKR-Medium.ttf", "noto sans kr"},
        {2, "NotoSansJP-Medium.ttf", "noto sans jp"},
        {3, "NotoSansSC-Medium.ttf", "noto sans sc"},
        {4, "NotoSansTC-Medium.ttf", "noto sans tc"},
    };
    for (const auto& c : cases)
        if (!std::filesystem::exists(fonts + c.file))
            GTEST_SKIP() << fonts << c.file << " is not there (scripts/setup installs the menus' fonts)";
    Rml::FontEngine engine;
    Rml::String error;
    ASSERT_TRUE(engine.load_face(fonts + "BarlowCondensed-Medium.ttf", 0, "", std::nullopt,
                                 Rml::Style::FontWeight::Auto, false, error))
        << error;
    const Rml::FontFace* menu_face = engine.match("Barlow Condensed", Rml::Style::FontWeight(500),
                                                  Rml::Style::FontStyle::Normal);
    ASSERT_NE(menu_face, nullptr);
    for (const auto& c : cases) {
        ASSERT_TRUE(engine.load_face(fonts + c.file, 0, c.family, Rml::Style::FontStyle::Normal,
                                     Rml::Style::FontWeight(500), true, error))
            << error;
        const Rml::FontFace* own = engine.match(c.family, Rml::Style::FontWeight(500), Rml::Style::FontStyle::Normal);
        ASSERT_NE(own, nullptr);
        const char* const* texts = tr::table(c.lang);
        std::string missing;
        for (int k = 0; k < tr::kTextCount; ++k) {
            const std::string text = texts[k];
            for (size_t pos = 0; pos < text.size();) {
                char32_t cp = Rml::utf8::next(text, pos);
                if (cp < 0x20 || menu_face->has_glyph(cp) || own->has_glyph(cp))
                    continue;
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
                missing += std::string("\n  ") + tr::key_names[k] + ": " + hex;
            }
        }
        EXPECT_TRUE(missing.empty()) << c.family << " lacks:" << missing;
    }
}

}  // namespace
