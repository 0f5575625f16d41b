// The online pages' tests' game behind the client: a stand-in game with no
// settings and nobody playing.
#pragma once

#include "online/online.h"
#include "tools/net-selftest/stand_in_game.h"

namespace online_menu_test {

class Side : public online::GameSide {
public:
    zknet::Game& game() override { return stand_in; }
    std::vector<unsigned char> settings_blob() override { return {}; }
    std::string settings_text() override { return {}; }
    bool players_playing(bool playing[2]) override
    {
        playing[0] = playing[1] = false;
        return false;
    }
    selftest::StandInGame stand_in{true};
};

} // namespace online_menu_test
