// Reading settings.ini, the Steam Deck's defaults and the older settings.txt.
#include "settings/settings.h"

#include "board/media/romset.h"
#include "settings/build_info.h"
#include "settings/name_filters.h"
#include "settings/versions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>

namespace {

using Keys = std::map<std::string, std::string>;

// Far above the longest line the program writes (paths, pad mappings), so a
// whole line is always one line; anything longer is not a settings line.
constexpr size_t kLongestLine = 65536;
// Keeps a wrong or endless file from filling the memory: 16777216 bytes, or 1024 of read_whole's
// blocks.
constexpr size_t kLargestFile = 16 * 1024 * 1024;

// Adds to `text`, so callers hand in an empty string. It reads until nothing more comes instead of
// asking for the size, which also suits /proc/cpuinfo, whose reported size is 0. False means that
// the file couldn't be opened; a file cut at the limit still counts as read.
bool read_whole(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // The block that would pass the limit is dropped whole, so the last line kept may be an
        // incomplete one.
        if (text.size() + n > kLargestFile) {
            std::fprintf(stderr, "settings: %s is larger than %zu bytes: the rest isn't read\n", path.c_str(),
                         kLargestFile);
            break;
        }
        text.append(buffer, n);
    }
    std::fclose(f);
    return true;
}

// Calls `line` for every line without its line end, and whether it is too
// long to be a line the program wrote.
template <typename Line>
void each_line(std::string_view text, Line&& line)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end runs to the end of the text, and a line end at the very
        // end adds no empty line: "a\r\nb\r\n" gives "a" and "b".
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view l = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.remove_suffix(1);
        // Measured after the line end is gone, so 65536 bytes still pass and 65537 are too long.
        line(l, l.size() > kLongestLine);
        start = next;
    }
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The leading decimal integer with an optional sign; no digits read as 0 and
// numbers past the 64-bit range stop at its ends.
std::int64_t leading_integer(std::string_view v, size_t* used = nullptr)
{
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    size_t digits_at = i;
    std::int64_t n = 0;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        int d = v[i] - '0';
        // Tested before multiplying, as signed overflow is undefined. 922337203685477580 followed
        // by 7 still fits and gives the largest value exactly; followed by 8 it stops there, and
        // further digits leave it there.
        n = n > (most - d) / 10 ? most : n * 10 + d;
    }
    // Tells "0" (1 used) from text without digits (0 used), which both return 0. A lone sign
    // counts as no number.
    if (used)
        *used = i == digits_at ? 0 : i;
    // The size is at most the largest value, so its negative fits too; the lower end reached here
    // is one above the type's minimum.
    return negative ? -n : n;
}

// Up to `most` integers separated by white space, as a scanf of "%d %d ..."
// would take them; `rest` is what follows the last one.
std::vector<std::int64_t> integers(std::string_view v, size_t most, std::string_view* rest = nullptr)
{
    std::vector<std::int64_t> out;
    size_t i = 0;
    while (out.size() < most) {
        // leading_integer skips no blanks itself. A sign also starts a new number, so "1+2" gives
        // 1 and 2.
        while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i])))
            ++i;
        size_t used = 0;
        std::int64_t n = leading_integer(v.substr(i), &used);
        if (used == 0)
            break;
        out.push_back(n);
        i += used;
    }
    if (rest)
        *rest = v.substr(std::min(i, v.size()));
    return out;
}

int clamped(std::int64_t n, int low, int high)
{
    // Limited while still 64 bits wide, so a huge number ends at `high` and doesn't wrap in the
    // cast.
    return static_cast<int>(std::clamp<std::int64_t>(n, low, high));
}

// A line that a rewrite of the file would lose or change.
struct Problem {
    int line;
    std::string text;  // the line, or its key and value
    std::string why;
};

// A value is taken only when it reads cleanly: a whole number within its
// key's range (or one of its words). Anything else keeps the field as it was
// and is noted, with its line, among the reading's problems.
struct Reader {
    // References to the maps and the list of the caller: a Reader must not outlive them.
    const Keys& keys;
    const std::map<std::string, int>& lines;
    std::vector<Problem>& problems;
    // Every key looked up, present or not. At its end apply() reports the keys of the file that
    // aren't in here, so a key read in another way has to be added by hand.
    std::set<std::string> asked;

    const std::string* find(const std::string& key)
    {
        asked.insert(key);
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    }
    void problem(const std::string& key, const std::string& why)
    {
        auto line = lines.find(key);
        auto value = keys.find(key);
        problems.push_back({line == lines.end() ? 0 : line->second,
                            key + " = " + (value == keys.end() ? std::string() : value->second), why});
    }
    // The value as a whole number, or none (and a problem) when it isn't one.
    std::optional<std::int64_t> whole(const std::string& key, const std::string& v)
    {
        size_t used = 0;
        std::int64_t n = leading_integer(v, &used);
        // All of the value must be digits with an optional sign: "12abc" uses 2 of 5 bytes and is
        // refused, where integers() would take the 12.
        if (used == 0 || used != v.size()) {
            problem(key, "not a whole number: the default is kept");
            return std::nullopt;
        }
        return n;
    }
    void integer(const char* key, int& field, int low, int high)
    {
        const std::string* v = find(key);
        if (!v)
            return;
        std::optional<std::int64_t> n = whole(key, *v);
        if (!n)
            return;
        // The range is tested on the 64-bit number, so one too large for an int is refused and not
        // cut to something that seems valid. Unlike the values that go through clamped(), nothing
        // is moved into the range: a volume of 150 keeps the default, not 100.
        if (*n < low || *n > high) {
            problem(key, "outside " + std::to_string(low) + ".." + std::to_string(high) +
                             ": the default (" + std::to_string(field) + ") is kept");
            return;
        }
        field = static_cast<int>(*n);
    }
    void flag(const char* key, bool& field)
    {
        if (const std::string* v = find(key)) {
            // Any whole number other than 0 turns it on, -1 and 2 included; a word such as "yes"
            // is noted and leaves the field alone.
            if (std::optional<std::int64_t> n = whole(key, *v))
                field = *n != 0;
        }
    }
    void text(const char* key, std::string& field)
    {
        if (const std::string* v = find(key))
            Settings::set_text(field, *v, key);
    }
};

// Plain http only for a lobby on this machine, as the online client allows.
bool local_lobby(const std::string& url)
{
    for (const char* host : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
        std::string h = host;
        // The host must end there, with a port, a path or nothing after it. Otherwise a longer
        // host name that merely begins with "localhost" would pass.
        if (url.compare(0, h.size(), h) == 0 && (url.size() == h.size() || url[h.size()] == ':' ||
                                                 url[h.size()] == '/'))
            return true;
    }
    return false;
}

void read_lobby(const std::string& value, std::string& lobby)
{
    // Cut to its first 200 bytes; blanks the cut leaves at the end go too, or
    // the next reading would trim them and store another text.
    std::string_view kept = trimmed(std::string_view(value).substr(0, 200));
    // "none" is how the online pages store "no lobby at all".
    if (value.compare(0, 8, "https://") == 0 || value == "none") {
        Settings::set_text(lobby, kept, "online_lobby");
    } else if (value.compare(0, 7, "http://") == 0) {
        // The whole value is tested, while the cut one is stored. A value that starts with neither
        // scheme and isn't "none" leaves the field as it was, without a message.
        if (local_lobby(value))
            Settings::set_text(lobby, kept, "online_lobby");
        else
            std::fprintf(stderr, "settings: online_lobby %s ignored: plain http is only for a lobby on this "
                                 "machine\n", value.c_str());
    }
}

void read_room_rules(Reader& r, const std::string& value, OnlineSettings::Rules& rules)
{
    // Five numbers are required and the sixth is optional, so a text with only five still reads.
    std::vector<std::int64_t> n = integers(value, 6);
    if (n.size() < 5) {
        r.problem("online_room_rules", "fewer than five numbers: the rules are kept");
        return;
    }
    // The side rule is no longer offered: a created room never has it.
    rules.side = false;
    rules.ferrith = n[1] != 0;
    rules.rule_kept = n[2] != 0;
    rules.max_players = clamped(n[3], 0, 32);
    rules.stage = n[4] != 0;
    // A missing sixth number turns this off, whatever the rules held before.
    rules.change = n.size() == 6 && n[5] != 0;
}

void read_legacy_looks(Reader& r, Settings& s)
{
    for (int i = 0; i < 16; ++i) {
        const std::string* v = r.find("look_" + std::to_string(i));
        if (!v)
            continue;
        std::string_view rest;
        // Asks for eleven although ten are wanted, so that an eleventh shows up in the count and
        // the line is refused. Words after the tenth show up in `rest`.
        std::vector<std::int64_t> n = integers(*v, 11, &rest);
        if (n.size() != 10 || !trimmed(rest).empty())
            continue;
        auto& look = s.legacy_looks[i];
        // Limited before the cast to a byte: 300 becomes 255, where a bare cast would give 44.
        // Each group of places in a look has its own highest value: 255, 15, 2 and 3.
        for (int b = 0; b < 4; ++b)
            look[b] = static_cast<std::uint8_t>(clamped(n[b], 0, 255));
        for (int b = 4; b < 8; ++b)
            look[b] = static_cast<std::uint8_t>(clamped(n[b], 0, 15));
        look[8] = static_cast<std::uint8_t>(clamped(n[8], 0, 2));
        look[9] = static_cast<std::uint8_t>(clamped(n[9], 0, 3));
    }
}

// The keys the bindings' reader looks for.
bool binding_key(const std::string& key)
{
    // apply() asks this for keys that its Reader didn't look up, since Bindings::read takes the
    // whole map and leaves no trace in `asked`. A new kind of binding key has to be added here
    // too, or it is reported as unknown.
    if (key == "p1_pad" || key == "p2_pad")
        return true;
    for (const char* player : {"p1_", "p2_"})
        for (const char* group : {"key_", "pad_", "key2_", "pad2_"})
            for (const char* control : control_names)
                if (key == std::string(player) + group + control)
                    return true;
    return false;
}

// Fields whose key is missing or refused keep what `s` came in with, so the caller's values are
// the defaults. Several later steps correct or replace what an earlier one read, so their order
// matters.
void apply(Settings& s, const Keys& keys, const std::map<std::string, int>& lines, const Environment& env,
           std::vector<Problem>& problems)
{
    Reader r{keys, lines, problems, {}};
    r.text("game", s.game);
    r.text("language", s.language);
    r.flag("arcade", s.arcade);
    r.integer("cabinet_players", s.cabinet_players, 1, 2);

    if (const std::string* v = r.find("shape")) {
        // The place in this list is the stored number: "16:9" is 3.
        static constexpr const char* words[] = {"fit", "4:3", "16:10", "16:9", "21:9"};
        bool known = false;
        for (int i = 0; i < 5; ++i) {
            if (*v == words[i]) {
                s.shape = i;
                known = true;
            }
        }
        if (!known)
            r.problem("shape", "not fit, 4:3, 16:10, 16:9 or 21:9: the default is kept");
    } else if (const std::string* wide = r.find("widescreen")) {
        // The old switch knew two shapes: on becomes 3 (16:9) and off becomes 1 (4:3). It is
        // looked at only when there is no "shape" line, even one that was refused.
        if (std::optional<std::int64_t> n = r.whole("widescreen", *wide))
            s.shape = *n != 0 ? 3 : 1;
    }
    // An older key beside its newer one is simply superseded.
    r.asked.insert("widescreen");
    r.integer("scale", s.scale, 0, 6);

    // Older files have only metal; renderer3d wins where both are.
    r.flag("metal", s.metal);
    // The old switch first sets the default for the newer key, and metal is then worked out again
    // from the result. With metal = 1 alone this gives 2; renderer3d = 1 beside it gives 1, and
    // metal stays on; a refused renderer3d leaves the 2.
    s.renderer3d = s.metal ? 2 : 0;
    r.integer("renderer3d", s.renderer3d, 0, 2);
    s.metal = s.renderer3d != 0;
    r.integer("graphics", s.graphics, 0, 1);

    r.text("gpu_3d_failed", s.gpu_3d_failed);
    const std::string* failed_build = r.find("gpu_3d_failed_build");
    std::string remembered = failed_build ? *failed_build : std::string();
    // The failures hold only for the build that saw them. A missing stamp counts as another build,
    // so a list without one is dropped too.
    if (!s.gpu_3d_failed.empty() && remembered != build_info::kStamp) {
        std::fprintf(stderr, "settings: the GPU's failures remembered by %s forgotten (%s): this build tries the "
                             "GPU again\n", remembered.empty() ? "an older build" : remembered.c_str(),
                     s.gpu_3d_failed.c_str());
        s.gpu_3d_failed.clear();
    }

    r.flag("fullscreen", s.fullscreen);
    r.flag("show_fps", s.show_fps);
    r.flag("timings", s.timings);
    r.flag("fullscreen_window", s.fullscreen_window);
    r.flag("fullscreen_exclusive", s.fullscreen_exclusive);
    r.flag("vsync", s.vsync);
    r.flag("smooth_motion", s.smooth_motion);
    r.flag("lower_busy", s.lower_busy);
    // Being set is enough, whatever the value: even "0" turns it on over the file's choice.
    if (env("ZK4PLAY_GOVERNOR"))
        s.lower_busy = true;

    r.flag("soft_highlights", s.soft_highlights);
    r.flag("hud", s.hud);
    r.flag("card_panels", s.card_panels);
    r.flag("vs_rounds_3", s.vs_rounds_3);
    r.flag("inf_time", s.inf_time);
    r.integer("inf_energy", s.inf_energy, 0, 3);
    r.flag("no_card_p1", s.no_card_p1);
    r.flag("no_card_p2", s.no_card_p2);
    r.integer("online_profile", s.online_profile, -1, 63);
    r.integer("card_style", s.card_style, 0, 2);
    r.integer("card_text", s.card_text, 0, 1);
    r.integer("challenge_text", s.challenge_text, 0, 1);
    r.integer("screen_filter", s.screen_filter, 0, 2);
    r.integer("window_scale", s.window_scale, 0, 16);
    r.integer("window_w", s.window_w, 0, 65535);
    r.integer("window_h", s.window_h, 0, 65535);
    r.integer("window_x", s.window_x, -65535, 65535);
    r.integer("window_y", s.window_y, -65535, 65535);
    r.flag("window_maximised", s.window_maximised);
    // A window this small was never the player's choice.
    if (s.window_w <= 63 || s.window_h <= 47)
        s.window_w = s.window_h = 0;

    r.integer("antialiasing", s.antialiasing, 1, 3);
    r.integer("frame_limit", s.frame_limit, -1, 1000);
    // The range above lets numbers such as 75 through; only these six are real choices.
    if (s.frame_limit != -1 && s.frame_limit != 0 && s.frame_limit != 30 && s.frame_limit != 60 &&
        s.frame_limit != 120 && s.frame_limit != 144) {
        r.problem("frame_limit", "not -1, 0, 30, 60, 120 or 144: -1 (the display's refresh) is taken");
        s.frame_limit = -1;
    }

    r.integer("crt_colours", s.crt_colours, 0, 5);
    r.integer("brightness", s.brightness, 50, 150);
    r.integer("gamma", s.gamma, 50, 200);
    r.integer("volume", s.volume, 0, 100);
    r.integer("music_volume", s.music_volume, 0, 100);
    r.integer("effects_volume", s.effects_volume, 0, 100);

    r.text("roms", s.roms);
    for (const romset::Version& v : romset::versions()) {
        // Makes the entry even when the file has no path for this set, so afterwards the map holds
        // every known set, some with empty paths.
        std::string& path = s.zips[v.set];
        r.text(("zip_" + std::string(v.set)).c_str(), path);
    }

    for (int p = 0; p < 2; ++p) {
        // The pad choice is a text too, held to the same rule as the others.
        std::string choice = s.bindings[p].pad_choice;
        std::vector<std::string> unknown;
        Bindings::read(s.bindings[p], keys, p, &unknown);
        for (const std::string& key : unknown)
            r.problem(key, "no key or button of that name: the default binding is kept");
        // After the swap the field holds the old choice again and `choice` the one just read. If
        // set_text refuses the new one, the old one is therefore still in place.
        std::swap(choice, s.bindings[p].pad_choice);
        Settings::set_text(s.bindings[p].pad_choice, choice, p == 0 ? "p1_pad" : "p2_pad");
    }

    OnlineSettings& o = s.online_settings;
    if (const std::string* v = r.find("online_name"))
        o.name = online_menu::player_name_filter(*v);
    if (const std::string* v = r.find("online_address"))
        o.address = online_menu::address_filter(*v);
    if (const std::string* v = r.find("online_lobby"))
        read_lobby(*v, o.lobby);
    r.integer("online_delay", o.delay, -1, 10);
    r.integer("online_port", o.port, 1024, 65535);
    r.integer("online_connection", o.connection, 0, 2);
    r.flag("online_hide_ip", o.hide_ip);
    r.integer("online_max_ping", o.max_ping, 0, 1000);
    if (const std::string* v = r.find("online_room_name"))
        o.room_name = online_menu::name_filter(*v);
    r.integer("online_room_listed", o.room_listed, 0, 2);
    r.flag("online_quick_listed", o.quick_listed);
    if (const std::string* v = r.find("online_room_rules"))
        read_room_rules(r, *v, o.room_rules);
    r.integer("online_room_ranking", o.ranking, 0, 2);
    r.integer("online_rooms_show", o.rooms_show, 0, 2);

    r.flag("log", s.log);
    r.flag("update_check", s.update_check);
    if (const std::string* v = r.find("update_checked")) {
        if (std::optional<std::int64_t> n = r.whole("update_checked", *v))
            s.update_checked = std::max<std::int64_t>(*n, 0);
    }
    const std::string* tag = r.find("update_tag");
    const std::string* url = r.find("update_url");
    update_check::version parsed;
    // The tag and its page are taken together or not at all, so a tag can't be remembered with a
    // missing or refused address.
    if (tag && url && update_check::parse_version(*tag, parsed) &&
        update_check::release_page_ok(*url, update_check::kRepository)) {
        s.update_tag = *tag;
        s.update_url = *url;
    }
    if (const std::string* v = r.find("update_seen")) {
        if (update_check::parse_version(*v, parsed))
            s.update_seen = *v;
    }

    r.integer("cheat_ferrith", s.cheat_ferrith, 0, 3);
    r.flag("red_face", s.red_face);
    r.flag("detail_low", s.detail_low);
    r.flag("gpu_lighting", s.gpu_lighting);
    r.flag("upscale_sharp", s.upscale_sharp);
    // Comes after the file's value and wins over it: "cpu" turns the GPU lighting off, and any
    // other text turns it on.
    if (std::optional<std::string> lighting = env("ZK4_LIGHTING"))
        s.gpu_lighting = *lighting != "cpu";
    r.integer("customize_stage", s.customize_stage, 0, 63);

    // The older key is used only when the newer one is missing, and its sense is reversed:
    // items_earned = 0 means that all_items is on.
    if (r.find("all_items"))
        r.flag("all_items", s.all_items);
    else if (const std::string* earned = r.find("items_earned"))
        s.all_items = *earned == "0";
    r.asked.insert("items_earned");

    read_legacy_looks(r, s);
    r.find("gpu_3d_failed_build");

    // What the program doesn't know would be gone from the file it writes.
    for (const auto& [key, value] : keys)
        if (!r.asked.count(key) && !binding_key(key))
            r.problem(key, "not a setting this program knows");

    // Cleared by every reading, even of an empty text, whatever its keys say.
    o.first_run_a = false;
    o.first_run_b = false;
}

} // namespace

bool Settings::set_text(std::string& field, std::string_view value, std::string_view key)
{
    // The file has one setting on each line, so a break inside a value would come back as a line
    // of its own. each_line strips "\r" only at the end of a line, so one in the middle can get
    // this far.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        std::fprintf(stderr, "settings: a value for %.*s with a line break in it refused\n",
                     static_cast<int>(key.size()), key.data());
        return false;
    }
    field.assign(value);
    return true;
}

bool Settings::load(Settings& s, const std::string& path)
{
    return load(s, path, process_environment());
}

bool Settings::load(Settings& s, const std::string& path, const Environment& env)
{
    std::string text;
    // Nothing in `s` has been touched when this fails. True says that a text was read, not that it
    // read cleanly: read_problems tells that.
    if (!read_whole(path, text))
        return false;
    parse(s, text, env);
    return true;
}

// Works in two passes: the lines are first gathered into a map, then apply() reads the keys in its
// own order. Where a key stands in the file therefore makes no difference, except among repeated
// ones.
void Settings::parse(Settings& s, std::string_view text, const Environment& env)
{
    Keys keys;
    std::map<std::string, int> lines;
    std::vector<Problem> problems;
    int number = 0;
    each_line(text, [&](std::string_view line, bool too_long) {
        ++number;
        // Only the first 80 bytes are quoted, which keeps an overlong line out of the messages.
        auto note = [&](const char* why) { problems.push_back({number, std::string(line.substr(0, 80)), why}); };
        if (too_long) {
            note("longer than any setting: left out");
            return;
        }
        if (line.empty())
            return;
        if (line[0] == '#') {
            // The writer's own comment comes back; the player's would not.
            if (line != kSettingsComment)
                note("a comment, which the program does not write back");
            return;
        }
        // Split at the first "=", so a value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            note("no \"=\" in it: left out");
            return;
        }
        std::string key(trimmed(line.substr(0, eq)));
        std::string value(trimmed(line.substr(eq + 1)));
        // The one key that may be repeated: each line adds a mapping to those `s` already has. It
        // stays out of `keys`, so it is neither reported as given twice nor as unknown.
        if (key == "pad_mapping") {
            std::string mapping;
            if (!value.empty() && set_text(mapping, value, key))
                s.pad_mappings.push_back(std::move(mapping));
        } else {
            if (keys.count(key))
                problems.push_back({lines[key], key + " = " + keys[key],
                                    "given again on line " + std::to_string(number) + ", which is taken"});
            keys[key] = std::move(value);
            lines[key] = number;
        }
    });
    apply(s, keys, lines, env, problems);
    // Problems from gathering come first in the list and those from apply() follow in its order;
    // sorting puts them in the order of the file, and those of one line stay as they were noted.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    s.read_problems.clear();
    for (const Problem& p : problems)
        s.read_problems.push_back("line " + std::to_string(p.line) + " (" + p.text + "): " + p.why);
    // Emptied first, so the whole text is held only when this reading noted a problem, and nothing
    // is left from an earlier one.
    s.unclean_original.clear();
    if (!s.read_problems.empty())
        s.unclean_original.assign(text);
}

bool apply_steam_deck_defaults(Settings& s)
{
    return apply_steam_deck_defaults(s, process_environment(), "/proc/cpuinfo");
}

bool apply_steam_deck_defaults(Settings& s, const Environment& env, const std::string& cpuinfo_path)
{
    // The variable counts by being set, whatever its value; the processor's name is looked at only
    // without it.
    bool deck = env("SteamDeck").has_value();
    std::string cpuinfo;
    if (!deck && read_whole(cpuinfo_path, cpuinfo)) {
        each_line(cpuinfo, [&](std::string_view line, bool) {
            if (line.substr(0, 10) == "model name" && (line.find("Custom APU 0405") != std::string_view::npos ||
                                                        line.find("Custom APU 0932") != std::string_view::npos))
                deck = true;
        });
        // Printed after the loop because cpuinfo repeats the model name for each processor, which
        // would repeat the message.
        if (deck)
            std::fprintf(stderr, "a Steam Deck (its APU), started without Steam\n");
    }
    if (deck) {
        s.fullscreen = true;
        // The third word of the "shape" key, 16:10. These three replace whatever `s` held, so
        // values that should win have to be read afterwards.
        s.shape = 2;
        s.scale = 2;
    }
    return deck;
}

bool import_settings_txt(Settings& s, const std::string& data_folder)
{
    std::string text;
    if (!read_whole(data_folder + "/settings.txt", text))
        return false;
    parse_settings_txt(s, text);
    return true;
}

void parse_settings_txt(Settings& s, std::string_view text)
{
    each_line(text, [&](std::string_view line, bool too_long) {
        if (too_long)
            return;
        // "name=number": a name of 1 to 63 bytes up to the first "=", then a
        // number (blanks before it allowed); no trimming of the name.
        size_t eq = line.find('=');
        // No "=", an empty name or one of 64 bytes and more is passed over in silence; unlike
        // parse(), this reader keeps no list of problems.
        if (eq == 0 || eq == std::string_view::npos || eq > 63)
            return;
        std::string_view name = line.substr(0, eq);
        std::string_view rest = line.substr(eq + 1);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        size_t used = 0;
        // Text after the number is ignored: "volume=80%" gives 80. The name must match exactly, so
        // "volume =80" sets nothing.
        std::int64_t n = leading_integer(rest, &used);
        if (used == 0)
            return;
        if (name == "widescreen") {
            s.shape = n != 0 ? 3 : 1;
        } else if (name == "scale") {
            // Moved into the range instead of refused, and never 0, which the newer file does
            // allow.
            s.scale = clamped(n, 1, 6);
        } else if (name == "metal") {
            // Both fields are set together, to agree with what apply() makes of a metal line.
            s.metal = n != 0;
            s.renderer3d = n != 0 ? 2 : 0;
        } else if (name == "fullscreen") {
            s.fullscreen = n != 0;
        } else if (name == "volume") {
            s.volume = clamped(n, 0, 100);
        }
    });
}
