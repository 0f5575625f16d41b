// zk4play run by the menu tests: a copy of the program beside an assets
// folder of its own, on the demo set under xvfb in lockstep.
#pragma once

#include "tests/app/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// The share of bytes that differ between two files of the same size.
inline double differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return static_cast<double>(n) / static_cast<double>(a.size());
}

// zk4play copied beside an assets folder of its own (the tests' stand-in
// fonts, with the CJK face, or the folder of fonts given), with a data
// folder, run on the demo set under xvfb in lockstep: 60 turns a second of
// the test clock, whatever the machine. A small 16:9 window keeps the
// drawing cheap.
class Zk4play {
public:
    explicit Zk4play(const std::filesystem::path& fonts = {})
    {
        namespace fs = std::filesystem;
        bin = dir.file("bin");
        fs::create_directories(bin);
        fs::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play");
        if (fonts.empty()) {
            uitest::make_assets(bin / "assets", "", true);
        } else {
            fs::create_directories(bin / "assets" / "ui");
            for (const auto& e : fs::directory_iterator(fs::path(ZK_SOURCE_DIR) / "assets" / "ui"))
                fs::copy_file(e.path(), bin / "assets" / "ui" / e.path().filename());
            fs::create_directory_symlink(fonts, bin / "assets" / "fonts");
        }
        data = dir.file("data");
    }

    Run run(const std::vector<std::string>& options, const std::string& keys, const std::string& shots,
            std::map<std::string, std::optional<std::string>> more = {})
    {
        std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", (bin / "zk4play").string(),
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
    std::filesystem::path bin;
    std::string data;
    std::string log;
};

} // namespace apptest
