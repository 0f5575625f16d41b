// zk4play's menus under a virtual X display: the pause menu opened with
// Escape and closed again over the demo set's picture, and F3 restarting
// the game in place while the program runs on.
#include "tests/app/menus_run.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The share of bytes that differ between two files of the same size.
double differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return static_cast<double>(n) / static_cast<double>(a.size());
}

TEST(Zk4playMenus, PauseMenuOpensAndClosesAndF3RestartsTheGame)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    zktest::TempDir dir;
    const std::string before = dir.file("before.bmp"), open = dir.file("open.bmp"), closed = dir.file("closed.bmp");
    const apptest::MenusRun r = apptest::run_with_menus(dir.path(), 200, "Escape@1000,Escape@2000,F3@2600",
                                                        "900:" + before + ",1500:" + open + ",2400:" + closed, 240);
    const apptest::Run& run = r.run;
    const std::string& log = r.log;
    ASSERT_FALSE(run.timed_out) << run.output;
    ASSERT_EQ(run.status, 0) << run.output << log;
    EXPECT_EQ(log.find("no menu:"), std::string::npos) << log;

    // The menu covers much of the picture while open and is gone when closed.
    ASSERT_TRUE(fs::exists(before) && fs::exists(open) && fs::exists(closed)) << log;
    const std::vector<std::uint8_t> a = zktest::read_file(before), b = zktest::read_file(open),
                                    c = zktest::read_file(closed);
    EXPECT_GT(differing(a, b), 0.05);
    EXPECT_GT(differing(c, b), 0.05);
    EXPECT_LT(differing(a, c), differing(a, b));

    // F3: the board started again, the program went on to its field limit.
    const size_t restarted = log.find("the game restarted\n");
    ASSERT_NE(restarted, std::string::npos) << log;
    EXPECT_NE(log.find("quitting: done\n", restarted), std::string::npos) << log;
}

} // namespace
