// The one settings record and settings.ini: built-in defaults, the forgiving
// reader, the writer that always writes every key in one order, and the
// carrying forward of older files.
#pragma once

#include "settings/bindings.h"
#include "settings/environment.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The online part of the settings, handed by reference to the online pages
// and the online client.
struct OnlineSettings {
    std::string name;           // online_name
    int delay = -1;             // online_delay: -1 automatic, else 0..10 frames
    int connection = 1;         // online_connection: 0..2
    int port = 7700;            // online_port
    std::string address;        // online_address: last address joined
    std::string lobby;          // online_lobby: empty = built-in, "none" = no lobby
    bool hide_ip = false;       // online_hide_ip
    int max_ping = 0;           // online_max_ping: 0 = any
    bool first_run_a = true;    // cleared whenever a settings file was read
    bool first_run_b = true;
    std::string room_name;      // online_room_name
    int room_listed = 0;        // online_room_listed: 0..2
    int rooms_show = 0;         // online_rooms_show: the room browser's filter, 0 all, 1 open, 2 playing
    bool quick_listed = true;   // online_quick_listed

    // online_room_rules: six numbers in this order.
    struct Rules {
        bool side = false;      // the winner may change side
        bool ferrith = false;   // the boss fighter may be played
        bool rule_kept = false; // kept with the rules and handed on
        int max_players = 0;    // 0..32, 0 = no limit
        bool stage = true;      // the challenger chooses the stage
        bool change = false;    // the winner may change character
    } room_rules;

    int ranking = 2;            // online_room_ranking: 0..2
};

// The comment line settings.ini begins with.
inline constexpr std::string_view kSettingsComment = "# Vorrath 4 Ostrel's settings: the menus write them";

// Fields are named after their settings.ini keys.
struct Settings {
    std::string game = "zk4zamct";
    std::string language = "auto";
    bool arcade = false;
    int cabinet_players = 2;
    int shape = 3;              // 0 fit, 1 4:3, 2 16:10, 3 16:9, 4 21:9
    int scale = 0;              // 1..6; 0 none chosen yet
    bool scale_unset = false;   // not in the file: while set, scale is written as 0
    bool metal = true;          // always renderer3d != 0 after reading
    int renderer3d = 2;         // 0 the CPU, otherwise the GPU
    int graphics = 0;           // 0 automatic, 1 Direct3D 12
    std::string gpu_3d_failed;  // drivers that failed, separated by single blanks
    bool fullscreen = false;
    bool show_fps = false;
    bool timings = false;
    bool fullscreen_window = false;
    bool fullscreen_exclusive = false;
    bool vsync = true;
    bool smooth_motion = true;
    bool hud = true;
    bool card_panels = true;
    int card_style = 0;
    bool inf_time = false;
    int inf_energy = 0;         // bit 0 player 1, bit 1 player 2
    int online_profile = -1;    // -1 follows player 1's profile
    bool no_card_p1 = false;
    bool no_card_p2 = false;
    bool vs_rounds_3 = false;
    int challenge_text = 1;
    int card_text = 0;
    int window_scale = 0;
    int window_w = 0, window_h = 0;  // window points; 0 = none remembered
    int window_x = 0, window_y = 0;
    bool window_maximised = false;
    int antialiasing = 1;
    int frame_limit = -1;       // -1 the display's refresh, 0 none, 30, 60, 120 or 144
    int screen_filter = 0;
    int crt_colours = 0;
    int brightness = 100;
    int gamma = 100;
    int volume = 100;
    int music_volume = 100;
    int effects_volume = 100;
    std::string roms;           // the player's ROM folder, searched first
    std::map<std::string, std::string> zips;  // zip_<set>: remembered set file per set name
    std::array<Bindings, 2> bindings = {Bindings::defaults(0), Bindings::defaults(1)};
    OnlineSettings online_settings;
    std::vector<std::string> pad_mappings;
    int cheat_ferrith = 0;      // bit 0 player 1, bit 1 player 2
    bool red_face = false;
    bool detail_low = false;
    bool gpu_lighting = true;
    bool upscale_sharp = false;
    int customize_stage = 0;
    bool all_items = false;
    bool lower_busy = false;
    bool soft_highlights = false;
    bool log = true;
    bool update_check = true;
    std::int64_t update_checked = 0;  // seconds since 1970 of the last check; 0 never
    std::string update_tag, update_url;
    std::string update_seen;
    // Looks carried over from older settings files: the first ten bytes of
    // each fighter's look (items, colours, hair, eyes); the rest of a look is 0.
    std::array<std::array<std::uint8_t, 10>, 16> legacy_looks{};
    // Not in the file: the user data folder's ROM folder when the program's
    // folder holds the data (set at start from the data folder choice).
    std::string secondary_roms;
    // Not in the file: what reading settings.ini could not take as it stood
    // (one text per line: where, what, and what was kept instead), and the
    // file as it was read when there is any. The first save after such a
    // reading keeps that text as settings.ini.bak before it writes the file.
    std::vector<std::string> read_problems;
    mutable std::string unclean_original;

    // Reads settings.ini over the current values. False, with nothing
    // changed, when the file can't be opened.
    static bool load(Settings& s, const std::string& path);
    static bool load(Settings& s, const std::string& path, const Environment& env);
    // The reading rules over a whole file's text.
    static void parse(Settings& s, std::string_view text, const Environment& env);

    // Writes the whole record through path + ".tmp"; false (and a log line)
    // when it couldn't be saved, the old file then being as it was. A file
    // read with problems is first kept whole as path + ".bak".
    static bool save(const Settings& s, const std::string& path);
    // The text save writes.
    static std::string file_text(const Settings& s);

    // The way to give a text setting a value from outside: a value holding a
    // line break would come back as other keys, so it is refused and logged.
    static bool set_text(std::string& field, std::string_view value, std::string_view key);

    // The folders searched for a version's ROM set, in order; duplicates kept.
    static std::vector<std::string> rom_folders(const Settings& s, const std::string& data_folder);
    static std::vector<std::string> rom_folders(const Settings& s, const std::string& data_folder,
                                                const std::string& base_path, const Environment& env);
};

// The Steam Deck's defaults (fullscreen, 16:10, scale 2), applied before
// settings.ini is read. True when the machine counts as a Steam Deck.
bool apply_steam_deck_defaults(Settings& s);
bool apply_steam_deck_defaults(Settings& s, const Environment& env, const std::string& cpuinfo_path);

// The older settings.txt in the data folder, read only when settings.ini
// did not exist yet. False when there is none to read.
bool import_settings_txt(Settings& s, const std::string& data_folder);
void parse_settings_txt(Settings& s, std::string_view text);
