// zk4play as the end-to-end tests run it: copied beside an assets folder of
// the tests' fonts (with the CJK face), with a data folder of its own, under
// xvfb in lockstep (60 turns a second of the test clock, whatever the
// machine); and its window captures.
#pragma once

#include "tests/app/run_program.h"
#include "tests/support/temp_dir.h"

#include <SDL2/SDL.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

// A window capture, as 0xRRGGBB pixels.
struct Capture {
    int w = 0, h = 0;
    std::vector<Uint32> pixels;

    explicit Capture(const std::string& path);
    Uint32 at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
    // Pixels of a rectangle that differ from the other capture's.
    int differing_in(const Capture& o, int x0, int y0, int x1, int y1) const;
};

class Zk4play {
public:
    Zk4play();

    // Runs `--game SET --scale 1` and the options in a window of `size`,
    // with the keys and shots of the test hooks; `more` sets or removes
    // further variables. The log is read after the run.
    Run run(const std::string& set, const std::string& size, const std::vector<std::string>& options,
            const std::string& keys, const std::string& shots,
            const std::map<std::string, std::optional<std::string>>& more = {});
    std::string shot(const std::string& name) const { return dir.file(name + ".bmp"); }

    zktest::TempDir dir;
    std::filesystem::path bin;
    std::string data;
    std::string log;
};

} // namespace apptest
