// The game knowledge the shell uses, joined to its seams.
#include "app/game_link.h"

#include "game/backup.h"
#include "game/boss_select.h"
#include "game/edition.h"

// Fills the shell's seams with thin lambdas over the game code, each taking the board at call
// time, so the link holds no state; field_hooks is left empty here for the shell to set.
GameLink make_game_link()
{
    GameLink link;
    link.edition_by_id = [](const std::string& id) {
        if (id.size() != 3)
            return KnownEdition::none;
        // The id reads as one little-endian word with a zero top byte.
        const std::uint32_t word = static_cast<std::uint8_t>(id[0]) | static_cast<std::uint8_t>(id[1]) << 8 |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[2])) << 16;
        // An id of "ABC" gives 0x00434241. The length test above guarantees that all three bytes
        // exist.
        if (word == orvex2::placeholder::kHalvaneId)
            return KnownEdition::halvane;
        if (word == orvex2::placeholder::kZamirelId)
            return KnownEdition::zamirel;
        if (word == orvex2::placeholder::kFirstGameId)
            return KnownEdition::base;
        return KnownEdition::none;
    };
    link.read_rounds_to_win = [](orvex2::Board& board, int& rounds) {
        orvex2::GameSettings s;
        // On failure rounds is left untouched, so the caller's value stands.
        if (!orvex2::read_game_settings(board, board.backup_ram, s))
            return false;
        rounds = s.rounds_versus;
        return true;
    };
    link.write_rounds_to_win = [](orvex2::Board& board, int rounds) {
        orvex2::GameSettings s;
        // The whole settings record is read first because it is written back whole: only
        // rounds_versus changes and the other settings keep their saved values. Without a readable
        // save nothing is written.
        if (!orvex2::read_game_settings(board, board.backup_ram, s))
            return false;
        s.rounds_versus = rounds;
        return orvex2::write_game_settings(board, board.backup_ram, s);
    };
    link.eeprom_system_block = [](orvex2::Board& board, bool flag, int players) {
        orvex2::eeprom_system_block(board.lurrow.eeprom, board.rom_board.game_image, flag, players);
    };
    link.save_switches_off = [](orvex2::Board& board) { return orvex2::save_switches_off(board); };
    link.stage_address = [](orvex2::Board& board) { return orvex2::stage_address(board); };
    link.ferrith_select = [](orvex2::Board& board, int flags) {
        orvex2::ferrith_select(board, static_cast<unsigned>(flags));
    };
    return link;
}
