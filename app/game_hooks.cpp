// The per-field game hooks and the player cards.
#include "app/game_hooks.h"

#include "app/results_step.h"
#include "board/board.h"
#include "customise/ranks.h"
#include "game/backup.h"
#include "game/challenge_text.h"
#include "game/game_ram.h"
#include "game/patches.h"
#include "game/recolour.h"
#include "pages/game_page.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>

namespace {

namespace ram = orvex2::game_ram;

constexpr std::uint32_t kHalvaneTimer = 0x292558;
constexpr std::uint32_t kZamirelTimer = 0x24CAD8;
constexpr std::uint32_t kTimerCompanion = 28;  // bytes after the timer word
constexpr std::uint32_t kEnergy[2] = {0x37BA40, 0x37C2AC};
constexpr std::uint32_t kEnergyMax[2] = {0x37BB28, 0x37C394};

// Shape 4 follows the window; a shape outside the list falls back to 4:3.
float ratio_of(int shape, float window_ratio)
{
    switch (shape) {
    case 0: return 4.0f / 3.0f;
    case 1: return 1.6f;
    case 2: return 16.0f / 9.0f;
    case 3: return 64.0f / 27.0f;
    case 4: return window_ratio;
    default: return 4.0f / 3.0f;
    }
}

// Without a recognised edition the kind returned is a mere filler, so callers must test `known`
// too. It is also false for a board that does not run from a disc.
orvex2::EditionKind disc_edition(const orvex2::Board& board, bool& known)
{
    const orvex2::Edition* ed = orvex2::edition_of(board);
    known = ed && board.rom_board.disc;
    return ed ? ed->kind : orvex2::EditionKind::zk4;
}

} // namespace

// Each setting is stored on its own, so a field that runs meanwhile may see some new values beside
// old ones.
void copy_hook_settings(GameHookState& state, const Settings& settings, const char* language_code)
{
    state.red_face.store(settings.red_face);
    state.detail_low.store(settings.detail_low);
    state.inf_time.store(settings.inf_time);
    state.inf_energy.store(settings.inf_energy);
    state.card_text.store(settings.card_text != 0);
    state.card_language.store(pages::card_language_of(language_code));
    state.challenge_text.store(settings.challenge_text != 0);
}

GameHooks::GameHooks(GameHookState& state, const std::atomic<int>& picture_shape,
                     const std::atomic<float>& window_ratio, std::function<int()> online_phase)
    : state_(state), picture_shape_(picture_shape), window_ratio_(window_ratio), online_phase_(std::move(online_phase))
{
}

// Holds the round timer by writing back the highest value seen, together with a companion word
// saved at the same moment. best_time_ is -1 while nothing is held. A rise or a large drop is
// taken as the game setting a new time, and is followed instead of fought.
void GameHooks::keep_time(orvex2::Board& board)
{
    bool disc = false;
    const orvex2::EditionKind kind = disc_edition(board, disc);
    std::uint32_t timer = 0;
    if (disc && kind == orvex2::EditionKind::zk4halvn)
        timer = kHalvaneTimer;
    else if (disc && kind == orvex2::EditionKind::zk4zam)
        timer = kZamirelTimer;
    // The range reaches from the timer to the end of the companion word, so one check covers both
    // accesses.
    if (!state_.inf_time.load() || timer == 0 || !ram::inside(board, timer, kTimerCompanion + 4)) {
        best_time_ = -1;
        return;
    }
    const int t = static_cast<std::int16_t>(ram::read16(board, timer));
    // With nothing held, any time above 0 lands here and is taken up.
    if (t > best_time_) {
        best_time_ = t > 0 ? t : -1;
        time_companion_ = ram::read32(board, timer + kTimerCompanion);
    } else if (t <= 0) {
        // At zero or below, the hold is given up, so a round that has ended is not brought back.
        best_time_ = -1;
        time_companion_ = ram::read32(board, timer + kTimerCompanion);
    } else if (t < best_time_ - 2) {
        best_time_ = t;
        time_companion_ = ram::read32(board, timer + kTimerCompanion);
    } else if (best_time_ > 0) {
        const std::int16_t value = static_cast<std::int16_t>(best_time_);
        orvex2::patch_ram(board, timer, reinterpret_cast<const std::uint8_t*>(&value), 2);
        orvex2::patch_ram(board, timer + kTimerCompanion, reinterpret_cast<const std::uint8_t*>(&time_companion_), 4);
    }
}

// Refills a side's energy once it has stood still for 60 fields, so hits still show before it
// recovers. Each side has its own counter and its own bit in the setting.
void GameHooks::keep_energy(orvex2::Board& board)
{
    bool disc = false;
    // disc_edition() must come first in this expression, as it fills in `disc` for the second
    // test.
    const bool halvane = disc_edition(board, disc) == orvex2::EditionKind::zk4halvn && disc;
    const int bits = state_.inf_energy.load();
    for (int s = 0; s < 2; ++s) {
        // Bit 0 is the first side and bit 1 the second: a setting of 2 refills just the second.
        if (!halvane || !(bits >> s & 1) || !ram::inside(board, kEnergyMax[s], 2)) {
            energy_fields_[s] = 0;
            continue;
        }
        const std::int16_t energy = static_cast<std::int16_t>(ram::read16(board, kEnergy[s]));
        const std::int16_t most = static_cast<std::int16_t>(ram::read16(board, kEnergyMax[s]));
        // Any change of energy starts the count again, as do a full bar, an empty one and a
        // maximum outside 1 to 400, which is not taken for a real one. Energy 120 of 200 becomes
        // 200 after 60 more fields at 120.
        if (most < 1 || most > 400 || energy < 1 || energy >= most || energy != last_energy_[s]) {
            energy_fields_[s] = 0;
            last_energy_[s] = energy;
        } else if (++energy_fields_[s] > 59) {
            orvex2::patch_ram(board, kEnergy[s], reinterpret_cast<const std::uint8_t*>(&most), 2);
            energy_fields_[s] = 0;
        }
    }
}

// Brings the cards the main thread filled in over to the hook's own copies, so that the lock is
// not held while the game's memory is written. It goes member by member because the copies hold
// further state that must survive from field to field.
void GameHooks::cards_into_copies()
{
    std::lock_guard<std::mutex> lock(state_.cards_lock);
    for (int s = 0; s < 2; ++s) {
        const orvex2::Zk4Player& card = state_.cards[s];
        orvex2::Zk4Player& copy = copies[s];
        // The card writer's own members stay the game copy's.
        copy.present = card.present;
        copy.name = card.name;
        copy.team = card.team;
        copy.comment = card.comment;
        copy.emblem = card.emblem;
        copy.fighter = card.fighter;
        copy.select_preview = card.select_preview;
        copy.stats = card.stats;
        copy.entries = card.entries;
        copy.title = card.title;
        copy.renewed = card.renewed;
        copy.owner = card.owner;
        // Until the main thread has merged a write-back, the game keeps seeing its own newest values.
        if (state_.title_pending[s] && copy.renewed_fighter >= 0 && copy.renewed_fighter < 16)
            copy.entries[static_cast<size_t>(copy.renewed_fighter)] = copy.renewed_entry;
    }
}

// Runs one field's hooks in a fixed order: patches first, since the cheats depend on their result,
// then the cards and what the game wrote back to them, then the recolouring, and last the results
// and phase that other threads read. Settings arrive through atomics, larger data under a lock for
// each group.
void GameHooks::run(orvex2::Board& board)
{
    const int phase = online_phase_ ? online_phase_() : 0;
    // Phase 3 is a match and 4 is watching one; in both, the low detail and the challenge texts
    // are switched off.
    const bool online = phase == 3 || phase == 4;
    // 1-7. The shape and the patches.
    const int shape = picture_shape_.load();
    state_.mode_in_use.store(shape);
    state_.picture_ratio.store(ratio_of(shape, window_ratio_.load()));
    state_.aspect_patched.store(orvex2::patch_aspect(board, shape));
    const bool patched = orvex2::base_patches(board);
    // Only ever raised here, so a request stays up until whoever acts on it clears it.
    if (orvex2::save_switches_off(board))
        state_.reboot_now.store(true);
    orvex2::pointer_patch(board);
    orvex2::toggle_patch(board, state_.red_face.load());
    orvex2::stub_patch(board, state_.detail_low.load() && !online);
    // 8. The cheats.
    if (patched) {
        keep_time(board);
        keep_energy(board);
    } else {
        // Forgets the held time, so that an old value is not written back once the patches are in
        // place again.
        best_time_ = -1;
    }
    // 9. The cards.
    cards_into_copies();
    orvex2::write_cards(board, copies);
    // 10. The screen word.
    const std::uint32_t mode = orvex2::game_mode_address(board);
    // The word lies 12 bytes before the mode's address. Testing for at least 12 first keeps the
    // unsigned subtraction from wrapping when the address is 0.
    state_.mode_two.store(mode >= 12 && ram::inside(board, mode - 12, 4) && ram::read32(board, mode - 12) == 2);
    // 11-12. The card and challenge texts.
    orvex2::zk4_card_text(board, card_text_, state_.card_text.load() && (copies[0].present || copies[1].present), -1,
                          state_.card_language.load());
    orvex2::challenge_text(board, state_.challenge_text.load() && !online);
    // 13. The game's card write-backs.
    for (int s = 0; s < 2; ++s) {
        if (!copies[s].renewed)
            continue;
        // Cleared at once, so that one write-back queues one update.
        copies[s].renewed = 0;
        std::lock_guard<std::mutex> lock(state_.cards_lock);
        state_.title_updates.push_back(
            TitleUpdate{s, copies[s].renewed_fighter, copies[s].renewed_entry, false, copies[s].owner});
        // Set under the same lock as the update, so the main thread cannot see one without the
        // other. While it is set, cards_into_copies() keeps laying the newest entry over the older
        // card.
        state_.title_pending[s] = true;
    }
    // 14. The recolouring.
    bool recolour = false;
    {
        // The looks are copied out so that the lock is free again during the texture work.
        std::lock_guard<std::mutex> lock(state_.cards_lock);
        recolour = state_.recolour_on;
        std::memcpy(looks_, state_.recolour_looks, sizeof looks_);
    }
    orvex2::recolour_textures(board, recolour ? looks_[0] : nullptr, recolour ? looks_[1] : nullptr, false);
    // 15. Finished versus games.
    orvex2::GameState game;
    // The tracker is fed just those fields whose state could be read.
    if (orvex2::read_game_state(board, game) && track_versus_results(tracker_, game, results_)) {
        std::lock_guard<std::mutex> lock(state_.results_lock);
        for (const VersusResult& r : results_) {
            VersusOutcome out;
            out.result = r;
            for (int part = 0; part < 4; ++part)
                out.items[part] = orvex2::fighter_part_textures(board, r.fighter, part);
            state_.versus_outcomes.push_back(std::move(out));
        }
    }
    // 16. The phase.
    orvex2::GamePhase now;
    // An unreadable phase is published as the default one, so that the last phase does not linger.
    if (!orvex2::read_game_phase(board, now))
        now = orvex2::GamePhase{};
    std::lock_guard<std::mutex> lock(state_.phase_lock);
    state_.game_phase = now;
}

orvex2::Zk4Player profile_card(const Profile& profile, int number, const std::array<FighterProgress, 16>& progress,
                               const Settings& settings, bool hidden)
{
    orvex2::Zk4Player card;
    // Styles 0 and 1 show the card and higher ones hide it; style 0 also turns on the select
    // preview below.
    card.present = settings.card_panels && !(settings.card_style > 1 || hidden);
    card.name = profile.name.empty() ? "PLAYER " + std::to_string(number + 1) : profile.name;
    card.team = profile.team;
    card.comment = profile.comment;
    card.emblem = profile.emblem;
    // The stored title is one higher than the card's, with 0 for none: 3 becomes 2, 0 becomes -1,
    // and 8 is the special case -2.
    card.title = profile.title == 0 ? -1 : profile.title == 8 ? -2 : profile.title - 1;
    card.select_preview = settings.card_style == 0;
    // Starting at -1 lets fighter 0 take the face even with no games played. A tie keeps the lower
    // number, since a later fighter needs strictly more games.
    int best = -1;
    card.fighter = 0;
    for (int k = 0; k < 16; ++k) {
        const FighterProgress& f = progress[static_cast<size_t>(k)];
        const int level = rank_level(f.rank_points);
        // The last value is true when two more rank points would reach the next level.
        card.stats[static_cast<size_t>(k)] = orvex2::CardStats{level, f.wins, f.losses, level < rank_level(f.rank_points + 2)};
        card.entries[static_cast<size_t>(k)] = title_block_of(f);
        // Fighter 13 is never the card's face.
        if (k != 13 && f.wins + f.losses > best) {
            best = f.wins + f.losses;
            card.fighter = k;
        }
    }
    // The profile's number travels with the card and comes back in the TitleUpdate, so a
    // write-back can be matched to its profile even if the side has since changed.
    card.owner = number;
    return card;
}

// Fills both sides' cards and looks under one hold of the lock, so the hook cannot pick up a new
// card with the old looks.
void fill_player_cards(GameHookState& state, const ProfileSet& profiles, const ProgressTable& progress,
                       const Settings& settings)
{
    std::lock_guard<std::mutex> lock(state.cards_lock);
    int chosen[2] = {};
    for (int s = 0; s < 2; ++s) {
        // Clamped to the four profiles, as the number indexes both the profiles and the progress
        // table.
        const int p = std::clamp(profiles.side_profile[s], 0, 3);
        chosen[s] = p;
        const bool no_card = s == 0 ? settings.no_card_p1 : settings.no_card_p2;
        state.cards[s] = profile_card(profiles.profiles[p], p, progress[static_cast<size_t>(p)], settings, no_card);
    }
    bool any = false;
    for (int s = 0; s < 2; ++s) {
        const Profile& profile = profiles.profiles[chosen[s]];
        for (int k = 0; k < 16; ++k) {
            // The active slot is capped at 5, so a larger stored number reads the last look
            // instead of running past it.
            const orvex2::Zk4Look& look = profile.looks[k][std::min<int>(profile.active[k], 5)].look;
            // One look that differs from the default, on either side, turns the recolouring on for
            // both. The look is tested as chosen, before unlocked_look() is applied.
            any = any || !(look == orvex2::Zk4Look{});
            // Unless all items are allowed, each look goes through unlocked_look() with that
            // fighter's own progress.
            state.recolour_looks[s][k] =
                settings.all_items ? look
                                   : unlocked_look(progress[static_cast<size_t>(chosen[s])][static_cast<size_t>(k)], look);
        }
    }
    state.recolour_on = any;
}
