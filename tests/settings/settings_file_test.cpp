// The settings record and settings.ini: writing, the reading rules, older
// files, the Steam Deck's defaults and settings.txt.
#include "settings/settings.h"

#include "settings/build_info.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using Vars = std::map<std::string, std::string>;

// Gives the reading code a lookup over fixed variables instead of the machine's own. Without an
// argument nothing is set, so a ZK4_LIGHTING on the machine that runs the tests can't change a
// result. An empty value is still found, which the governor and SteamDeck cases need.
Environment fake_environment(Vars vars = {})
{
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

// Parses into a fresh record, so a key that is absent or refused shows its default afterwards.
// What was refused can be looked up in the record's read_problems.
Settings read(const std::string& text, Vars vars = {})
{
    Settings s;
    Settings::parse(s, text, fake_environment(vars));
    return s;
}

// A golden file, with this build's stamp where it says @STAMP@.
std::string golden(const char* name)
{
    std::string text = zktest::read_text(std::string(ZK_SOURCE_DIR) + "/tests/settings/data/" + name);
    // The stamp changes with the build, so the golden file holds a marker in its place. The 7 is
    // the length of that marker, and one occurrence is replaced; a file without it is compared as
    // it stands.
    if (size_t at = text.find("@STAMP@"); at != std::string::npos)
        text.replace(at, 7, build_info::kStamp);
    return text;
}

// A record with every line that is written only under a condition switched on.
Settings everything_set()
{
    Settings s;
    s.scale = 4;
    s.scale_unset = true;
    s.vs_rounds_3 = true;
    s.inf_time = true;
    s.inf_energy = 3;
    s.no_card_p1 = true;
    s.no_card_p2 = true;
    s.online_profile = 5;
    // Replaces the whole map, so zk4zam and zk4halvn have no entry in this record.
    s.zips = {{"zk4zamct", ""}, {"zk4cart", "/games/zk4cart.zip"}, {"zk4", "/games/disc/zk4.zip"}};
    s.online_settings.name = "PLAYER ONE";
    s.online_settings.address = "lan-host:7700";
    s.online_settings.lobby = "https://lobby.example/";
    s.online_settings.room_name = "FRIDAY FIGHTS";
    s.online_settings.room_rules = {false, true, true, 8, false, true};
    s.online_settings.rooms_show = 2;
    // The tag and its page belong together: reading drops a tag whose page is missing or on
    // another host, so both must be valid here for the round trip to keep them.
    s.update_tag = "v1.0.1";
    s.update_url = "https://github.com/tolvenar/zk4-ostrel/releases/tag/v1.0.1";
    s.update_seen = "v1.0.1";
    s.cheat_ferrith = 2;
    s.window_w = 1280;
    s.window_h = 720;
    s.window_x = -10;
    s.window_y = 20;
    s.window_maximised = true;
    s.graphics = 1;
    // Reading keeps this list when the build stamp stored with it is this build's, and clears it
    // otherwise.
    s.gpu_3d_failed = "vulkan direct3d12";
    s.fullscreen_window = true;
    s.fullscreen_exclusive = true;
    s.pad_mappings = {"03000000aaaa0000bbbb000000000000,Pad A,a:b0,b:b1", "03000000cccc0000dddd000000000000,Pad B,a:b2"};
    s.bindings[0].key2[5] = 44;       // punch also on Space
    s.bindings[1].pad2[6] = 3;        // kick also on the north button
    s.bindings[1].pad_choice = "03000000cccc0000dddd000000000000";
    return s;
}

TEST(SettingsFile, WritesTheGoldenFiles)
{
    zktest::TempDir dir;
    std::string path = dir.file("settings.ini");
    // Stops the test on failure, since the comparison below would then read a file that was never
    // written.
    ASSERT_TRUE(Settings::save(Settings{}, path));
    EXPECT_EQ(zktest::read_text(path), golden("defaults.ini"));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // Conditional lines, in their places; scale_unset writes scale as 0.
    ASSERT_TRUE(Settings::save(everything_set(), path));
    // The path is the same as before, so this also shows that a save replaces the earlier contents
    // and doesn't add to them.
    EXPECT_EQ(zktest::read_text(path), golden("everything.ini"));
}

// Compares the written texts, since equal texts mean that the file carried the settings across. A
// field that file_text left out would slip through that comparison, so some fields are also
// checked one by one.
TEST(SettingsFile, WhatIsWrittenReadsBackTheSame)
{
    Settings written = everything_set();
    // With this on, scale would be written as 0 and the real value, 4, would not go through the
    // file.
    written.scale_unset = false;
    written.game = "zk4cart";
    written.brightness = 120;
    written.online_settings.delay = 4;
    Settings back = read(Settings::file_text(written));
    EXPECT_EQ(Settings::file_text(back), Settings::file_text(written));
    EXPECT_EQ(back.zips.at("zk4cart"), "/games/zk4cart.zip");
    EXPECT_EQ(back.online_settings.room_rules.max_players, 8);
    EXPECT_EQ(back.gpu_3d_failed, "vulkan direct3d12");  // written by this very build
    EXPECT_EQ(back.pad_mappings, written.pad_mappings);
    // What the program writes it reads cleanly: nothing is kept aside.
    EXPECT_EQ(back.read_problems, std::vector<std::string>{});
    EXPECT_TRUE(back.unclean_original.empty());
    EXPECT_EQ(read(Settings::file_text(Settings{})).read_problems, std::vector<std::string>{});
}

// Follows one bad file through load and save: load notes in the record what it couldn't take, and
// the next save puts the original text into the .bak file beside the new settings.ini.
TEST(SettingsFile, AFileThatDidNotReadCleanlyIsKeptOnceAsItsBackup)
{
    zktest::TempDir dir;
    const std::string path = dir.file("settings.ini");
    const std::string original = "# my own note\n"
                                 "volume = 1e309\n"
                                 "p1_key_left = NotAKey\n"
                                 "colour_scheme = dark\n"
                                 "no equals sign here\n"
                                 "game = zk4\n"
                                 "game = zk4cart\n";
    zktest::write_text(path, original);
    Settings s;
    ASSERT_TRUE(Settings::load(s, path));
    EXPECT_EQ(s.read_problems,
              (std::vector<std::string>{
                  "line 1 (# my own note): a comment, which the program does not write back",
                  "line 2 (volume = 1e309): not a whole number: the default is kept",
                  "line 3 (p1_key_left = NotAKey): no key or button of that name: the default binding is kept",
                  "line 4 (colour_scheme = dark): not a setting this program knows",
                  "line 5 (no equals sign here): no \"=\" in it: left out",
                  "line 6 (game = zk4): given again on line 7, which is taken",
              }));
    // Taking the leading digit of 1e309 would have set the volume to 1.
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.game, "zk4cart");

    ASSERT_TRUE(Settings::save(s, path));
    // The backup is the file byte for byte. It is where the user's comment and the unknown
    // colour_scheme line survive, because file_text writes neither.
    EXPECT_EQ(zktest::read_text(path + ".bak"), original);
    EXPECT_EQ(zktest::read_text(path), Settings::file_text(s));
    // Once: a later save of the same run leaves the backup as it was.
    s.volume = 40;
    // By now settings.ini holds the program's own text. A second backup taken from it would
    // overwrite the user's original, which exists nowhere else.
    ASSERT_TRUE(Settings::save(s, path));
    EXPECT_EQ(zktest::read_text(path + ".bak"), original);

    // A file that reads cleanly makes no backup.
    zktest::TempDir clean;
    // A separate record, so that nothing noted while the first file was loaded can cause a backup
    // here.
    Settings t;
    zktest::write_text(clean.file("settings.ini"), Settings::file_text(Settings{}));
    ASSERT_TRUE(Settings::load(t, clean.file("settings.ini")));
    ASSERT_TRUE(Settings::save(t, clean.file("settings.ini")));
    EXPECT_FALSE(std::filesystem::exists(clean.file("settings.ini.bak")));
}

// One text and what the record must hold after reading it. The lambdas take auto&, which becomes a
// const Settings& here, so a check can't alter the record. The variables come last with a default,
// so a case names them just when the environment matters.
struct ReadCase {
    const char* what;
    std::string text;
    std::function<void(const Settings&)> check;
    Vars vars = {};
};

// Cases for the rules that parse applies line by line. A refused value leaves the field as it was,
// and some older keys are still understood but give way to the newer ones, as widescreen does to
// shape.
TEST(SettingsFile, ReadingRules)
{
    // 8 + 292 makes 300 bytes, so the limit of 200 leaves the scheme and the first 192 letters.
    const std::string long_https = "https://" + std::string(292, 'a');
    // The shape is stored as a number: 2 is 16:10, 3 is 16:9 and the default, 4 is 21:9, and 1 is
    // what the older widescreen = 0 gives.
    std::vector<ReadCase> cases = {
        {"an unknown shape word keeps the default", "shape = wide\n", [](auto& s) { EXPECT_EQ(s.shape, 3); }},
        {"no blanks needed around =", "shape=16:10\n", [](auto& s) { EXPECT_EQ(s.shape, 2); }},
        {"keys are case-sensitive", "SHAPE = fit\n", [](auto& s) { EXPECT_EQ(s.shape, 3); }},
        {"the older widescreen key", "widescreen = 0\n", [](auto& s) { EXPECT_EQ(s.shape, 1); }},
        {"shape wins over widescreen", "widescreen = 0\nshape = 21:9\n", [](auto& s) { EXPECT_EQ(s.shape, 4); }},
        {"frame limit not in the list", "frame_limit = 75\n", [](auto& s) { EXPECT_EQ(s.frame_limit, -1); }},
        {"frame limit 0 stays", "frame_limit = 0\n", [](auto& s) { EXPECT_EQ(s.frame_limit, 0); }},
        {"frame limit clamped, then not in the list", "frame_limit = 2000\n",
         [](auto& s) { EXPECT_EQ(s.frame_limit, -1); }},
        // Out of range, not a whole number, or a number with a tail: the
        // default stays, never an extreme.
        {"out of range keeps the default",
         "volume = 250\nonline_port = 80\nwindow_x = -99999\nscale = 99999999999999999999\nbrightness = 300\n",
         [](auto& s) {
             EXPECT_EQ(s.volume, 100);
             EXPECT_EQ(s.online_settings.port, 7700);
             EXPECT_EQ(s.window_x, 0);
             // Twenty digits don't fit in 64 bits, so an overflow has to count as out of range and
             // must not wrap round to some other scale.
             EXPECT_EQ(s.scale, 0);
             EXPECT_EQ(s.brightness, 100);
             // One problem for each of the five lines: a refused number is reported as well as
             // ignored.
             EXPECT_EQ(s.read_problems.size(), 5u);
         }},
        {"a word keeps the default", "antialiasing = fine\nbrightness = dim\nvsync = yes\n",
         [](auto& s) {
             EXPECT_EQ(s.antialiasing, 1);
             EXPECT_EQ(s.brightness, 100);
             // A reader that turned words into 0 would switch vsync off here.
             EXPECT_TRUE(s.vsync);
         }},
        {"a number with a tail keeps the default", "gamma = 150%\nvolume = 1e309\ncard_panels = 7\n",
         [](auto& s) {
             // Taking the leading digits would give 150. The whole value has to be a number, so
             // the percent sign spoils it.
             EXPECT_EQ(s.gamma, 100);
             EXPECT_EQ(s.volume, 100);
             EXPECT_TRUE(s.card_panels);
         }},
        {"a key name that names no key keeps the default binding", "p1_key_left = NotAKey\n",
         [](auto& s) {
             // Index 2 is the slot that p1_key_left fills. An unknown name must not empty it, or
             // the player would be left without that key.
             EXPECT_EQ(s.bindings[0].key[2], Bindings::defaults(0).key[2]);
             EXPECT_EQ(s.read_problems, (std::vector<std::string>{
                                            "line 1 (p1_key_left = NotAKey): no key or button of that name: the "
                                            "default binding is kept"}));
         }},
        {"too narrow a window forgets its size, not its place", "window_w = 60\nwindow_h = 900\nwindow_x = 5\n",
         [](auto& s) {
             // The width of 60 is too small, and it takes the good height of 900 with it, because
             // the size counts as a pair. The position is judged apart from that.
             EXPECT_EQ(s.window_w, 0);
             EXPECT_EQ(s.window_h, 0);
             EXPECT_EQ(s.window_x, 5);
         }},
        {"too low a window", "window_w = 800\nwindow_h = 47\n", [](auto& s) { EXPECT_EQ(s.window_w, 0); }},
        {"five room rules", "online_room_rules = 1 1 1 40 0\n",
         [](auto& s) {
             // The player limit is clamped, so 40 becomes 32, unlike volume, where a number out of
             // range is refused. A first number of 1 gives side as false, and without a sixth
             // number change stays false.
             const auto& r = s.online_settings.room_rules;
             EXPECT_FALSE(r.side);
             EXPECT_TRUE(r.ferrith);
             EXPECT_TRUE(r.rule_kept);
             EXPECT_EQ(r.max_players, 32);
             EXPECT_FALSE(r.stage);
             EXPECT_FALSE(r.change);
         }},
        {"four room rules change nothing", "online_room_rules = 1 1 1 40\n",
         [](auto& s) {
             // With too few numbers none is applied, not even those that would be valid: ferrith
             // stays false although its number is 1, and the 40 doesn't reach max_players.
             const auto& r = s.online_settings.room_rules;
             EXPECT_FALSE(r.ferrith);
             EXPECT_EQ(r.max_players, 0);
             EXPECT_TRUE(r.stage);
         }},
        {"six room rules", "online_room_rules = 0 0 0 -3 1 1\n",
         [](auto& s) {
             EXPECT_TRUE(s.online_settings.room_rules.change);
             // The lower end is clamped as well: -3 becomes 0.
             EXPECT_EQ(s.online_settings.room_rules.max_players, 0);
         }},
        {"another scheme leaves the lobby", "online_lobby = ftp://lobby.example\n",
         [](auto& s) { EXPECT_EQ(s.online_settings.lobby, ""); }},
        {"a long https lobby keeps 200 bytes", "online_lobby = " + long_https + "\n",
         [&](auto& s) { EXPECT_EQ(s.online_settings.lobby, long_https.substr(0, 200)); }},
        {"plain http to another host is ignored", "online_lobby = http://lobby.example/\n",
         [](auto& s) { EXPECT_EQ(s.online_settings.lobby, ""); }},
        {"plain http to this machine", "online_lobby = http://127.0.0.1:8080/v1\n",
         [](auto& s) { EXPECT_EQ(s.online_settings.lobby, "http://127.0.0.1:8080/v1"); }},
        {"plain http to a name that only begins like this machine", "online_lobby = http://localhost.example\n",
         [](auto& s) { EXPECT_EQ(s.online_settings.lobby, ""); }},
        {"IPv6 loopback", "online_lobby = http://[::1]\n",
         [](auto& s) { EXPECT_EQ(s.online_settings.lobby, "http://[::1]"); }},
        {"no lobby at all", "online_lobby = none\n", [](auto& s) { EXPECT_EQ(s.online_settings.lobby, "none"); }},
        {"the later of two lines wins", "game = zk4\ngame = zk4halvn\n",
         [](auto& s) { EXPECT_EQ(s.game, "zk4halvn"); }},
        {"pad mappings are all kept, empty ones dropped", "pad_mapping = one\npad_mapping =\npad_mapping = two\n",
         [](auto& s) { EXPECT_EQ(s.pad_mappings, (std::vector<std::string>{"one", "two"})); }},
        {"metal 0 alone", "metal = 0\n",
         [](auto& s) {
             // The older metal key sets the newer renderer3d along with its own field.
             EXPECT_EQ(s.renderer3d, 0);
             EXPECT_FALSE(s.metal);
         }},
        {"renderer3d wins over metal", "metal = 0\nrenderer3d = 2\n",
         [](auto& s) {
             EXPECT_EQ(s.renderer3d, 2);
             // Although the file says metal = 0, the field follows renderer3d, so the two don't
             // contradict each other.
             EXPECT_TRUE(s.metal);
         }},
        {"GPU failures of another build are forgotten",
         "gpu_3d_failed = vulkan\ngpu_3d_failed_build = v0.9.0 2026-01-01 1234567\n",
         [](auto& s) { EXPECT_EQ(s.gpu_3d_failed, ""); }},
        {"GPU failures of this build stay",
         std::string("gpu_3d_failed = vulkan\ngpu_3d_failed_build = ") + build_info::kStamp + "\n",
         [](auto& s) { EXPECT_EQ(s.gpu_3d_failed, "vulkan"); }},
        {"comments, blank lines and lines without = are skipped; CR LF ends",
         "# game = zk4\r\n\r\ngame zk4cart\r\nlanguage\t=  de \r\n",
         [](auto& s) {
             // Neither the comment line nor the line without an equals sign may change the game,
             // so the default remains.
             EXPECT_EQ(s.game, "zk4zamct");
             // The tab before the equals sign, the blanks round the value and the CR are all
             // stripped; any of them left in would make this a different language code.
             EXPECT_EQ(s.language, "de");
         }},
        {"only the set names of the versions", "zip_zk4cart = /r/zk4cart.zip\nzip_other = /r/other.zip\n",
         [](auto& s) {
             // One zip line in the text, yet five entries: the known sets have their places in the
             // map whether or not a path is given. An unknown set name adds none.
             EXPECT_EQ(s.zips.size(), 5u);
             EXPECT_EQ(s.zips.at("zk4cart"), "/r/zk4cart.zip");
             EXPECT_EQ(s.zips.count("other"), 0u);
         }},
        {"online texts go through their filters",
         "online_name =   ab cd efghij  \nonline_address = Host.Example:7700/x\nonline_room_name = it's on\n",
         [](auto& s) {
             // Blanks at both ends go first, then the name is raised to capitals and cut to ten
             // characters: "ab cd efghij" has twelve, so the last two are lost.
             EXPECT_EQ(s.online_settings.name, "AB CD EFGH");
             // The slash is dropped and the text after it stays, so ":7700/x" turns into ":7700x".
             // The host is lowered.
             EXPECT_EQ(s.online_settings.address, "host.example:7700x");
             EXPECT_EQ(s.online_settings.room_name, "IT'S ON");
         }},
        {"the update check's time", "update_checked = -5\n", [](auto& s) { EXPECT_EQ(s.update_checked, 0); }},
        {"a remembered release needs a release tag and its page",
         "update_tag = v1.0.1\nupdate_url = https://github.com/tolvenar/zk4-ostrel/releases/tag/v1.0.1\n"
         "update_seen = v1.0.1\n",
         [](auto& s) {
             EXPECT_EQ(s.update_tag, "v1.0.1");
             EXPECT_EQ(s.update_seen, "v1.0.1");
         }},
        {"a page elsewhere is not taken, nor a tag past a release",
         "update_tag = v1.0.1\nupdate_url = https://example.com/tolvenar/zk4-ostrel/releases/tag/v1.0.1\n"
         "update_seen = v1.0.1-3-gabcdef1\n",
         [](auto& s) {
             // The page on another host costs the tag as well as the address. The seen tag falls
             // for a reason of its own: the tail -3-gabcdef1 marks a build three commits after a
             // release.
             EXPECT_EQ(s.update_tag, "");
             EXPECT_EQ(s.update_url, "");
             EXPECT_EQ(s.update_seen, "");
         }},
        {"a tag without its page", "update_tag = v1.0.1\n", [](auto& s) { EXPECT_EQ(s.update_tag, ""); }},
        {"items_earned 0 meant every item", "items_earned = 0\n", [](auto& s) { EXPECT_TRUE(s.all_items); }},
        {"all_items wins over items_earned", "items_earned = 0\nall_items = 0\n",
         [](auto& s) { EXPECT_FALSE(s.all_items); }},
        {"an older look, clamped", "look_3 = 300 2 3 4 20 5 6 7 9 -1\n",
         [](auto& s) {
             // The numbers are clamped by their place: 300 becomes 255, 20 becomes 15, 9 becomes 2
             // and -1 becomes 0. This has to happen before they are narrowed to uint8_t, where 300
             // would wrap to 44.
             std::array<uint8_t, 10> want = {255, 2, 3, 4, 15, 5, 6, 7, 2, 0};
             EXPECT_EQ(s.legacy_looks[3], want);
         }},
        {"a look of nine numbers changes nothing", "look_4 = 1 2 3 4 5 6 7 8 9\nlook_5 = 1 2 3 4 5 6 7 8 9 1 1\n",
         [](auto& s) {
             // A look has exactly ten numbers. Nine in look_4 and eleven in look_5 both leave the
             // array at zeros, with no half-filled look.
             EXPECT_EQ(s.legacy_looks[4], (std::array<uint8_t, 10>{}));
             EXPECT_EQ(s.legacy_looks[5], (std::array<uint8_t, 10>{}));
         }},
        {"the governor lowers the detail for the run", "lower_busy = 0\n",
         [](auto& s) { EXPECT_TRUE(s.lower_busy); }, {{"ZK4PLAY_GOVERNOR", ""}}},
        {"lighting on the CPU by the environment", "gpu_lighting = 1\n",
         [](auto& s) { EXPECT_FALSE(s.gpu_lighting); }, {{"ZK4_LIGHTING", "cpu"}}},
        {"any other lighting word means the GPU", "gpu_lighting = 0\n",
         [](auto& s) { EXPECT_TRUE(s.gpu_lighting); }, {{"ZK4_LIGHTING", "CPU"}}},
        {"reading a file clears the online pages' first-run flags", "",
         [](auto& s) {
             // Even an empty text counts as a file that was read. A load that finds no file leaves
             // these flags set.
             EXPECT_FALSE(s.online_settings.first_run_a);
             EXPECT_FALSE(s.online_settings.first_run_b);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The variables go in with the text because they override it: ZK4PLAY_GOVERNOR turns
        // lower_busy on by being present, even when empty, and ZK4_LIGHTING = cpu, in small
        // letters, turns the GPU lighting off although the file says 1.
        c.check(read(c.text, c.vars));
    }
}

// Takes older keys in through parse and out through file_text, which is how an old file changes
// over to the newer names.
TEST(SettingsFile, OlderFileIsWrittenUnderTheNewerKeys)
{
    Settings s = read("widescreen = 1\nitems_earned = 0\nlook_3 = 1 2 3 4 5 6 7 8 1 2\nmetal = 0\n");
    std::string text = Settings::file_text(s);
    // The line break in front ties the match to the start of a line, so a longer key that ends in
    // "shape" can't satisfy it.
    EXPECT_NE(text.find("\nshape = 16:9\n"), std::string::npos);
    EXPECT_NE(text.find("\nall_items = 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nrenderer3d = 0\n"), std::string::npos);
    // The looks are read into legacy_looks but not written again. The gpu_3d_failed lines are
    // absent because this record has no failure to remember.
    for (const char* gone : {"widescreen", "items_earned", "look_", "gpu_3d_failed"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

TEST(SettingsFile, LongLinesAreReadWhole)
{
    // A deep folder is longer than any fixed line buffer would hold.
    std::string deep = "/" + std::string(1500, 'd') + "/roms";
    Settings s;
    s.roms = deep;
    Settings back = read(Settings::file_text(s));
    EXPECT_EQ(back.roms, deep);

    // A line past all reason is left out whole, not read as pieces.
    std::string huge = "roms = x" + std::string(70000, 'y') + "= game = zk4\n";
    // A reader that cut the long line into pieces could take its tail, "game = zk4", for a
    // setting. The language line after it shows that reading picks up again at the next real line.
    back = read(huge + "language = fr\n");
    EXPECT_EQ(back.roms, "");
    EXPECT_EQ(back.game, "zk4zamct");
    EXPECT_EQ(back.language, "fr");
    ASSERT_EQ(back.read_problems.size(), 1u);
    // The message quotes 80 bytes of the line, here "roms = x" and 72 of the y's, so a huge line
    // doesn't end up in the problem list whole.
    EXPECT_EQ(back.read_problems[0], "line 1 (" + huge.substr(0, 80) + "): longer than any setting: left out");
}

TEST(SettingsFile, ValuesWithLineBreaksNeverReachTheFile)
{
    Settings s;
    testing::internal::CaptureStderr();
    // The value is refused whole, not cut at the break, and the field keeps what it had. The last
    // argument is the name that the log message uses.
    EXPECT_FALSE(Settings::set_text(s.roms, "/games\ngame = zk4", "roms"));
    EXPECT_TRUE(Settings::set_text(s.language, "de", "language"));
    EXPECT_EQ(s.roms, "");
    EXPECT_EQ(s.language, "de");

    // A field changed directly still can't smuggle a key into the file.
    s.zips["zk4"] = "/a.zip\r\nonline_port = 9";
    s.bindings[0].pad_choice = "auto\nfullscreen = 1";
    // The fields above were set without set_text, so here file_text is the one that has to keep
    // the extra keys out.
    std::string text = Settings::file_text(s);
    // A lone CR inside a line is refused on reading as well.
    Settings back = read("game = zk4\rzk4cart\npad_mapping = x\ry\n");
    // Ends the capture that covers set_text, file_text and read together. It must come before the
    // checks, which search the log for messages from the first two.
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(text.find("online_port = 9"), std::string::npos);
    EXPECT_EQ(text.find("fullscreen = 1"), std::string::npos);
    // The pad line is still written, with plain auto as its value; what followed the break is
    // gone.
    EXPECT_NE(text.find("p1_pad = auto\n"), std::string::npos);
    // The line isn't cut at the CR either, or the game would be zk4 and not the default. A CR
    // directly before the LF is different: it belongs to the line ending.
    EXPECT_EQ(back.game, "zk4zamct");
    EXPECT_TRUE(back.pad_mappings.empty());
    EXPECT_NE(log.find("settings: a value for roms with a line break in it refused"), std::string::npos);
    EXPECT_NE(log.find("settings: the value for zip_zk4 has a line break in it: not written"), std::string::npos);
}

TEST(SettingsFile, LoadAndSaveReportWhatHappened)
{
    zktest::TempDir dir;
    Settings s;
    EXPECT_FALSE(Settings::load(s, dir.file("missing.ini"), fake_environment()));
    EXPECT_TRUE(s.online_settings.first_run_a);  // nothing was read

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Settings::save(s, dir.file("nowhere/settings.ini")));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("couldn't save " + dir.file("nowhere/settings.ini")), std::string::npos);
    // A failed save doesn't create the missing folder; it returns false and names the path on
    // stderr.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    zktest::write_text(dir.file("settings.ini"), "volume = 40\n");
    EXPECT_TRUE(Settings::load(s, dir.file("settings.ini"), fake_environment()));
    EXPECT_EQ(s.volume, 40);
}

// There are two ways to recognise a Steam Deck. The SteamDeck variable counts by being present,
// even when cpuinfo names another CPU, and nothing is logged. Without it the APU's model name
// decides, and then the message says so.
TEST(SettingsFile, SteamDeckDetection)
{
    zktest::TempDir dir;
    struct Case {
        const char* what;
        Vars vars;
        const char* cpuinfo;  // nullptr: no such file
        bool deck;
        bool message;
    };
    // The whole model name has to match: 0405 and 0932 are taken and 0406 is not, although all
    // three are custom APUs.
    const Case cases[] = {
        {"the variable, even empty", {{"SteamDeck", ""}}, "model name\t: Other CPU\n", true, false},
        {"the first APU", {}, "processor\t: 0\nmodel name\t: AMD Custom APU 0405\n", true, true},
        {"the second APU", {}, "model name\t: AMD Custom APU 0932\nflags\t: fpu\n", true, true},
        {"another APU", {}, "model name\t: AMD Custom APU 0406\n", false, false},
        {"only at the start of a line", {}, "cpu model name: AMD Custom APU 0405\n", false, false},
        {"no cpuinfo", {}, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("cpuinfo");
        // Clears away the file of the case before, so that the nullptr case really finds none.
        // Removing a file that isn't there is no error.
        std::filesystem::remove(path);
        if (c.cpuinfo)
            zktest::write_text(path, c.cpuinfo);
        Settings s;
        testing::internal::CaptureStderr();
        bool deck = apply_steam_deck_defaults(s, fake_environment(c.vars), path);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(deck, c.deck);
        EXPECT_EQ(s.fullscreen, c.deck);
        // On a Deck this is 16:10; otherwise the record keeps its own default, 16:9.
        EXPECT_EQ(s.shape, c.deck ? 2 : 3);
        EXPECT_EQ(s.scale, c.deck ? 2 : 0);
        EXPECT_EQ(log.find("a Steam Deck (its APU), started without Steam") != std::string::npos, c.message);
    }

    // settings.ini still has the last word.
    Settings s;
    // The Deck's defaults go in first and the file is parsed over them. The other way round they
    // would overwrite what the user chose. The text has no scale line, so the Deck's 2 remains.
    apply_steam_deck_defaults(s, fake_environment({{"SteamDeck", "1"}}), dir.file("none"));
    Settings::parse(s, "shape = 16:9\nfullscreen = 0\n", fake_environment());
    EXPECT_EQ(s.shape, 3);
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.scale, 2);
}

// The rules for settings.txt differ from those for settings.ini: a number out of range is clamped,
// so scale=9 becomes 6 and volume=-3 becomes 0, where settings.ini would keep the default. A value
// that is no number, as in scale=x, changes nothing.
TEST(SettingsFile, SettingsTxtImport)
{
    struct Case {
        const char* line;
        std::function<void(const Settings&)> check;
    };
    const Case cases[] = {
        {"widescreen=1", [](auto& s) { EXPECT_EQ(s.shape, 3); }},
        {"widescreen=0", [](auto& s) { EXPECT_EQ(s.shape, 1); }},
        {"scale=9", [](auto& s) { EXPECT_EQ(s.scale, 6); }},
        {"scale=0", [](auto& s) { EXPECT_EQ(s.scale, 1); }},
        {"scale= 3", [](auto& s) { EXPECT_EQ(s.scale, 3); }},
        {"scale=x", [](auto& s) { EXPECT_EQ(s.scale, 0); }},
        {"metal=0", [](auto& s) {
             EXPECT_FALSE(s.metal);
             EXPECT_EQ(s.renderer3d, 0);
         }},
        {"fullscreen=2", [](auto& s) { EXPECT_TRUE(s.fullscreen); }},
        {"volume=-3", [](auto& s) { EXPECT_EQ(s.volume, 0); }},
        // The name keeps its blank and is none of the five.
        {"volume = 5", [](auto& s) { EXPECT_EQ(s.volume, 100); }},
        {"Volume=5", [](auto& s) { EXPECT_EQ(s.volume, 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        parse_settings_txt(s, std::string(c.line) + "\r\n");
        c.check(s);
    }

    zktest::TempDir dir;
    Settings s;
    // The argument is the folder, not the file. Without a settings.txt in it the import returns
    // false.
    EXPECT_FALSE(import_settings_txt(s, dir.path().string()));
    zktest::write_text(dir.file("settings.txt"), "fullscreen=1\nvolume=30\n");
    EXPECT_TRUE(import_settings_txt(s, dir.path().string()));
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.volume, 30);
    // The import reads the user's old file and must leave it in place.
    EXPECT_TRUE(std::filesystem::exists(dir.file("settings.txt")));
}

} // namespace
