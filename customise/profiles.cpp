// looks.ini: reading it over a profile set and writing it whole.
#include "customise/profiles.h"

#include "customise/text_fields.h"
#include "settings/atomic_save.h"

#include <cstdio>
#include <cstring>

using profile_text::clamp;
using profile_text::Cursor;

namespace {

// Reads up to `count` numbers; false when fewer were there.
bool numbers(Cursor& c, long long* out, int count)
{
    // Numbers read before a failure stay in `out`, so callers leave the line alone on false.
    for (int i = 0; i < count; ++i)
        if (!c.number(out[i]))
            return false;
    return true;
}

// Fighter and slot; false when either is out of range.
LookSlot* slot_of(Profile& profile, long long fighter, long long slot)
{
    // Both numbers come from the file and are tested before they index the looks. A line with a
    // bad one is skipped by the callers.
    if (!profile_text::below(fighter, 16) || !profile_text::below(slot, 6))
        return nullptr;
    return &profile.looks[fighter][slot];
}

// Up to `count` colour tokens: six hexadecimal digits set a colour, anything
// else ("-", a number of another length) clears it.
void colour_tokens(Cursor& c, uint32_t* const* targets, int count)
{
    // When the line ends early the remaining targets keep their values, so a caller that wants
    // them empty has to clear them first.
    for (int i = 0; i < count && !c.at_end(); ++i) {
        c.skip_blanks();
        if (c.at_end())
            break;
        uint32_t value = 0;
        // Up to 64 digits are read so that a long number is used up as one token and not taken for
        // a colour by its first six. FF00AA gives 0x1FF00AA, and F00 gives 0. The added 0x1000000
        // tells an own black from no colour.
        int read = c.hex(value, 64);
        *targets[i] = read == 6 ? 0x1000000u + (value & 0xFFFFFFu) : 0;
        // A character such as "-" is no digit and has to be stepped over here, or it would be read
        // again for each target left.
        if (read == 0)
            ++c.p;
    }
}

// Takes ten numbers in the file's order: items, colours, hair, eyes. Values out of range are
// pulled in, not refused, so a colour of 25 is stored as 19.
void store_look_numbers(const long long* n, uint8_t* items, uint8_t* colours, uint8_t& hair, uint8_t& eyes)
{
    for (int i = 0; i < 4; ++i)
        items[i] = static_cast<uint8_t>(clamp(n[i], 0, 255));
    for (int i = 0; i < 4; ++i)
        colours[i] = static_cast<uint8_t>(clamp(n[4 + i], 0, 19));
    hair = static_cast<uint8_t>(clamp(n[8], 0, 2));
    eyes = static_cast<uint8_t>(clamp(n[9], 0, 3));
}

// Changes one profile by one line. Unknown keys do nothing, and a slot line short of numbers
// returns before the slot is touched.
void apply_profile_line(Profile& profile, const std::string& key, const std::string& value)
{
    if (key == "team") {
        profile.team = clean_profile_text(value, 16);
    } else if (key == "comment") {
        profile.comment = clean_profile_text(value, 24);
    } else if (key == "emblem") {
        profile.emblem = static_cast<int32_t>(clamp(profile_text::leading_number(value), 0, 174));
    } else if (key == "title") {
        profile.title = static_cast<int32_t>(clamp(profile_text::leading_number(value), 0, 8));
    } else if (key == "active") {
        Cursor c(value);
        long long v = 0;
        // A short list leaves the other fighters' choices as they were, and a 7 is stored as 5.
        for (int f = 0; f < 16 && c.number(v); ++f)
            profile.active[f] = static_cast<uint8_t>(clamp(v, 0, 5));
    } else if (key == "slot") {
        Cursor c(value);
        long long n[12];
        if (!numbers(c, n, 12))
            return;
        LookSlot* slot = slot_of(profile, n[0], n[1]);
        if (!slot)
            return;
        orvex2::Zk4Look& look = slot->look;
        store_look_numbers(n + 2, look.items, look.colours, look.hair, look.eyes);
        c.skip_blanks();
        // What follows the twelve numbers is the name, so it may hold blanks and needs no quotes.
        slot->name = clean_profile_name(trim_line_space(std::string(c.p, c.end)));
    } else if (key == "zk1") {
        Cursor c(value);
        long long n[2];
        if (!numbers(c, n, 2))
            return;
        // The line being there is the setting: it has no value, and write_looks leaves it out when
        // the model is off.
        if (LookSlot* slot = slot_of(profile, n[0], n[1]))
            slot->look.zk1 = 1;
    } else if (key == "moves") {
        Cursor c(value);
        long long n[3];
        if (!numbers(c, n, 3))
            return;
        if (LookSlot* slot = slot_of(profile, n[0], n[1]))
            slot->look.moves = static_cast<uint8_t>(n[2] & 3);
    } else if (key == "rgb") {
        Cursor c(value);
        long long n[2];
        if (!numbers(c, n, 2))
            return;
        if (LookSlot* slot = slot_of(profile, n[0], n[1])) {
            orvex2::Zk4Look& l = slot->look;
            uint32_t* targets[4] = {&l.rgb[0], &l.rgb[1], &l.rgb[2], &l.rgb[3]};
            colour_tokens(c, targets, 4);
        }
    } else if (key == "hairrgb" || key == "eyergb") {
        Cursor c(value);
        long long n[2];
        if (!numbers(c, n, 2))
            return;
        c.skip_blanks();
        uint32_t colour = 0;
        // One digit is enough here, unlike in colour_tokens: F00 is read as 000F00. Without any
        // digit the colour stays as it was.
        if (c.hex(colour, 6) == 0)
            return;
        if (LookSlot* slot = slot_of(profile, n[0], n[1]))
            (key == "hairrgb" ? slot->look.hair_rgb : slot->look.eye_rgb) = 0x1000000u + colour;
    } else if (key == "costumeb") {
        Cursor c(value);
        long long n[12];
        if (!numbers(c, n, 12))
            return;
        LookSlot* slot = slot_of(profile, n[0], n[1]);
        if (!slot)
            return;
        orvex2::Zk4Look& l = slot->look;
        store_look_numbers(n + 2, l.b_items, l.b_colours, l.b_hair, l.b_eyes);
        uint32_t* targets[6] = {&l.b_rgb[0], &l.b_rgb[1], &l.b_rgb[2], &l.b_rgb[3], &l.b_hair_rgb, &l.b_eye_rgb};
        // Cleared first because colour_tokens leaves targets alone once the line ends, and older
        // colours would show through.
        for (uint32_t* t : targets)
            *t = 0;
        colour_tokens(c, targets, 6);
        // Set even when all the values are 0, so a costume B that is bare on purpose is still its
        // own.
        l.own_b = 1;
    }
}

// The zeros in front matter, since colour_tokens takes only six digits as a colour. The "-" keeps
// the place of an unset one, as colours are told apart by position.
void colour_token(std::FILE* f, uint32_t colour)
{
    if (colour)
        std::fprintf(f, " %06X", colour & 0xFFFFFFu);
    else
        std::fputs(" -", f);
}

} // namespace

void default_profiles(ProfileSet& set)
{
    set = ProfileSet{};
    for (int i = 0; i < 4; ++i)
        set.profiles[i].name = "PLAYER " + std::to_string(i + 1);
    set.side_profile[0] = 0;
    set.side_profile[1] = 1;
}

std::string trim_line_space(const std::string& text)
{
    auto space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string clean_profile_text(const std::string& text, size_t limit)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // The test is on the unsigned value, so UTF-8 bytes above 127 stay. Control characters go,
        // among them line ends, which would split the entry when it is written.
        if (c >= 32 && c != 127)
            out.push_back(ch);
    }
    if (out.size() > limit) {
        // Never leave half a UTF-8 sequence: back up over continuation bytes.
        size_t cut = limit;
        // The limit counts bytes. With limit 12 and a two-byte character at 11 and 12, byte 12 is
        // a continuation, so the cut moves back to 11 and the character goes whole.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

std::string clean_profile_name(const std::string& text)
{
    return clean_profile_text(text, 12);
}

// Reads over what `set` already holds: anything the file doesn't name keeps its value, so defaults
// should be in place before. False means the file could not be opened.
bool read_looks(ProfileSet& set, const char* path)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    int current = -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line(buffer);
        // Split at the first "=", so a name may contain one. Comment lines need no test of their
        // own: without "=" they are skipped, and a key such as "# moves" matches nothing.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim_line_space(line.substr(0, eq));
        std::string value = trim_line_space(line.substr(eq + 1));
        if (key == "player1" || key == "player2") {
            set.side_profile[key == "player1" ? 0 : 1] =
                static_cast<int32_t>(clamp(profile_text::leading_number(value), 0, 3));
        } else if (key == "profile") {
            // Only four profiles; later ones just move past them.
            if (current < 4)
                ++current;
            if (current <= 3)
                set.profiles[current].name = clean_profile_name(value);
        } else if (current >= 0 && current <= 3) {
            // Lines before the first profile (-1) or after a fifth one (4) belong to no profile
            // and are dropped.
            apply_profile_line(set.profiles[current], key, value);
        }
    }
    std::fclose(f);
    return true;
}

// Writes the whole set to a second file and leaves `path` itself to commit_save, so failing to
// open the new file leaves the old one as it was. The order of the numbers must stay the one
// apply_profile_line reads.
bool write_looks(const ProfileSet& set, const std::string& path)
{
    std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f)
        return false;
    std::fputs("# Game > Customize's looks: each profile, its look worn by each fighter (active), and its looks\n"
               "# (slot = fighter, slot, 4 items, 4 colors, hair, eyes, name; zk1 = fighter, slot: its ZK1 model on;\n"
               "# moves = fighter, slot, change moves: 1 A's option 2, 2 B's; rgb = fighter, slot, each color's own: "
               "RRGGBB; hairrgb, eyergb = the hair's and eyes' own;\n"
               "# costumeb = fighter, slot, costume B's own: 4 items, 4 colors, hair, eyes, 4 colors' own, hair's own, "
               "eyes' own\n"
               "# or -)\n",
               f);
    std::fprintf(f, "player1 = %d\nplayer2 = %d\n", set.side_profile[0], set.side_profile[1]);
    for (const Profile& p : set.profiles) {
        std::fprintf(f, "\nprofile = %s\nteam = %s\ncomment = %s\nemblem = %d\ntitle = %d\nactive =", p.name.c_str(),
                     p.team.c_str(), p.comment.c_str(), p.emblem, p.title);
        for (uint8_t a : p.active)
            std::fprintf(f, " %d", a);
        std::fputc('\n', f);
        for (int fi = 0; fi < 16; ++fi) {
            for (int s = 0; s < 6; ++s) {
                const LookSlot& slot = p.looks[fi][s];
                // An empty slot gets no line, so reading the file back leaves that slot as the set
                // already had it.
                if (slot.empty())
                    continue;
                const orvex2::Zk4Look& l = slot.look;
                std::fprintf(f, "slot = %d %d %d %d %d %d %d %d %d %d %d %d %s\n", fi, s, l.items[0], l.items[1],
                             l.items[2], l.items[3], l.colours[0], l.colours[1], l.colours[2], l.colours[3], l.hair,
                             l.eyes, slot.name.c_str());
                if (l.zk1)
                    std::fprintf(f, "zk1 = %d %d\n", fi, s);
                if (l.moves)
                    std::fprintf(f, "moves = %d %d %d\n", fi, s, l.moves);
                // One own colour is enough to write all four places: only the third set gives "- -
                // FF0000 -".
                if (l.rgb[0] || l.rgb[1] || l.rgb[2] || l.rgb[3]) {
                    std::fprintf(f, "rgb = %d %d", fi, s);
                    for (uint32_t c : l.rgb)
                        colour_token(f, c);
                    std::fputc('\n', f);
                }
                // The mask takes off the 0x1000000 mark, which the reader adds again.
                if (l.hair_rgb)
                    std::fprintf(f, "hairrgb = %d %d %06X\n", fi, s, l.hair_rgb & 0xFFFFFFu);
                if (l.eye_rgb)
                    std::fprintf(f, "eyergb = %d %d %06X\n", fi, s, l.eye_rgb & 0xFFFFFFu);
                if (l.own_b) {
                    std::fprintf(f, "costumeb = %d %d %d %d %d %d %d %d %d %d %d %d", fi, s, l.b_items[0],
                                 l.b_items[1], l.b_items[2], l.b_items[3], l.b_colours[0], l.b_colours[1],
                                 l.b_colours[2], l.b_colours[3], l.b_hair, l.b_eyes);
                    for (uint32_t c : l.b_rgb)
                        colour_token(f, c);
                    colour_token(f, l.b_hair_rgb);
                    colour_token(f, l.b_eye_rgb);
                    std::fputc('\n', f);
                }
            }
        }
    }
    // The file is handed over still open: it is not closed here, and commit_save's result is the
    // caller's answer.
    return commit_save(f, temporary, path);
}
