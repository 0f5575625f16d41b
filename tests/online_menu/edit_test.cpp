// Typing through alphabets, the filters, and the keys, pad buttons and clipboard of an entry field.
#include "online_menu/edit.h"
#include "online_menu/online_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace online_menu;

// Characters are raised to upper case and kept if the alphabet has them; the rest are dropped one
// by one, without refusing the whole text. The result is true if at least one was added.
TEST(TypeInto, AlphabetLimitAndProblemLine)
{
    const struct {
        std::string start;
        const std::string* alphabet;
        std::size_t max;
        std::string typed;
        bool added;
        std::string text;
    } cases[] = {
        {"", &code_letters, 6, "abc", true, "ABC"},
        {"", &code_letters, 6, "l0oi1", false, ""},          // none is a code letter
        {"", &code_letters, 6, "kxq-4m7", true, "KXQ4M7"},  // the dash is dropped
        {"AB", &code_letters, 3, "cdef", true, "ABC"},       // cut at the limit
        {"ABC", &code_letters, 3, "d", false, "ABC"},        // full
        {"", &name_letters, 10, " ab?", true, " AB?"},
        {"", &name_letters, 10, "\xC3\xA9" "e", true, "E"},  // bytes past ASCII never pass
        {"", &address_keys, 64, "[fe80::1]:77 /_", true, "[FE80::1]:77"},
        {"", &hex_keys, 6, "00ffgg", true, "00FF"},
    };
    for (const auto& c : cases) {
        // Each case starts with a problem line, because it must go away exactly when a character
        // was added. Typing that changes nothing leaves the reason on show.
        Entry e{c.start, "old problem"};
        EXPECT_EQ(type_into(e, *c.alphabet, c.max, c.typed.data(), c.typed.size()), c.added) << c.typed;
        EXPECT_EQ(e.text, c.text) << c.typed;
        EXPECT_EQ(e.problem, c.added ? "" : "old problem") << c.typed;
    }
    Entry e{"", "kept"};
    // The length decides how much is read, not the terminator: "abc" with length 0 adds nothing.
    // An empty alphabet lets nothing through either.
    EXPECT_FALSE(type_into(e, code_letters, 6, "abc", 0));
    EXPECT_EQ(e.problem, "kept");
    EXPECT_FALSE(type_into(e, "", 6, "abc", 3));
}

// The player's name is trimmed and holds 10 characters. A room's name holds 16, a code 6 and an
// address 64. Addresses go to lower case, the others to upper case.
TEST(Filters, CleanNamesCodesAndAddresses)
{
    const struct {
        std::string (*filter)(const std::string&);
        std::string in;
        std::string out;
    } cases[] = {
        {player_name_filter, "  ab c  ", "AB C"},
        {player_name_filter, "abcdefghijkl", "ABCDEFGHIJ"},
        {player_name_filter, "   ", ""},
        {name_filter, "bob's  room!", "BOB'S  ROOM!"},
        {name_filter, std::string(16, ' ') + "NAME", ""}, // leading spaces use up the room
        {code_filter, "kxq-4m7", "KXQ4M7"},
        {code_filter, "KXQ4M7ABC", "KXQ4M7"},
        {address_filter, "Host.EXAMPLE:7700", "host.example:7700"},
        {address_filter, "[FE80::1]:99", "[fe80::1]:99"},
        {address_filter, std::string(70, '1'), std::string(64, '1')},
        {address_filter, "a b_c/d\xC3\xA9", "abcd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.filter(c.in), c.out) << c.in;
        // A filter run on its own result must change nothing, so a text that was cleaned before it
        // was stored can go through again when it is read.
        EXPECT_EQ(c.filter(c.out), c.out) << "idempotent: " << c.out;
    }
}

// edit_key with a menu that was never started: it reads only the text-input flag.
class EditKey : public ::testing::Test {
protected:
    // SDL reads the driver's name when video starts, so the variable must be set before SDL_Init.
    // The dummy driver needs no display, and the clipboard test works on it too.
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    }
    void TearDown() override { SDL_Quit(); }

    // Passes the event on with hooks that only count, so a test sees both whether the field took
    // the event and which hook ran. By default it is a code field of six letters.
    bool send(const SDL_Event& ev, const std::string& alphabet = code_letters, std::size_t max = 6)
    {
        return edit_key(menu, e, alphabet, max, ev, [this] { ++entered; }, [this] { ++cancelled; },
                        [this] { ++changed; });
    }
    static SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, bool repeat = false)
    {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat;
        return ev;
    }
    static SDL_Event text(const char* t)
    {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        // The event was zeroed and one byte less than the array's size is copied, so even a text
        // that is cut short stays terminated.
        std::strncpy(ev.text.text, t, sizeof ev.text.text - 1);
        return ev;
    }
    static SDL_Event pad(Uint8 button)
    {
        SDL_Event ev{};
        ev.type = SDL_CONTROLLERBUTTONDOWN;
        ev.cbutton.button = button;
        return ev;
    }

    game_menu menu;
    Entry e;
    int entered = 0, cancelled = 0, changed = 0;
};

// A text event is taken even when none of its characters pass, but the change hook runs only when
// the text has grown.
TEST_F(EditKey, TextInputTypesAndReportsGrowthOnly)
{
    EXPECT_TRUE(send(text("ab")));
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(send(text("l0")));
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(changed, 1);
}

TEST_F(EditKey, BackspaceRepeatsOtherKeysDoNot)
{
    e.text = "ABCD";
    e.problem = "p";
    EXPECT_TRUE(send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)));
    // A held Backspace goes on deleting, and Ctrl makes no difference: two presses take ABCD to
    // AB.
    EXPECT_TRUE(send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, true)));
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(e.problem, "");
    // Repeats of Enter and Escape are taken, so the menu doesn't act on them, but they run no
    // hook. Holding Enter therefore can't submit again and again.
    EXPECT_TRUE(send(key(SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true)));
    EXPECT_TRUE(send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true)));
    EXPECT_EQ(entered + cancelled, 0);
    // Backspace on an empty text still clears the problem line.
    e.text.clear();
    e.problem = "p";
    EXPECT_TRUE(send(pad(SDL_CONTROLLER_BUTTON_X)));
    EXPECT_EQ(e.problem, "");
}

// A result of false hands the event on to the menu. A plain letter key is taken although it types
// nothing yet; otherwise the menu could act on the letter before its text event arrives.
TEST_F(EditKey, EnterCancelAndWhatIsLeftToTheMenu)
{
    const struct {
        SDL_Event ev;
        bool taken;
        int entered, cancelled;
    } cases[] = {
        {key(SDL_SCANCODE_RETURN, SDLK_RETURN), true, 1, 0},
        {key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), true, 1, 0},
        {key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), true, 0, 1},
        {pad(SDL_CONTROLLER_BUTTON_START), true, 1, 0},
        {pad(SDL_CONTROLLER_BUTTON_B), true, 0, 1},
        {pad(SDL_CONTROLLER_BUTTON_A), false, 0, 0},               // the menu activates the key row
        {pad(SDL_CONTROLLER_BUTTON_DPAD_UP), false, 0, 0},
        {key(SDL_SCANCODE_LEFT, SDLK_LEFT), false, 0, 0},          // arrows move between keys
        {key(SDL_SCANCODE_TAB, SDLK_TAB), false, 0, 0},            // below the printable range
        {key(SDL_SCANCODE_A, SDLK_a), true, 0, 0},                 // its text event types it
        {key(SDL_SCANCODE_A, SDLK_a, KMOD_RCTRL), false, 0, 0},    // a shortcut for the menu
        {key(SDL_SCANCODE_F1, SDLK_F1), false, 0, 0},
    };
    for (const auto& c : cases) {
        // Only the counters start afresh for each case. The entry is kept, so the check after the
        // loop proves that no case typed a character.
        entered = cancelled = 0;
        EXPECT_EQ(send(c.ev), c.taken) << int(c.ev.type);
        EXPECT_EQ(entered, c.entered);
        EXPECT_EQ(cancelled, c.cancelled);
    }
    EXPECT_EQ(e.text, "");
}

// Pasted text goes through the same alphabet as typing: the line break and the dash are dropped,
// and the six characters left just fill the field.
TEST_F(EditKey, PasteByCtrlVAndThePadsNorthButton)
{
    ASSERT_EQ(SDL_SetClipboardText("kx\nq-4m7"), 0);
    EXPECT_TRUE(send(key(SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL)));
    EXPECT_EQ(e.text, "KXQ4M7");
    EXPECT_EQ(changed, 1);
    // Nothing more fits, yet the change hook still runs (the code page submits again on it).
    EXPECT_TRUE(send(pad(SDL_CONTROLLER_BUTTON_Y)));
    EXPECT_TRUE(send(key(SDL_SCANCODE_V, SDLK_v, KMOD_RGUI)));
    EXPECT_EQ(e.text, "KXQ4M7");
    // One for the paste that filled the field and two for the pastes that added nothing. Typing
    // differs here: it runs the hook only on growth.
    EXPECT_EQ(changed, 3);
    // A plain v waits for its text event.
    e.text.clear();
    EXPECT_TRUE(send(key(SDL_SCANCODE_V, SDLK_v)));
    EXPECT_EQ(e.text, "");
    EXPECT_TRUE(send(text("v")));
    EXPECT_EQ(e.text, "V");
}

// The press that leaves pad mode comes before text input is running, so no text event brings its
// character. With the flag set, edit_key() types the character from the key itself.
TEST_F(EditKey, TheKeyThatLeftPadModeIsTyped)
{
    menu.text_input_just_started = true;
    EXPECT_TRUE(send(key(SDL_SCANCODE_K, SDLK_k)));
    EXPECT_EQ(e.text, "K");
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(send(key(SDL_SCANCODE_K, SDLK_k, KMOD_LSHIFT)));  // its text event will follow
    EXPECT_FALSE(send(key(SDL_SCANCODE_K, SDLK_k, KMOD_LCTRL)));
    EXPECT_TRUE(send(key(SDL_SCANCODE_K, SDLK_k, KMOD_LALT)));
    // Of the three presses with a modifier one added a letter. The Ctrl press was left to the
    // menu, as a shortcut.
    EXPECT_EQ(e.text, "KK");
    EXPECT_TRUE(send(key(SDL_SCANCODE_1, SDLK_1)));               // not a code letter
    EXPECT_EQ(e.text, "KK");
    // Two letters were added, so the hook ran twice; the 1 was taken but filtered out, and doesn't
    // count.
    EXPECT_EQ(changed, 2);
}

} // namespace
