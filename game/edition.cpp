// The edition test, the per-edition records and the readers of game state.
#include "game/edition.h"

#include "board/board.h"
#include "game/game_ram.h"

#include <cmath>

namespace orvex2 {

using game_ram::read16;
using game_ram::read32;
using game_ram::read8;

namespace {

struct Editions {
    Edition zk4, zk4cart, zk4zam, zk4zamct, zk4halvn;
};

// The records are filled by position, so values must follow the member order of Edition. The kind
// near the end of each has to match the member it is assigned to, because the readers below choose
// addresses by it.
Editions make_editions()
{
    Editions e{};
    e.zk4 = {
        {{0x089BAE, 0x8D02, 0x0009}, {0x089D36, 0x8F21, 0xA021}, {0x09CF58, 0x8F06, 0xA006}},
        {}, 0,
        0x4BBF6C, 312, 0x1682CC, 0x10DD64, 0x29C430, 0, 0, 0,
        38, 40, 4, 42, 46, 0, 1, 0, 0, 20, 28, 33, 192, 0x168414,
        EditionKind::zk4, "zk4"};
    e.zk4cart = {
        {{0x088D0E, 0x8D02, 0x0009}, {0x088E96, 0x8F21, 0xA021}, {0x09A1B8, 0x8F06, 0xA006}},
        {}, 0,
        0x4CCA2C, 312, 0x1636E4, 0x109D68, 0x297250, 0, 0, 0,
        38, 40, 4, 42, 46, 0, 1, 0, 0, 20, 28, 33, 192, 0x16382C,
        EditionKind::zk4cart, "zk4cart"};
    e.zk4zam = {
        {{0x0B1D1E, 0x8B04, 0xA004}, {0x0AFB6A, 0x8B07, 0xA007}},
        {}, 0,
        0x31B55C, 172, 0x30EA9C, 0, 0x290BFC, 0, 0, 0,
        34, 36, 4, 38, 42, 68, 0, 0, 0, 16, 12, 1, 0, 0,
        EditionKind::zk4zam, "zk4zam"};
    e.zk4zamct = {
        {{0x0AF758, 0x8B04, 0xA004}, {0x0AF782, 0xD01A, 0xD021}, {0x0AF790, 0xD016, 0xD01D},
         {0x0AD620, 0xD059, 0xD061}, {0x0AD638, 0x8B07, 0xA007}},
        {{0x0AF808, 0x0C2711A4, 0x0C019D38}, {0x0AD7A8, 0x0C334118, 0x0C019D38}}, 0x019D38,
        0x31B0DC, 172, 0x241BE8, 0x134218, 0x28A078, 0x28A1A8, 12, 0x3001CC,
        34, 36, 4, 38, 42, 68, 0, 0, 0, 16, 12, 1, 0, 0,
        EditionKind::zk4zamct, "zk4zamct"};
    e.zk4halvn = {
        {{0x0CEA40, 0x8B02, 0xA002}, {0x0CC766, 0x8B06, 0xA006}, {0x063AAA, 0x8917, 0x0009}},
        {}, 0,
        0x37E8B4, 104, 0x370C84, 0, 0x2DD3D8, 0, 0, 0,
        36, 40, 5, 48, 52, 78, 1, 0x2926E0, 26, 16, 12, 1, 0, 0,
        EditionKind::zk4halvn, "zk4halvn"};
    return e;
}

// Built at first use, so it does not depend on the order in which files are initialised. The
// records stay put for the whole run, which lets callers keep the references and pointers handed
// out below.
const Editions& editions()
{
    static const Editions e = make_editions();
    return e;
}

// Per edition, in EditionKind order.
uint32_t pick(EditionKind kind, uint32_t zk4, uint32_t zk4cart, uint32_t zk4zam, uint32_t zk4zamct, uint32_t zk4halvn)
{
    // Arguments are matched by position alone, so swapping two still compiles and reads the wrong
    // address. Callers pass 0 for an edition that lacks the value.
    switch (kind) {
    case EditionKind::zk4: return zk4;
    case EditionKind::zk4cart: return zk4cart;
    case EditionKind::zk4zam: return zk4zam;
    case EditionKind::zk4zamct: return zk4zamct;
    case EditionKind::zk4halvn: return zk4halvn;
    }
    return 0;
}

} // namespace

const Edition& edition(EditionKind kind)
{
    const Editions& e = editions();
    switch (kind) {
    case EditionKind::zk4: return e.zk4;
    case EditionKind::zk4cart: return e.zk4cart;
    case EditionKind::zk4zam: return e.zk4zam;
    case EditionKind::zk4zamct: return e.zk4zamct;
    // Halvane leaves the switch and returns below, so every path returns a record; a value outside
    // the enum would get Halvane's as well.
    case EditionKind::zk4halvn: break;
    }
    return e.zk4halvn;
}

uint32_t game_id(const Board& board)
{
    const std::vector<uint8_t>& rom = board.rom_board.game_image;
    if (rom.size() < kGameIdEnd)
        return 0;
    // Little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is widened first because
    // shifting it as an int could reach the sign bit.
    return rom[308] | (rom[309] << 8) | (rom[310] << 16) | (static_cast<uint32_t>(rom[311]) << 24);
}

const Edition* edition_of(const Board& board)
{
    // Tested here as well as in `game_id`, so the 0 that one returns for a short image is not
    // compared with the known ids.
    if (board.rom_board.game_image.size() < kGameIdEnd)
        return nullptr;
    uint32_t id = game_id(board);
    bool disc = board.rom_board.disc;
    if (id == placeholder::kFirstGameId)
        return &edition(disc ? EditionKind::zk4 : EditionKind::zk4cart);
    if (id == placeholder::kZamirelId)
        return &edition(disc ? EditionKind::zk4zam : EditionKind::zk4zamct);
    // Halvane is known only as a disc; a cartridge with its id has no edition and gives null.
    if (id == placeholder::kHalvaneId && disc)
        return &edition(EditionKind::zk4halvn);
    return nullptr;
}

bool is_first_game(const Edition& ed)
{
    return ed.kind == EditionKind::zk4 || ed.kind == EditionKind::zk4cart;
}

// 0 means there is no such word: either the game is unknown or it is the first game, which keeps
// its mode in another form. Test for 0 before reading.
uint32_t game_mode_address(const Board& board)
{
    const Edition* ed = edition_of(board);
    return ed ? pick(ed->kind, 0, 0, 0x1FE184, 0x1F3184, 0x243148) : 0;
}

uint32_t screen_word_address(const Board& board)
{
    uint32_t mode = game_mode_address(board);
    // The screen word lies three words before the mode: 0x1FE184 gives 0x1FE178. Without the test,
    // a mode address of 0 would wrap to a huge offset.
    return mode ? mode - 12 : 0;
}

// Brings the editions to one numbering. An unknown game gives 0, which is also a mode number, so
// callers who need to tell them apart must check `edition_of`.
int game_mode(const Board& board)
{
    const Edition* ed = edition_of(board);
    if (!ed)
        return 0;
    if (!is_first_game(*ed))
        return static_cast<int>(read32(board, game_mode_address(board)));
    // The first game keeps a state byte and a sub-mode byte; its numbering
    // skips 6, so later modes line up with the other editions'.
    uint32_t at = ed->kind == EditionKind::zk4 ? 0x168246 : 0x16365E;
    // Outside state 3 the sub-mode byte is not used and 255 stands for no mode.
    if (read8(board, at) != 3)
        return 255;
    int b = read8(board, at + 1);
    // 5 stays 5, 6 becomes 7 and 8 becomes 9. 255 is left alone, as adding one would take it out
    // of byte range.
    return b >= 6 && b <= 254 ? b + 1 : b;
}

// Sets both outputs or, on false, neither, so callers must not read them after a failure. The same
// id has different addresses on disc and cartridge, hence the split on `disc` first.
bool select_addresses(const Board& board, uint32_t& table, uint32_t& cursors)
{
    if (board.rom_board.game_image.size() < kGameIdEnd)
        return false;
    uint32_t id = game_id(board);
    if (board.rom_board.disc) {
        if (id == placeholder::kFirstGameId) {
            table = 0x175BD8;
            cursors = 0x33FCB8;
        } else if (id == placeholder::kZamirelId) {
            table = 0x252AC4;
            cursors = 0x314794;
        } else if (id == placeholder::kHalvaneId) {
            table = 0x2997C0;
            cursors = 0x3778DC;
        } else {
            return false;
        }
        return true;
    }
    if (id == placeholder::kFirstGameId) {
        table = 0x170FD8;
        cursors = 0x33FCB0;
    } else if (id == placeholder::kZamirelId) {
        table = 0x247B84;
        cursors = 0x31475C;
    } else {
        // A cartridge of no known id: its select screen is somewhere else.
        return false;
    }
    return true;
}

uint32_t fighter_record(const Edition& ed, int side)
{
    // `side` is not checked and must be 0 or 1; a negative one would wrap to a far offset.
    return ed.fighter_records + static_cast<uint32_t>(side) * ed.fighter_record_stride;
}

bool side_joined(const Board& board, const Edition& ed, int side)
{
    // Two layouts: with side masks, a mask word per side, 16 bytes apart, is tested against one
    // shared flags word; without them, each side has its own flags byte and bit 2 tells.
    if (ed.side_masks)
        return (read32(board, ed.side_masks + 16u * side) & read32(board, ed.joined_flags)) != 0;
    return (read8(board, ed.joined_flags + side) & 4) != 0;
}

int side_fighter(const Board& board, const Edition& ed, int side)
{
    // Either a separate byte per side, 4 bytes apart, or byte 3 of the side's fighter record.
    // Masking with 15 keeps the result within 0-15, so it can index a table of 16 fighters.
    if (ed.fighter_byte)
        return read8(board, ed.fighter_byte + 4u * side) & 15;
    return read8(board, fighter_record(ed, side) + 3) & 15;
}

bool read_game_state(const Board& board, GameState& state)
{
    // Cleared first, so a false return leaves defaults rather than the previous field's values.
    state = GameState{};
    const Edition* ed = edition_of(board);
    if (!ed)
        return false;
    // The first game keeps its win counts 20 bytes past the joined flags, one byte per side as in
    // the others; the other editions have addresses of their own.
    uint32_t wins = pick(ed->kind, ed->joined_flags + 20, ed->joined_flags + 20, 0x24CB50, 0x241BFC, 0x2925D0);
    state.mode = game_mode(board);
    for (int s = 0; s < 2; ++s) {
        state.joined[s] = side_joined(board, *ed, s);
        state.fighter[s] = side_fighter(board, *ed, s);
        state.wins[s] = read8(board, wins + s);
    }
    return true;
}

bool read_game_phase(const Board& board, GamePhase& phase)
{
    phase = GamePhase{};
    uint32_t screen_at = screen_word_address(board);
    // This also turns away both editions of the first game, which have no screen word, so phases
    // are reported for the other three only.
    if (!screen_at)
        return false;
    GameState state;
    if (!read_game_state(board, state))
        return false;
    uint32_t screen = read32(board, screen_at);
    phase.fighter[0] = state.fighter[0];
    phase.fighter[1] = state.fighter[1];
    if (screen == 2) {
        // On this screen the fighters come from the cursors, replacing the ones taken from the
        // game state above. If the addresses are not known, those earlier ones stay.
        phase.phase = 1;
        uint32_t table, cursors;
        if (select_addresses(board, table, cursors)) {
            for (int s = 0; s < 2; ++s)
                phase.fighter[s] = read8(board, table + 12u * read8(board, cursors + s) + 1) & 15;
        }
    } else if (screen == 3 && state.mode >= 0 && state.mode <= 4) {
        // Phase 1 as well, but with the fighters from the game state. Modes 5-7 and those above 15
        // match neither branch and keep the default phase.
        phase.phase = 1;
    } else if (screen == 3 && state.mode >= 8 && state.mode <= 15) {
        phase.phase = 2;
        // Stays true for as long as mode 9 lasts with no win on either side, so a caller can see
        // it on many fields in a row, not just once.
        phase.match_start = state.mode == 9 && state.wins[0] == 0 && state.wins[1] == 0;
    }
    phase.joined[0] = state.joined[0];
    phase.joined[1] = state.joined[1];
    return true;
}

// Unlike the mode word, this exists for the first game too; 0 means only that the edition is
// unknown.
uint32_t stage_address(const Board& board)
{
    const Edition* ed = edition_of(board);
    return ed ? pick(ed->kind, 0x168410, 0x163828, 0x24CC80, 0x241D2C, 0x2926DC) : 0;
}

// The stage numbers and their short names are game content that no file
// here gives, so the table has no rows: logs show stage numbers only.
const std::vector<StageName>& stage_names()
{
    static const std::vector<StageName> names;
    return names;
}

bool fighter_position(const Board& board, int side, Position& position)
{
    const Edition* ed = edition_of(board);
    if (!ed || side < 0 || side > 1)
        return false;
    uint64_t at;
    if (is_first_game(*ed)) {
        uint32_t object = ed->kind == EditionKind::zk4 ? 0x0C442CFC : 0x0C4537C4;
        // The first game's objects lie at fixed places, 0x7A8 bytes apart, with the position at
        // byte 120; side 1 is thus read 2080 bytes past the base.
        at = (object - game_ram::kRamBase) + 0x7A8u * side + 120;
    } else {
        uint32_t table = pick(ed->kind, 0, 0, 0x267AB4, 0x25CE18, 0x29F9F0);
        // The mask drops the top three address bits, so 0x8C123456 and 0x0C123456 name the same
        // place. The test below refuses a null pointer and whatever lies under 0x0C000000, before
        // the base is subtracted.
        uint32_t pointer = read32(board, table + 4u * side) & 0x1FFFFFFF;
        if (pointer <= 0x0BFFFFFF)
            return false;
        at = uint64_t{pointer} - game_ram::kRamBase + (ed->kind == EditionKind::zk4halvn ? 168 : 164);
    }
    // Twelve bytes for the three floats. The pointer comes from game memory and may lead past the
    // end of RAM.
    if (!game_ram::inside(board, at, 12))
        return false;
    Position p{game_ram::read_float(board, at), game_ram::read_float(board, at + 4), game_ram::read_float(board, at + 8)};
    // NaN fails these tests too.
    if (!(std::fabs(p.x) < 1000) || !(std::fabs(p.y) < 1000) || !(std::fabs(p.z) < 1000))
        return false;
    // Written only after the range tests, so a false return leaves the caller's last position
    // unchanged.
    position = p;
    return true;
}

std::vector<uint8_t> fighter_part_textures(const Board& board, int fighter, int part)
{
    std::vector<uint8_t> list;
    const Edition* ed = edition_of(board);
    if (!ed || fighter < 0 || fighter > 15 || part < 0 || part > 3)
        return list;
    uint32_t table = ed->part_tables + static_cast<uint32_t>(fighter) * ed->part_table_stride;
    // One fighter of some editions has a second table, used while the switch byte is not zero. A
    // table address of 0 turns this off before the switch is read.
    if (ed->alt_part_table && static_cast<uint32_t>(fighter) == ed->alt_part_fighter &&
        read8(board, ed->alt_part_switch) != 0)
        table = ed->alt_part_table;
    uint32_t count = read32(board, table);
    // Some editions store the table's length in bytes instead of entries: 60 bytes of 12-byte
    // entries make 5.
    if (!ed->part_count_is_entries)
        count /= ed->part_entry_size;
    uint32_t entries = read32(board, table + 4) & 0x1FFFFFF;
    // The limit on `count` keeps the highest number, first_entry_number + count, within the
    // uint8_t of the list. A table that fails here gives an empty list.
    if (entries == 0 || count == 0 || count > 255 - ed->first_entry_number ||
        !game_ram::inside(board, entries, uint64_t{count} * ed->part_entry_size))
        return list;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t e = entries + i * ed->part_entry_size;
        // Skipped entries still use up their number, since it follows the position in the table:
        // with first_entry_number 16, entries 0 and 2 are listed as 17 and 19.
        if (read8(board, e) == part && read8(board, e + 1) != 255 && read32(board, e + 4) != 0)
            list.push_back(static_cast<uint8_t>(ed->first_entry_number + i + 1));
    }
    return list;
}

} // namespace orvex2
