// The card blocks, the card readers' contents and the game's own copies of
// card values: present bytes, team names, comments, the select preview and
// the ranking flags.
#include "game/cards.h"

#include "board/board.h"
#include "game/card_tables.h"
#include "game/edition.h"
#include "game/game_ram.h"
#include "game/patches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvex2 {

using game_ram::read16;
using game_ram::read32;
using game_ram::read8;

namespace {

// Keeps a card in each side's reader and the game's own copies of the card values in step with the
// players. write_cards is the entry: it checks the edition and the patches, then for each side
// sets the present byte, loads or ejects the card built by card_block, and runs the select
// preview; comments and ranking flags follow once both sides are done. card_tables gives the
// addresses that differ between the two editions. State such as last_block, last_name, eject_wait
// and repeat lives in the player and counts calls, so the timing depends on write_cards being
// called once per field.
constexpr int kBoss = 13;
// Fields a changed name keeps the card out before the new one goes in.
constexpr int kEjectFields = 20;

int clamp_fighter(int f)
{
    return std::clamp(f, 0, 15);
}

uint16_t clamp_u16(int32_t v)
{
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535));
}

uint8_t clamp_rank(int32_t rank)
{
    return static_cast<uint8_t>(std::clamp<int32_t>(rank, 0, 30));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// 1 + every fighter's wins and losses, at most 511.
uint16_t card_total(const Zk4Player& player)
{
    int64_t t = 1;
    for (const CardStats& s : player.stats)
        t += std::max<int32_t>(s.wins, 0) + std::max<int32_t>(s.losses, 0);
    return static_cast<uint16_t>(std::min<int64_t>(t, 511));
}

// The select screen's rank mark: 0x5E below rank 10, above it the game's
// rank table row gives the two bytes.
std::array<uint8_t, 2> rank_display(const Board& board, const CardTables& tables, const CardStats& s)
{
    std::array<uint8_t, 2> d{};
    if (!s.rank_up)
        return d;
    int rank = clamp_rank(s.rank);
    if (rank <= 9) {
        d[0] = 0x5E;
        return d;
    }
    // Rows start at rank 10, and clamp_rank ends at 30, so rows 0 to 20 are read.
    uint32_t row = tables.rank_table + 8u * (rank - 10);
    int a = static_cast<int16_t>(read16(board, row));
    int b = static_cast<int16_t>(read16(board, row + 2));
    // The first value goes into the high four bits less one: 3 gives 0x20, and 16 or more gives
    // 0xF0. A value of zero or below leaves its byte at 0.
    if (a > 0)
        d[0] = static_cast<uint8_t>((std::min(a, 16) - 1) << 4);
    if (b > 0)
        d[1] = static_cast<uint8_t>(std::min(b, 128) - 1);
    return d;
}

void comment_field(const std::string& text, uint8_t* field)
{
    // At most 24 characters are copied, so the 25th byte is always the closing zero.
    std::memset(field, 0, 25);
    for (size_t i = 0; i < text.size() && i < 24; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // These five are the font's spare glyphs, redrawn for the card texts.
        bool spare = c == 0x60 || c == 0x7B || c == 0x7C || c == 0x7D || c == 0x7E;
        field[i] = c < 0x20 || c > 0x7E || spare ? ' ' : c;
    }
}

// Step e of the select preview: where the cursor will be once the game has
// handled this field's direction, or -1 when nothing was pressed.
int moved_slot(const Board& board, uint32_t table, int slot, uint32_t pressed, const CardTables& tables)
{
    int cols = static_cast<int>(tables.columns), rows = static_cast<int>(tables.rows);
    int dx = 0, dy = 0;
    // Only one direction counts; when several are pressed at once, the first test that matches
    // wins.
    if (pressed & 0x0400)
        dx = 1;
    else if (pressed & 0x0800)
        dx = -1;
    else if (pressed & 0x1000)
        dy = 1;
    else if (pressed & 0x2000)
        dy = -1;
    else
        return -1;
    int col = slot % cols, row = slot / cols;
    // Goes on past slots whose bit 0 is clear and wraps at the edges: in the 8 by 2 grid, right
    // from slot 15 comes to slot 8. If no slot on the way is open, cols * rows steps are a whole
    // number of laps and end on the slot it started from.
    for (int step = 0; step < cols * rows; ++step) {
        col = (col + dx + cols) % cols;
        row = (row + dy + rows) % rows;
        if (read8(board, table + 12u * (row * cols + col)) & 1)
            break;
    }
    return row * cols + col;
}

// Bytes 2 and 5 of the record are read and written back unchanged, so that a single write can
// cover bytes 2 to 9. Each record keeps its own values there.
void write_preview_stats(Board& board, uint32_t record, int fighter, const CardStats& s,
                         const std::array<uint8_t, 2>& display)
{
    uint8_t b[8];
    b[0] = read8(board, record + 2);
    b[1] = static_cast<uint8_t>(fighter);
    b[2] = clamp_rank(s.rank);
    b[3] = read8(board, record + 5);
    put16(b + 4, clamp_u16(s.wins));
    put16(b + 6, clamp_u16(s.losses));
    game_ram::write_bytes(board, record + 2, b, 8);
    game_ram::write_bytes(board, record + 32, display.data(), 2);
}

void select_preview(Board& board, const Edition& ed, const CardTables& tables, Zk4Player& player, int side)
{
    int e = static_cast<int>(board.lurrow.input[side] & 0x3C00);
    int d = player.prev_input;
    // Stored before any return, so a direction already held when the preview starts is not taken
    // for a new press.
    player.prev_input = e;
    uint32_t table, cursors;
    uint32_t screen_at = screen_word_address(board);
    // select_addresses comes last and sets table and cursors; past this test both are known to be
    // filled in.
    if (!player.select_preview || !screen_at || read32(board, screen_at) != 2 ||
        (read8(board, tables.lock_bytes + side) & 1) || !select_addresses(board, table, cursors)) {
        player.repeat = 0;
        return;
    }
    uint32_t record = fighter_record(ed, side);
    int slot = read8(board, cursors + side);
    if (read8(board, record + 2) == 0 || slot >= static_cast<int>(tables.columns * tables.rows))
        return;
    uint32_t pressed;
    if (e == 0 || e != d) {
        player.repeat = 0;
        pressed = static_cast<uint32_t>(e & ~d);
    } else if (player.repeat + 1 <= 15) {
        // Held fields count 1 to 15 without a move and the 16th moves. The count then goes back to
        // 10, so 11 to 15 pass silently and the sixth field moves again.
        ++player.repeat;
        pressed = 0;
    } else {
        // A held direction repeats every 6 fields after the first 16.
        player.repeat = 10;
        pressed = static_cast<uint32_t>(e);
    }
    int to = moved_slot(board, table, slot, pressed, tables);
    // With no move, the fighter already in the record is used, so its numbers are written again on
    // every call.
    int fighter = to < 0 ? read8(board, record + 3) & 15 : read8(board, table + 12u * to + 1) & 15;
    if (fighter == kBoss)
        return;
    const CardStats& s = player.stats[fighter];
    std::array<uint8_t, 2> display = rank_display(board, tables, s);
    write_preview_stats(board, record, fighter, s, display);
    // The second record gets the same values, so the two copies agree.
    write_preview_stats(board, tables.second_records + tables.second_stride * side, fighter, s, display);
}

void write_comment(Board& board, const CardTables& tables, const Zk4Player& player, int side)
{
    const Lurrow::Converter& reader = board.lurrow.converters[side];
    uint32_t buffer = tables.comment_texts[side];
    uint32_t row = 31 + side;
    // The game's text row must already point at this side's buffer; otherwise the buffer is not
    // the one shown and nothing is written.
    if (!player.present || player.comment.empty() || !reader.present ||
        read32(board, tables.text_table + 20 * row) != (game_ram::kRamBase | buffer))
        return;
    uint8_t field[25];
    comment_field(player.comment, field);
    game_ram::write_bytes(board, buffer, field, 25);
    uint32_t bar = tables.comment_bar + 8u * side;
    uint16_t timer = read16(board, bar + 2);
    if (!tables.halvane) {
        uint8_t first = read8(board, bar);
        // Takes over the bar only while it shows row 25 or 26. After that it holds 31 or 32, so
        // the timer below is adjusted once and not on each call.
        if (read32(board, 0x24CAEC) == 0 && (first == 25 || first == 26)) {
            game_ram::write8(board, bar, static_cast<uint8_t>(row));
            // A timer of 0 becomes 120, 60 becomes 180 and 300 is cut to 180, while 61 to 180 stay
            // as they are.
            if (timer < 61 || timer > 180)
                game_ram::write16(board, bar + 2, static_cast<uint16_t>(timer <= 60 ? timer + 120 : 180));
        }
        return;
    }
    uint8_t own = read8(board, 0x37BA36 + 0x86Cu * side);
    uint8_t other = read8(board, 0x37BA36 + 0x86Cu * (1 - side));
    // While this holds, each call sets the timer back to 2, so the comment stays up. Once it ends,
    // a bar still on this row is cut to 1.
    if (read32(board, 0x243148) == 7 && own == 1 && other != 1) {
        game_ram::write8(board, bar, static_cast<uint8_t>(row));
        game_ram::write16(board, bar + 2, 2);
    } else if (read8(board, bar) == row && timer > 1) {
        game_ram::write16(board, bar + 2, 1);
    }
}

// Both sides need a card, a reader with a card in it, a nonzero byte 2 in the fighter record, and
// the same rank of at least 10. Bit 0 is written on every call, so it is also cleared when the
// condition ends; the other bits are kept.
void ranking_flags(Board& board, const Edition& ed, const Zk4Player players[2])
{
    uint32_t r1 = fighter_record(ed, 0), r2 = fighter_record(ed, 1);
    bool ranking = players[0].present && players[1].present && board.lurrow.converters[0].present &&
                   board.lurrow.converters[1].present && read8(board, r1 + 2) != 0 && read8(board, r2 + 2) != 0 &&
                   read8(board, r1 + 4) > 9 && read8(board, r2 + 4) == read8(board, r1 + 4);
    for (int s = 0; s < 2; ++s) {
        uint32_t at = 0x2681DC + s;
        uint32_t record = fighter_record(ed, s);
        // The limit of 15 keeps a larger fighter number from the record inside the stats.
        bool up = ranking && players[s].stats[std::min(read8(board, record + 3), uint8_t{15})].rank_up;
        uint8_t v = read8(board, at);
        game_ram::write8(board, at, static_cast<uint8_t>(up ? v | 1 : v & ~1));
    }
}

} // namespace

// The tables are static, so the pointer stays valid for the whole run. Addresses are offsets into
// system RAM.
const CardTables* card_tables(EditionKind kind)
{
    static const CardTables zam = {false, 0x31B24C, 0x046520, 0x31B29C, 352, 0, 0x2D1124, 0x16F254,
                                   8, 2, {0x16E494, 0x16E4B8}, 0x16E4E4, 0x40D810};
    static const CardTables halvn = {true, 0x375B00, 0, 0x37E4F4, 480, 0x41F2E0, 0x370C84, 0x188320,
                                     5, 3, {0x236ED8, 0x236EFC}, 0x187B7C, 0x43137C};
    return kind == EditionKind::zk4zam ? &zam : kind == EditionKind::zk4halvn ? &halvn : nullptr;
}

// Takes the high bit first, starts from 0 and has no final step. A single byte 0x01 shifts up to
// 0x8000 and then gives the polynomial itself.
uint16_t card_crc16(const uint8_t* bytes, size_t count, uint16_t polynomial)
{
    uint16_t r = 0;
    for (size_t i = 0; i < count; ++i) {
        r ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int k = 0; k < 8; ++k)
            r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ polynomial) : static_cast<uint16_t>(r << 1);
    }
    return r;
}

// field_size must be larger than length for the text to end in a zero; the callers pass 19 with 20
// and 20 with 21. Bytes outside printable ASCII become spaces, so an accented UTF-8 letter leaves
// two.
void card_name_field(const std::string& text, uint8_t* field, size_t length, size_t field_size)
{
    std::memset(field, 0, field_size);
    for (size_t i = 0; i < text.size() && i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        field[i] = c < 0x20 || c > 0x7E ? ' ' : c;
    }
}

// Builds the whole block from the player's current values, without reading the one in the reader.
// The fields come first, then the two checksums over them, then the second copy of the first part,
// and that order must hold. An edition without tables gets a block of zeros.
std::array<uint8_t, 128> card_block(const Board& board, const Edition& ed, const Zk4Player& player)
{
    std::array<uint8_t, 128> b{};
    const CardTables* tables = card_tables(ed.kind);
    if (!tables)
        return b;
    bool halvane = tables->halvane;
    int f = clamp_fighter(player.fighter);
    const CardStats& s = player.stats[f];
    b[0] = 0x10;
    put16(&b[12], 0x6C04);
    b[22] = halvane ? 0xB3 : 0xA3;
    b[23] = static_cast<uint8_t>(f);
    b[24] = clamp_rank(s.rank);
    put16(&b[25], clamp_u16(s.wins));
    put16(&b[27], clamp_u16(s.losses));
    put16(&b[37], card_total(player));
    uint8_t emblem = static_cast<uint8_t>(std::clamp(player.emblem, 0, 174));
    std::array<uint8_t, 2> display = rank_display(board, *tables, s);
    if (halvane) {
        // card_total stops at 511, so it uses only bit 0 of this byte and leaves bit 1 free.
        b[38] |= 2;
        const CardEntry& e = player.entries[f];
        uint32_t bits = 0;
        // Seven values of two bits each, the first lowest: e[3] = 1 and e[5] = 2 give 0x21. Bit 14
        // upward takes e[2].
        for (int j = 0; j < 7; ++j)
            bits |= uint32_t(e[3 + j] & 3) << (2 * j);
        bits |= uint32_t(e[2]) << 14;
        put16(&b[42], static_cast<uint16_t>(bits));
        b[46] = 0x60;
        b[47] = 0x48;
        b[48] = display[0];
        b[49] = display[1];
        b[63] = emblem;
        card_name_field(player.name, &b[64], 19, 20);
        // Covers bytes 22 to 43 and the next one 46 to 103. The copy below must come after, as it
        // carries the first checksum along to bytes 104 to 127.
        put16(&b[20], card_crc16(&b[22], 22, 0x8005));
        put16(&b[44], card_crc16(&b[46], 58, 0x8005));
        std::memcpy(&b[104], &b[20], 24);
    } else {
        b[48] = 0x60;
        b[49] = 0x48;
        b[50] = display[0];
        b[51] = display[1];
        b[65] = emblem;
        card_name_field(player.name, &b[66], 19, 20);
        // Two bytes longer than the other layout: 22 to 45 here, 48 to 101 next, and the copy
        // fills 102 to 127.
        put16(&b[20], card_crc16(&b[22], 24, 0x1021));
        put16(&b[46], card_crc16(&b[48], 54, 0x1021));
        std::memcpy(&b[102], &b[20], 26);
    }
    return b;
}

void write_cards(Board& board, Zk4Player players[2])
{
    const Edition* ed = edition_of(board);
    if (!ed || !board.rom_board.disc)
        return;
    const CardTables* tables = card_tables(ed->kind);
    if (!tables || !base_patches(board))
        return;
    bool in_use = players[0].present || players[1].present;
    if (ed->kind == EditionKind::zk4zam) {
        uint32_t pointer = read32(board, tables->card_pointer);
        // Only the two known pointer values are accepted; with anything else the call ends before
        // it has written anything.
        if (read32(board, 0x019D38) != 0xE000000B || (pointer != 0x0C021180 && pointer != 0x0C019D38))
            return;
        game_ram::write32(board, tables->card_pointer, in_use ? 0x0C019D38 : 0x0C021180);
    } else {
        // Read once per run: with it set the game shows its renewal screen.
        static const bool renew_shown = std::getenv("ZK4_RENEW_SHOWN") != nullptr;
        halvane_card_patches(board, players, renew_shown);
    }
    for (int side = 0; side < 2; ++side) {
        Zk4Player& p = players[side];
        Lurrow::Converter& reader = board.lurrow.converters[side];
        game_ram::write8(board, tables->present_bytes + side, p.present);
        if (!p.present) {
            // A card is taken out only when the reader's `second` is not set; with it set, the
            // reader's contents are left alone below as well.
            if (reader.present && !reader.second)
                reader.present = 0;
            continue;
        }
        // During the wait the side gets no card, no exchange and no preview; the call after the
        // count reaches 0 puts the new card in.
        if (p.eject_wait > 0) {
            if (--p.eject_wait == 0)
                p.last_block.fill(0);
            continue;
        }
        if (!reader.second) {
            // last_block is what was last put in, so any difference means the memory was changed
            // since.
            bool unchanged = std::equal(reader.memory.begin(), reader.memory.end(), p.last_block.begin());
            if (reader.present && !unchanged) {
                // The game wrote the card: its block stays.
            } else if (reader.present && !p.last_name.empty() && p.last_name != p.name) {
                reader.present = 0;
                p.eject_wait = kEjectFields;
                p.last_name = p.name;
                continue;
            } else {
                // Reached with an empty reader, or with the same name and an untouched card. The
                // block is rebuilt on each such call, so new results get onto the card without an
                // eject.
                std::array<uint8_t, 128> block = card_block(board, *ed, p);
                p.last_name = p.name;
                std::copy(block.begin(), block.end(), reader.memory.begin());
                // Must match the reader's memory exactly, or the next call would take the card for
                // one the game has written.
                p.last_block = block;
                reader.present = 1;
            }
        }
        if (tables->halvane) {
            card_exchange(board, *ed, p, side);
            uint8_t field[21];
            card_name_field(p.team, field, 20, 21);
            game_ram::write_bytes(board, tables->team_names + 21u * side, field, 21);
        }
        select_preview(board, *ed, *tables, p, side);
    }
    // A loop of its own, because a side that waits or has no card leaves the loop above early;
    // write_comment makes its own checks.
    for (int side = 0; side < 2; ++side)
        write_comment(board, *tables, players[side], side);
    if (ed->kind == EditionKind::zk4zam)
        ranking_flags(board, *ed, players);
    if (tables->halvane && in_use) {
        game_ram::write8(board, 0x375B13, 0);
        game_ram::write8(board, 0x375B2C, 8);
        game_ram::write8(board, 0x375B60, 0);
    }
}

} // namespace orvex2
