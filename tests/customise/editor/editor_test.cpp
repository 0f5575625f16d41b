// The look editor's hooks driven through a scripted menu and host.
#include "customise/editor.h"

#include "game/recolour.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using customise::Editor;

// Drives the look editor without a window: a scripted menu stands in for the real one, and host
// callbacks record what the editor sends out. SetUp fills the host, creates the editor, links the
// menu to it and then builds the page. Tests act through row_action, row_change, event and
// picture, then read the chosen slot, the menu's row and the recorded calls. Time moves only when
// a test adds to clock, so delays and camera glides are exact. Rows 2 to 8 are the tabs 0 to 6,
// and the open tab's list starts at row 19.
struct ScriptedMenu : customise::Menu {
    Editor* editor = nullptr;
    int row = 0;
    std::vector<std::string> toasts;
    int refreshes = 0, backs = 0;
    int under_mouse = -1;

    int selected() const override { return row; }
    bool pad_mode() const override { return false; }
    bool started() const override { return true; }
    void refresh() override { ++refreshes; }
    void refresh_if_open() override { ++refreshes; }
    // The editor may answer row_changed by selecting another row, which calls this again. The row
    // is therefore stored first; stored afterwards, it would overwrite the editor's correction.
    void select(int r) override
    {
        row = r;
        editor->row_changed(r);
    }
    void back() override { ++backs; }
    void toast(const std::string& text, double) override { toasts.push_back(text); }
    int row_under_mouse() override { return under_mouse; }
};

struct EditorPage : ::testing::Test {
    ScriptedMenu menu;
    ProfileSet profiles;
    customise::Host host;
    FighterProgress progress;
    // While false the host reports no progress, and the editor then locks nothing.
    bool use_progress = false;
    int looks_changed = 0;
    // One entry for each look sent to the preview, so its size tells whether something was sent
    // again.
    std::vector<std::pair<int, orvex2::Zk4Look>> shown;  // fighter, look
    uint64_t clock = 1000000000;
    std::vector<customise::Camera> cameras_sent;
    // Declared last, so it is destroyed before the menu, profiles and host it works with.
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        default_profiles(profiles);
        host.menu = &menu;
        host.profiles = &profiles;
        host.item_models = true;
        host.palette_size = 16;
        host.zk1_model = true;
        host.change_moves = true;
        // Each part offers two items, 10 + part and 40. In an item tab row 20 is the first and row
        // 21 the second.
        host.part_entries = [](int, int part) { return std::vector<uint8_t>{static_cast<uint8_t>(10 + part), 40}; };
        host.looks_changed = [this] { ++looks_changed; };
        host.show_look = [this](int f, int, const orvex2::Zk4Look& l) { shown.push_back({f, l}); };
        host.camera = [this](float y, float d, float p) { cameras_sent.push_back({y, d, p}); };
        host.progress = [this](int, int) { return use_progress ? &progress : nullptr; };
        // The kyu text is a template whose {n} the editor fills in; the dan text is used as it
        // stands.
        host.rank_texts = {0, [](int key) -> std::string {
                               return key == 1012 ? "{n} kyu" : key == 1014 ? "1st dan" : "?";
                           }};
        customise::PageParts parts;
        parts.clock = [this] { return clock; };
        parts.in_picture = [](int x, int y) { return x >= 100 && y >= 100; };
        // The yaw differs for each tab, 30 degrees apart, so a test can tell which tab's view the
        // camera reached.
        parts.view_camera = [](int tab, int, bool eyes) {
            return customise::Camera{static_cast<float>(30 * tab), eyes ? 0.7f : 2.0f, 0.25f};
        };
        editor = std::make_unique<Editor>(host, parts);
        // Must come before build and any select, since select goes straight through this pointer.
        menu.editor = editor.get();
        menu.row = editor->build();
    }
    // A live reference: tests write through it to prepare a look, which bypasses the editor's own
    // actions and callbacks.
    LookSlot& slot() { return editor->chosen_slot(); }
    SDL_Event key(SDL_Keycode sym, bool down = true, Uint16 mod = 0)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        // Letters by their own scancodes: the keyboard map needs SDL's video.
        e.key.keysym.scancode = sym >= SDLK_a && sym <= SDLK_z ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (sym - SDLK_a))
                                                               : SDL_SCANCODE_UNKNOWN;
        e.key.keysym.mod = mod;
        return e;
    }
    // Goes through select, so the editor is told. Tests that assign menu.row directly move the
    // selection without the editor hearing of it.
    void at_row(int r) { menu.select(r); }
};

TEST_F(EditorPage, FighterAndProfileStepsWrap)
{
    editor->row_action(9);
    // Fighters are stepped by position, not by number: one step back from position 0 wraps to the
    // last, 14, which holds fighter 15.
    EXPECT_EQ(editor->fighter_position, 14);
    EXPECT_EQ(editor->fighter(), 15);
    editor->row_action(10);
    EXPECT_EQ(editor->fighter(), 0);
    editor->row_change(11, -1);
    // Four profiles, 0 to 3, wrapping both ways.
    EXPECT_EQ(editor->profile, 3);
    editor->row_change(11, 1);
    EXPECT_EQ(editor->profile, 0);
}

TEST_F(EditorPage, StageStepsFromTheFirstOfferedWhenTheChosenIsNotOffered)
{
    host.stages = {4, 7, 9};
    std::vector<int> chosen;
    host.choose_stage = [&](int s) { chosen.push_back(s); };
    host.chosen_stage = 2;
    editor->row_action(104);
    editor->row_change(104, 1);
    editor->row_change(104, 1);
    editor->row_change(104, -1);
    // Stage 2 isn't in the list, so the first step counts from 4 and gives 7. Then come 9, the
    // wrap to 4, and the step back to 9.
    EXPECT_EQ(chosen, (std::vector<int>{7, 9, 4, 9}));
    EXPECT_EQ(host.chosen_stage, 9);
    host.stages.clear();
    editor->row_action(104);
    // With no stages offered the action does nothing: still the four earlier calls.
    EXPECT_EQ(chosen.size(), 4u);
}

TEST_F(EditorPage, EachBuildSendsTheLookAgain)
{
    // A rebuilt page may face a new preview (after a version change), which
    // must be told what to show even when the look is the one sent last.
    size_t sent = shown.size();
    ASSERT_GE(sent, 1u);
    editor->build();
    EXPECT_EQ(shown.size(), sent + 1);
    // Sending the same look outside a build is dropped; only build forces it out again.
    editor->show_look(editor->shown_look());
    EXPECT_EQ(shown.size(), sent + 1);
}

TEST_F(EditorPage, CustomColourAndTypeB)
{
    std::string error;
    EXPECT_FALSE(editor->colour_commit(2, "1A2B3", error));
    EXPECT_EQ(error, "Type all 6 digits.");
    // A refused entry leaves the look untouched.
    EXPECT_TRUE(slot().look == orvex2::Zk4Look{});
    ASSERT_TRUE(editor->colour_commit(2, "1A2B3C", error));
    // Bit 24 marks a custom colour as set, 0x1000000 + 0x1A2B3C, so a chosen black differs from 0,
    // which means none.
    EXPECT_EQ(slot().look.rgb[2], 0x11A2B3Cu);
    EXPECT_EQ(slot().look.colours[2], 1);

    // Type B shows Type A's values until it is edited, then has its own.
    editor->row_action(1);
    EXPECT_EQ(editor->shown_look().rgb[2], 0x11A2B3Cu);
    EXPECT_EQ(slot().look.own_b, 0);
    ASSERT_TRUE(editor->colour_commit(5, "00ff00", error));
    EXPECT_EQ(slot().look.own_b, 1);
    EXPECT_EQ(slot().look.b_hair_rgb, 0x100FF00u);
    // The first edit of Type B copies Type A's values across before changing the one colour, so
    // the earlier custom colour is kept, while Type A's hair stays unset.
    EXPECT_EQ(slot().look.b_rgb[2], 0x11A2B3Cu);
    EXPECT_EQ(slot().look.hair_rgb, 0u);
    EXPECT_EQ(editor->shown_look().own_b, 0);
}

TEST_F(EditorPage, KeepingAndResettingEntries)
{
    slot().look.rgb[1] = 0x1FF0000;
    slot().look.rgb[2] = 0x100FF00;
    slot().look.colours[2] = 1;
    editor->tab = 4;
    // The colour list has 21 rows for each part, so this is row 45. Choosing a palette colour also
    // drops the part's custom one.
    editor->row_action(19 + 21 * 1 + 5);  // part 1, palette colour 5
    EXPECT_EQ(slot().look.colours[1], 5);
    EXPECT_EQ(slot().look.rgb[1], 0u);
    // Resets only the part that the row belongs to; part 1 keeps its colour 5.
    editor->row_second_action(19 + 21 * 2 + 3);  // part 2 back to as made
    EXPECT_EQ(slot().look.colours[2], 0);
    EXPECT_EQ(slot().look.rgb[2], 0u);
    EXPECT_EQ(slot().look.colours[1], 5);

    editor->tab = 2;
    editor->row_action(19 + 2);  // the second offered item of part 2
    EXPECT_EQ(slot().look.items[2], 40);
    editor->tab = 6;
    // Each move has two rows here, so 19 + 3 is the second option of the second move, kept as 2 in
    // moves.
    editor->row_action(19 + 3);  // move B, option 2
    EXPECT_EQ(slot().look.moves, 2);
    EXPECT_GE(looks_changed, 3);
}

TEST_F(EditorPage, LockedEntriesAreRefusedWithANote)
{
    use_progress = true;
    // Too few points for either 1st kyu or 1st dan, so both rank locks hold.
    progress.rank_points = 4;
    editor->tab = 0;
    editor->row_action(19 + 1);  // item 10 not earned
    editor->tab = 6;
    editor->row_action(19 + 1);  // option 2 needs 1 kyu
    editor->row_action(103);     // the ZK1 model needs 1st dan
    EXPECT_EQ(menu.toasts, (std::vector<std::string>{"Not earned yet", "From 1st kyu", "From 1st dan"}));
    // All three refusals left the look as it was.
    EXPECT_TRUE(slot().look == orvex2::Zk4Look{});
    progress.set_item(10);
    editor->tab = 0;
    // The same row is accepted once the item is earned.
    editor->row_action(19 + 1);
    EXPECT_EQ(slot().look.items[0], 10);
}

TEST_F(EditorPage, ArrowsBetweenRowsAndTabs)
{
    // The looks start at row 12, so look 3 is row 15, where the moves below should land.
    profiles.profiles[0].active[0] = 3;
    struct Step {
        int from;
        SDL_Keycode key;
        int to;
    };
    // Entering the looks from above or below lands on the active one, leaving them upwards goes to
    // row 11, Down stops at the last tab, and Right enters the list.
    const Step steps[] = {
        {2, SDLK_UP, 15},   {0, SDLK_DOWN, 15}, {1, SDLK_DOWN, 15}, {11, SDLK_DOWN, 15},
        {14, SDLK_UP, 11},  {18, SDLK_UP, 11},  {3, SDLK_DOWN, 4},  {8, SDLK_DOWN, 8},
        {2, SDLK_RIGHT, 19},
    };
    for (const Step& s : steps) {
        menu.row = s.from;
        // On a tab's row the open tab has to match it, as it would on the real page; elsewhere it
        // is left alone.
        editor->tab = s.from >= 2 && s.from <= 8 ? s.from - 2 : editor->tab;
        EXPECT_TRUE(editor->event(key(s.key))) << s.from;
        EXPECT_EQ(menu.row, s.to) << s.from << " " << s.key;
    }
    // An item tab without item models has an empty list: Right stays.
    host.item_models = false;
    menu.row = 3;
    editor->tab = 1;
    EXPECT_TRUE(editor->event(key(SDLK_RIGHT)));
    EXPECT_EQ(menu.row, 3);
}

TEST_F(EditorPage, WithTheZk1ModelOnlyTheMovesTabIsReached)
{
    slot().look.zk1 = 1;
    menu.row = 8;
    editor->tab = 6;
    EXPECT_TRUE(editor->event(key(SDLK_UP)));
    // Look 0 is active here, hence row 12.
    EXPECT_EQ(menu.row, 12);  // past every other tab to the look
    menu.row = 2;
    editor->tab = 0;
    EXPECT_TRUE(editor->event(key(SDLK_DOWN)));
    EXPECT_EQ(menu.row, 8);

    // Turned on from the ZK1 row, the tab moves to Moves.
    slot().look.zk1 = 0;
    editor->tab = 1;
    editor->row_action(103);
    EXPECT_EQ(slot().look.zk1, 1);
    // The open tab can't stay at 1, which the arrow keys no longer reach with this model.
    EXPECT_EQ(editor->tab, 6);
}

TEST_F(EditorPage, TryOnWaitsForTheSelectionToRest)
{
    editor->tab = 4;
    // Sets the starting row without telling the editor; only the next line counts as a move and
    // starts the wait.
    menu.row = 4 + 2;
    at_row(19 + 7);  // palette colour 7 of part 0
    size_t before = shown.size();
    clock += 100000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // 100000000 ticks after the move is too soon; at 160000000 the look is sent.
    EXPECT_EQ(shown.size(), before);
    clock += 60000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().second.colours[0], 7);
    EXPECT_TRUE(slot().look == orvex2::Zk4Look{});  // tried on, not kept
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    EXPECT_EQ(shown.size(), before + 1);  // the same look isn't sent again

    at_row(4 + 2);  // back to the tab row: the kept look again
    clock += 200000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // Leaving the list takes the tried colour off again.
    EXPECT_EQ(shown.back().second.colours[0], 0);
}

TEST_F(EditorPage, OwnColoursAreSentAgainWhenTheRecolouringChanged)
{
    std::string error;
    ASSERT_TRUE(editor->colour_commit(0, "123456", error));
    size_t before = shown.size();
    clock += 200000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // The commit has already sent this look, so the frame adds nothing.
    EXPECT_EQ(shown.size(), before);
    // Flipping one bit makes sure the value really differs from the current one, whatever that is.
    orvex2::set_base_colour(0, 0, 0, static_cast<int32_t>(orvex2::base_colours[0][0][0].load() ^ 0x10));
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // The look itself is unchanged; the new base colour alone makes the editor send it again.
    EXPECT_EQ(shown.size(), before + 1);
}

TEST_F(EditorPage, FromTheListATabRowSnapsBackToTheOpenTab)
{
    editor->tab = 1;
    at_row(19 + 4);
    at_row(5);  // the mouse crossed another tab's row on its way out
    // Row 5 belongs to tab 3, but coming from the list the selection goes to the open tab's own
    // row, 2 + 1.
    EXPECT_EQ(menu.row, 3);
    EXPECT_EQ(editor->tab, 1);
}

TEST_F(EditorPage, DragOnThePictureAndHeldKeys)
{
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 50;  // outside the picture: the menu's
    down.button.y = 200;
    // False leaves the event to the menu. Only a press that starts inside the picture begins a
    // drag.
    EXPECT_FALSE(editor->event(down));
    down.button.x = 300;
    EXPECT_TRUE(editor->event(down));
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.xrel = 10;
    move.motion.yrel = -100;
    // Read before the motion, so the checks measure this drag alone.
    float yaw = editor->camera.yaw, pitch = editor->camera.pitch;
    EXPECT_TRUE(editor->event(move));
    // 0.4 of yaw for each pixel to the right and 0.003 of pitch for each pixel upwards: 10 gives
    // 4, and -100 gives 0.3.
    EXPECT_FLOAT_EQ(editor->camera.yaw, yaw + 4);
    EXPECT_FLOAT_EQ(editor->camera.pitch, pitch + 0.3f);
    SDL_Event up{};
    up.type = SDL_MOUSEBUTTONUP;
    EXPECT_TRUE(editor->event(up));
    // After the release the same motion is no longer the editor's.
    EXPECT_FALSE(editor->event(move));

    EXPECT_TRUE(editor->event(key(SDLK_d)));
    EXPECT_TRUE(editor->keys[1]);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_FALSE(editor->event(focus));
    // A key let go while another window has the focus sends no release here, so losing the focus
    // clears the held keys. The event itself is still passed on.
    EXPECT_FALSE(editor->keys[1]);
}

TEST_F(EditorPage, CameraGlidesToTheViewAndHeldKeysTurnIt)
{
    editor->tab = 3;  // a new tab: a new framing
    // 60 frames of 16000000 ticks, enough for the glide to finish.
    for (int i = 0; i < 60; ++i) {
        clock += 16000000;
        editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    }
    EXPECT_FALSE(editor->easing);
    // Compared exactly: the glide must end on the view itself, yaw 30 * 3, and not merely close to
    // it.
    EXPECT_EQ(editor->camera, (customise::Camera{90, 2.0f, 0.25f}));
    size_t sent = cameras_sent.size();
    clock += 16000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // A resting camera sends nothing.
    EXPECT_EQ(cameras_sent.size(), sent);  // nothing new to send

    editor->event(key(SDLK_d));
    clock += 100000000;
    editor->picture(nullptr, SDL_FRect{0, 0, 10, 10});
    // A held key turns by time, not by frame: 100000000 ticks give 12, so 120 for 1000000000.
    EXPECT_NEAR(editor->camera.yaw, 90 + 12, 1e-3);
    EXPECT_EQ(cameras_sent.size(), sent + 1);
}

TEST_F(EditorPage, ClearThisLook)
{
    slot().name = "mine";
    slot().look.items[0] = 3;
    slot().look.b_items[1] = 2;
    slot().look.own_b = 1;
    slot().look.zk1 = 1;
    slot().look.moves = 3;
    editor->options_clear();
    // Clearing takes the name as well as the look, Type B's own values included.
    EXPECT_TRUE(slot().empty());
    editor->options_back();
    EXPECT_EQ(menu.backs, 1);
}

} // namespace
