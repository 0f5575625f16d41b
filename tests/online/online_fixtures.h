// Fixtures of the online client tests: the stand-in game behind the client's
// game interface, and a bounded loop that drives two clients like the main
// loop does.
#pragma once

#include "online/online.h"
#include "tools/net-selftest/stand_in_game.h"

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
    void match_wins(int32_t out[2]) override
    {
        out[0] = wins[0];
        out[1] = wins[1];
    }

    selftest::StandInGame stand_in;
    bool playing_now[2] = {false, false};
    bool readable = true;
    int32_t wins[2] = {0, 0};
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

// A UDP port on loopback that nothing uses right now.
unsigned free_udp_port();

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
