// The command line: every row's effect, the clamps, values taken whatever
// they are, the three errors, and the script file.
#include "app/start_options.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// What one parse left behind. Settings and options start from their defaults each time, so a row
// sees only the effect of its own arguments.
struct Parsed {
    CommandLine result = CommandLine::go_on;
    Settings settings;
    StartOptions options;
    std::string out, err;
};

// Reads the stream from its beginning and closes it, so a stream can be passed only once. c is an
// int because EOF has to differ from every byte value.
std::string text_of(std::FILE* f)
{
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

Parsed parse(std::vector<std::string> args)
{
    // The program's name goes in before the pointers are taken: inserting later would move the
    // strings and leave argv pointing at old memory.
    args.insert(args.begin(), "zk4play");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv ends with a null pointer as it does in main, while the count passed on leaves it out.
    argv.push_back(nullptr);
    Parsed p;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    p.result = parse_command_line(static_cast<int>(args.size()), argv.data(), p.settings, p.options, out, err);
    p.out = text_of(out);
    p.err = text_of(err);
    return p;
}

// One command line and the condition its result has to meet; what names the row when it fails.
struct Case {
    std::vector<std::string> args;
    std::function<bool(const Parsed&)> holds;
    const char* what;
};

TEST(CommandLine, EachOptionDoesWhatItsRowSays)
{
    const Settings defaults;
    // Out-of-range numbers are clamped, not refused: volumes to 0..100, the scale to 1..6, the
    // port to 1024..65535. A word counts as 0 before the clamp, so "loud" gives volume 0 but port
    // "x" gives 1024. --fields takes -3 as it is. An option that needs a value takes the next
    // argument even if it looks like an option, so --arcade after --game is a file name and the
    // setting stays off. Of two options that contradict each other, the later one wins.
    const std::vector<Case> cases = {
        {{"--game", "a.zip"}, [](const Parsed& p) { return p.options.game_zip == "a.zip"; }, "--game"},
        {{"--game=b.zip"}, [](const Parsed& p) { return p.options.game_zip == "b.zip"; }, "--game="},
        {{"--game="}, [](const Parsed& p) { return p.options.game_zip.empty(); }, "--game= empty: search"},
        {{"--game", "--arcade"},
         [](const Parsed& p) { return p.options.game_zip == "--arcade" && !p.settings.arcade; },
         "a value is taken whatever it is"},
        {{"--arcade"}, [](const Parsed& p) { return p.settings.arcade; }, "--arcade"},
        {{"--roms", "r"}, [](const Parsed& p) { return p.settings.roms == "r"; }, "--roms"},
        {{"--roms=s"}, [](const Parsed& p) { return p.settings.roms == "s"; }, "--roms="},
        {{"--interp"}, [](const Parsed& p) { return !p.options.recompile; }, "--interp"},
        {{"--interpreter"}, [](const Parsed& p) { return !p.options.recompile; }, "--interpreter"},
        {{"--window", "--fullscreen"}, [](const Parsed& p) { return p.settings.fullscreen; }, "--fullscreen"},
        {{"--fullscreen", "--window"}, [](const Parsed& p) { return !p.settings.fullscreen; }, "--window"},
        {{"--mute"}, [](const Parsed& p) { return p.options.no_sound; }, "--mute"},
        {{"--no-sound"}, [](const Parsed& p) { return p.options.no_sound; }, "--no-sound"},
        {{"--volume", "150"}, [](const Parsed& p) { return p.settings.volume == 100; }, "volume 150"},
        {{"--volume", "-5"}, [](const Parsed& p) { return p.settings.volume == 0; }, "volume -5"},
        {{"--volume", "loud"}, [](const Parsed& p) { return p.settings.volume == 0; }, "volume word"},
        {{"--music", "40"}, [](const Parsed& p) { return p.settings.music_volume == 40; }, "--music"},
        {{"--effects", "101"}, [](const Parsed& p) { return p.settings.effects_volume == 100; }, "--effects"},
        {{"--scale", "0"}, [](const Parsed& p) { return p.settings.scale == 1; }, "scale 0"},
        {{"--scale", "9"}, [](const Parsed& p) { return p.settings.scale == 6; }, "scale 9"},
        {{"--aspect", "auto"}, [](const Parsed& p) { return p.settings.shape == 0; }, "auto is fit"},
        {{"--shape", "16:10"}, [](const Parsed& p) { return p.settings.shape == 2; }, "--shape"},
        {{"--aspect", "21:9"}, [](const Parsed& p) { return p.settings.shape == 4; }, "21:9"},
        {{"--4x3"}, [](const Parsed& p) { return p.settings.shape == 1; }, "--4x3"},
        {{"--widescreen"}, [](const Parsed& p) { return p.settings.shape == 3; }, "--widescreen"},
        {{"--show-boot"}, [](const Parsed& p) { return p.options.show_boot; }, "--show-boot"},
        {{"--host", "--port", "80"},
         [](const Parsed& p) { return p.options.host && p.options.port == 1024; },
         "port 80"},
        {{"--port=70000"}, [](const Parsed& p) { return p.options.port == 65535; }, "port= 70000"},
        {{"--port", "x"}, [](const Parsed& p) { return p.options.port == 1024; }, "port word"},
        {{"--join", "h:1"}, [](const Parsed& p) { return p.options.join_address == "h:1"; }, "--join"},
        {{"--join=h"}, [](const Parsed& p) { return p.options.join_address == "h"; }, "--join="},
        {{"--cpu-render"},
         [](const Parsed& p) { return !p.settings.metal && p.settings.renderer3d == 0; },
         "--cpu-render"},
        {{"--fields", "-3"}, [](const Parsed& p) { return p.options.field_limit == -3; }, "fields not clamped"},
        {{"--script", "s.txt"}, [](const Parsed& p) { return p.options.script_path == "s.txt"; }, "--script"},
        {{"-psn_0_1"}, [&](const Parsed& p) { return p.options.game_zip.empty(); }, "-psn_ ignored"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, CommandLine::go_on) << c.what << ": " << p.err;
        EXPECT_TRUE(c.holds(p)) << c.what;
        // Clamping a value is silent too: an accepted command line writes nothing to the error
        // stream.
        EXPECT_EQ(p.err, "") << c.what;
    }
}

TEST(CommandLine, ErrorsEndTheParseWithTheirMessage)
{
    struct Error {
        std::vector<std::string> args;
        std::string message;
    };
    // An option that lacks its value is reported as unknown, like --volume at the end of the line.
    // An argument with a single dash that isn't a known one is treated as a file name, hence the
    // message for -x. "/" does exist, so it gets the message for folders.
    const std::vector<Error> cases = {
        {{"--volume"}, "unknown option --volume\n"},
        {{"--bogus", "--arcade"}, "unknown option --bogus\n"},
        {{"--aspect", "5:4"}, "--aspect: fit, 4:3, 16:10, 16:9 or 21:9\n"},
        {{"-x"}, "-x: no such file (options start with --)\n"},
        {{"/"}, "/: a folder, not a game's zip: give the zip in it\n"},
    };
    for (const Error& c : cases) {
        // The row with --arcade after --bogus is the one that proves the parse stops: going on
        // would switch the setting on.
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, CommandLine::error) << c.args[0];
        EXPECT_EQ(p.err, c.message);
        // A plain argument's error is kept for the box of a start without a console.
        EXPECT_EQ(p.options.file_error.empty(), c.args[0].rfind("--", 0) == 0) << c.args[0];
        // The first failing argument ends it: nothing after it is read.
        EXPECT_FALSE(p.settings.arcade);
    }
    // Help ends the parse as well: --bogus comes after -h and would be an error if it were read.
    const Parsed help = parse({"--scale", "3", "-h", "--bogus"});
    EXPECT_EQ(help.result, CommandLine::help);
    // The usage text, then one line for each option that says what it does.
    EXPECT_EQ(help.out, std::string(kUsageText) + kOptionsText);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--arcade", "--fullscreen", "--no-sound", "--volume", "--music", "--scale",
                               "--aspect", "--show-boot", "--interp", "--roms", "--host", "--join", "--cpu-render",
                               "--fields", "--script", "--help"}) {
        // The newline and two spaces tie the match to the start of an option's row, so a mention
        // inside another row's text doesn't count.
        const size_t at = help.out.find("\n  " + std::string(option));
        // Has to stop the test, since the substr below would work from a position that isn't
        // there.
        ASSERT_NE(at, std::string::npos) << option;
        // Takes the row without the newlines around it. With at = 10 and the next newline at 50 it
        // starts at 11 and is 50 - 10 - 1 = 39 characters long.
        const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
        EXPECT_GT(line.size(), 30u) << line;  // the option and what it does
    }
}

TEST(CommandLine, PlainFilesAreTheGameTheLastOneWins)
{
    zktest::TempDir dir;
    // The files must exist: a plain argument that names nothing on the disk is an error.
    zktest::write_text(dir.file("one.zip"), "x");
    zktest::write_text(dir.file("two.zip"), "y");
    const Parsed p = parse({dir.file("one.zip"), dir.file("two.zip")});
    EXPECT_EQ(p.result, CommandLine::go_on);
    // Two games aren't an error; the later argument simply replaces the earlier one.
    EXPECT_EQ(p.options.game_zip, dir.file("two.zip"));
    // A folder is not a file.
    EXPECT_EQ(parse({dir.path().string()}).result, CommandLine::error);
}

// A step is a first field, a last field and the buttons of each side. script_input collects what
// the steps covering a field hold down for one side.
TEST(ScriptFile, StepsHoldTheirFieldsBothEndsIncluded)
{
    zktest::TempDir dir;
    // Two of these lines make steps. Those starting with # are skipped, even the one that would
    // otherwise be a valid step, and the last line is dropped because it has three words where
    // four are needed.
    zktest::write_text(dir.file("s.txt"), "# a comment\n"
                                          "120 180 P,K START\n"
                                          "#130 140 U U\n"
                                          "150 200 G none\n"
                                          "300 only three\n");
    const std::vector<ScriptStep> steps = read_script(dir.file("s.txt"));
    // Stops the test on a wrong count, as the inputs below only make sense with exactly these two
    // steps.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(script_input(steps, 119, 0), 0u);
    // Field 120 is the step's first and already counts. P and K together give 0x300 for side 0,
    // while side 1 gets START, 0x8000.
    EXPECT_EQ(script_input(steps, 120, 0), 0x300u);
    EXPECT_EQ(script_input(steps, 120, 1), 0x8000u);
    // Field 160 lies in both 120..180 and 150..200, so side 0 holds 0x300 | 0x80 = 0x380.
    EXPECT_EQ(script_input(steps, 160, 0), 0x380u);  // overlapping steps OR together
    // 180 is the last field of the first step and still counts. The second step covers it too, but
    // its "none" adds nothing for side 1; one field later START is released.
    EXPECT_EQ(script_input(steps, 180, 1), 0x8000u);
    EXPECT_EQ(script_input(steps, 181, 1), 0u);
    // The first step is over by now, so only G, 0x80, is left on the second step's last field.
    EXPECT_EQ(script_input(steps, 200, 0), 0x80u);
    // A script that isn't there gives an empty list of steps, not an error.
    EXPECT_TRUE(read_script(dir.file("missing.txt")).empty());
}

} // namespace
