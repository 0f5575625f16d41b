// The card panels' step of the main loop.
#include "app/card_panels.h"

#include "app/results_step.h"
#include "app/shell.h"
#include "game/edition.h"
#include "online/rooms2/client.h"

#include <algorithm>
#include <cstring>

// Gathers what each side's card should say and hands it to one drawer. Shell::card_panels copies
// the phase, and in a match the win counts, out of the hook's state under its lock, fills two
// PanelSide records from the online match or the local profiles, and turns those into sprite
// records and menu texts. The small functions before it judge the edition and whether the cached
// sprites still fit the game image. Once the sprites are ready, or the game draws its own cards,
// the menu's texts are marked not shown before the menu gets them.
bool game_draws_cards(const orvex2::Edition* edition)
{
    return edition && (edition->kind == orvex2::EditionKind::zk4zam || edition->kind == orvex2::EditionKind::zk4halvn);
}

bool compact_cards(const orvex2::Edition* edition)
{
    return edition && edition->kind == orvex2::EditionKind::zk4halvn;
}

// An unranked side keeps CardPanelInfo's defaults for rank, wins and losses; its streak is passed
// on all the same.
CardPanelInfo card_info(const PanelSide& side, bool panels)
{
    CardPanelInfo info;
    info.present = side.shown;
    info.name = side.name;
    info.panels = panels;
    info.streak = side.streak;
    if (side.ranked) {
        info.rank = side.rank_level;
        info.rank_name = rank_name(side.rank_level, pages::rank_texts());
        info.wins = side.wins;
        info.losses = side.losses;
    }
    return info;
}

// Compares the image's address and length, not its bytes. Lost textures leave both unchanged, so
// that case has to come in through reload.
bool sprites_stale(const CardPanelState& state, const std::vector<std::uint8_t>& image)
{
    return state.reload || state.made_from != image.data() || state.made_from_size != image.size();
}

void Shell::card_panels(bool have_picture)
{
    const bool watching = online && online->client.phase == 4;
    const bool in_match = online && (online_match || watching);
    orvex2::GamePhase phase;
    OnlinePanels from_online;
    {
        // Held for the copies alone; everything after works on this turn's own phase and counts.
        std::lock_guard<std::mutex> lock(hook_state.phase_lock);
        phase = hook_state.game_phase;
        if (in_match)
            std::memcpy(from_online.win_counts, hook_state.win_counts, sizeof from_online.win_counts);
    }
    const bool menu_open = menu && menu->is_open;
    // Zero means no panel is due. It is still passed to the drawers below, so they learn that the
    // cards have gone.
    const int in_force = !settings.hud || free_camera_on || menu_open ? 0 : phase.phase;
    const orvex2::Edition* ed = orvex2::edition_of(*board);
    const zk4net::Adapter& adapter = online->adapter;
    const bool game_cards = in_match ? adapter.cards_live && game_draws_cards(ed)
                                     : settings.card_panels && settings.card_style <= 1 && game_draws_cards(ed);
    PanelSide sides[2];
    if (have_picture && in_force != 0 && in_match) {
        // The host plays on side 0, so its opponent is side 1; for the guest it is the reverse.
        from_online.opponent_side = adapter.is_host ? 1 : 0;
        from_online.watching = watching;
        from_online.opponent_name = adapter.peer_name;
        std::copy(std::begin(adapter.peer_ranks), std::end(adapter.peer_ranks), from_online.opponent_ranks);
        from_online.match_profile = hook_state.online_match_profile.load();
        from_online.add_own_results = settings.online_profile < 0 && settings.no_card_p1;
        if (const online::Room2* room = online->rooms2 ? online->rooms2->room() : nullptr;
            room && room->cur_n >= 0 && (room->holder_seat == "a" || room->holder_seat == "b")) {
            from_online.streak_side = room->holder_seat == "a" ? 0 : 1;
            from_online.streak = room->cur_streak;
        }
        online_panel_sides(phase, profiles, progress, from_online, sides);
    } else if (have_picture && in_force != 0) {
        offline_panel_sides(phase, profiles, progress, sides);
    }
    PlayerCardPanel texts[2] = {panel_text(sides[0]), panel_text(sides[1])};

    // A new game, or a renderer that lost its textures, makes the sprites again.
    const std::vector<std::uint8_t>& image = board->rom_board.game_image;
    if (sprites_stale(cards, image)) {
        load_card_sprites(cards.sprites, renderer_choice.renderer, image);
        // Noted whether or not the load made the sprites ready, so a failed load is not tried
        // again each turn. The menu's panels stand in until the image changes or reload is set.
        cards.made_from = image.data();
        cards.made_from_size = image.size();
        cards.reload = false;
    }
    const FRect& r = presentation->rect;
    if (cards.sprites.ready) {
        if (!game_cards) {
            const CardPanelInfo info[2] = {card_info(sides[0], settings.card_panels),
                                           card_info(sides[1], settings.card_panels)};
            draw_card_panels(cards.sprites, renderer_choice.renderer, in_force, phase.match_start, info,
                             SDL_FRect{r.x, r.y, r.w, r.h}, compact_cards(ed), !cards.letters);
        }
        // One drawer at a time: the menu layer shows no second copy.
        texts[0].shown = texts[1].shown = false;
    } else if (!settings.card_panels || game_cards) {
        texts[0].shown = texts[1].shown = false;
    }
    if (menu)
        menu->show_player_cards(in_force, phase.match_start, texts, r.x, r.y, r.w, r.h, compact_cards(ed));
}
