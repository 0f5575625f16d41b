// The Controls and player pages, and the key, button and set-up captures.
#include "tests/pages/pages_fixture.h"

namespace {

using pagestest::Pages;
using pagestest::S;

// Drives the controller pages with hand-built SDL events and checks the bindings, the prompts and
// what the rig recorded. A key or button capture has two stages: entering a row installs the
// menu's capture handler and prompt, then an accepted event changes or keeps the binding and
// removes the handler. Within a test the rig and menu carry over, so later steps start from the
// bindings earlier ones left.
SDL_Event pad_button(Uint8 button)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = button;
    return e;
}

SDL_Event trigger(Uint8 axis, Sint16 value)
{
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

// Virtual gamepads stand in for plugged-in pads; each product id is its own kind.
class PagesWithPads : public Pages {
protected:
    void SetUp() override
    {
        Pages::SetUp();
        // A skip in the base leaves only the base's SetUp, so it has to be checked here before
        // going on.
        if (IsSkipped())
            return;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // Returns null when SDL can't make the virtual joystick or doesn't see it as a game
    // controller, so check the result before use. The fixture keeps the handle and closes it in
    // TearDown.
    SDL_GameController* attach(Uint16 product, const char* name)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0 || !SDL_IsGameController(index))
            return nullptr;
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        opened.push_back(pad);
        return pad;
    }
    void TearDown() override
    {
        // Closed before the base teardown, since a handle must not be used once SDL's controller
        // subsystem has shut down.
        for (SDL_GameController* p : opened)
            SDL_GameControllerClose(p);
        Pages::TearDown();
    }
    std::vector<SDL_GameController*> opened;
};

TEST_F(Pages, WithoutPadsTheChoiceIsAutoOrNone)
{
    EXPECT_EQ(pages::pad_choices(), (std::vector<std::string>{"auto", "none"}));
    open_on(pages::controls_page(rig->controls), 0);
    EXPECT_EQ(value(0), S(tr::CTL_ANY_PAD_NONE));
    enter();
    ASSERT_EQ(menu->top_title(), S(tr::P_PLAYER_1));
    right();
    EXPECT_EQ(rig->s.bindings[0].pad_choice, "none");
    EXPECT_EQ(value(0), S(tr::CTL_NONE));
    right();
    EXPECT_EQ(rig->s.bindings[0].pad_choice, "auto");
    EXPECT_EQ(rig->assigned, 2);

    rig->s.bindings[0].pad_choice = "0300abcd";
    EXPECT_EQ(value(0), S(tr::CTL_CHOSEN_PAD_GONE));
    // In the two-entry ring, one step left of auto wraps round to none.
    left();  // a choice not in the list steps from "auto"
    EXPECT_EQ(rig->s.bindings[0].pad_choice, "none");

    rig->changed = false;
    pages::swap_pads(rig->controls);  // no pads at all: the shell's swap flag only
    EXPECT_TRUE(rig->swapped);
    EXPECT_FALSE(rig->changed);
}

TEST_F(PagesWithPads, PadChoiceSkipsTheOtherPlayersPadAndSwapExchangesChoices)
{
    SDL_GameController* a = attach(1, "Pad A");
    SDL_GameController* b = attach(2, "Pad B");
    if (!a || !b)
        GTEST_SKIP() << "this SDL makes no gamepads of virtual joysticks";
    const std::string ga = pages::pad_guid(a), gb = pages::pad_guid(b);
    ASSERT_NE(ga, gb);
    // Player 2 holds Pad B by choice, so player 1's second step right lands on a pad already
    // taken: player 1 gets it and player 2 falls back to auto.
    rig->s.bindings[1].pad_choice = gb;
    rig->pads = {a, b};
    open_on(pages::player_page(rig->player, 0), 0);
    EXPECT_EQ(value(0), tr::format(tr::CTL_ANY_PAD, {{"pad", "Pad A"}}));
    right();
    EXPECT_EQ(rig->s.bindings[0].pad_choice, ga);
    EXPECT_EQ(value(0), "Pad A");
    right();
    EXPECT_EQ(rig->s.bindings[0].pad_choice, gb);
    EXPECT_EQ(rig->s.bindings[1].pad_choice, "auto");

    rig->changed = false;
    // The swap goes by the open pads, not the stored choices. Those are Pad B and auto, and
    // exchanging them would leave player 1 on auto; instead player 1 gets the guid of pads[1] and
    // player 2 that of pads[0].
    pages::swap_pads(rig->controls);  // each player takes the other's pad
    EXPECT_EQ(rig->s.bindings[0].pad_choice, gb);
    EXPECT_EQ(rig->s.bindings[1].pad_choice, ga);
    EXPECT_TRUE(rig->changed);
    EXPECT_FALSE(rig->swapped);

    // The same product number gives the same guid, so stored choices can't tell these two apart
    // and stay as they are.
    SDL_GameController* a2 = attach(1, "Pad A");
    ASSERT_TRUE(a2);
    rig->pads = {a, a2};
    rig->changed = false;
    pages::swap_pads(rig->controls);  // two of one kind: the open pads change places
    EXPECT_TRUE(rig->swapped);
    EXPECT_EQ(rig->pads[0], a2);
    EXPECT_FALSE(rig->changed);
}

TEST_F(PagesWithPads, SetUpOpensThePadRefusesASecondAndEscapeStopsIt)
{
    open_on(pages::player_page(rig->player, 1), 5);
    enter();
    EXPECT_EQ(menu->toast_text, S(tr::SETUP_NO_PAD));
    EXPECT_FALSE(menu->capture_handler);

    SDL_GameController* a = attach(1, "Pad A");
    if (!a)
        GTEST_SKIP() << "this SDL makes no gamepads of virtual joysticks";
    rig->pads[1] = a;
    enter();
    EXPECT_EQ(rig->setup.player, 1);
    EXPECT_TRUE(rig->setup.joystick);
    EXPECT_TRUE(rig->setup.wait_release);
    EXPECT_EQ(rig->setup.rest.size(), size_t(SDL_CONTROLLER_AXIS_MAX));
    // A second start while this one runs is refused and leaves it alone.
    SDL_Joystick* open = rig->setup.joystick;
    EXPECT_FALSE(pages::start_setup(0, a, rig->setup, *menu));
    EXPECT_EQ(rig->setup.player, 1);
    EXPECT_EQ(rig->setup.joystick, open);
    // The setup counts players from 0 and the prompt from 1, so player 1 reads as 2.
    EXPECT_EQ(menu->capture_prompt,
              tr::format(tr::SETUP_PRESS, {{"button", S(tr::CTL_UP)}, {"player", "2"}, {"n", "1"}, {"of", "9"}}));
    // Delete raises the skip flag and the capture goes on; Escape ends it, leaving player -1 and
    // no joystick, the idle state.
    send(SDL_SCANCODE_DELETE);
    EXPECT_TRUE(rig->setup.skip);
    EXPECT_TRUE(menu->capture_handler);
    send(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(rig->setup.player, -1);
    EXPECT_FALSE(rig->setup.joystick);

    menu->select(6);
    enter();
    EXPECT_EQ(rig->resets, std::vector<int>{1});
}

TEST_F(Pages, KeyCaptureTakesAKeyFromEverySlotAndIgnoresReservedKeys)
{
    Bindings& p1 = rig->s.bindings[0];
    Bindings& p2 = rig->s.bindings[1];
    // J sits in both of player 1's key sets, so binding it for player 2 has to clear it across
    // sets and players. An empty key slot is 0.
    p1.key[6] = SDL_SCANCODE_J;  // player 1's Kick
    p1.key2[2] = SDL_SCANCODE_J;
    open_on(pages::keys_page(rig->keys, 1, 0, false), 4);  // player 2's Guard
    enter();
    EXPECT_EQ(menu->capture_prompt, tr::format(tr::CTL_PRESS_KEY_P2, {{"control", S(tr::CTL_GUARD)}}));
    send(SDL_SCANCODE_F3);
    EXPECT_TRUE(menu->capture_handler);  // reserved: the prompt stays
    send(SDL_SCANCODE_J);
    EXPECT_FALSE(menu->capture_handler);
    EXPECT_EQ(p2.key[4], SDL_SCANCODE_J);
    EXPECT_EQ(p1.key[6], 0);
    EXPECT_EQ(p1.key2[2], 0);
    EXPECT_EQ(value(4), SDL_GetScancodeName(SDL_SCANCODE_J));
    EXPECT_TRUE(rig->changed);

    enter();
    send(SDL_SCANCODE_ESCAPE);  // keeps it
    EXPECT_EQ(p2.key[4], SDL_SCANCODE_J);
    enter();
    send(SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(p2.key[4], 0);
    EXPECT_EQ(value(4), "-");

    p2.key[0] = SDL_SCANCODE_W;
    menu->select(0);
    send(SDL_SCANCODE_DELETE);  // the row's second action
    EXPECT_EQ(p2.key[0], 0);
}

TEST_F(Pages, KeysPageLeadsToTheCombinations)
{
    open_on(pages::keys_page(rig->keys, 0, 1, false));
    EXPECT_EQ(menu->top_title(), S(tr::P_P1_KEYBOARD2));
    ASSERT_EQ(top().items.size(), 12u);
    const std::string names[] = {S(tr::CTL_GUARD_PUNCH), S(tr::CTL_PUNCH_KICK), S(tr::CTL_GUARD_KICK),
                                 S(tr::CTL_ALL_THREE)};
    // The help joins the same four texts, in the same order, that label the rows of the page
    // behind row 7.
    EXPECT_EQ(row(7).help, tr::format(tr::CTL_COMBOS_HELP, {{"list", pages::join_list(names)}}));
    EXPECT_EQ(row(10).help, S(tr::CTL_KEY_HELP_MENU));
    menu->select(7);
    enter();
    EXPECT_EQ(menu->top_title(), S(tr::CTL_COMBOS));
    EXPECT_EQ(labels(), (std::vector<std::string>{names[0], names[1], names[2], names[3], S(tr::BACK)}));
}

TEST_F(Pages, ButtonCaptureRules)
{
    Bindings& p1 = rig->s.bindings[0];
    Bindings& p2 = rig->s.bindings[1];
    // Button 0 is A, so an empty slot is -1 here, not 0 as with keys. Player 2's A must survive
    // the capture below: a button is taken only from the same player's two sets, while a key is
    // taken from both players.
    p1.pad[6] = 0;   // A on Kick
    p1.pad2[9] = 0;  // and on Guard + Kick, second set
    p2.pad[5] = 0;
    menu->open(pages::pad_buttons_page(rig->buttons, 0, 0));
    EXPECT_EQ(top().items.size(), 11u);  // Guard to Menu, Back
    // Row numbers are not slot numbers: Guard, Punch and Menu in rows 0, 1 and 9 write slots 4, 5
    // and 13, while Start in row 7 writes slot 7.
    menu->select(1);  // Punch
    enter();
    menu->handle_event(pad_button(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(p1.pad[5], 0);
    EXPECT_EQ(p1.pad[6], -1);
    EXPECT_EQ(p1.pad2[9], -1);
    EXPECT_EQ(p2.pad[5], 0);
    EXPECT_EQ(value(1), "A");

    menu->select(9);  // Menu, first set: View binds
    enter();
    EXPECT_EQ(menu->capture_prompt, tr::format(tr::CTL_PRESS_PAD_P1, {{"control", S(tr::CTL_MENU)}}));
    menu->handle_event(pad_button(SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_EQ(p1.pad[13], SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(value(9), "View");

    menu->select(0);  // Guard: a half-pulled trigger does nothing, a full one binds RT
    enter();
    // Axis values run up to 32767, so 16000 is just under half and 30000 close to full; the limit
    // for a press lies between them.
    menu->handle_event(trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000));
    EXPECT_TRUE(menu->capture_handler);
    menu->handle_event(trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000));
    EXPECT_EQ(p1.pad[4], kRightTrigger);
    EXPECT_EQ(value(0), "RT");

    menu->push(pages::pad_buttons_page(rig->buttons, 0, 1));
    int before = p1.pad2[7];
    menu->select(7);  // Start, second set: View keeps the old button
    enter();
    EXPECT_EQ(menu->capture_prompt, tr::format(tr::CTL_PRESS_PAD_VIEW_P1, {{"control", S(tr::CTL_START)}}));
    // View ends this capture without binding, unlike on the Menu row above, so the slot must still
    // hold the value read before.
    menu->handle_event(pad_button(SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_FALSE(menu->capture_handler);
    EXPECT_EQ(p1.pad2[7], before);
    enter();
    send(SDL_SCANCODE_DELETE);
    EXPECT_EQ(p1.pad2[7], -1);
    EXPECT_EQ(value(7), "-");
}

TEST(PageTexts, ButtonAndKeyNames)
{
    // 100 and 101 stand for the triggers, which SDL reports as axes, so they lie beyond its button
    // numbers. A button without a name gives a question mark, while a key without one, such as
    // 500, falls back to its number.
    const std::pair<int, std::string> buttons[] = {{-1, "-"}, {0, "A"}, {4, "View"}, {10, "RB"},
                                                   {100, "LT"}, {101, "RT"}, {17, "?"}};
    for (const auto& [b, text] : buttons)
        EXPECT_EQ(pages::button_text(b), text);
    EXPECT_EQ(pages::key_text(0), "-");
    EXPECT_EQ(pages::key_text(SDL_SCANCODE_A), "A");
    EXPECT_EQ(pages::key_text(500), tr::format(tr::CTL_KEY_N, {{"n", "500"}}));
}

} // namespace
