// zk4play's menus in Korean, Japanese and Chinese under a virtual X display:
// ZK_LANG picks the language, the language's own face loads from the menus'
// fonts, and the pause menu opens over the demo set's picture and closes.
#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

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

class Zk4playCjkMenus : public ::testing::TestWithParam<Language> {};

TEST_P(Zk4playCjkMenus, PauseMenuInTheLanguagesOwnFace)
{
    const Language& lang = GetParam();
    for (const char* f : {"BarlowCondensed-Medium.ttf", lang.face})
        if (!fs::exists(kFonts / f))
            GTEST_SKIP() << (kFonts / f).string() << " is not there (scripts/setup installs the menus' fonts)";
    zktest::TempDir dir;
    // The program finds its menus' files beside itself.
    const fs::path bin = dir.file("bin");
    fs::create_directories(bin / "assets" / "ui");
    fs::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play");
    for (const auto& e : fs::directory_iterator(fs::path(ZK_SOURCE_DIR) / "assets" / "ui"))
        fs::copy_file(e.path(), bin / "assets" / "ui" / e.path().filename());
    fs::create_directory_symlink(kFonts, bin / "assets" / "fonts");
    // The pictures stay in the build folder, to be looked at.
    const fs::path pictures = fs::path(ZK_BINARY_DIR) / "tests" / "app" / "pictures";
    fs::create_directories(pictures);
    const std::string data = dir.file("data");
    const std::string before = dir.file("before.bmp");
    const std::string open = (pictures / ("cjk_" + std::string(lang.code) + "_pause.bmp")).string();
    fs::remove(open);
    const apptest::Run run = apptest::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", (bin / "zk4play").string(), "--game",
         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", "60", "--scale", "1", "--aspect", "4:3"},
        {{"ZK4_DATA", data},
         {"ZK_LANG", lang.code},
         {"SDL_AUDIODRIVER", "dummy"},
         {"SDL_VIDEODRIVER", std::nullopt},
         {"ZK4PLAY_SIZE", "640x480"},
         {"ZK4PLAY_LOCKSTEP", "1"},
         {"ZK4PLAY_NO_DIALOGS", "1"},
         {"ZK4PLAY_NO_RELAUNCH", "1"},
         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
         {"ZK4PLAY_KEYS", "Escape@300,Escape@700"},
         {"ZK4PLAY_SHOTS", "250:" + before + ",500:" + open}},
        dir.file("said.txt"), 240);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string log = zktest::read_text(data + "/log.txt");
    ASSERT_EQ(run.status, 0) << run.output << log;
    EXPECT_EQ(log.find("no menu:"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(lang.face) + " isn't there"), std::string::npos) << log;

    // The menu was drawn over the picture.
    ASSERT_TRUE(fs::exists(before) && fs::exists(open)) << log;
    const std::vector<std::uint8_t> a = zktest::read_file(before), b = zktest::read_file(open);
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i];
    EXPECT_GT(differing, a.size() / 20) << lang.code;
}

INSTANTIATE_TEST_SUITE_P(Languages, Zk4playCjkMenus,
                         ::testing::Values(Language{"ko", "NotoSansKR-Medium.ttf"},
                                           Language{"ja", "NotoSansJP-Medium.ttf"},
                                           Language{"zh-Hans", "NotoSansSC-Medium.ttf"},
                                           Language{"zh-Hant", "NotoSansTC-Medium.ttf"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             std::string name = info.param.code;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
