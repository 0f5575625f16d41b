// The Controls page and the player pages.
#include "pages/controls.h"

#include "pages/rows.h"
#include "platform/sdl/sdl3.h"
#include "ui/tr.h"

#include <utility>

namespace pages {

// Lets each player choose a gamepad, swap it with the other player's, and reach the pages for
// keys, pad buttons, set-up and reset. A choice is a string in the player's bindings: "auto", a
// GUID or "none"; pad_label turns it, with the pad open now, into the row's text. A change to the
// choices flags the settings and then asks the shell to give the pads out again. The rows'
// callbacks hold references to the contexts, so a context must outlive the pages built from it.
std::string pad_guid(SDL_GameController* pad)
{
    if (!pad)
        return "none";
    return sdl3::guid_to_string(sdl3::get_joystick_guid_for_id(sdl3::get_gamepad_id(pad)));
}

std::vector<std::string> pad_choices()
{
    std::vector<std::string> out = {"auto"};
    for (SDL_JoystickID id : sdl3::get_gamepads())
        out.push_back(sdl3::guid_to_string(sdl3::get_joystick_guid_for_id(id)));
    out.push_back("none");
    return out;
}

std::string pad_label(ControlsContext& c, int player)
{
    SDL_GameController* pad = c.pads[player == 0 ? 0 : 1];
    std::string name;
    if (pad) {
        const char* n = SDL_GameControllerName(pad);
        // SDL may know no name for an open pad; a general word stands in, so an empty name below
        // means that no pad is open.
        name = n && *n ? n : tr::str(tr::CTL_GAMEPAD);
    }
    const std::string& choice = c.settings.bindings[player == 0 ? 0 : 1].pad_choice;
    // "none" is tested first, so a pad that is still open doesn't show against a player who chose
    // none.
    if (choice == "none")
        return tr::str(tr::CTL_NONE);
    if (choice == "auto")
        return name.empty() ? tr::str(tr::CTL_ANY_PAD_NONE) : tr::format(tr::CTL_ANY_PAD, {{"pad", name}});
    return name.empty() ? tr::str(tr::CTL_CHOSEN_PAD_GONE) : name;
}

void step_pad_choice(ControlsContext& c, int player, int d)
{
    std::vector<std::string> choices = pad_choices();
    std::string& mine = c.settings.bindings[player == 0 ? 0 : 1].pad_choice;
    std::string& other = c.settings.bindings[player == 0 ? 1 : 0].pad_choice;
    // A chosen pad that is no longer connected isn't in the list, so stepping then starts from
    // "auto" at index 0.
    int at = 0;
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == mine) {
            at = int(i);
            break;
        }
    // With auto, A, B and none, a step of +1 from A at index 1 gives B at index 2.
    mine = choices[size_t(ring_step(at, d, int(choices.size())))];
    // One kind of pad can't be both players' particular choice.
    if (mine != "auto" && mine != "none" && other == mine)
        other = "auto";
    c.settings_changed = true;
    if (c.assign_players)
        c.assign_players(false);
}

void swap_pads(ControlsContext& c)
{
    std::string a = pad_guid(c.pads[0]), b = pad_guid(c.pads[1]);
    if (a == b) {
        // Two pads of one kind (or none at all): the choices can't tell them
        // apart, so the shell swaps the open pads instead.
        c.swapped = !c.swapped;
        std::swap(c.pads[0], c.pads[1]);
        return;
    }
    // Each player gets the GUID of the pad the other has open. If player 1 has pad A and player 2
    // has none, player 1's choice becomes "none" and player 2's becomes A.
    c.settings.bindings[0].pad_choice = b;
    c.settings.bindings[1].pad_choice = a;
    c.settings_changed = true;
    if (c.assign_players)
        c.assign_players(false);
}

namespace {

menu_item row(tr::text label, tr::text help)
{
    menu_item r;
    r.label = tr::str(label);
    r.help = tr::str(help);
    return r;
}

} // namespace

menu_page controls_page(ControlsContext& c)
{
    menu_page page;
    page.title = tr::str(tr::P_CONTROLS);
    for (int p = 0; p < 2; ++p) {
        menu_item r = row(p == 0 ? tr::P_PLAYER_1 : tr::P_PLAYER_2, p == 0 ? tr::CTL_P1_HELP : tr::CTL_P2_HELP);
        // p is copied because the loop variable is gone by the time the row is drawn; the label is
        // worked out afresh on each call.
        r.value = [&c, p] { return pad_label(c, p); };
        if (c.player)
            r.action = [&c, p] { c.menu.push(player_page(*c.player, p)); };
        page.items.push_back(std::move(r));
    }
    menu_item swap = row(tr::CTL_SWAP, tr::CTL_SWAP_HELP);
    swap.action = [&c] { swap_pads(c); };
    page.items.push_back(std::move(swap));
    page.items.push_back(back_row(c.menu));
    return page;
}

menu_page player_page(PlayerContext& c, int player)
{
    ControlsContext& cc = c.controls;
    menu_page page;
    page.title = tr::str(player == 0 ? tr::P_PLAYER_1 : tr::P_PLAYER_2);

    menu_item pad = row(tr::CTL_PAD, tr::CTL_PAD_HELP);
    pad.value = [&cc, player] { return pad_label(cc, player); };
    pad.change = [&cc, player](int d) { step_pad_choice(cc, player, d); };
    page.items.push_back(std::move(pad));

    auto keys = [&c, player](tr::text label, tr::text help, int set) {
        menu_item r = row(label, help);
        r.action = [&c, player, set] {
            KeysContext& k = c.keys;
            c.controls.menu.push(k.opener ? k.opener(player, set, false) : keys_page(k, player, set, false));
        };
        return r;
    };
    page.items.push_back(keys(tr::CTL_KEYBOARD, tr::CTL_KEYBOARD_HELP, 0));
    page.items.push_back(keys(tr::CTL_KEYBOARD2, tr::CTL_KEYBOARD2_HELP, 1));

    auto buttons = [&c, player](tr::text label, tr::text help, int set) {
        menu_item r = row(label, help);
        r.action = [&c, player, set] { c.controls.menu.push(pad_buttons_page(c.pad_buttons, player, set)); };
        return r;
    };
    page.items.push_back(buttons(tr::CTL_PAD_BUTTONS, tr::CTL_PAD_BUTTONS_HELP, 0));
    page.items.push_back(buttons(tr::CTL_PAD_BUTTONS2, tr::CTL_PAD_BUTTONS2_HELP, 1));

    menu_item setup = row(tr::CTL_SETUP, tr::CTL_SETUP_HELP);
    // The open pad is looked up at the press, since a swap or a new choice may have changed it
    // after the page was built.
    setup.action = [&c, player] { start_setup(player, c.controls.pads[player], c.setup, c.controls.menu); };
    page.items.push_back(std::move(setup));

    menu_item reset = row(tr::CTL_RESET, tr::CTL_RESET_HELP);
    reset.action = [&c, player] {
        if (c.reset_player)
            c.reset_player(player);
    };
    page.items.push_back(std::move(reset));
    page.items.push_back(back_row(cc.menu));
    return page;
}

} // namespace pages
