// unlocks.ini, the versus watcher and the update after a versus game.
#include "customise/progress.h"

#include "customise/ranks.h"
#include "customise/text_fields.h"
#include "settings/atomic_save.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

using profile_text::clamp;
using profile_text::Cursor;

namespace {

// One generator for the run, seeded from the platform at its first use.
std::mt19937& item_draws()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// Compares just the fields that the titles line carries, so that write_unlocks can leave that line
// out. A new title field has to be compared here as well, or an entry that differs only in it is
// saved without its line. The comparison is against a fresh entry because the defaults aren't all
// zero: title_shown starts at 1.
bool titles_default(const FighterProgress& p)
{
    FighterProgress d;
    return p.versus_games == d.versus_games && p.title_shown == d.title_shown && p.ninth_title == d.ninth_title &&
           std::equal(std::begin(p.title_levels), std::end(p.title_levels), std::begin(d.title_levels)) &&
           std::equal(std::begin(p.title_points), std::end(p.title_points), std::begin(d.title_points));
}

// Optional blanks, the word, optional blanks, "="; the cursor after it.
bool key_is(Cursor& c, const char* word)
{
    // Matching goes on in a copy, so a failed try leaves the caller's cursor at the line's start
    // and read_unlocks can test the next word there.
    Cursor t = c;
    t.skip_blanks();
    size_t n = std::strlen(word);
    // The length test comes first and keeps memcmp from reading past the line's end. A longer word
    // such as "fighters" passes this test but fails at the "=" below.
    if (static_cast<size_t>(t.end - t.p) < n || std::memcmp(t.p, word, n) != 0)
        return false;
    t.p += n;
    t.skip_blanks();
    if (t.at_end() || *t.p != '=')
        return false;
    ++t.p;
    c = t;
    return true;
}

// Takes 37 numbers: profile, fighter, three single values, 8 levels and 24 point counts. They are
// all parsed before the first is stored, so a line cut short changes nothing. It sets none of the
// fields that read_fighter_line sets, so the two lines may come in either order.
void read_titles_line(FighterProgress (&progress)[4][16], Cursor c)
{
    long long n[37];
    for (long long& v : n)
        if (!c.number(v))
            return;
    // These two pick the array entry, so a bad one drops the whole line; clamping it would
    // overwrite some other fighter's progress.
    if (!profile_text::below(n[0], 4) || !profile_text::below(n[1], 16))
        return;
    FighterProgress& p = progress[n[0]][n[1]];
    // Clamped before the narrowing cast, which would otherwise wrap: 256 would be stored as 0
    // instead of 255.
    p.versus_games = static_cast<uint8_t>(clamp(n[2], 0, 255));
    p.title_shown = n[3] > 0 ? 1 : 0;
    p.ninth_title = n[4] != 0 ? 1 : 0;
    // Levels are n[5] to n[12] and point counts n[13] to n[36], in the order write_unlocks prints
    // them.
    for (int i = 0; i < 8; ++i)
        p.title_levels[i] = static_cast<uint8_t>(clamp(n[5 + i], 0, 7));
    for (int i = 0; i < 24; ++i)
        p.title_points[i] = static_cast<uint16_t>(clamp(n[13 + i], 0, 65535));
}

// The five numbers are required, the hex digits are not: a line that ends early keeps the items
// read so far and leaves the lower-numbered ones unearned.
void read_fighter_line(FighterProgress (&progress)[4][16], Cursor c)
{
    long long n[5];
    for (long long& v : n)
        if (!c.number(v))
            return;
    if (!profile_text::below(n[0], 4) || !profile_text::below(n[1], 16))
        return;
    FighterProgress& p = progress[n[0]][n[1]];
    p.rank_points = static_cast<int32_t>(std::max(0LL, n[2]));
    p.wins = static_cast<int32_t>(std::max(0LL, n[3]));
    p.losses = static_cast<int32_t>(std::max(0LL, n[4]));
    // Cleared first, so a second line for the same fighter replaces the items of the first instead
    // of adding to them.
    std::fill(std::begin(p.earned), std::end(p.earned), 0u);
    while (!c.at_end() && (*c.p == ' ' || *c.p == '\t' || *c.p == '\r' || *c.p == '\n'))
        ++c.p;
    // The digits start at the highest items: digit i holds items 255 - 4i
    // (its top bit) down to 252 - 4i.
    for (int i = 0; i < 64; ++i) {
        uint32_t digit = 0;
        if (c.hex(digit, 1) != 1)
            break;
        // For example, a first digit A (binary 1010) has bits 1 and 3 set and gives items 253 and
        // 255; the last digit, i = 63, covers items 3 to 0.
        for (int b = 0; b < 4; ++b)
            if (digit >> b & 1)
                p.set_item(static_cast<unsigned>(252 - 4 * i + b));
    }
}

} // namespace

void read_unlocks(FighterProgress (&progress)[4][16], const char* path)
{
    // The reset gives missing lines their meaning: write_unlocks skips default entries and default
    // title data, so whatever the file doesn't mention must read as default.
    for (auto& profile : progress)
        for (FighterProgress& p : profile)
            p = FighterProgress{};
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return;
    char buffer[512];
    // The lines write_unlocks produces fit the buffer. A longer one arrives in pieces, and each
    // piece is matched as if it were a line of its own.
    while (std::fgets(buffer, sizeof buffer, f)) {
        Cursor c(buffer, buffer + std::strlen(buffer));
        if (key_is(c, "titles"))
            read_titles_line(progress, c);
        else if (key_is(c, "fighter"))
            read_fighter_line(progress, c);
    }
    std::fclose(f);
}

bool write_unlocks(const FighterProgress (&progress)[4][16], const std::string& path)
{
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f)
        return false;
    std::fputs("# Items earned by playing: fighter = profile, fighter, rank points, wins, losses, the items earned\n"
               "# (64 hex digits, a bit an item by its number, item 255's first); titles = profile, fighter, versus "
               "games,\n"
               "# shown (1 the highest), the ninth, the 8 kinds' levels and their 24 point counts (Halvane's titles)\n",
               f);
    for (int pi = 0; pi < 4; ++pi) {
        for (int fi = 0; fi < 16; ++fi) {
            const FighterProgress& p = progress[pi][fi];
            // The comparison covers the title fields too, so an entry with nothing but title data
            // still gets its fighter line, with zeros, ahead of its titles line.
            if (p == FighterProgress{})
                continue;
            std::fprintf(f, "fighter = %d %d %d %d %d ", pi, fi, p.rank_points, p.wins, p.losses);
            for (int i = 0; i < 64; ++i) {
                unsigned digit = 0;
                // The reverse of read_fighter_line. Item 10, for example, is bit 2 of digit 61,
                // because 252 - 4 * 61 = 8, so alone it prints a 4 there.
                for (int b = 0; b < 4; ++b)
                    digit |= (p.has_item(static_cast<unsigned>(252 - 4 * i + b)) ? 1u : 0u) << b;
                std::fputc("0123456789ABCDEF"[digit], f);
            }
            std::fputc('\n', f);
            if (titles_default(p))
                continue;
            // read_titles_line goes by position alone, so the order and count of these values must
            // change in both places together.
            std::fprintf(f, "titles = %d %d %d %d %d", pi, fi, p.versus_games, p.title_shown, p.ninth_title);
            for (uint8_t level : p.title_levels)
                std::fprintf(f, " %d", level);
            for (uint16_t points : p.title_points)
                std::fprintf(f, " %d", points);
            std::fputc('\n', f);
        }
    }
    // The stream is handed over still open, with both names, and the outcome reported to the
    // caller is commit_save's.
    return commit_save(f, temporary, path);
}

// Works as a small state machine: mode 9 takes a snapshot of who plays and arms the tracker, the
// first field of mode 15 turns it into results, and other modes are just remembered. They don't
// disarm it, so modes between the game and its result do no harm.
bool track_versus_results(VersusTracker& t, const orvex2::GameState& state, std::vector<VersusResult>& out)
{
    out.clear();
    if (state.mode == 9) {
        // Only a versus seen from its first round counts: one joined in the
        // middle (rounds already won) would credit a game half seen.
        if (state.wins[0] == 0 && state.wins[1] == 0) {
            // Taken anew on each field while neither side has a win, so a player who joins during
            // that time still counts. The results use this snapshot, not the sides as they stand
            // in mode 15.
            for (int s = 0; s < 2; ++s) {
                t.joined[s] = state.joined[s] ? 1 : 0;
                t.fighter[s] = state.fighter[s];
            }
            t.armed = t.joined[0] || t.joined[1];
        }
        t.last_mode = 9;
        return false;
    }
    if (state.mode == 15) {
        // Mode 15 lasts for many fields; only the one that enters it may report, or one game would
        // be credited repeatedly.
        if (t.last_mode == 15)
            return false;
        t.last_mode = 15;
        if (!t.armed)
            return false;
        // Disarmed before the draw test, so a drawn game is used up as well and can't be credited
        // on a later entry to mode 15.
        t.armed = 0;
        if (state.wins[0] == state.wins[1])
            return false;
        for (int s = 0; s < 2; ++s) {
            // Fighter 13 is the boss, whose progress isn't kept.
            if (!t.joined[s] || t.fighter[s] < 0 || t.fighter[s] >= 16 || t.fighter[s] == 13)
                continue;
            VersusResult r;
            r.side = s;
            r.fighter = t.fighter[s];
            r.won = state.wins[s] > state.wins[1 - s] ? 1 : 0;
            r.against_person = t.joined[1 - s];
            r.ranked = 1;
            out.push_back(r);
        }
        return !out.empty();
    }
    t.last_mode = state.mode;
    return false;
}

// Updates the entry in place and reports what changed. `fighter` is only copied into the report,
// so the caller must pass the entry that belongs to it.
ProgressChange record_versus_result(FighterProgress& p, int fighter, bool won, bool against_person,
                                    const std::vector<uint8_t> item_lists[4], bool ranked)
{
    ProgressChange change;
    change.fighter = fighter;
    change.level_before = rank_level(p.rank_points);
    // Counts read from a file may sit at the top of the range: they stay there.
    auto add = [](int32_t& v, int32_t n) { v = v > INT32_MAX - n ? INT32_MAX : v + n; };
    if (won) {
        add(p.wins, 1);
        if (ranked)
            add(p.rank_points, against_person ? 2 : 1);
    } else {
        add(p.losses, 1);
        // Kyu ranks cost nothing to lose; a dan rank or a title loses a point
        // but never drops below the start of the level it held.
        if (ranked && change.level_before >= 10)
            p.rank_points = std::max(p.rank_points - 1, rank_start(change.level_before));
    }
    // A loss can't change the level. With 24 points, the start of level 11, the entry stays at 24;
    // with 25 it falls to 24.
    change.level_after = rank_level(p.rank_points);

    // Unearned items from the four places, each once, so an item listed for two places has no
    // better chance than the others.
    std::vector<uint8_t> candidates;
    for (int place = 0; place < 4; ++place)
        for (uint8_t item : item_lists[place])
            if (!p.has_item(item) && std::find(candidates.begin(), candidates.end(), item) == candidates.end())
                candidates.push_back(item);
    // One draw for the win and one for each level gained. A ranked win over a person at 19 points
    // gives 21, level 9 becomes 10, and two items are drawn. A loss draws none.
    int draws = std::max(0, change.level_after - change.level_before) + (won ? 1 : 0);
    for (; draws > 0 && !candidates.empty(); --draws) {
        size_t index = item_draws()() % candidates.size();
        uint8_t item = candidates[index];
        p.set_item(item);
        change.new_items.push_back(item);
        // Removed once drawn, so a second draw can't give the same item; the loop ends early when
        // nothing is left to earn.
        candidates.erase(candidates.begin() + static_cast<long>(index));
    }
    return change;
}

orvex2::Zk4Look unlocked_look(const FighterProgress& p, const orvex2::Zk4Look& look)
{
    orvex2::Zk4Look out = look;
    // Item 0 is an empty place and needs no earning. Both item lists are filtered against the same
    // earned bits.
    for (int i = 0; i < 4; ++i) {
        if (out.items[i] && !p.has_item(out.items[i]))
            out.items[i] = 0;
        if (out.b_items[i] && !p.has_item(out.b_items[i]))
            out.b_items[i] = 0;
    }
    // Level 9 (1 kyu) begins at 18 points and level 10 (1st dan) at 20. The look's remaining
    // fields pass unchanged.
    int level = rank_level(p.rank_points);
    if (level < 10)
        out.zk1 = 0;
    if (level < 9)
        out.moves = 0;
    return out;
}

orvex2::Zk4Look unlocked_look(const FighterProgress* p, const orvex2::Zk4Look& look)
{
    return p ? unlocked_look(*p, look) : look;
}
