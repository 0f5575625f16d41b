// zk4play with its menus, end to end: the program copied beside an assets folder of the shipped documents (Debian's
// fonts standing in), run on the demo set in a 640 x 480 window under a virtual X display, in lockstep, driven by
// test keys and saving shots of its window.
#pragma once

#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/ui_assets.h"

#include <filesystem>
#include <string>

namespace apptest {

struct MenusRun {
    Run run;
    std::string log; // the program's log.txt
};

// `keys` and `shots` as ZK4PLAY_KEYS and ZK4PLAY_SHOTS take them; the test
// clock runs 60 turns a second whatever the machine.
inline MenusRun run_with_menus(const std::filesystem::path& dir, int fields, const std::string& keys,
                               const std::string& shots, int seconds)
{
    namespace fs = std::filesystem;
    // The program finds its menus' files beside itself.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play", fs::copy_options::overwrite_existing);
    zktest::make_ui_assets(bin / "assets", fs::path(ZK_SOURCE_DIR) / "assets");
    const std::string data = (dir / "data").string();
    MenusRun r;
    r.run = run_program({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", (bin / "zk4play").string(), "--game",
                         ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields", std::to_string(fields), "--scale",
                         "1", "--aspect", "4:3"},
                        {{"ZK4_DATA", data},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"SDL_VIDEODRIVER", std::nullopt},
                         {"ZK4PLAY_SIZE", "640x480"},
                         {"ZK4PLAY_LOCKSTEP", "1"},
                         {"ZK4PLAY_NO_DIALOGS", "1"},
                         {"ZK4PLAY_NO_RELAUNCH", "1"},
                         {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
                         {"ZK4PLAY_KEYS", keys},
                         {"ZK4PLAY_SHOTS", shots}},
                        (dir / "said.txt").string(), seconds);
    r.log = zktest::read_text(data + "/log.txt");
    return r;
}

} // namespace apptest
