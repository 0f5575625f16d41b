// The board's side of online play.
#include "app/online_side.h"

#include "board/board.h"
#include "game/backup.h"
#include "game/edition.h"
#include "game/game_ram.h"
#include "online/watch/feed.h"

BoardSide::BoardSide(zk4net::Adapter& adapter, orvex2::Board& board) : adapter(adapter), board(board)
{
    adapter.on_frame = [this](uint32_t frame) {
        if (on_frame)
            on_frame(frame);
        if (after_frame)
            after_frame(frame);
    };
    shape = adapter.shape;
}

void BoardSide::hand_over()
{
    adapter.is_host = is_host ? 1 : 0;
    adapter.sent_text = sent_text;
    adapter.shape_in_use = shape_in_use;
    adapter.desync_test_frame = int32_t(desync_test_frame);
    adapter.no_boss_rule = uint8_t(no_boss_rule);
    adapter.setting_override = setting_override;
    adapter.clear_rule = clear_rule;
    adapter.pause_emulation = pause_emulation;
}

zknet::Game& BoardSide::game()
{
    hand_over();
    return adapter;
}

std::vector<unsigned char> BoardSide::settings_blob()
{
    hand_over();
    // A room that forbids the boss select takes it away from both sides.
    const unsigned boss_sides = adapter.no_boss_rule ? 0u : unsigned(adapter.boss_sides);
    return zk4net::settings_blob(board, adapter.shape, boss_sides, adapter.red_face,
                                 adapter.setting_override, adapter.card_text_on, unsigned(adapter.card_text_value),
                                 adapter.clear_rule);
}

std::vector<unsigned char> BoardSide::watch_settings(const std::vector<unsigned char>& blob)
{
    // The shape the match runs with and both players' texts as this side
    // applied them, so that a watcher's game begins as the players' did.
    const uint8_t text_flags = uint8_t((adapter.cards_live ? 1 : 0) | (adapter.extended ? 2 : 0));
    return zknet::watch::start_settings(blob, int32_t(adapter.shape_now), text_flags, adapter.side_texts[0],
                                        adapter.side_texts[1]);
}

std::string BoardSide::settings_text()
{
    hand_over();
    shape = adapter.shape;
    return adapter.own_text();
}

bool BoardSide::players_playing(bool playing[2])
{
    orvex2::GameState state;
    if (!orvex2::read_game_state(board, state))
        return false;
    playing[0] = state.joined[0];
    playing[1] = state.joined[1];
    return true;
}

bool BoardSide::score_bytes(uint8_t out[3])
{
    return zk4net::score_bytes(board, out);
}

int32_t BoardSide::rounds_to_win()
{
    orvex2::GameSettings s;
    if (!orvex2::read_game_settings(board, board.backup_ram, s) || s.rounds_versus < 1 || s.rounds_versus > 5)
        return 0;
    return s.rounds_versus;
}

bool BoardSide::choosing()
{
    return zk4net::choosing(board);
}

bool BoardSide::select_cursor(int side, int& row, int& column, int& columns)
{
    orvex2::GamePhase phase;
    uint32_t table, cursors;
    if (!orvex2::read_game_phase(board, phase) || phase.phase != 1 || orvex2::game_mode(board) > 3 ||
        !orvex2::select_addresses(board, table, cursors))
        return false;
    // The select grid is 3 rows of 5 columns in the Halvane edition, 8 in
    // the Zamirel ones and 7 in the first game's.
    const orvex2::Edition* ed = orvex2::edition_of(board);
    columns = !ed ? 8
        : ed->kind == orvex2::EditionKind::zk4halvn                                        ? 5
        : ed->kind == orvex2::EditionKind::zk4zam || ed->kind == orvex2::EditionKind::zk4zamct ? 8
                                                                                           : 7;
    // In the 5-column edition a side's cursor counts only while its select
    // word is set.
    constexpr uint32_t kSelectWords = 0x29928C;
    if (columns == 5 && orvex2::game_ram::read32(board, kSelectWords + 4u * uint32_t(side)) == 0)
        return false;
    const int p = orvex2::game_ram::read8(board, cursors + uint32_t(side));
    if (p >= 3 * columns)
        return false;
    row = p / columns;
    column = p % columns;
    return true;
}

int32_t BoardSide::game_mode()
{
    return orvex2::game_mode(board);
}

int32_t BoardSide::side_fighter(int side)
{
    orvex2::GameState state;
    return orvex2::read_game_state(board, state) ? state.fighter[side & 1] : -1;
}
