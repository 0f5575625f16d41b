// The command line and the script file.
#include "app/start_options.h"

#include "settings/bindings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Turns the program's arguments into changes on the settings and on this run's options, and a
// script file into timed input steps. The parser writes straight into the caller's two objects as
// it walks the arguments, so a later option overrides an earlier one, and what came before a
// failing argument stays applied. The script side works in two stages: the file is read once into
// a list of steps, and that list is then searched for each field asked about.
const char kUsageText[] =
    "usage: zk4play [GAME.zip] [--arcade] [--fullscreen | --window] [--no-sound] [--volume N] [--music N] "
    "[--effects N]\n"
    "               [--scale N] [--aspect fit|4:3|16:10|16:9|21:9] [--show-boot] [--interp] [--roms <folder>]\n"
    "               [--host [--port N] | --join ADDRESS[:PORT]] [--game GAME.zip] [--cpu-render]\n";

const char kOptionsText[] =
    "\n"
    "  GAME.zip, --game GAME.zip  the ROM set to play (without one, the ROM folders are searched)\n"
    "  --arcade                   arcade play: the boot screen, coins and credits (kept)\n"
    "  --fullscreen, --window     play fullscreen, or in a window (kept)\n"
    "  --no-sound, --mute         no sound this run\n"
    "  --volume N                 overall volume, 0 to 100 (kept)\n"
    "  --music N, --effects N     music's and effects' volume, 0 to 100 (kept)\n"
    "  --scale N                  render scale, 1 to 6 (kept)\n"
    "  --aspect SHAPE             picture shape: fit, 4:3, 16:10, 16:9 or 21:9; also --shape, --4:3, --widescreen (kept)\n"
    "  --show-boot                show the board's start-up instead of skipping it\n"
    "  --interp                   run the game's processor interpreted, not recompiled\n"
    "  --roms FOLDER              the folder searched first for ROM sets (kept)\n"
    "  --host [--port N]          host the network test, on port N\n"
    "  --join ADDRESS[:PORT]      join the network test\n"
    "  --cpu-render               draw the 3D on the CPU, not the GPU (kept)\n"
    "  --fields N                 stop after N fields\n"
    "  --script FILE              play the timed inputs of FILE\n"
    "  --help, -h                 this text\n"
    "  (kept): the choice is written into the settings and stays for later starts.\n";

namespace {

// Searching backwards from position 0 can only match at the very start, so the rest of the string
// is never scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Text that isn't a number counts as 0 and is then clamped, so nothing is refused: "--volume 250"
// gives 100, and "--scale abc" gives 1.
int number(const std::string& text, int low, int high) { return std::clamp(std::atoi(text.c_str()), low, high); }

bool is_folder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False for a missing path as well as for a folder, so the parser sends both to its last branch,
// where is_folder picks the message. Links are followed, so a link to a zip counts as a file.
bool is_regular_file(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The shape setting of an --aspect value, or -1.
int shape_of(const std::string& value)
{
    // These numbers are stored as they are in settings.shape. The --4:3 and --widescreen options
    // store 1 and 3 without coming through here, so the two places must agree.
    if (value == "fit" || value == "auto")
        return 0;
    if (value == "4:3")
        return 1;
    if (value == "16:10")
        return 2;
    if (value == "16:9")
        return 3;
    if (value == "21:9")
        return 4;
    return -1;
}

} // namespace

CommandLine parse_command_line(int argc, char** argv, Settings& settings, StartOptions& options, std::FILE* out,
                               std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value takes the next argument, whatever it is;
        // standing last, it falls through to the unknown-option row.
        const bool has_value = i + 1 < argc;
        // Moves i on as well as reading, so a branch may call it only once and only after testing
        // has_value. For "--volume 80" with i at 1, it returns argv[2] and leaves i at 2; the loop
        // then goes on from 3.
        auto value = [&]() -> std::string { return argv[++i]; };
        if (arg == "--help" || arg == "-h") {
            std::fprintf(out, "%s%s", kUsageText, kOptionsText);
            return CommandLine::help;
        } else if (arg == "--game" && has_value) {
            options.game_zip = value();
        } else if (starts_with(arg, "--game=")) {
            // 7 is the length of "--game="; the --roms=, --join= and --port= forms have the same
            // length.
            options.game_zip = arg.substr(7);
        } else if (arg == "--arcade") {
            settings.arcade = true;
        } else if (arg == "--roms" && has_value) {
            Settings::set_text(settings.roms, value(), "roms");
        } else if (starts_with(arg, "--roms=")) {
            Settings::set_text(settings.roms, arg.substr(7), "roms");
        } else if (arg == "--interp" || arg == "--interpreter") {
            options.recompile = false;
        } else if (arg == "--fullscreen") {
            settings.fullscreen = true;
        } else if (arg == "--window") {
            settings.fullscreen = false;
        } else if (arg == "--no-sound" || arg == "--mute") {
            options.no_sound = true;
        } else if (arg == "--volume" && has_value) {
            settings.volume = number(value(), 0, 100);
        } else if (arg == "--music" && has_value) {
            settings.music_volume = number(value(), 0, 100);
        } else if (arg == "--effects" && has_value) {
            settings.effects_volume = number(value(), 0, 100);
        } else if (arg == "--scale" && has_value) {
            settings.scale = number(value(), 1, 6);
        } else if ((arg == "--aspect" || arg == "--shape") && has_value) {
            int shape = shape_of(value());
            // Checked before the store, so a shape that isn't known leaves the setting as it was.
            if (shape < 0) {
                std::fprintf(err, "--aspect: fit, 4:3, 16:10, 16:9 or 21:9\n");
                return CommandLine::error;
            }
            settings.shape = shape;
        } else if (arg == "--4:3" || arg == "--4x3") {
            settings.shape = 1;
        } else if (arg == "--widescreen") {
            settings.shape = 3;
        } else if (arg == "--show-boot") {
            options.show_boot = true;
        } else if (arg == "--host") {
            options.host = true;
        } else if (arg == "--join" && has_value) {
            options.join_address = value();
        } else if (starts_with(arg, "--join=")) {
            options.join_address = arg.substr(7);
        } else if (arg == "--port" && has_value) {
            // The clamp also keeps 0 from being stored, which would mean the online_port setting:
            // "--port 0" gives 1024.
            options.port = number(value(), 1024, 65535);
        } else if (starts_with(arg, "--port=")) {
            options.port = number(arg.substr(7), 1024, 65535);
        } else if (arg == "--cpu-render") {
            settings.metal = false;
            settings.renderer3d = 0;
        } else if (arg == "--fields" && has_value) {
            // Not clamped, unlike the other numbers: 0 or text that isn't a number means no limit.
            options.field_limit = std::atoi(value().c_str());
        } else if (arg == "--script" && has_value) {
            options.script_path = value();
        } else if (starts_with(arg, "--")) {
            std::fprintf(err, "unknown option %s\n", arg.c_str());
            return CommandLine::error;
        } else if (starts_with(arg, "-psn_")) {
            // a process number that some systems add
        } else if (is_regular_file(arg)) {
            // The last file named wins, whether given bare or through --game. Only the bare form
            // is checked here; a --game path is looked at when the game is loaded.
            options.game_zip = arg;
        } else {
            // Kept in the options as well as printed, so that start-up can show it in a box. A
            // mistyped option with a single dash also ends here, hence the hint about "--".
            options.file_error = is_folder(arg) ? arg + ": a folder, not a game's zip: give the zip in it"
                                                : arg + ": no such file (options start with --)";
            std::fprintf(err, "%s\n", options.file_error.c_str());
            return CommandLine::error;
        }
    }
    return CommandLine::go_on;
}

std::vector<ScriptStep> read_script(const std::string& path)
{
    std::vector<ScriptStep> steps;
    // The "e" closes the file in any program started from this one.
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) {
        std::fprintf(stderr, "zk4play: cannot read %s\n", path.c_str());
        return steps;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // A line longer than the buffer goes on as the next read; like the
        // rest, it must then parse on its own.
        if (line[0] == '#')
            continue;
        long first = 0, last = 0;
        char p1[200], p2[200];
        // All four fields are needed, so blank and short lines are skipped, while text after the
        // fourth is ignored. The width of 199 leaves room for the terminator in the 200-byte
        // buffers.
        if (std::sscanf(line, "%ld %ld %199s %199s", &first, &last, p1, p2) != 4)
            continue;
        steps.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), control_bits(p1),
                         control_bits(p2)});
    }
    std::fclose(f);
    return steps;
}

// Steps may overlap, and their controls add up. With p1 bits 1 over fields 10 to 20 and 4 over 15
// to 30, field 15 gives 5 and field 25 gives 4. A step whose first is above its last never
// matches.
std::uint32_t script_input(const std::vector<ScriptStep>& steps, long long field, int player)
{
    std::uint32_t bits = 0;
    for (const ScriptStep& s : steps)
        if (s.first <= field && field <= s.last)
            bits |= player == 0 ? s.p1 : s.p2;
    return bits;
}
