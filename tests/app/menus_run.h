// zk4play with its menus, end to end: the program copied beside an assets folder of the shipped documents (the
// tests' stand-in fonts), run on the demo set under a virtual X display, driven by test keys and saving shots of
// its window.
#pragma once

#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// zk4play copied beside an assets folder of its own (the tests' stand-in
// fonts, with the CJK face), with a data folder, run on the demo set under
// xvfb in lockstep: 60 turns a second of the test clock, whatever the
// machine. A small 16:9 window keeps the drawing cheap.
class Zk4play {
public:
    Zk4play()
    {
        bin = dir.file("bin");
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play");
        uitest::make_assets(bin / "assets", "", true);
        data = dir.file("data");
    }

    Run run(const std::vector<std::string>& options, const std::string& keys, const std::string& shots,
            std::map<std::string, std::optional<std::string>> more = {})
    {
        std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 " + screen, (bin / "zk4play").string(),
                                         "--game", ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--scale", "1"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::map<std::string, std::optional<std::string>> env = {{"ZK4_DATA", data},
                                                                 {"SDL_AUDIODRIVER", "dummy"},
                                                                 {"SDL_VIDEODRIVER", std::nullopt},
                                                                 {"ZK4PLAY_SIZE", "640x360"},
                                                                 {"ZK4PLAY_LOCKSTEP", "1"},
                                                                 {"ZK4PLAY_NO_DIALOGS", "1"},
                                                                 {"ZK4PLAY_NO_RELAUNCH", "1"},
                                                                 {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
                                                                 {"ZK4_UPDATE_URL", std::nullopt},
                                                                 {"ZK_LANG", std::nullopt},
                                                                 {"ZK4PLAY_KEYS", keys},
                                                                 {"ZK4PLAY_SHOTS", shots}};
        for (auto& [name, value] : more)
            env[name] = value;
        Run r = run_program(argv, env, dir.file("said.txt"), 240);
        log = zktest::read_text(data + "/log.txt");
        return r;
    }
    std::string shot(const std::string& name) { return dir.file(name + ".bmp"); }
    std::string settings() const { return zktest::read_text(data + "/settings.ini"); }

    zktest::TempDir dir;
    std::string screen = "1280x720x24"; // the virtual display's
    std::filesystem::path bin;
    std::string data;
    std::string log;
};

} // namespace apptest
