// Button set-up: the answering driven by joystick events, the mapping built
// from the answers, the settings it leaves, and one whole set-up of a
// virtual stick through SDL.
#include "settings/pad_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Type, button and state are filled in by hand and the rest stays zero, because these events go
// straight to DeviceState::apply and not through SDL's queue.
SDL_Event button(int n, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.button = static_cast<Uint8>(n);
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// The value is SDL's bit mask: up 1, right 2, down 4, left 8. A diagonal has two bits set, such as
// right and down making 6, and the same numbers appear after the dot in sources like "h0.4".
SDL_Event hat(int n, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.hat = static_cast<Uint8>(n);
    e.jhat.value = static_cast<Uint8>(value);
    return e;
}

// The value is narrowed to Sint16, so callers must keep it within -32768 to 32767 or it would
// change sign.
SDL_Event axis(int n, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = static_cast<Uint8>(n);
    e.jaxis.value = static_cast<Sint16>(value);
    return e;
}

// Makes a device with the given number of controls, with buttons up, hats centred and axes at
// zero. Events applied to it later must use indexes below these counts to stand for real controls.
pads::DeviceState device(int buttons, int hats, int axes)
{
    pads::DeviceState d;
    d.buttons.assign(static_cast<size_t>(buttons), 0);
    d.hats.assign(static_cast<size_t>(hats), 0);
    d.axes.assign(static_cast<size_t>(axes), 0);
    return d;
}

// A set-up as it stands right after its start, without SDL.
struct Answering {
    pads::Setup setup;
    pads::DeviceState dev;
    // A clock moved by hand, so the ten-second limits are tested without waiting.
    std::uint64_t now = 1000;

    // With no rest values given, the axes rest at zero. The device's axes are then set to the same
    // values, so the set-up starts with no axis pushed.
    explicit Answering(pads::DeviceState d, std::vector<Sint16> rest = {}) : dev(std::move(d))
    {
        setup.player = 0;
        // The set-up begins by waiting for release, so a button still down from choosing it isn't
        // taken as the first answer. This is why the tests call turn() once before pressing
        // anything.
        setup.wait_release = true;
        setup.since = now;
        // The count comes from dev, because d has already been moved from. The next line likewise
        // reads setup.rest, as rest may have been moved from here.
        setup.rest = rest.empty() ? std::vector<Sint16>(dev.axes.size(), 0) : std::move(rest);
        dev.axes.assign(setup.rest.begin(), setup.rest.end());
    }
    pads::StepOutcome turn(std::uint64_t ms_later = 16)
    {
        // Time moves before the step runs, so ms_later counts towards the limits in this same
        // turn.
        now += ms_later;
        return pads::setup_step(setup, dev, now);
    }
    pads::StepOutcome event(const SDL_Event& e, std::uint64_t ms_later = 16)
    {
        dev.apply(e);
        return turn(ms_later);
    }
    // Press, let go, and the turn that sees it let go.
    pads::StepOutcome tap(const SDL_Event& down, const SDL_Event& up)
    {
        // The outcome of the press is the one returned. The release gets its own turn, because the
        // next question isn't open until a turn has seen nothing held.
        pads::StepOutcome o = event(down);
        event(up);
        return o;
    }
};

TEST(PadSetupPress, ReadsTheFirstKindThatAnswersAndWhatIsHeld)
{
    // The press is a source usable as an answer, or empty. The held flag is wider: it is also true
    // for a diagonal or a half-pushed axis, which must be let go before the next question but
    // can't answer one.
    struct Case {
        std::vector<SDL_Event> events;
        std::vector<Sint16> rest;
        const char* press;
        bool held;
    };
    // Buttons come before hats and hats before axes, with the lowest button number first. An axis
    // must be more than 16000 from its rest to be a press: -16001 from 0 gives "-a1" and -16000
    // doesn't. From a rest of 20000, a reading of -100 is 20100 away and gives "-a0". From -20000,
    // 32767 is 52767 away, more than a Sint16 holds, so the difference needs a wider type.
    const std::vector<Case> cases = {
        {{}, {0, 0}, "", false},
        {{button(3, true), button(1, true)}, {0, 0}, "b1", true},
        {{hat(0, SDL_HAT_DOWN), button(4, true)}, {0, 0}, "b4", true},
        {{hat(0, SDL_HAT_RIGHTDOWN)}, {0, 0}, "", true},                 // a diagonal is held, not a press
        {{hat(0, SDL_HAT_RIGHTDOWN), hat(1, SDL_HAT_LEFT)}, {0, 0}, "h1.8", true},
        {{hat(1, SDL_HAT_UP), axis(0, 32000)}, {0, 0}, "h1.1", true},
        {{axis(1, -16001)}, {0, 0}, "-a1", true},
        {{axis(1, -16000)}, {0, 0}, "", true},
        {{axis(0, 8000)}, {0, 0}, "", false},
        {{axis(0, 30000)}, {20000, 0}, "", true},                         // only 10000 from its rest
        {{axis(0, -100)}, {20000, 0}, "-a0", true},
        {{axis(0, 32767)}, {-20000, 0}, "+a0", true},
        {{axis(2, 32767)}, {0, 0}, "", false},                            // beyond the axes at rest
    };
    for (const Case& c : cases) {
        // The axes start at zero here, not at c.rest, so a row whose axis rests elsewhere needs an
        // event for that axis, or it would read as pushed.
        pads::DeviceState d = device(8, 2, 3);
        for (const SDL_Event& e : c.events)
            d.apply(e);
        const pads::Press p = pads::read_press(d, c.rest);
        // The row number comes from the element's address, which works because the loop takes c by
        // reference from a contiguous vector.
        EXPECT_EQ(p.source, c.press) << "case " << (&c - cases.data());
        EXPECT_EQ(p.held, c.held) << "case " << (&c - cases.data());
    }
}

// The questions run Up, Down, Left, Right, Guard, Punch, Kick, Start, Menu, numbered 0 to 8 in
// setup.step.
TEST(PadSetupSteps, AStickAnswersAllNineAndRepeatsAreIgnored)
{
    Answering a(device(10, 1, 2));
    EXPECT_EQ(a.turn(), pads::StepOutcome::waiting);  // nothing held: the wait ends
    EXPECT_EQ(a.event(hat(0, SDL_HAT_UP)), pads::StepOutcome::next);
    // Rolled on to a diagonal: held, so Down isn't asked for yet; nor is the
    // diagonal an answer once asked.
    EXPECT_EQ(a.event(hat(0, SDL_HAT_LEFTDOWN)), pads::StepOutcome::waiting);
    // The diagonal keeps the wait going even though Up itself was let go. Ending it here would let
    // a thumb rolling over the hat answer Down by accident.
    EXPECT_TRUE(a.setup.wait_release);
    EXPECT_EQ(a.event(hat(0, 0)), pads::StepOutcome::waiting);
    EXPECT_FALSE(a.setup.wait_release);
    EXPECT_EQ(a.event(hat(0, SDL_HAT_LEFTDOWN)), pads::StepOutcome::waiting);
    EXPECT_EQ(a.event(hat(0, 0)), pads::StepOutcome::waiting);
    // Neither the diagonal nor its release moved the set-up on: it is still asking for Down.
    EXPECT_EQ(a.setup.step, 1);
    EXPECT_EQ(a.tap(hat(0, SDL_HAT_DOWN), hat(0, 0)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(hat(0, SDL_HAT_LEFT), hat(0, 0)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(hat(0, SDL_HAT_RIGHT), hat(0, 0)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(button(2, true), button(2, false)), pads::StepOutcome::next);
    // The Guard button again at Punch is ignored; Punch is still asked for.
    EXPECT_EQ(a.tap(button(2, true), button(2, false)), pads::StepOutcome::waiting);
    EXPECT_EQ(a.setup.step, 5);
    EXPECT_EQ(a.tap(button(0, true), button(0, false)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(button(1, true), button(1, false)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(button(9, true), button(9, false)), pads::StepOutcome::next);
    EXPECT_EQ(a.tap(button(8, true), button(8, false)), pads::StepOutcome::finish);
    // The ignored second press of b2 leaves no trace: there are nine entries for nine questions,
    // in asking order. The hat masks read 1, 4, 8, 2 because Left is asked before Right.
    EXPECT_EQ(a.setup.answers,
              (std::vector<std::string>{"h0.1", "h0.4", "h0.8", "h0.2", "b2", "b0", "b1", "b9", "b8"}));
}

TEST(PadSetupSteps, SkipsAndTheMenuStepsOwnEndings)
{
    // Delete at Up skips it; Start again at Menu skips Menu.
    Answering a(device(4, 1, 0));
    a.turn();
    // The flag is a request that the next step uses up. If it stayed set, one key press would skip
    // the following questions too.
    a.setup.skip = true;
    EXPECT_EQ(a.turn(), pads::StepOutcome::next);
    EXPECT_FALSE(a.setup.skip);
    a.turn();  // the wait after an answer ends with nothing held
    for (int b : {0, 1, 2}) // Down, Left, Right on buttons
        a.tap(button(b, true), button(b, false));
    // With only four buttons, the hat has to answer here. Its directions are separate sources, so
    // h0.1, h0.4 and h0.8 don't count as repeats of one another.
    a.tap(hat(0, SDL_HAT_UP), hat(0, 0));                 // Guard
    a.tap(hat(0, SDL_HAT_DOWN), hat(0, 0));               // Punch
    a.tap(hat(0, SDL_HAT_LEFT), hat(0, 0));               // Kick
    a.tap(button(3, true), button(3, false));             // Start
    EXPECT_EQ(a.setup.step, 8);
    // At Menu, the Start button has a meaning of its own: where another earlier answer is ignored,
    // this one finishes the set-up and leaves an empty answer.
    EXPECT_EQ(a.tap(button(3, true), button(3, false)), pads::StepOutcome::finish);
    EXPECT_EQ(a.setup.answers.front(), "");
    EXPECT_EQ(a.setup.answers.back(), "");

    // Menu not pressed for 10 s: kept as it was, and the set-up finishes.
    Answering m(device(9, 0, 0));
    m.turn();
    for (int b = 0; b < 8; ++b)
        m.tap(button(b, true), button(b, false));
    EXPECT_EQ(m.setup.step, 8);
    EXPECT_EQ(m.tap(button(0, true), button(0, false)), pads::StepOutcome::waiting);  // an earlier answer
    // Counted from the release of Start, this turn comes at 32 + 9900 = 9932 ms, just inside the
    // limit, and the next at 10132 ms, past it. At Menu, running out of time finishes the set-up
    // instead of stopping it.
    EXPECT_EQ(m.turn(9900), pads::StepOutcome::waiting);
    EXPECT_EQ(m.turn(200), pads::StepOutcome::finish);
    EXPECT_EQ(m.setup.answers.size(), 9u);
    EXPECT_EQ(m.setup.answers.back(), "");
}

TEST(PadSetupSteps, TimeOutsStopIt)
{
    // A turbo button held on after an answer.
    Answering held(device(4, 0, 0));
    held.turn();
    held.event(button(1, true));
    EXPECT_EQ(held.setup.step, 1);
    // This is 9980 ms after the press that answered Up, and the next turn is at 10080 ms. Since
    // the button never came up, the set-up is still waiting for release and the outcome is
    // held_too_long.
    EXPECT_EQ(held.turn(9980), pads::StepOutcome::waiting);
    EXPECT_EQ(held.turn(100), pads::StepOutcome::held_too_long);

    // Nothing pressed, or only an earlier answer, for 10 s.
    Answering idle(device(4, 0, 0));
    idle.turn();
    idle.tap(button(1, true), button(1, false));
    // Pressing an earlier answer doesn't restart the count. The press comes 5000 ms after the
    // release, the next turn at 9990 and the last at 10090, which stops the set-up although the
    // repeat was only 5090 ms before. The button is still down then, but Down had already been
    // asked, so the outcome is nothing_pressed.
    idle.event(button(1, true), 5000);
    EXPECT_EQ(idle.turn(4990), pads::StepOutcome::waiting);
    EXPECT_EQ(idle.turn(100), pads::StepOutcome::nothing_pressed);
}

TEST(PadSetupMapping, BuildsFromAnswersTheOldMappingAndSpares)
{
    // An empty answer is a skipped question. The old mapping is what the skipped names fall back
    // on, rest decides whether a stick may be added, and buttons bounds the search for spare ones.
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::string old;
        std::vector<Sint16> rest;
        int buttons;
        std::string expected;
    };
    const std::string head = "0300abcd,Arcade  Stick,";
    // The expected text lists the answers first, then what survives of the old mapping, then the
    // additions. In the first row b0 to b7 are answers and y keeps b12, so the spares b8 to b11
    // and b13 are handed out and misc1 gets b13. The old lefttrigger:b3 is lost because b3 is now
    // dpright. In the last row one axis resting at 8000 keeps both leftx and lefty out, while
    // -7999 still passes.
    const std::vector<Case> cases = {
        {"a 14-button stick answered on b0-b7: spares skip names the old mapping gave",
         {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", ""},
         "0300abcd,Old,a:b0,lefttrigger:b3,y:b12,platform:Linux,crc:1234,nofield,",
         {},
         14,
         head + "dpup:b0,dpdown:b1,dpleft:b2,dpright:b3,x:b4,a:b5,b:b6,start:b7,y:b12,leftshoulder:b8,"
                "rightshoulder:b9,lefttrigger:b10,righttrigger:b11,misc1:b13,"},
        {"skipped Up and Menu keep the old dpup and back where their sources are free",
         {"", "h0.4", "h0.8", "h0.2", "b0", "b1", "b2", "b3", ""},
         "0300abcd,Old,dpup:h0.1,back:b4,dpdown:b5,leftx:a0,",
         {0, 0},
         5,
         head + "dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b0,a:b1,b:b2,start:b3,dpup:h0.1,back:b4,leftx:a0,"},
        {"an old source another answer took is dropped; the stick at rest becomes leftx and lefty",
         {"h0.1", "h0.4", "h0.8", "h0.2", "b0", "b1", "b2", "b3", "b4"},
         "0300abcd,Old,guide:h0.1,rightx:a2~,",
         {100, -7999, 0},
         5,
         head + "dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b0,a:b1,b:b2,start:b3,back:b4,rightx:a2~,"
                "leftx:a0,lefty:a1,"},
        {"no leftx from an axis an answer used, nor from a stick resting off centre",
         {"-a1", "+a1", "-a0", "+a0", "b0", "b1", "b2", "b3", ""},
         "",
         {0, 0},
         4,
         head + "dpup:-a1,dpdown:+a1,dpleft:-a0,dpright:+a0,x:b0,a:b1,b:b2,start:b3,"},
        {"off centre", {"", "", "", "", "b0", "", "", "", ""}, "", {0, 8000}, 1, head + "x:b0,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pads::build_mapping("0300abcd", "Arcade  Stick", c.answers, c.old, c.rest, c.buttons), c.expected)
            << c.what;
}

TEST(PadSetupMapping, KeepsOneMappingPerKindAndPointsTheButtons)
{
    Settings s;
    // Two entries share the GUID on purpose: both must go, and the new one is added at the end,
    // behind the other kind's entry.
    s.pad_mappings = {"0300abcd,Old one,a:b0,", "0500ffff,Other,a:b1,", "0300abcd,Old two,a:b2,"};
    // p1 is a reference and shows what keep_mapping changes, whereas p2 below is a copy taken
    // beforehand to compare with.
    Bindings& p1 = s.bindings[0];
    p1.pad[8] = 0;   // punch_kick on South: the punch answer takes it away
    p1.pad2[13] = 2; // a second menu button on West: guard takes it
    p1.pad2[0] = 2;  // directions are not guard to menu, so this stays
    p1.pad[6] = 9;   // kick was skipped: stays on the left shoulder
    const Bindings p2 = s.bindings[1];
    // Guard, Punch and Start are answered; the empty entries are the directions, Kick and Menu,
    // whose bindings must not be touched.
    const std::vector<std::string> answers = {"", "", "", "", "b3", "b4", "", "b9", ""};
    pads::keep_mapping(s, "0300abcd", "0300abcd,New,x:b3,a:b4,start:b9,", answers, 0, false);

    EXPECT_EQ(s.pad_mappings, (std::vector<std::string>{"0500ffff,Other,a:b1,", "0300abcd,New,x:b3,a:b4,start:b9,"}));
    // The bindings hold SDL's controller button numbers, not the stick's own: Guard was answered
    // with b3, but the mapping calls that x, which is 2. In the same way Punch becomes 0 (a) and
    // Start 6.
    EXPECT_EQ(p1.pad[4], 2);
    EXPECT_EQ(p1.pad[5], 0);
    EXPECT_EQ(p1.pad[6], 9);
    EXPECT_EQ(p1.pad[11], 6);
    // A button taken by an answer is cleared from other actions between guard and menu, in both
    // the pad and pad2 sets, and -1 means unbound. Otherwise one press would trigger two actions.
    EXPECT_EQ(p1.pad[8], -1);
    EXPECT_EQ(p1.pad2[13], -1);
    EXPECT_EQ(p1.pad2[0], 2);
    EXPECT_EQ(s.bindings[1].pad, p2.pad);  // the other player's pad is another kind

    s.bindings[1].pad[12] = 6;  // coin on Start
    // The last argument says whether the other player's pad is of the same kind. Now that it is,
    // player two's Start gets button 6 too, and coin loses it.
    pads::keep_mapping(s, "0300abcd", "0300abcd,New,x:b3,a:b4,start:b9,", answers, 0, true);
    EXPECT_EQ(s.pad_mappings.size(), 2u);
    EXPECT_EQ(s.bindings[1].pad[11], 6);
    EXPECT_EQ(s.bindings[1].pad[12], -1);
}

// A whole set-up of a virtual stick: SDL reads it, takes the mapping, and
// the settings keep it.
class PadSetupSdl : public ::testing::Test {
protected:
    // Undone by TearDown, and called a second time by the test that restarts SDL, so it must not
    // depend on being run once.
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        // SDL refuses a virtual stick whose description carries another version.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_ARCADE_STICK;
        desc.naxes = 2;
        desc.nbuttons = 10;
        desc.nhats = 1;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x5678;
        // The comma is deliberate. A mapping separates its fields with commas, so the name must
        // come out as "Test  Stick" or the rest of the line would be misread.
        desc.name = "Test, Stick";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        char text[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
        guid = text;
        // Its first mapping, as gamecontrollerdb.txt gives them: without the
        // name's check sum in the GUID.
        const std::string plain = guid.substr(0, 4) + "0000" + guid.substr(8);
        // SDL returns 1 for a new mapping, 0 for an updated one and -1 on failure, so 0 also
        // counts as success. It is added before the pad is opened, so the set-up finds it as the
        // old mapping.
        ASSERT_GE(SDL_GameControllerAddMapping((plain + ",Virtual,a:b0,b:b1,back:b5,guide:b7,").c_str()), 0)
            << SDL_GetError();
        pad = SDL_GameControllerOpen(index);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        // The joystick belongs to the controller and goes with it, so it isn't closed separately.
        stick = SDL_GameControllerGetJoystick(pad);
        // These callbacks stand in for the menu page and the clock. They refer to the fixture's
        // fields, so a test can leave the page by clearing capturing, or read what was shown.
        host.captures = [this] { return capturing; };
        host.end_capture = [this] { capturing = false; };
        host.show = [this](pads::SetupMessage m, int player, int other) { shown.push_back({m, player, other}); };
        host.redraw = [this] { ++redraws; };
        host.refresh_if_open = [this] { ++refreshes; };
        host.ticks = [this] { return now; };
    }
    void TearDown() override
    {
        // A test may already have closed the pad or detached the stick and marked that with null
        // or -1. The fields are reset below because one test calls TearDown itself, and it then
        // runs again at the end.
        if (pad)
            SDL_GameControllerClose(pad);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        pad = nullptr;
        index = -1;
        SDL_Quit();
    }
    void poll(std::uint64_t ms_later = 16)
    {
        now += ms_later;
        // Values set on a virtual stick reach its state at the next update, so this must come
        // before setup_poll or the press would be seen a turn late.
        SDL_JoystickUpdate();
        pads::setup_poll(setup, settings, pads, changed, host);
    }
    void tap_button(int n)
    {
        // Press and release are polled separately: set together before one poll, the press would
        // be overwritten and not seen.
        SDL_JoystickSetVirtualButton(stick, n, SDL_PRESSED);
        poll();
        SDL_JoystickSetVirtualButton(stick, n, SDL_RELEASED);
        poll();
    }
    void tap_hat(Uint8 value)
    {
        SDL_JoystickSetVirtualHat(stick, 0, value);
        poll();
        SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
        poll();
    }

    struct Shown {
        pads::SetupMessage message;
        int player, other;
    };
    int index = -1;
    std::string guid;
    SDL_GameController* pad = nullptr;
    SDL_Joystick* stick = nullptr;
    pads::Setup setup;
    Settings settings;
    // The controllers the two players hold. The same pointer may stand in both places, and closing
    // it is left to pad.
    std::array<SDL_GameController*, 2> pads{};
    bool changed = false;
    bool capturing = true;
    std::uint64_t now = 5000;
    std::vector<Shown> shown;
    int redraws = 0, refreshes = 0;
    pads::SetupHost host;
};

TEST_F(PadSetupSdl, AnsweredStickIsMappedAndBothPlayersOfTheKindAreSet)
{
    pads = {pad, pad};  // both players hold this kind of stick
    // An entry for the same GUID is already saved, so the final comparison also shows that it is
    // replaced and not joined by a second one.
    settings.pad_mappings = {guid + ",Saved earlier,a:b3,"};
    ASSERT_EQ(pads::start_setup(setup, pad, 0, now), pads::StartResult::started);
    // The old mapping is the one SDL is using, not the saved text, which has no guide.
    EXPECT_NE(setup.old_mapping.find("guide:b7"), std::string::npos);
    poll();
    for (Uint8 v : {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT})
        tap_hat(v);
    for (int b : {3, 2, 4, 9})
        tap_button(b);
    // One redraw for each of the eight answers that led to another question; the polls that merely
    // waited for a release caused none.
    EXPECT_EQ(redraws, 8);
    tap_button(9);  // Start again: no menu button
    EXPECT_EQ(setup.player, -1);
    EXPECT_FALSE(capturing);

    // The old a:b0 and b:b1 give way to the answers, while back:b5 and guide:b7 stay. That leaves
    // b0, b1, b6 and b8 of the ten buttons, handed out in that order to the shoulders and
    // triggers.
    const std::string expected = guid + ",Test  Stick,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,x:b3,a:b2,b:b4,"
                                        "start:b9,back:b5,guide:b7,leftx:a0,lefty:a1,leftshoulder:b0,"
                                        "rightshoulder:b1,lefttrigger:b6,righttrigger:b8,";
    EXPECT_EQ(settings.pad_mappings, std::vector<std::string>{expected});
    // SDL allocates this string for the caller, which is why it is freed below once it has been
    // searched.
    char* used = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
    ASSERT_NE(used, nullptr);
    EXPECT_NE(std::string(used).find("dpup:h0.1,dpdown:h0.4"), std::string::npos) << used;
    SDL_free(used);
    for (const Bindings& b : settings.bindings) {
        EXPECT_EQ(b.pad[4], 2);
        EXPECT_EQ(b.pad[5], 0);
        EXPECT_EQ(b.pad[6], 1);
        EXPECT_EQ(b.pad[11], 6);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, pads::SetupMessage::done_both);
    // Messages count players from 1, while the set-up counts them from 0.
    EXPECT_EQ(shown[0].player, 1);
    EXPECT_EQ(shown[0].other, 2);
}

TEST_F(PadSetupSdl, EndingsBeforeTheLastAnswerLeaveTheSettingsAlone)
{
    pads = {nullptr, pad};
    const Settings before = settings;
    EXPECT_EQ(pads::start_setup(setup, nullptr, 0, now), pads::StartResult::no_pad);

    // Unplugged halfway.
    ASSERT_EQ(pads::start_setup(setup, pad, 1, now), pads::StartResult::started);
    poll();
    tap_hat(SDL_HAT_UP);
    SDL_GameControllerClose(pad);
    // Cleared here, and index below, so that TearDown doesn't close or detach them again.
    pad = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    index = -1;
    poll();
    EXPECT_EQ(setup.player, -1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, pads::SetupMessage::disconnected);
    EXPECT_EQ(shown[0].player, 2);
    EXPECT_FALSE(capturing);
    EXPECT_FALSE(changed);
    EXPECT_EQ(settings.pad_mappings, before.pad_mappings);
    EXPECT_EQ(settings.bindings[1].pad, before.bindings[1].pad);
}

TEST_F(PadSetupSdl, AMappingThatDoesNotWinLeavesTheSettingsAlone)
{
    // SDL_GAMECONTROLLERCONFIG's mappings outrank the ones the program
    // gives. SDL reads it when it starts, so the same stick comes again.
    TearDown();
    // The guid is left over from the first SetUp and fits again because the same description
    // produces the same stick.
    SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG, (guid + ",From outside,a:b0,b:b1,").c_str());
    SetUp();
    // SDL has already read the hint, so emptying it doesn't withdraw the mapping.
    SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG, "");
    // A failed ASSERT inside SetUp returns from SetUp alone when it is called directly, so the pad
    // is checked again here.
    ASSERT_NE(pad, nullptr);
    pads = {pad, pad};
    const Settings before = settings;

    ASSERT_EQ(pads::start_setup(setup, pad, 0, now), pads::StartResult::started);
    poll();
    for (int step = 0; step < pads::kSetupSteps; ++step) {
        // The first poll takes the skip, and the second sees nothing held and opens the next
        // question.
        setup.skip = true;
        poll();
        poll();
    }
    EXPECT_EQ(setup.player, -1);
    ASSERT_EQ(shown.size(), 1u);
    // The set-up ran to its end, but the mapping from outside is still the one in use. Saving
    // bindings for a mapping SDL doesn't follow would leave the buttons wrong, so nothing is kept.
    EXPECT_EQ(shown[0].message, pads::SetupMessage::steam);
    EXPECT_FALSE(changed);
    EXPECT_EQ(settings.pad_mappings, before.pad_mappings);
    EXPECT_EQ(settings.bindings[0].pad, before.bindings[0].pad);
}

TEST_F(PadSetupSdl, LeavingThePageEndsItQuietly)
{
    ASSERT_EQ(pads::start_setup(setup, pad, 0, now), pads::StartResult::started);
    poll();
    // The set-up asks captures() on each poll, so a page that stops capturing ends it without
    // having to call it.
    capturing = false;
    poll();
    EXPECT_EQ(setup.player, -1);
    EXPECT_EQ(setup.joystick, nullptr);
    EXPECT_TRUE(shown.empty());
    poll();  // nothing runs any more
}

} // namespace
