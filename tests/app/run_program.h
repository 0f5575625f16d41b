// Runs the program for a test: its own environment changes, standard output
// and error into one file, and a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

struct Run {
    int status = -1;     // the exit status; -1 when it did not exit by itself
    bool timed_out = false;
    std::string output;  // standard output and error
};

// argv[0] is the program's path; no shell is involved. `env` sets (a value)
// or removes (none) variables of the test's own environment for the child.
// A child still running after `seconds` is killed.
Run run_program(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                const std::string& output_path, int seconds);

// Adds, where `env` doesn't set them already, what a start without a display
// needs: SDL's dummy drivers standing for a display (the hidden-window hook),
// no dialogs and no log file.
void add_headless(std::map<std::string, std::optional<std::string>>& env);

// One side of an online e2e case: zk4play on the demo set (scale 1, 4:3)
// with `data` as its data folder, under a virtual display of `screen`, run in
// the background and killed after `seconds`; its output goes to data + ".out".
// Where `env` doesn't set them, every side gets dummy sound, SDL's own video
// driver, a 320x240 window, no dialogs, relaunch or log file, and none of the
// test's own lobby or language. With `quit_on`, the side is asked to quit (the
// quit event SDL makes of SIGTERM, as closing its window) once its log holds
// those texts, each on a line after the previous one's; `fields` then only
// bounds a run that never gets there.
std::future<Run> start_side(std::map<std::string, std::optional<std::string>> env, const std::string& data,
                            const std::string& fields, const std::string& screen, int seconds,
                            const std::vector<std::string>& quit_on = {});

// A hash file's "FRAME HASH" lines (ZK4PLAY_NET_HASHES).
std::map<std::uint32_t, std::string> hashes_of(const std::string& path);
// The first frame both hash lists hold with different hashes ("" when they
// agree), and how many frames they share.
std::string first_difference(const std::map<std::uint32_t, std::string>& a,
                             const std::map<std::uint32_t, std::string>& b, size_t& common);

} // namespace apptest
