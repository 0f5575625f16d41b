// Writing settings.ini: every key, in one fixed order, through a temporary file.
#include "settings/settings.h"

#include "settings/atomic_save.h"
#include "settings/build_info.h"

#include <cstdio>

namespace {

// Turns a settings record into the text of settings.ini and puts that text on disk. Writer gathers
// "key = value" lines in one string, and file_text decides which keys go in and in what order.
// save first backs up a file that was read with problems, then writes file_text's result to a
// temporary file and passes it to commit_save. Until that last step the existing settings file
// isn't touched, so an earlier failure leaves it as it was.
class Writer {
public:
    std::string out = std::string(kSettingsComment) + "\n";

    // Numbers and flags come through here too, so each line has the same form, such as "volume =
    // 100". An empty value still gives a line, with nothing after the equals sign; callers that
    // want no line must test for that first.
    void text(const std::string& key, const std::string& value)
    {
        // A line break would end the line early and start other keys: such a
        // value is left out (the reader then keeps its default).
        if (value.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(stderr, "settings: the value for %s has a line break in it: not written\n", key.c_str());
            return;
        }
        out += key;
        out += " = ";
        out += value;
        out += '\n';
    }
    // long long holds both the int settings and the 64-bit update_checked without narrowing.
    void number(const std::string& key, long long value) { text(key, std::to_string(value)); }
    void flag(const std::string& key, bool value) { text(key, value ? "1" : "0"); }
};

const char* shape_word(int shape)
{
    static constexpr const char* words[] = {"fit", "4:3", "16:10", "16:9", "21:9"};
    return shape >= 0 && shape < 5 ? words[shape] : "16:9";
}

} // namespace

// The order of the calls below is the order of the lines in the file. The record is only read
// here, so the text can be made without saving.
std::string Settings::file_text(const Settings& s)
{
    Writer w;
    w.text("game", s.game);
    w.text("language", s.language);
    w.flag("arcade", s.arcade);
    w.text("shape", shape_word(s.shape));
    // With scale 2 and scale_unset true the line is "scale = 0": the 2 in use isn't recorded as a
    // choice.
    w.number("scale", s.scale_unset ? 0 : s.scale);
    w.flag("metal", s.metal);
    w.flag("fullscreen", s.fullscreen);
    w.flag("show_fps", s.show_fps);
    w.number("volume", s.volume);
    w.text("roms", s.roms);

    w.number("cabinet_players", s.cabinet_players);
    w.flag("card_panels", s.card_panels);
    w.number("card_style", s.card_style);
    w.number("card_text", s.card_text);
    w.number("challenge_text", s.challenge_text);

    // From here to online_profile a key is written only when it differs from its default, so a
    // missing line stands for that default.
    if (s.vs_rounds_3)
        w.flag("vs_rounds_3", true);
    if (s.inf_time)
        w.flag("inf_time", true);
    if (s.inf_energy != 0)
        w.number("inf_energy", s.inf_energy);
    if (s.no_card_p1)
        w.flag("no_card_p1", true);
    if (s.no_card_p2)
        w.flag("no_card_p2", true);
    // 0 is a real profile and must be written; only the negative "follow player 1" value is left
    // out.
    if (s.online_profile >= 0)
        w.number("online_profile", s.online_profile);

    w.flag("vsync", s.vsync);
    w.flag("hud", s.hud);
    w.number("screen_filter", s.screen_filter);
    w.number("crt_colours", s.crt_colours);
    w.number("brightness", s.brightness);
    w.number("gamma", s.gamma);

    // std::map keeps the set names in ascending byte order.
    for (const auto& [set, path] : s.zips) {
        if (!path.empty())
            w.text("zip_" + set, path);
    }

    const OnlineSettings& o = s.online_settings;
    w.text("online_name", o.name);
    w.number("online_delay", o.delay);
    w.number("online_connection", o.connection);
    w.number("online_port", o.port);
    if (!o.address.empty())
        w.text("online_address", o.address);
    if (!o.lobby.empty())
        w.text("online_lobby", o.lobby);
    w.flag("online_hide_ip", o.hide_ip);
    w.number("online_max_ping", o.max_ping);
    if (!o.room_name.empty())
        w.text("online_room_name", o.room_name);
    w.number("online_room_listed", o.room_listed);
    w.number("online_rooms_show", o.rooms_show);
    w.flag("online_quick_listed", o.quick_listed);
    const OnlineSettings::Rules& rules = o.room_rules;
    // to_string turns each bool into 0 or 1, so the default rules give "0 0 0 0 1 0". The position
    // alone tells the numbers apart, so their order must not change.
    w.text("online_room_rules", std::to_string(rules.side) + " " + std::to_string(rules.ferrith) + " " +
                                    std::to_string(rules.rule_kept) + " " + std::to_string(rules.max_players) +
                                    " " + std::to_string(rules.stage) + " " + std::to_string(rules.change));

    w.number("online_room_ranking", o.ranking);
    w.flag("update_check", s.update_check);
    w.number("update_checked", s.update_checked);
    // The tag decides for both keys: an address without a tag isn't written.
    if (!s.update_tag.empty()) {
        w.text("update_tag", s.update_tag);
        w.text("update_url", s.update_url);
    }
    if (!s.update_seen.empty())
        w.text("update_seen", s.update_seen);

    if (s.cheat_ferrith != 0)
        w.number("cheat_ferrith", s.cheat_ferrith);
    w.flag("red_face", s.red_face);
    w.flag("detail_low", s.detail_low);
    w.flag("gpu_lighting", s.gpu_lighting);
    w.flag("upscale_sharp", s.upscale_sharp);
    w.number("customize_stage", s.customize_stage);
    w.flag("all_items", s.all_items);

    w.flag("log", s.log);
    w.number("window_scale", s.window_scale);
    w.number("frame_limit", s.frame_limit);
    w.number("antialiasing", s.antialiasing);

    // The width alone tells whether a window was remembered, because 0 is also a possible position
    // for x and y.
    if (s.window_w > 0) {
        w.number("window_w", s.window_w);
        w.number("window_h", s.window_h);
        w.number("window_x", s.window_x);
        w.number("window_y", s.window_y);
        w.flag("window_maximised", s.window_maximised);
    }

    w.number("music_volume", s.music_volume);
    w.number("effects_volume", s.effects_volume);
    w.flag("smooth_motion", s.smooth_motion);
    w.flag("lower_busy", s.lower_busy);
    w.flag("timings", s.timings);
    w.number("renderer3d", s.renderer3d);
    if (s.graphics != 0)
        w.number("graphics", s.graphics);

    // The list of failed drivers goes out together with the stamp of the build that writes it,
    // which ties the failures to that build.
    if (!s.gpu_3d_failed.empty()) {
        w.text("gpu_3d_failed", s.gpu_3d_failed);
        w.text("gpu_3d_failed_build", build_info::kStamp);
    }

    if (s.fullscreen_window)
        w.flag("fullscreen_window", true);
    if (s.fullscreen_exclusive)
        w.flag("fullscreen_exclusive", true);
    w.flag("soft_highlights", s.soft_highlights);

    // The same key is repeated, one line for each mapping, in the order of the list.
    for (const std::string& mapping : s.pad_mappings)
        w.text("pad_mapping", mapping);

    // The bindings' values are names and numbers, never line breaks, except
    // the pad choice, which goes through the same check.
    std::string blocks;
    for (int p = 0; p < 2; ++p) {
        // A copy, so that replacing a bad pad choice below changes the written text and not the
        // player's record.
        Bindings b = s.bindings[p];
        if (b.pad_choice.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(stderr, "settings: the value for p%d_pad has a line break in it: written as auto\n", p + 1);
            b.pad_choice = "auto";
        }
        Bindings::write(b, p, blocks);
    }
    // The blocks are added directly and skip Writer::text, which is why the pad choice is checked
    // by hand above.
    w.out += blocks;
    return w.out;
}

// The backup has to come before the new file replaces the old one. Its text is cleared only after
// the backup was written, so a failed backup is tried again at the next save, while this save goes
// on. The member is mutable, which lets a const record be cleared here.
bool Settings::save(const Settings& s, const std::string& path)
{
    // Once per reading: what the player wrote that this file loses stays
    // in the backup.
    if (!s.unclean_original.empty() &&
        save_file_atomically(path + ".bak", s.unclean_original.data(), s.unclean_original.size())) {
        std::fprintf(stderr, "settings: %s.bak keeps the file as it was read (%zu of its lines not taken as they "
                             "stood)\n", path.c_str(), s.read_problems.size());
        s.unclean_original.clear();
    }
    std::string text = file_text(s);
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "couldn't save %s\n", path.c_str());
        return false;
    }
    // A short count means that not all of the text was taken, for example on a full disk. The
    // stream is closed before the remove because Windows doesn't delete a file that is open this
    // way.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fclose(f);
        std::remove(temporary.c_str());
        std::fprintf(stderr, "couldn't save %s\n", path.c_str());
        return false;
    }
    // The stream is handed over still open, and the result of commit_save decides what the caller
    // is told.
    return commit_save(f, temporary, path);
}
