// zk4play under xvfb for the end-to-end tests.
#include "tests/app/zk4play_run.h"

#include "tests/support/files.h"
#include "tests/ui/ui_fixture.h"

namespace apptest {

namespace fs = std::filesystem;

Capture::Capture(const std::string& path)
{
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded)
        return;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!s)
        return;
    w = s->w;
    h = s->h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x] & 0xFFFFFF);
    SDL_FreeSurface(s);
}

int Capture::differing_in(const Capture& o, int x0, int y0, int x1, int y1) const
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += at(x, y) != o.at(x, y);
    return n;
}

Zk4play::Zk4play()
{
    bin = dir.file("bin");
    fs::create_directories(bin);
    fs::copy_file(ZK_BINARY_DIR "/app/zk4play", bin / "zk4play");
    uitest::make_assets(bin / "assets", "", true);
    data = dir.file("data");
}

Run Zk4play::run(const std::string& set, const std::string& size, const std::vector<std::string>& options,
                 const std::string& keys, const std::string& shots,
                 const std::map<std::string, std::optional<std::string>>& more)
{
    std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", (bin / "zk4play").string(),
                                     "--game", set, "--scale", "1"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::map<std::string, std::optional<std::string>> env = {{"ZK4_DATA", data},
                                                             {"SDL_AUDIODRIVER", "dummy"},
                                                             {"SDL_VIDEODRIVER", std::nullopt},
                                                             {"ZK4PLAY_SIZE", size},
                                                             {"ZK4PLAY_LOCKSTEP", "1"},
                                                             {"ZK4PLAY_NO_DIALOGS", "1"},
                                                             {"ZK4PLAY_NO_RELAUNCH", "1"},
                                                             {"ZK4PLAY_NO_LOG_FILE", std::nullopt},
                                                             {"ZK4_UPDATE_URL", std::nullopt},
                                                             {"ZK_LANG", std::nullopt},
                                                             {"ZK4PLAY_KEYS", keys},
                                                             {"ZK4PLAY_SHOTS", shots}};
    for (const auto& [name, value] : more)
        env[name] = value;
    Run r = run_program(argv, env, dir.file("said.txt"), 240);
    log = zktest::read_text(data + "/log.txt");
    return r;
}

} // namespace apptest
