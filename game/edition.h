// The five supported editions of the game, told apart by the game id in the
// game ROM's header and the ROM board's disc flag, and the readers of the
// game's state in system RAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex2 {

class Board;

// The game ids at byte 308 of each edition's game ROM header are not known
// here. These are neutral placeholders of the same form (three letters and
// a zero byte, read as one little-endian word), so a real game ROM reads as
// an unknown game until the real ids are filled in.
namespace placeholder {
inline constexpr uint32_t kFirstGameId = 'P' | ('H' << 8) | ('A' << 16);
inline constexpr uint32_t kZamirelId = 'P' | ('H' << 8) | ('B' << 16);
inline constexpr uint32_t kHalvaneId = 'P' | ('H' << 8) | ('C' << 16);
} // namespace placeholder

// A game ROM shorter than this has no game id.
inline constexpr size_t kGameIdEnd = 312;

enum class EditionKind { zk4, zk4cart, zk4zam, zk4zamct, zk4halvn };

struct CodePatch16 {
    uint32_t offset;
    uint16_t game_value;
    uint16_t patch_value;
};

struct CodePatch32 {
    uint32_t offset;
    uint32_t game_value;
    uint32_t patch_value;
};

// Where one edition keeps what the front end reads and changes. Offsets are
// game-RAM offsets unless marked as offsets in the fighter record; 0 means
// the edition has no such thing.
struct Edition {
    std::vector<CodePatch16> code_patches16;  // put in place by the recolouring
    std::vector<CodePatch32> code_patches32;
    uint32_t patch_guard;            // a code word that must read 0xE000000B
    uint32_t fighter_records;        // side 1's fighter record
    uint32_t fighter_record_stride;  // side 2's record lies this far after
    uint32_t joined_flags;           // side 1's byte, side 2's after it
    uint32_t side_masks;             // side 1's 32-bit mask, side 2's 16 bytes on
    uint32_t part_tables;            // one texture part table per fighter
    uint32_t alt_part_table;
    uint32_t alt_part_fighter;
    uint32_t alt_part_switch;        // a byte: the second table applies while nonzero
    uint32_t colours_a;              // in the record: costume A's packed colours
    uint32_t colours_b;
    uint32_t item_bits;              // 4 (a 16-bit word) or 5 (a 32-bit word)
    uint32_t items_a;                // in the record: costume A's four item bytes
    uint32_t items_b;
    uint32_t look_flags;             // in the record: hair and eye choices
    uint8_t part_count_is_entries;   // 1: a count of entries, 0: a size in bytes
    uint32_t side_choice_table;      // per-side choice words of the fighter select
    uint32_t look_bits;              // in the record: bits 5-6 the moves choice
    uint32_t part_table_stride;
    uint32_t part_entry_size;
    uint32_t texture_number_base;
    uint32_t first_entry_number;
    uint32_t fighter_byte;           // side 1's fighter byte, side 2's 4 bytes on
    EditionKind kind;
    const char* set_name;
};

// The record of one edition; made once, kept for the run.
const Edition& edition(EditionKind kind);

// The game id, or 0 for a game ROM too short to hold one.
uint32_t game_id(const Board& board);
// The running game's edition, or null for a short game ROM, an unknown id,
// or the Halvane id on a cartridge.
const Edition* edition_of(const Board& board);

struct GameState {
    int mode = 0;
    bool joined[2] = {};
    int fighter[2] = {};
    int wins[2] = {};
};

struct GamePhase {
    int phase = 0;  // 0 nothing of interest, 1 fighter select, 2 fighting
    bool match_start = false;
    bool joined[2] = {};
    int fighter[2] = {-1, -1};
};

struct Position {
    float x = 0, y = 0, z = 0;
};

struct StageName {
    uint32_t number;  // as the game stores it in its stage variable
    char name[4];     // three letters
};

uint32_t game_mode_address(const Board& board);
// The screen word, 12 bytes before the mode word; 0 when there is none.
uint32_t screen_word_address(const Board& board);
int game_mode(const Board& board);
bool select_addresses(const Board& board, uint32_t& table, uint32_t& cursors);
bool read_game_state(const Board& board, GameState& state);
bool read_game_phase(const Board& board, GamePhase& phase);
uint32_t stage_address(const Board& board);
const std::vector<StageName>& stage_names();
bool fighter_position(const Board& board, int side, Position& position);
std::vector<uint8_t> fighter_part_textures(const Board& board, int fighter, int part);

// Shared by the readers and the patches.
uint32_t fighter_record(const Edition& ed, int side);
bool side_joined(const Board& board, const Edition& ed, int side);
// The side's fighter number 0-15 from the fighter byte or the fighter record.
int side_fighter(const Board& board, const Edition& ed, int side);
bool is_first_game(const Edition& ed);

} // namespace orvex2
