// What the online client needs of the game it plays online.
//
// In the program the board's game adapter stands behind it; the client only
// ever drives the game through the session and these few calls, so a test
// can hand in a small game of its own.
#pragma once

#include "net/game.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace online {

class GameSide {
public:
    virtual ~GameSide() = default;

    // The game the session keeps in step.
    virtual zknet::Game& game() = 0;
    // The host's match settings blob, made from the game and its settings.
    virtual std::vector<unsigned char> settings_blob() = 0;
    // This side's packed player settings text.
    virtual std::string settings_text() = 0;
    // Whether player 1 and player 2 are playing, from the game's state;
    // false when the state can't be read.
    virtual bool players_playing(bool playing[2]) = 0;
    // The game's three status bytes for the frame just run: side a's and side
    // b's round wins, then side a in play (bit 0) | side b in play (bit 1) |
    // the game mode (up to 63) shifted left by 2. False when they can't be read.
    virtual bool score_bytes(uint8_t out[3])
    {
        (void)out;
        return false;
    }

    // The start record's settings bytes for watchers, from the session's
    // settings blob: what the game needs besides the blob to begin the same
    // match (its screen shape, its texts); the blob alone by default.
    virtual std::vector<unsigned char> watch_settings(const std::vector<unsigned char>& blob) { return blob; }

    // The game's rounds-to-win setting, 1 to 5; 0 when it can't be read.
    virtual int32_t rounds_to_win() { return 0; }

    // The game is on its fighter-select screen; false when that can't be read.
    virtual bool choosing() { return false; }
    // The side's cursor on the fighter select, in a grid of 3 rows of
    // `columns`; false when it can't be read or doesn't count now.
    virtual bool select_cursor(int side, int& row, int& column, int& columns)
    {
        (void)side, (void)row, (void)column, (void)columns;
        return false;
    }
    // The game's mode; -1 when it can't be read.
    virtual int32_t game_mode() { return -1; }
    // The side's fighter; -1 when it can't be read.
    virtual int32_t side_fighter(int side)
    {
        (void)side;
        return -1;
    }

    // Called with the frame number after every frame the game runs, first
    // runs and runs again alike; the board's side hands it to the adapter's
    // per-frame hook. The online step puts its own in when it is empty.
    std::function<void(uint32_t)> on_frame;

    // Stops the shell's emulation thread before a session takes the game.
    std::function<void()> pause_emulation;
    bool is_host = false;
    std::string sent_text;
    int32_t shape = -1;
    int32_t shape_in_use = -1;
    // Not 0: from this frame on this side's state hashes differ (a test).
    uint32_t desync_test_frame = 0;
    int32_t no_boss_rule = 0;
    int32_t setting_override = -1;
    int32_t clear_rule = 2;
    // The game's sound is not heard (a watcher racing through frames).
    bool mute = false;
};

} // namespace online
