// The online pages' tests' game behind the client: a stand-in game with no
// settings and nobody playing.
#pragma once

#include "online/online.h"
#include "ui/menu.h"
#include "tools/net-selftest/stand_in_game.h"

#include <functional>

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

// A client on that game, its settings, a menu without the UI library, and a
// settings-changed function that counts its calls: what a page builder takes.
struct PageInputs {
    Side side;
    Online online{side};
    OnlineSettings settings;
    game_menu menu;
    int saves = 0;
    std::function<void()> saved = [this] { ++saves; };
};

} // namespace online_menu_test
