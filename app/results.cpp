// What the game's results do to the profiles, once a turn: finished versus
// games become rank points, wins, losses and earned items (with their
// unlock cards), and the game's title counts are merged into each
// fighter's title data.
#include "app/shell.h"

#include "customise/ranks.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>

namespace {

// Carries results from the game's hooks into the stored profiles. game_results swaps each queue
// out under its lock and works on its own copy, so the hooks wait only for the swap. Versus
// outcomes go first and may add unlock cards to the menu; title updates follow and are merged into
// the fighter's title data. Both raise the flags for changed settings and unlocks, and the cards
// are refilled once per batch.
const char* const PART_NAMES[4] = {"Head", "Face", "Upper body", "Lower body"};

std::string two_digits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

ranks::Texts shown_rank_texts()
{
    return ranks::Texts{tr::current_language, [](int key) { return tr::str(static_cast<tr::text>(key)); }};
}

} // namespace

void merge_title_update(FighterProgress& fp, const TitleUpdate& u)
{
    // Works on the block form: byte 0 versus games, 1 the title shown, 2 the ninth title, 3 to 10
    // the levels, and from 12 on 24 counts of two bytes, low byte first.
    TitleBlock b = title_block(fp);
    if (u.is_delta) {
        // A delta stands for one more game, whatever its own byte 0 says; the count stops at 255
        // instead of wrapping to 0.
        b[0] = std::uint8_t(std::min(255, b[0] + 1));
        // The first ninth title stays; a delta can only fill an empty one.
        if (b[2] == 0)
            b[2] = u.block[2];
        for (size_t k = 3; k <= 10; ++k)
            b[k] = std::max(b[k], u.block[k]);
        for (size_t k = 0; k < 24; ++k) {
            // Adds as unsigned before the cap: 65000 + 1000 gives 66000, kept as 65535. A sum of
            // 300 is stored as 44, then 1.
            const unsigned sum = (b[12 + 2 * k] | b[13 + 2 * k] << 8) + (u.block[12 + 2 * k] | u.block[13 + 2 * k] << 8);
            const unsigned kept = std::min(sum, 65535u);
            b[12 + 2 * k] = std::uint8_t(kept);
            b[13 + 2 * k] = std::uint8_t(kept >> 8);
        }
    } else {
        // A full block replaces everything, so its counts may also go down.
        b = u.block;
    }
    fp.versus_games = b[0];
    fp.title_shown = b[1];
    fp.ninth_title = b[2];
    std::copy(b.begin() + 3, b.begin() + 11, fp.title_levels);
    for (size_t k = 0; k < 24; ++k)
        fp.title_points[k] = std::uint16_t(b[12 + 2 * k] | b[13 + 2 * k] << 8);
}

void Shell::game_results()
{
    std::vector<VersusOutcome> outcomes;
    {
        std::lock_guard<std::mutex> lock(hook_state.results_lock);
        outcomes.swap(hook_state.versus_outcomes);
    }
    for (const VersusOutcome& o : outcomes) {
        const int side = o.result.side & 1;
        int p = o.profile;
        // A negative profile means none was recorded with the outcome. The side's current profile
        // is used then, unless that side plays without a card, when the result is dropped.
        if (p < 0) {
            if (side == 0 ? settings.no_card_p1 : settings.no_card_p2)
                continue;
            p = profiles.side_profile[side];
        }
        // Keeps the index within the four profiles; the fighter is held to 0 to 15 likewise.
        p = std::clamp(p, 0, 3);
        const int fighter = std::clamp(o.result.fighter, 0, 15);
        FighterProgress& fp = progress[static_cast<size_t>(p)][static_cast<size_t>(fighter)];
        const ProgressChange change =
            record_versus_result(fp, fighter, o.result.won, o.result.against_person, o.items, o.result.ranked);
        std::fprintf(stderr, "Items: player %d (profile %d) %s %s as fighter %d: %d points, rank %d to %d, %zu items\n",
                     side + 1, p + 1, o.result.won ? "won" : "lost",
                     o.result.against_person ? "against a person" : "against the computer", fighter, fp.rank_points,
                     change.level_before, change.level_after, change.new_items.size());
        // Set before the menu test, so results are kept even when there is no menu to show cards.
        settings_changed = true;
        unlocks_changed = true;
        if (!menu)
            continue;
        const ranks::Texts texts = shown_rank_texts();
        // One card for the whole climb: going from 3 to 5 shows rank 5 only.
        if (change.level_after > change.level_before) {
            UnlockCard card;
            bool is_title = false;
            rank_parts(change.level_after, card.big_text, card.sub_line, is_title, texts);
            card.word_badge = is_title;
            card.label_text = "Rank up";
            card.title_text = rank_name(change.level_after, texts);
            menu->add_unlock_card(card);
        }
        for (std::uint8_t item : change.new_items) {
            UnlockCard card;
            card.label_text = "New item";
            // Stops at the first part whose list holds the item. The number is its place counted
            // from 1, so index 4 in the first list gives "Head" and "05".
            for (int part = 0; part < 4 && card.big_text.empty(); ++part) {
                auto it = std::find(o.items[part].begin(), o.items[part].end(), item);
                if (it != o.items[part].end()) {
                    card.sub_line = PART_NAMES[part];
                    card.big_text = two_digits(int(it - o.items[part].begin()) + 1);
                }
            }
            // The game's item names are not known to this program.
            card.title_text = "Item " + card.big_text;
            menu->add_unlock_card(card);
        }
    }
    if (!outcomes.empty())
        refill_cards();

    std::vector<TitleUpdate> updates;
    {
        std::lock_guard<std::mutex> lock(hook_state.cards_lock);
        updates.swap(hook_state.title_updates);
    }
    for (const TitleUpdate& u : updates) {
        const int side = u.side & 1;
        // Unlike the versus results, title updates don't look at the no-card settings.
        const int p = std::clamp(u.profile >= 0 ? u.profile : profiles.side_profile[side], 0, 3);
        const int fighter = std::clamp(u.fighter, 0, 15);
        merge_title_update(progress[static_cast<size_t>(p)][static_cast<size_t>(fighter)], u);
        settings_changed = true;
        unlocks_changed = true;
        std::fprintf(stderr, "titles: player %d's fighter %d, %d versus games\n", side + 1, u.fighter, int(u.block[0]));
    }
    if (!updates.empty()) {
        refill_cards();
        std::lock_guard<std::mutex> lock(hook_state.cards_lock);
        // Cleared last, once the merged counts are in the progress and the cards are refilled from
        // it.
        hook_state.title_pending[0] = hook_state.title_pending[1] = false;
    }
}
