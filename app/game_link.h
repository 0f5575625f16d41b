// What the shell asks of the game knowledge. Each member may be empty; every
// caller checks before calling, and an empty member means "this game is not
// known": no patches, no cheats, no cards, no game-specific start values.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The editions whose start values differ (sound class boundary, first start,
// board clock), as the game id at byte 308 of the game ROM names them.
enum class KnownEdition { none, halvane, zamirel, base };

struct GameLink {
    // The edition of a 3-letter game id.
    std::function<KnownEdition(const std::string& game_id)> edition_by_id;
    // The game's own "rounds to win (vs player)" from its save in the backup
    // RAM; false when there is no save or the edition is not known.
    std::function<bool(orvex2::Board&, int& rounds)> read_rounds_to_win;
    // Writes it back, renewing the save's check values; true when changed.
    std::function<bool(orvex2::Board&, int rounds)> write_rounds_to_win;
    // Rebuilds the board EEPROM's system block for this game; the flag is
    // set when the arcade setting is off.
    std::function<void(orvex2::Board&, bool flag, int players)> eeprom_system_block;
    // Turns the card and network switches off in the save; true when changed.
    std::function<bool(orvex2::Board&)> save_switches_off;
    // The per-field game hooks: patches, cheats, cards; true when the fresh
    // save was just changed and the board should start again.
    std::function<bool(orvex2::Board&)> field_hooks;
    // The boss-select cheat, before each field (the two side bits).
    std::function<void(orvex2::Board&, int flags)> ferrith_select;
    // The main-RAM offset of the current stage number; 0 for none.
    std::function<std::uint32_t(orvex2::Board&)> stage_address;
};

// The seams filled from the game knowledge that exists: the editions, the
// game's settings and switches in its save, the EEPROM's system block and
// the stage number's place and the boss select. The per-field hooks are the shell's.
GameLink make_game_link();

// The 3-letter game id at byte 308 of the game ROM, "" for a ROM shorter than 312 bytes.
std::string game_id(const orvex2::Board& board);
KnownEdition edition_of(const GameLink& link, const orvex2::Board& board);
