// Versus results and title write-backs into the profiles.
#include "app/results_step.h"

#include "customise/names.h"
#include "game/edition.h"
#include "settings/settings.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Only the last edition has the first game's models and the second moves.
bool offers_zk1_and_moves(const orvex2::Edition* edition)
{
    return edition && edition->kind == orvex2::EditionKind::zk4halvn;
}

// Pads numbers below ten only: 7 gives "07", 12 gives "12", and longer numbers keep all their
// digits.
std::string two_digits(size_t n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

UnlockCard card(std::string big, std::string sub, std::string label, std::string title, std::string small, bool word)
{
    return UnlockCard{std::move(big), std::move(sub), std::move(label), std::move(title), std::move(small), word};
}

// A profile's choice for a side, or -1 for a side that plays without a card.
int profile_for(int profile, int side, const ProfileSet& profiles, const Settings& settings)
{
    // A negative profile means the result names none of its own. Only then does the side's no-card
    // setting count, so a result that brings its own profile is kept even on a side that plays
    // without a card.
    if (profile < 0) {
        if (side == 0 ? settings.no_card_p1 : settings.no_card_p2)
            return -1;
        profile = profiles.side_profile[side == 0 ? 0 : 1];
    }
    // The result indexes the progress table, so a stored choice outside 0 to 3 is pulled to the
    // nearest end.
    return std::clamp(profile, 0, 3);
}

} // namespace

// Byte 0 holds the games, 1 the title shown, 2 the ninth title, 3 to 10 the eight levels and 12 to
// 59 the 24 point counters. Byte 11 stays zero. store_title_block() and the delta merge use the
// same offsets, so a change here must be made there too.
TitleBlock title_block_of(const FighterProgress& p)
{
    TitleBlock b{};
    b[0] = p.versus_games;
    b[1] = p.title_shown;
    b[2] = p.ninth_title;
    std::memcpy(b.data() + 3, p.title_levels, 8);
    for (int k = 0; k < 24; ++k) {
        // Each counter takes two bytes, low byte first: 300 is stored as 0x2C, then 0x01.
        b[static_cast<size_t>(12 + 2 * k)] = static_cast<std::uint8_t>(p.title_points[k]);
        b[static_cast<size_t>(13 + 2 * k)] = static_cast<std::uint8_t>(p.title_points[k] >> 8);
    }
    return b;
}

// The inverse of title_block_of(). Byte 11 has no field to go to, so its value is dropped.
void store_title_block(FighterProgress& p, const TitleBlock& b)
{
    p.versus_games = b[0];
    p.title_shown = b[1];
    p.ninth_title = b[2];
    std::memcpy(p.title_levels, b.data() + 3, 8);
    for (int k = 0; k < 24; ++k)
        p.title_points[k] = static_cast<std::uint16_t>(b[static_cast<size_t>(12 + 2 * k)] |
                                                       b[static_cast<size_t>(13 + 2 * k)] << 8);
}

std::vector<UnlockCard> unlock_cards(const ProgressChange& change, const std::vector<std::uint8_t> items[4],
                                     const orvex2::Edition* edition)
{
    std::vector<UnlockCard> cards;
    const std::string small = fighter_name(change.fighter);
    const int before = change.level_before, after = change.level_after;
    const ranks::Texts texts = pages::rank_texts();
    // A result that leaves the rank equal or lower gives no card here, and one that gains several
    // levels gives a single card for the level reached.
    if (after > before) {
        std::string number, unit;
        bool word = false;
        rank_parts(after, number, unit, word, texts);
        cards.push_back(card(number, unit, tr::str(tr::UN_CARD_RANK_UP), rank_name(after, texts), small, word));
    }
    if (offers_zk1_and_moves(edition)) {
        // Tests for crossing the threshold, not for standing above it: 9 to 10 shows the card, and
        // so does a jump from 8 to 11, but 10 to 11 does not.
        if (before < 10 && after > 9)
            cards.push_back(card("ZK1", "", tr::str(tr::UN_CARD_UNLOCKED), tr::str(tr::CU_ZK1), small, true));
        // The same test one level lower, so 8 to 9 gives this card alone and 8 to 10 gives both,
        // with the model first.
        if (before < 9 && after > 8)
            cards.push_back(card("2", tr::str(tr::CU_MOVES), tr::str(tr::UN_CARD_UNLOCKED),
                                 tr::str(tr::CU_MOVES) + " \u00B7 " + tr::format(tr::CU_OPTION_N, {{"n", "2"}}), small,
                                 false));
    }
    // The order must match the four lists in `items`, because the index of the list that holds an
    // item picks its name here.
    static const tr::text part_names[4] = {tr::CU_HEAD, tr::CU_FACE, tr::CU_UPPER, tr::CU_LOWER};
    for (std::uint8_t item : change.new_items) {
        std::string big, sub;
        for (int part = 0; part < 4; ++part) {
            const auto at = std::find(items[part].begin(), items[part].end(), item);
            if (at != items[part].end()) {
                // The item's number is its place in the part's list counted from one, so the fifth
                // entry reads "05".
                big = two_digits(static_cast<size_t>(at - items[part].begin()) + 1);
                sub = tr::str(part_names[part]);
                break;
            }
        }
        std::string name, second, title;
        // Two differing names are joined with a slash, while an empty or equal second name is left
        // out. Without a name the title falls back on the number found above, which is empty when
        // no list holds the item.
        if (item_name(change.fighter, item, name, second))
            title = second.empty() || second == name ? name : name + " / " + second;
        else
            title = tr::format(tr::CU_ITEM, {{"n", big}});
        cards.push_back(card(big, sub, tr::str(tr::UN_CARD_ITEM), title, small, false));
    }
    return cards;
}

bool merge_versus_outcomes(const std::vector<VersusOutcome>& outcomes, const ProfileSet& profiles,
                           const Settings& settings, ProgressTable& progress, const orvex2::Edition* edition,
                           std::vector<UnlockCard>& cards)
{
    bool merged = false;
    for (const VersusOutcome& o : outcomes) {
        const VersusResult& r = o.result;
        // A fighter number the game never uses would land on another
        // fighter's record: such a result is not one of ours to keep.
        if (r.fighter < 0 || r.fighter > 15)
            continue;
        const int p = profile_for(o.profile, r.side, profiles, settings);
        if (p < 0)
            continue;
        // A reference into the table, so a later result in the same batch for the same profile and
        // fighter starts from what this one left.
        FighterProgress& entry = progress[static_cast<size_t>(p)][static_cast<size_t>(r.fighter)];
        const ProgressChange change =
            record_versus_result(entry, r.fighter, r.won != 0, r.against_person != 0, o.items, r.ranked != 0);
        std::fprintf(stderr, "Items: player %d (profile %d) %s %s as fighter %d: %d points, rank %d to %d, %zu items\n",
                     r.side + 1, p + 1, r.won ? "won" : "lost", r.against_person ? "against a person" : "against the computer",
                     r.fighter, entry.rank_points, change.level_before, change.level_after, change.new_items.size());
        for (UnlockCard& c : unlock_cards(change, o.items, edition))
            cards.push_back(std::move(c));
        merged = true;
    }
    return merged;
}

bool merge_title_updates(const std::vector<TitleUpdate>& updates, const ProfileSet& profiles,
                         ProgressTable& progress)
{
    bool merged = false;
    for (const TitleUpdate& u : updates) {
        // The game's written-back fighter comes from its RAM: one outside the
        // roster would overwrite another fighter's titles.
        if (u.fighter < 0 || u.fighter > 15)
            continue;
        // Unlike for versus results, the no-card settings play no part here: an update without a
        // profile goes to the side's chosen one.
        const int p = std::clamp(u.profile < 0 ? profiles.side_profile[u.side == 0 ? 0 : 1] : u.profile, 0, 3);
        FighterProgress& entry = progress[static_cast<size_t>(p)][static_cast<size_t>(u.fighter)];
        if (u.is_delta) {
            TitleBlock b = title_block_of(entry);
            // A delta counts as one game whatever its own byte 0 says, and the count stops at 255
            // instead of wrapping to 0.
            b[0] = static_cast<std::uint8_t>(std::min(b[0] + 1, 255));
            // Once set, the ninth title is kept; a delta can only fill an empty one. The title
            // shown, byte 1, is left alone.
            if (b[2] == 0)
                b[2] = u.block[2];
            // The higher level wins, so a delta can't lower one already reached.
            for (size_t g = 3; g <= 10; ++g)
                b[g] = std::max(b[g], u.block[g]);
            for (size_t c = 12; c < 60; c += 2) {
                // The sum is made in int and capped before it is split into bytes again: 65,000 +
                // 1,000 is kept as 65,535, where 16 bits alone would wrap to 464.
                const int sum = (b[c] | b[c + 1] << 8) + (u.block[c] | u.block[c + 1] << 8);
                const int kept = std::min(sum, 65535);
                b[c] = static_cast<std::uint8_t>(kept);
                b[c + 1] = static_cast<std::uint8_t>(kept >> 8);
            }
            store_title_block(entry, b);
        } else {
            store_title_block(entry, u.block);
        }
        std::fprintf(stderr, "titles: player %d's fighter %d, %d versus games\n", u.side + 1, u.fighter, u.block[0]);
        merged = true;
    }
    return merged;
}
