// The command line: options that change the settings, and the values of
// this run alone; the --script file of timed inputs.
#pragma once

#include "settings/settings.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct StartOptions {
    std::string game_zip;      // empty: search for the ROM set
    std::string join_address;  // ADDRESS[:PORT] for the network test
    std::string script_path;
    int port = 0;              // 0: the online_port setting
    bool host = false;
    bool show_boot = false;
    bool no_sound = false;
    bool recompile = true;
    int field_limit = 0;       // 0: no limit
    // The message of a command-line error about the game file, which a
    // start without a console also shows in a box.
    std::string file_error;
};

// One line of the script: both fields included.
struct ScriptStep {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::uint32_t p1 = 0;
    std::uint32_t p2 = 0;
};

enum class CommandLine { go_on, help, error };

extern const char kUsageText[];
// What each option does, one line each; printed after the usage text.
extern const char kOptionsText[];

// Reads argv[1..]. Help goes to `out`, errors to `err`; the first failing
// argument ends the parse.
CommandLine parse_command_line(int argc, char** argv, Settings& settings, StartOptions& options, std::FILE* out,
                               std::FILE* err);

// The steps of a script file; a file that doesn't open gives none (and a log line).
std::vector<ScriptStep> read_script(const std::string& path);

// The OR of every step holding `field`, for player 0 or 1.
std::uint32_t script_input(const std::vector<ScriptStep>& steps, long long field, int player);
