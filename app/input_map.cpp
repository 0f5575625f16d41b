// Input mapping.
#include "app/input_map.h"

#include <SDL2/SDL_scancode.h>
#include <cmath>

namespace {

constexpr std::uint32_t kCoin = arcade_input::kCoin;

// Scancode 0, an unbound key, reads as not pressed, and so does a code past key_count or a null
// array.
bool key_down(const InputTurn& t, int scancode)
{
    return scancode > 0 && scancode < t.key_count && t.keys && t.keys[scancode];
}

// A pad binding as pressed: 100 and 101 are the triggers past 16000.
bool pad_pressed(const PadSnapshot& pad, int entry)
{
    if (entry == kLeftTrigger)
        return pad.axes[pad_axis::kLeftTrigger] > 16000;
    if (entry == kRightTrigger)
        return pad.axes[pad_axis::kRightTrigger] > 16000;
    return pad.button(entry);
}

int coin_key(int player) { return player == 0 ? SDL_SCANCODE_5 : SDL_SCANCODE_6; }

} // namespace

// Back works as a modifier: a button newly pressed while it is held runs a shortcut, and Back let
// go without one counts as a tap. New presses are found against the previous turn's buttons, so
// those are overwritten only at the end.
void pad_shortcuts(InputState& state, int player, const PadSnapshot* pad, const Bindings& b, const InputTurn& turn,
                   InputActions& act)
{
    PlayerInputState& s = state.players[static_cast<size_t>(player)];
    // Counted down before a tap can set it to 6 below, so player_word sees 6 down to 1 and the
    // coin is held for six turns.
    if (s.coin_pulse > 0)
        --s.coin_pulse;
    if (!pad || turn.menu_open) {
        // Everything counts as held and used, so a button still down when the menu closes does
        // nothing until it is pressed afresh.
        s.back = s.used = s.start = s.left_shoulder = s.right_shoulder = s.right_stick = true;
        return;
    }
    const bool back = pad->button(pad_button::kBack), start = pad->button(pad_button::kStart),
               ls = pad->button(pad_button::kLeftShoulder), rs = pad->button(pad_button::kRightShoulder),
               r3 = pad->button(pad_button::kRightStick);
    auto run = [](std::function<void()>& f) {
        if (f)
            f();
    };
    if (back) {
        if (start && !s.start) {
            s.used = true;
            run(act.pause_menu);
        } else if (ls && !s.left_shoulder) {
            s.used = true;
            run(act.scale_step);
        } else if (rs && !s.right_shoulder) {
            s.used = true;
            run(act.shape_step);
        } else if (r3 && !s.right_stick) {
            s.used = true;
            run(act.free_camera);
        }
    } else {
        // Back was let go in this turn; control 13 is looked at before control 12, the coin.
        if (s.back && !s.used) {
            if (b.pad[13] == pad_button::kBack)
                run(act.pause_menu);
            else if (b.pad[12] == pad_button::kBack && turn.arcade)
                s.coin_pulse = 6;
        }
        s.used = false;
    }
    s.back = back;
    s.start = start;
    s.left_shoulder = ls;
    s.right_shoulder = rs;
    s.right_stick = r3;
}

// Joins the bindings, the coin pulse, the pad's directions and the fixed coin key into one word.
// An open menu gives 0, and the free camera leaves only the coin key.
std::uint32_t player_word(const PlayerInputState& s, int player, const PadSnapshot* pad, const Bindings& b,
                          const InputTurn& turn)
{
    if (turn.menu_open)
        return 0;
    if (turn.free_camera)
        return key_down(turn, coin_key(player)) ? kCoin : 0;
    const bool back = pad && pad->button(pad_button::kBack);
    std::uint32_t word = 0;
    for (int i = 0; i <= 12; ++i) {
        bool pressed = (b.key[i] != 0 && key_down(turn, b.key[i])) || (b.key2[i] != 0 && key_down(turn, b.key2[i]));
        // Controls 0 to 3 take no pad binding, as the pad's directions come from the D-pad and
        // stick below. While Back is held the pad bindings are silent, so a shortcut's button
        // doesn't act in the game too.
        if (!pressed && i > 3 && pad && !back) {
            // An unbound pad entry is -1, since 0 is a real button. Back bound to the coin is left
            // to the tap's pulse.
            bool first = b.pad[i] != -1 && !(i == 12 && b.pad[i] == pad_button::kBack) && pad_pressed(*pad, b.pad[i]);
            pressed = first || (b.pad2[i] != -1 && pad_pressed(*pad, b.pad2[i]));
        }
        if (pressed)
            word |= control_inputs[static_cast<size_t>(i)];
    }
    if (s.coin_pulse > 0)
        word |= kCoin;
    if (pad) {
        const int x = pad->axes[pad_axis::kLeftX], y = pad->axes[pad_axis::kLeftY];
        // SDL's y axis grows downwards, so x 13000 with y -13000 gives right and up.
        if (pad->button(pad_button::kDpadUp) || y < -12000)
            word |= arcade_input::kUp;
        if (pad->button(pad_button::kDpadDown) || y > 12000)
            word |= arcade_input::kDown;
        if (pad->button(pad_button::kDpadLeft) || x < -12000)
            word |= arcade_input::kLeft;
        if (pad->button(pad_button::kDpadRight) || x > 12000)
            word |= arcade_input::kRight;
    }
    if (key_down(turn, coin_key(player)))
        word |= kCoin;
    return word;
}

void map_inputs(InputState& state, const std::array<const PadSnapshot*, 2>& pads,
                const std::array<Bindings, 2>& bindings, const InputTurn& turn, InputActions& act,
                std::array<std::atomic<std::uint32_t>, 2>& words)
{
    // Both players' shortcuts run before either word is built, so a coin tap already counts in
    // this turn.
    for (int p = 0; p < 2; ++p)
        pad_shortcuts(state, p, pads[static_cast<size_t>(p)], bindings[static_cast<size_t>(p)], turn, act);
    for (int p = 0; p < 2; ++p) {
        PlayerInputState& s = state.players[static_cast<size_t>(p)];
        std::uint32_t word = player_word(s, p, pads[static_cast<size_t>(p)], bindings[static_cast<size_t>(p)], turn);

        // The test menu is steered with start and down; the game sees them too.
        const bool start = word & arcade_input::kStart, down = word & arcade_input::kDown;
        if (turn.in_test_menu && !turn.menu_open) {
            // Only a new press starts a pulse, and the max keeps a longer one running. The pulses
            // go into the first player's word, so one started by the second player shows a turn
            // later.
            if (down && !s.menu_down_held)
                state.service_pulse = std::max(state.service_pulse, 6);
            if (start && !s.menu_start_held)
                state.test_pulse = std::max(state.test_pulse, 6);
            s.menu_start_held = start;
            s.menu_down_held = down;
        } else {
            s.menu_start_held = s.menu_down_held = false;
        }

        if (p == 0) {
            if (key_down(turn, SDL_SCANCODE_F2) || state.test_pulse > 0)
                word |= arcade_input::kTest;
            if (key_down(turn, SDL_SCANCODE_9) || state.service_pulse > 0)
                word |= arcade_input::kService;
            word |= turn.test_bits;
        }

        const std::uint32_t sides = arcade_input::kLeft | arcade_input::kRight;
        const bool side = word & sides;
        if (!turn.online_match && turn.online_phase != 4 && turn.mode_two && start && turn.card_panels &&
            (turn.card_style == 0 || turn.card_style == 1)) {
            // A side already held when start goes down doesn't step the card. The sides then leave
            // the word so that the game doesn't see them, while `side` keeps the reading from
            // before for the next turn's comparison.
            if (side && !s.side_held && act.card_choice)
                act.card_choice(p, (word & arcade_input::kRight) ? 1 : -1);
            word &= ~sides;
        }
        s.side_held = side;

        const std::uint32_t buttons = arcade_input::kPunch | arcade_input::kKick | arcade_input::kGuard;
        // With punch held since last turn and kick added, only kick is left here and press runs;
        // punch held alone does nothing.
        if ((word & buttons & ~s.probe_word) && act.press)
            act.press();
        s.probe_word = word & buttons;
        words[static_cast<size_t>(p)].exchange(word);
    }
}

void note_key_released(KeysHeld& held, const SDL_Event& e)
{
    if (e.type == SDL_KEYUP && e.key.keysym.scancode >= 0 && e.key.keysym.scancode < static_cast<int>(held.size()))
        held[static_cast<size_t>(e.key.keysym.scancode)] = false;
}

// The event is a union, so its type is checked before the key is read. A key-up is passed on, and
// clearing the same key twice does no harm.
void note_key_pressed(KeysHeld& held, const SDL_Event& e)
{
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode >= 0 && e.key.keysym.scancode < static_cast<int>(held.size()))
        held[static_cast<size_t>(e.key.keysym.scancode)] = true;
    note_key_released(held, e);
}

void read_stick(std::int16_t axis_x, std::int16_t axis_y, float& out_x, float& out_y)
{
    float x = axis_x / 32767.0f, y = axis_y / 32767.0f;
    float m = std::min(std::sqrt(x * x + y * y), 1.0f);
    // Returning here also keeps a centred stick, where m is 0, out of the divisions below.
    if (m < 0.15f) {
        out_x = out_y = 0;
        return;
    }
    // Rescaled so that the output starts from 0 at the dead zone's edge: x 16384 alone gives m
    // 0.5, g about 0.41 and an output of about 0.17.
    float g = (m - 0.15f) / 0.85f;
    out_x = x / m * g * g;
    out_y = y / m * g * g;
}
