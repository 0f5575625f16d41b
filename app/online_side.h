// The board's game adapter as the online client's game side: the match
// settings blob, this side's packed settings text and the game's score
// bytes, read from the running board.
#pragma once

#include "net/adapter/adapter.h"
#include "online/game_side.h"

#include <functional>

namespace orvex2 {
class Board;
}

class BoardSide final : public online::GameSide {
public:
    BoardSide(zk4net::Adapter& adapter, orvex2::Board& board);

    // The session takes the game when it is made: what the client set on
    // this side for the match goes over to the adapter first.
    zknet::Game& game() override;
    std::vector<unsigned char> settings_blob() override;
    std::vector<unsigned char> watch_settings(const std::vector<unsigned char>& blob) override;
    std::string settings_text() override;
    bool players_playing(bool playing[2]) override;
    bool score_bytes(uint8_t out[3]) override;
    int32_t rounds_to_win() override;
    bool choosing() override;
    bool select_cursor(int side, int& row, int& column, int& columns) override;
    int32_t game_mode() override;
    int32_t side_fighter(int side) override;

    // Called after the client's own per-frame hook, with the same frame
    // number (the frames run since the match began).
    std::function<void(uint32_t)> after_frame;

private:
    // The client's choices for the match, copied into the adapter.
    void hand_over();

    zk4net::Adapter& adapter;
    orvex2::Board& board;
};
