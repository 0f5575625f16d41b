// The two input words from the keyboard and the pads through the players'
// bindings, with the blocks of the menu, Back and the cabinet switches.
#include "app/input_map.h"
#include "pages/game_page.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// One turn's worth of held keys and pads. The InputState comes from the caller, so a test decides
// whether two turns share their history or start afresh.
struct Inputs {
    std::array<std::uint8_t, 512> keys{};
    std::array<PadSnapshot, 2> pads{};
    std::array<bool, 2> have_pad{};
    InputTurn turn;

    std::array<std::uint32_t, 2> words(InputState& state)
    {
        // Set on every call because Inputs objects get copied into the case table; a pointer
        // stored earlier would still lead to the keys of the object copied from.
        turn.keys = keys.data();
        turn.key_count = static_cast<int>(keys.size());
        const std::array<Bindings, 2> bindings = {Bindings::defaults(0), Bindings::defaults(1)};
        // A side without a pad is passed as null, not as a pad at rest.
        std::array<const PadSnapshot*, 2> pad_of = {have_pad[0] ? &pads[0] : nullptr,
                                                    have_pad[1] ? &pads[1] : nullptr};
        InputActions actions;
        std::array<std::atomic<std::uint32_t>, 2> out{};
        map_inputs(state, pad_of, bindings, turn, actions, out);
        return {out[0].load(), out[1].load()};
    }
};

Inputs keys_down(std::initializer_list<SDL_Scancode> codes)
{
    Inputs in;
    for (SDL_Scancode c : codes)
        in.keys[c] = 1;
    return in;
}

TEST(InputMap, KeysAndPadsGiveTheBoundControls)
{
    struct Case {
        const char* what;
        Inputs in;
        std::uint32_t p1, p2;
    };
    // The expected words are sums of control bits. Left and right together give 0xC00, with right
    // as 0x400 and left as 0x800, so right with punch is 0x600, punch being 0x200. A start adds
    // 0x8000 and a coin 0x80000, which makes 0x88000.
    std::vector<Case> cases = {
        {"player 1's right and punch", keys_down({SDL_SCANCODE_RIGHT, SDL_SCANCODE_X}), 0x600, 0},
        {"player 2's up and kick", keys_down({SDL_SCANCODE_I, SDL_SCANCODE_M}), 0, 0x2100},
        {"both starts and coins", keys_down({SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_5, SDL_SCANCODE_6}),
         0x88000, 0x88000},
        {"opposite keys are both sent", keys_down({SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}), 0xC00, 0},
        {"the cabinet's TEST and SERVICE on player 1", keys_down({SDL_SCANCODE_F2, SDL_SCANCODE_9}), 0x44000, 0},
    };
    {
        Inputs pad;
        pad.have_pad[0] = true;
        pad.pads[0].buttons[pad_button::kDpadRight] = true;
        // Far enough over to count as left. Together with the d-pad's right it gives 0xC00, and
        // guard adds 0x80.
        pad.pads[0].axes[pad_axis::kLeftX] = -20000;
        pad.pads[0].buttons[2] = true;  // west: guard
        cases.push_back({"pad: d-pad, stick and a button", pad, 0xC80, 0});
        Inputs back = pad;
        // Only guard's 0x80 drops out; the directions of the d-pad and the stick still reach the
        // word.
        back.pads[0].buttons[pad_button::kBack] = true;
        cases.push_back({"Back held: the pad's buttons count for nothing", back, 0xC00, 0});
        Inputs menu = keys_down({SDL_SCANCODE_RIGHT, SDL_SCANCODE_F2, SDL_SCANCODE_I});
        menu.turn.menu_open = true;
        // F2 gives 0x40000 and these bits are added to it, making 0x48000. The direction keys of
        // both players are dropped.
        menu.turn.test_bits = 0x8000;
        cases.push_back({"menu open: only the cabinet's switches and the test bits", menu, 0x48000, 0});
        Inputs camera = keys_down({SDL_SCANCODE_RIGHT, SDL_SCANCODE_5});
        camera.turn.free_camera = true;
        cases.push_back({"free camera: coin keys only", camera, 0x80000, 0});
    }
    for (Case& c : cases) {
        // A new state for each case keeps the keys of one from counting as already held in the
        // next.
        InputState state;
        const std::array<std::uint32_t, 2> w = c.in.words(state);
        EXPECT_EQ(w[0], c.p1) << c.what;
        EXPECT_EQ(w[1], c.p2) << c.what;
    }
}

TEST(InputMap, TheTestMenuIsSteeredByStartAndDownEdges)
{
    // Shared by all the turns below, since an edge can only be found by comparing with the turn
    // before.
    InputState state;
    Inputs in = keys_down({SDL_SCANCODE_1});
    in.turn.in_test_menu = true;
    in.words(state);
    EXPECT_GE(state.test_pulse, 6);
    // Cleared by hand so that a second pulse from the key still being held would be seen.
    state.test_pulse = 0;
    in.words(state);  // still held: no new edge
    EXPECT_EQ(state.test_pulse, 0);
    // Start is no longer held in this turn and Down is new, so the edge goes to service_pulse.
    Inputs down = keys_down({SDL_SCANCODE_DOWN});
    down.turn.in_test_menu = true;
    down.words(state);
    EXPECT_GE(state.service_pulse, 6);
}

TEST(KeysHeld, AKeyLetGoWhileTheMenuTookItIsNotHeldAfterwards)
{
    KeysHeld held{};
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_TAB;
    note_key_pressed(held, e);
    EXPECT_TRUE(held[SDL_SCANCODE_TAB]);
    // The menu opens and takes the release: the shell only notes it.
    e.type = SDL_KEYUP;
    note_key_released(held, e);
    EXPECT_FALSE(held[SDL_SCANCODE_TAB]);
    // A press the menu took never counts.
    e.type = SDL_KEYDOWN;
    // The same event is now a press, and note_key_released() must not mark the key; that is left
    // to note_key_pressed().
    note_key_released(held, e);
    EXPECT_FALSE(held[SDL_SCANCODE_TAB]);
}

TEST(ProfileChoice, StepsSkipTheOtherPlayersProfile)
{
    // The card choice at the select steps the profiles as the Game page does.
    Settings s;
    ProfileSet set;
    // With player 2 on profile 1, player 1's steps go round 0, 2, 3 and "no card". The last of
    // these only sets no_card_p1 and leaves the profile number alone, and stepping back from 0
    // reaches it too.
    set.side_profile[0] = 0;
    set.side_profile[1] = 1;
    pages::step_profile(s, set, 0, 1);  // 1 is player 2's: on to 2
    EXPECT_EQ(set.side_profile[0], 2);
    pages::step_profile(s, set, 0, 1);
    pages::step_profile(s, set, 0, 1);  // 3, then "no card"
    EXPECT_TRUE(s.no_card_p1);
    EXPECT_EQ(set.side_profile[0], 3);  // kept
    pages::step_profile(s, set, 0, 1);  // wraps to 0
    EXPECT_FALSE(s.no_card_p1);
    EXPECT_EQ(set.side_profile[0], 0);
    pages::step_profile(s, set, 0, -1);  // back to "no card"
    EXPECT_TRUE(s.no_card_p1);
}

} // namespace
