// Fixtures of the online client tests: the stand-in game behind the client's
// game interface, and a bounded loop that drives two clients like the main
// loop does.
#pragma once

#include "online/online.h"
#include "tests/support/udp_port.h"
#include "tools/net-selftest/stand_in_game.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace onlinetest {

class StandInSide : public online::GameSide {
public:
    explicit StandInSide(bool host) : stand_in(host) {}

    zknet::Game& game() override { return stand_in; }
    std::vector<unsigned char> settings_blob() override { return {'B', 'L', 'O', 'B'}; }
    std::string settings_text() override { return "TEXT"; }
    bool players_playing(bool playing[2]) override
    {
        playing[0] = playing_now[0];
        playing[1] = playing_now[1];
        return readable;
    }
    bool score_bytes(uint8_t out[3]) override
    {
        std::copy(score, score + 3, out);
        return readable;
    }
    bool choosing() override { return choosing_now; }
    bool select_cursor(int, int& row, int& column, int& columns) override
    {
        row = cursor[0], column = cursor[1], columns = select_columns;
        return choosing_now && cursor[0] >= 0;
    }
    int32_t side_fighter(int) override { return fighter; }

    selftest::StandInGame stand_in;
    bool playing_now[2] = {false, false};
    bool readable = true;
    bool choosing_now = false;
    // The select screen: this side's cursor (row, column; -1 unreadable),
    // the grid's width and the fighter under the pick.
    int cursor[2] = {-1, -1};
    int select_columns = 8;
    int32_t fighter = -1;
    // Side a's and side b's round wins, then the sides in play with the game mode.
    uint8_t score[3] = {0, 0, 0};
};

// A client with its game, named and described the same on every side.
struct Client {
    explicit Client(bool host, const std::string& name);
    StandInSide side;
    Online online;
    OnlineSettings settings;
};

// Milliseconds of the steady clock, as the shell hands them to poll.
double now_ms();

// Polls and steps every client once per turn (with scripted inputs) and
// sleeps a millisecond, until `done` holds or `max_turns` have passed.
bool drive(const std::vector<Online*>& clients, const std::function<bool()>& done, int max_turns = 20000);

// Drives both until their match has run 120 frames, checks that both sides
// of the pair share the lobby's token and the host's blob, then the guest
// leaves and both see the match's end.
void play_until_the_guest_leaves(Client& host, Client& guest);

using zktest::free_udp_port;

// The port of a client's open room link.
unsigned room_port(const Online& online);

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name;
    std::string old;
    bool had;
};

} // namespace onlinetest
