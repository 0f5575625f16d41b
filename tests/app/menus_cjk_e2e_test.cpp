// zk4play's menus in Korean, Japanese and Chinese, in Russian, and in
// Spanish, Brazilian Portuguese, French, Italian, German, Polish and Turkish,
// under a virtual X display: ZK_LANG picks the language, the language's own
// face loads from the menus' fonts (for the Latin-script languages that face
// is the menus' own), and the pause menu and
// two pages under it open over the demo set's picture and close again.
#include "tests/app/zk4play_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kFonts = fs::path(ZK_SOURCE_DIR) / "assets" / "fonts";

struct Language {
    const char* code;
    const char* face;  // the font file of the language's own face
};

void PrintTo(const Language& lang, std::ostream* out)
{
    *out << lang.code;
}

std::string test_name(const ::testing::TestParamInfo<Language>& info)
{
    std::string name = info.param.code;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

class Zk4playCjkMenus : public ::testing::TestWithParam<Language> {};

TEST_P(Zk4playCjkMenus, PauseMenuAndPagesInTheLanguagesOwnFace)
{
    const Language& lang = GetParam();
    for (const char* f : {"BarlowCondensed-Medium.ttf", lang.face})
        if (!fs::exists(kFonts / f))
            GTEST_SKIP() << (kFonts / f).string() << " is not there (scripts/setup installs the menus' fonts)";
    apptest::Zk4play p(kFonts);
    // The pictures stay in the build folder, to be looked at.
    const fs::path pictures = fs::path(ZK_BINARY_DIR) / "tests" / "app" / "pictures";
    fs::create_directories(pictures);
    const std::string before = p.shot("before");
    std::vector<std::string> shown;
    for (const char* page : {"pause", "quality", "game"}) {
        shown.push_back((pictures / ("menus_" + std::string(lang.code) + "_" + page + ".bmp")).string());
        fs::remove(shown.back());
    }
    // The pause menu on Display, Display > Quality, back out, then Game, and
    // the menu closed again so the fields run out.
    const apptest::Run run =
        p.run({"--fields", "60", "--aspect", "16:9"},
              "Escape@300,Down@350,Return@450,Down@500,Return@550,Escape@700,Escape@750,Down@800,Down@850,"
              "Return@900,Escape@1050,Escape@1100",
              "250:" + before + ",400:" + shown[0] + ",650:" + shown[1] + ",1000:" + shown[2],
              {{"ZK_LANG", lang.code}, {"ZK4PLAY_SIZE", "1280x720"}});
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    EXPECT_EQ(p.log.find("no menu:"), std::string::npos) << p.log;
    EXPECT_EQ(p.log.find(std::string(lang.face) + " isn't there"), std::string::npos) << p.log;

    // Each page was drawn over the picture, and each differs from the others.
    ASSERT_TRUE(fs::exists(before)) << p.log;
    const std::vector<std::uint8_t> game = zktest::read_file(before);
    std::vector<std::vector<std::uint8_t>> pages;
    for (const std::string& shot : shown) {
        ASSERT_TRUE(fs::exists(shot)) << shot << p.log;
        pages.push_back(zktest::read_file(shot));
        EXPECT_GT(apptest::differing(game, pages.back()), 0.05) << shot;
    }
    EXPECT_GT(apptest::differing(pages[0], pages[1]), 0.01);
    EXPECT_GT(apptest::differing(pages[1], pages[2]), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Languages, Zk4playCjkMenus,
                         ::testing::Values(Language{"ko", "NotoSansKR-Medium.ttf"},
                                           Language{"ja", "NotoSansJP-Medium.ttf"},
                                           Language{"zh-Hans", "NotoSansSC-Medium.ttf"},
                                           Language{"zh-Hant", "NotoSansTC-Medium.ttf"}),
                         test_name);

INSTANTIATE_TEST_SUITE_P(Latin, Zk4playCjkMenus,
                         ::testing::Values(Language{"es", "BarlowCondensed-Medium.ttf"},
                                           Language{"pt-BR", "BarlowCondensed-Medium.ttf"},
                                           Language{"fr", "BarlowCondensed-Medium.ttf"},
                                           Language{"it", "BarlowCondensed-Medium.ttf"},
                                           Language{"de", "BarlowCondensed-Medium.ttf"},
                                           Language{"pl", "BarlowCondensed-Medium.ttf"},
                                           Language{"tr", "BarlowCondensed-Medium.ttf"}),
                         test_name);

INSTANTIATE_TEST_SUITE_P(Cyrillic, Zk4playCjkMenus, ::testing::Values(Language{"ru", "NotoSansCyr-Medium.ttf"}),
                         test_name);

} // namespace
