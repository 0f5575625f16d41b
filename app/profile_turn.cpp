// The shell's profile steps of a turn: the queued results into the profiles.
#include "app/shell.h"

#include "app/results_step.h"
#include "game/edition.h"

void Shell::take_results()
{
    // The queues are taken whole, so the hooks never wait on the work below.
    std::vector<VersusOutcome> outcomes;
    {
        std::lock_guard<std::mutex> lock(hook_state.results_lock);
        outcomes.swap(hook_state.versus_outcomes);
    }
    if (!outcomes.empty()) {
        std::vector<UnlockCard> cards;
        if (merge_versus_outcomes(outcomes, profiles, settings, progress, orvex2::edition_of(*board), cards)) {
            settings_changed = true;
            unlocks_changed = true;
        }
        if (menu)
            for (const UnlockCard& c : cards)
                menu->add_unlock_card(c);
        refill_cards();
    }
    std::vector<TitleUpdate> updates;
    {
        std::lock_guard<std::mutex> lock(hook_state.cards_lock);
        updates.swap(hook_state.title_updates);
    }
    if (updates.empty())
        return;
    if (merge_title_updates(updates, profiles, progress)) {
        settings_changed = true;
        unlocks_changed = true;
    }
    refill_cards();
    std::lock_guard<std::mutex> lock(hook_state.cards_lock);
    hook_state.title_pending[0] = hook_state.title_pending[1] = false;
}
