// The key and button capture pages and the pad set-up's prompts.
#include "pages/capture.h"

#include "pages/rows.h"
#include "platform/sdl/sdl3.h"
#include "ui/tr.h"

#include <algorithm>
#include <cstdio>

namespace pages {

namespace {

constexpr int kBackspace = SDL_SCANCODE_BACKSPACE;  // 42
constexpr int kDelete = SDL_SCANCODE_DELETE;        // 76
// Indexes into the control order that control_name lists: 0 to 3 directions, 4 to 6 single
// buttons, 7 to 10 combinations, then 11 Start, 12 Coin and 13 Menu.
constexpr int kCoin = 12;
constexpr int kMenu = 13;

// Keys the program keeps for itself: P pause, 5 and 6 coins, 9 test,
// Tab, F2-F6, F9, F11, F12.
bool reserved_key(int scancode)
{
    switch (scancode) {
    case 19: case 34: case 35: case 38: case 43:
    case 59: case 60: case 61: case 62: case 63:
    case 66: case 68: case 69:
        return true;
    default:
        return false;
    }
}

// Player 0 gets the first bindings and any other number the second, so the index can't leave the
// two.
Bindings& of(Settings& s, int player)
{
    return s.bindings[player == 0 ? 0 : 1];
}

menu_page titled(tr::text key)
{
    menu_page page;
    page.title = tr::str(key);
    return page;
}

} // namespace

std::string control_name(int control)
{
    static const tr::text names[kControlCount] = {
        tr::CTL_UP, tr::CTL_DOWN, tr::CTL_LEFT, tr::CTL_RIGHT, tr::CTL_GUARD, tr::CTL_PUNCH, tr::CTL_KICK,
        tr::CTL_GUARD_PUNCH, tr::CTL_PUNCH_KICK, tr::CTL_GUARD_KICK, tr::CTL_ALL_THREE, tr::CTL_START,
        tr::CTL_COIN, tr::CTL_MENU};
    // A number outside the table gives an empty string instead of reading past it.
    return control >= 0 && control < kControlCount ? tr::str(names[control]) : std::string();
}

std::string key_text(int scancode)
{
    // 0 is the empty key slot. A key SDL has no name for is shown by its number, so a bound slot
    // never looks empty.
    if (scancode == 0)
        return "-";
    const char* name = SDL_GetScancodeName(SDL_Scancode(scancode));
    if (name && *name)
        return name;
    return tr::format(tr::CTL_KEY_N, {{"n", std::to_string(scancode)}});
}

std::string button_text(int button)
{
    // The numbers are SDL's game controller buttons, with -1 for an empty slot and the program's
    // own two values for the triggers, which SDL reports as axes.
    switch (button) {
    case -1: return "-";
    case 0: return "A";
    case 1: return "B";
    case 2: return "X";
    case 3: return "Y";
    case 4: return "View";
    case 5: return "Guide";
    case 6: return "Start";
    case 7: return tr::str(tr::PAD_LEFT_STICK);
    case 8: return tr::str(tr::PAD_RIGHT_STICK);
    case 9: return "LB";
    case 10: return "RB";
    case 11: return tr::str(tr::PAD_DPAD_UP);
    case 12: return tr::str(tr::PAD_DPAD_DOWN);
    case 13: return tr::str(tr::PAD_DPAD_LEFT);
    case 14: return tr::str(tr::PAD_DPAD_RIGHT);
    case 20: return tr::str(tr::PAD_TOUCHPAD);
    case kLeftTrigger: return "LT";
    case kRightTrigger: return "RT";
    default: return "?";
    }
}

// The reference points into s, so assigning to it changes the binding at once. control isn't
// checked and must be a valid index; any set other than 0 means the second.
std::int32_t& key_slot(Settings& s, int player, int set, int control)
{
    Bindings& b = of(s, player);
    return set == 0 ? b.key[control] : b.key2[control];
}

std::int32_t& button_slot(Settings& s, int player, int set, int control)
{
    Bindings& b = of(s, player);
    return set == 0 ? b.pad[control] : b.pad2[control];
}

// Returning false leaves the capture waiting for another key; true ends it. Backspace and Delete
// empty the slot, so they can't be bound themselves, and a reserved key is passed over without a
// change.
bool take_key(Settings& s, bool& settings_changed, int player, int set, int control, const SDL_Event& e)
{
    if (e.type != SDL_KEYDOWN)
        return false;
    int code = e.key.keysym.scancode;
    std::int32_t& slot = key_slot(s, player, set, control);
    if (code == kBackspace || code == kDelete) {
        slot = 0;
    } else if (reserved_key(code)) {
        return false;
    } else {
        // One key serves one control, across both players and both sets.
        for (Bindings& b : s.bindings)
            for (int i = 0; i < kControlCount; ++i) {
                if (b.key[i] == code)
                    b.key[i] = 0;
                if (b.key2[i] == code)
                    b.key2[i] = 0;
            }
        // Written after the loop, which also empties this slot when it already held the key; the
        // other order would lose the binding. If player 2 takes a key that player 1 had, player
        // 1's slot becomes 0.
        slot = code;
    }
    settings_changed = true;
    return true;
}

// Takes a controller button, a pulled trigger or the keyboard's Backspace or Delete, which empty
// the slot. Unlike a key, a button is cleared only from the same player's two sets, so both
// players can use the same one on their own pads.
bool take_button(Settings& s, bool& settings_changed, int player, int set, int control, const SDL_Event& e)
{
    std::int32_t& slot = button_slot(s, player, set, control);
    int taken;
    if (e.type == SDL_KEYDOWN) {
        int code = e.key.keysym.scancode;
        if (code != kBackspace && code != kDelete)
            return false;
        slot = kNoButton;
        settings_changed = true;
        return true;
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        taken = e.cbutton.button;
        // View keeps the old button, except where View itself is a sensible
        // choice: the first set's Coin and Menu.
        if (taken == SDL_CONTROLLER_BUTTON_BACK && !(set == 0 && (control == kCoin || control == kMenu)))
            return true;
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        // An axis runs to 32767, so a trigger counts from about half its travel and a light touch
        // or drift doesn't bind it. Stick axes are turned down below.
        if (e.caxis.value <= 16000)
            return false;
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
            taken = kLeftTrigger;
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
            taken = kRightTrigger;
        else
            return false;
    } else {
        return false;
    }
    // One button serves one of this player's buttons (the directions aren't bindable here).
    Bindings& b = of(s, player);
    // Starts at 4 to pass over the four directions. As with keys, the slot is written after the
    // loop, so pressing the button it already holds keeps it.
    for (int i = 4; i < kControlCount; ++i) {
        if (b.pad[i] == taken)
            b.pad[i] = kNoButton;
        if (b.pad2[i] == taken)
            b.pad2[i] = kNoButton;
    }
    slot = taken;
    settings_changed = true;
    return true;
}

namespace {

// The row's functions hold a reference to the context, which therefore has to outlive the page.
// They look the slot up at each call, so the text follows a binding that another row's capture has
// just cleared.
menu_item key_row(KeysContext& c, int player, int set, int control)
{
    menu_item r;
    r.label = control_name(control);
    r.help = tr::str(control == kCoin ? tr::CTL_KEY_HELP_COIN : control == kMenu ? tr::CTL_KEY_HELP_MENU : tr::CTL_KEY_HELP);
    Settings& s = c.settings;
    r.value = [&s, player, set, control] { return key_text(key_slot(s, player, set, control)); };
    r.alt = [&c, player, set, control] {
        key_slot(c.settings, player, set, control) = 0;
        c.settings_changed = true;
    };
    r.action = [&c, player, set, control] {
        std::string prompt = tr::format(player == 0 ? tr::CTL_PRESS_KEY_P1 : tr::CTL_PRESS_KEY_P2,
                                        {{"control", control_name(control)}});
        // The row's action only opens the capture; take_key changes the slot later, when an event
        // it accepts arrives.
        c.menu.capture(prompt, [&c, player, set, control](const SDL_Event& e) {
            return take_key(c.settings, c.settings_changed, player, set, control, e);
        }, nullptr);
    };
    return r;
}

menu_item button_row(PadButtonsContext& c, int player, int set, int control)
{
    menu_item r;
    r.label = control_name(control);
    r.help = tr::str(control == kCoin ? tr::CTL_PADB_HELP_COIN : control == kMenu ? tr::CTL_PADB_HELP_MENU : tr::CTL_PADB_HELP);
    Settings& s = c.settings;
    r.value = [&s, player, set, control] { return button_text(button_slot(s, player, set, control)); };
    r.alt = [&c, player, set, control] {
        button_slot(c.settings, player, set, control) = kNoButton;
        c.settings_changed = true;
    };
    r.action = [&c, player, set, control] {
        // The same condition as in take_button, so the prompt matches what View will do: bind in
        // the first set's Coin and Menu, keep the old button elsewhere. The two must change
        // together.
        bool view_binds = set == 0 && (control == kCoin || control == kMenu);
        tr::text key = view_binds ? (player == 0 ? tr::CTL_PRESS_PAD_P1 : tr::CTL_PRESS_PAD_P2)
                                  : (player == 0 ? tr::CTL_PRESS_PAD_VIEW_P1 : tr::CTL_PRESS_PAD_VIEW_P2);
        c.menu.capture(tr::format(key, {{"control", control_name(control)}}), [&c, player, set, control](const SDL_Event& e) {
            return take_button(c.settings, c.settings_changed, player, set, control, e);
        }, nullptr);
    };
    return r;
}

} // namespace

// Builds either the main page, with controls 0 to 6, a row leading to the combinations, then 11 to
// 13, or the combinations page with 7 to 10.
menu_page keys_page(KeysContext& c, int player, int set, bool combos)
{
    static const tr::text titles[2][2] = {{tr::P_P1_KEYBOARD, tr::P_P1_KEYBOARD2}, {tr::P_P2_KEYBOARD, tr::P_P2_KEYBOARD2}};
    menu_page page = titled(combos ? tr::CTL_COMBOS : titles[player == 0 ? 0 : 1][set == 0 ? 0 : 1]);
    if (combos) {
        for (int i = 7; i <= 10; ++i)
            page.items.push_back(key_row(c, player, set, i));
    } else {
        for (int i = 0; i <= 6; ++i)
            page.items.push_back(key_row(c, player, set, i));
        const std::string names[] = {control_name(7), control_name(8), control_name(9), control_name(10)};
        menu_item combo;
        combo.label = tr::str(tr::CTL_COMBOS);
        combo.help = tr::format(tr::CTL_COMBOS_HELP, {{"list", join_list(names)}});
        combo.action = [&c, player, set] {
            // The inner call asks for the combinations page, which has no such row itself, so this
            // goes one level deep at most.
            c.menu.push(c.opener ? c.opener(player, set, true) : keys_page(c, player, set, true));
        };
        page.items.push_back(std::move(combo));
        for (int i = 11; i <= 13; ++i)
            page.items.push_back(key_row(c, player, set, i));
    }
    page.items.push_back(back_row(c.menu));
    return page;
}

menu_page pad_buttons_page(PadButtonsContext& c, int player, int set)
{
    static const tr::text titles[2][2] = {{tr::P_P1_PAD, tr::P_P1_PAD2}, {tr::P_P2_PAD, tr::P_P2_PAD2}};
    menu_page page = titled(titles[player == 0 ? 0 : 1][set == 0 ? 0 : 1]);
    // The directions 0 to 3 get no row, in line with take_button, which doesn't clear them. The
    // combinations stand in the same list here, without a page of their own.
    for (int i = 4; i < kControlCount; ++i)
        page.items.push_back(button_row(c, player, set, i));
    page.items.push_back(back_row(c.menu));
    return page;
}

bool start_setup(int player, SDL_GameController* pad, pads::Setup& state, game_menu& menu)
{
    // A player of 0 or more marks a set-up under way. An open capture refuses as well, since the
    // set-up needs the menu's capture for its own prompt.
    if (state.player >= 0 || menu.capture_handler)
        return false;
    switch (pads::start_setup(state, pad, player, SDL_GetTicks64())) {
    case pads::StartResult::no_pad:
        menu.toast(tr::str(tr::SETUP_NO_PAD), 4);
        return false;
    case pads::StartResult::unreadable:
        menu.toast(tr::str(tr::SETUP_UNREADABLE), 4);
        return false;
    case pads::StartResult::started:
        break;
    }
    // Comes after the start succeeded, because the prompt takes its player and step from the
    // state.
    setup_prompt(state, menu);
    return true;
}

void setup_prompt(pads::Setup& state, game_menu& menu)
{
    static const tr::text steps[pads::kSetupSteps] = {tr::CTL_UP,    tr::CTL_DOWN,  tr::CTL_LEFT,
                                                      tr::CTL_RIGHT, tr::CTL_GUARD, tr::CTL_PUNCH,
                                                      tr::CTL_KICK,  tr::CTL_START, tr::SETUP_MENU_STEP};
    // Keeps the index inside the table whatever step the state holds. Players and steps count from
    // 0 and are shown from 1, so player 0 at step 2 reads as player 1, step 3.
    const int step = std::clamp(state.step, 0, pads::kSetupSteps - 1);
    std::string prompt = tr::format(tr::SETUP_PRESS, {{"button", tr::str(steps[step])},
                                                      {"player", std::to_string(state.player + 1)},
                                                      {"n", std::to_string(step + 1)},
                                                      {"of", std::to_string(pads::kSetupSteps)}});
    // Later steps change only the text and keep the running capture with its handlers. If no
    // capture is open any more, a new one is started even at a later step.
    if (step > 0 && menu.capture_handler) {
        menu.set_capture_prompt(std::move(prompt));
        return;
    }
    menu.capture(prompt, [&state](const SDL_Event& e) {
        // The answers come from the raw joystick in the per-frame poll; the
        // keyboard only asks to skip a step.
        if (e.type == SDL_KEYDOWN &&
            (e.key.keysym.scancode == SDL_SCANCODE_DELETE || e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE))
            state.skip = true;
        // Never takes the event, so no key press ends the capture from here; Delete and Backspace
        // just leave a skip request in the state. Both functions hold the state by reference, so
        // it must outlive the capture.
        return false;
    }, [&state] { pads::stop_setup(state); });
}

} // namespace pages
