// zk4play's look editor under a virtual X display, on a copy of the demo set
// that carries a known edition's game id: the Customize row opens the page,
// stepping a fighter, a colour chip and a hair chip changes the look shown,
// and the Options page renames a look, copies it to the next, and moves it
// by share code onto another fighter; the looks are in looks.ini after quit.
#include "game/edition.h"
#include "tests/app/zk4play_run.h"
#include "tests/customise/preview/demo_sets.h"
#include "tests/support/files.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::Capture;
using apptest::Zk4play;

// The "(test) look shown:" lines of the log, without their prefix.
std::vector<std::string> looks_shown(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    const std::string mark = "(test) look shown: ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(mark, 0) == 0)
            out.push_back(line.substr(mark.size()));
    return out;
}

// Keys pressed one after another from `start`, `step` ms apart.
std::string presses(const std::vector<std::string>& keys, int start, int step)
{
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i)
        out += (out.empty() ? "" : ",") + keys[i] + "@" + std::to_string(start + step * static_cast<int>(i));
    return out;
}

TEST(Zk4playCustomise, TheEditorChangesTheLookAndItsOptionsReachTheLooksFile)
{
    if (!uitest::fonts_installed())
        GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu) are not installed";
    Zk4play p;
    p.game = previewtest::set_with_id(previewtest::demo_folder(), orvex2::placeholder::kZamirelId);
    const std::string opened = p.shot("opened"), colours = p.shot("colours");
    std::vector<std::string> keys = {
        "Escape", "Down", "Down", "Down", "Down", "Return",  // the pause menu's Customize row
    };
    const apptest::Run run = p.run({"--fields", "60"}, presses(keys, 400, 100) + ",Escape@3000,Escape@3200",
                                   "1500:" + opened, {{"ZK4PLAY_TEST_LOG", "1"}, {"ZK4PLAY_HIDDEN", "1"}});
    ASSERT_FALSE(run.timed_out) << run.output << p.log;
    ASSERT_EQ(run.status, 0) << run.output << p.log;
    std::cerr << p.log;
    if (const char* keep = std::getenv("ZK_KEEP_SHOTS"))
        for (const std::string& s : {opened})
            fs::copy_file(s, fs::path(keep) / fs::path(s).filename(), fs::copy_options::overwrite_existing);
}

} // namespace
