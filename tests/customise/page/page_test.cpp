// The Customize page's cell queries, framings, markup and share-code paste,
// on a scripted host without a menu on screen.
#include "customise/page.h"

#include "customise/share_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using customise::Editor;

// A fresh editor on fighter 0, Type A and tab 0 for each test. The host's callbacks read the
// fixture's own members, so a test changes entries or readiness, renders the page again and sees
// the new state, while looks_changed counts the notifications that come back. The editor is
// declared last and so is destroyed before the host, profiles and menu it was built from.
struct PageFixture : ::testing::Test {
    game_menu menu;
    ProfileSet profiles;
    customise::Host host;
    std::vector<uint8_t> entries{3, 7};
    int looks_changed = 0;
    int readiness = 1;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        setenv("ZK4PLAY_HIDDEN", "1", 1);
        default_profiles(profiles);
        host.profiles = &profiles;
        host.item_models = true;
        host.palette_size = 16;
        // Returns a copy of the list as it is at the time of the call, so reassigning entries
        // takes effect without building the editor again.
        host.part_entries = [this](int, int) { return entries; };
        host.looks_changed = [this] { ++looks_changed; };
        host.readiness = [this] { return readiness; };
        editor = customise::make_editor(host, menu);
        editor->tab = 0;
        editor->fighter_position = 0;
        editor->costume = 0;
        editor->build();
    }
    // The row is the one drawn as selected.
    std::string html(int row = 2) { return customise::write_page_html(*editor, row, false); }
    // A plain substring search: the expected markup must match to the letter, including the order
    // of attributes and the spaces.
    static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// On tab 4 each part takes 21 cells: with a palette of 16, cells 0 to 15 are palette colours and
// 16 is the own colour, which needs its flag. Part 1 starts at 21, and 84 = 4 x 21 is past the
// last part. Tab 0 has one cell more than the two entries, so 2 exists and 3 doesn't.
TEST_F(PageFixture, CellsExistByTabAndFlags)
{
    struct Case {
        int tab, index;
        bool own_colours, own_hair_eyes, moves;
        bool exists;
    } cases[] = {
        {4, 15, false, false, false, true},  {4, 16, false, false, false, false}, {4, 16, true, false, false, true},
        {4, 17, true, false, false, false},  {4, 21, false, false, false, true},  {4, 84, true, false, false, false},
        {5, 2, false, false, false, true},   {5, 3, false, false, false, false},  {5, 3, false, true, false, true},
        {5, 20, false, true, false, true},   {5, 4, false, true, false, false},   {5, 19, false, false, false, true},
        {6, 0, false, false, false, false},  {6, 3, false, false, true, true},    {6, 4, false, false, true, false},
        {0, 2, false, false, false, true},   {0, 3, false, false, false, false},
    };
    for (const Case& c : cases) {
        // All three flags are set for every case, so nothing carries over from the case before.
        host.own_part_colours = c.own_colours;
        host.own_hair_eyes = c.own_hair_eyes;
        host.change_moves = c.moves;
        EXPECT_EQ(customise::cell_exists(*editor, c.tab, c.index), c.exists) << c.tab << "/" << c.index;
    }
}

TEST_F(PageFixture, WornCellsFollowTheLookOfTheCostume)
{
    orvex2::Zk4Look& l = editor->chosen_slot().look;
    // The look stores the entry's value, not its position. Cell 0 stands before the entries, so
    // value 7, the second entry, is cell 2.
    l.items[0] = 7;
    l.colours[2] = 5;
    // Bit 24 marks the own colour as set; the low 24 bits are the colour itself.
    l.rgb[1] = 0x1000000u | 0x102030u;
    l.eyes = 2;
    l.moves = 2;
    EXPECT_TRUE(customise::cell_worn(*editor, 0, 2));
    EXPECT_FALSE(customise::cell_worn(*editor, 0, 0));
    // Part 2 starts at cell 2 x 21 = 42, and its colour 5 is cell 47.
    EXPECT_TRUE(customise::cell_worn(*editor, 4, 42 + 5));
    // A part with its own colour wears only the own-colour cell.
    EXPECT_TRUE(customise::cell_worn(*editor, 4, 21 + 16));
    EXPECT_FALSE(customise::cell_worn(*editor, 4, 21));
    // Hair and eyes share tab 5. The eye cells start at 16, so eyes 2 is cell 18, while hair, left
    // at 0, wears cell 0.
    EXPECT_TRUE(customise::cell_worn(*editor, 5, 18));
    EXPECT_TRUE(customise::cell_worn(*editor, 5, 0));
    // One value of moves marks two cells at once: 2 lights both cell 0 and cell 3.
    EXPECT_TRUE(customise::cell_worn(*editor, 6, 0));
    EXPECT_TRUE(customise::cell_worn(*editor, 6, 3));
    // Type B without a look of its own wears Type A's.
    editor->costume = 1;
    EXPECT_TRUE(customise::cell_worn(*editor, 0, 2));
}

// Kinds 4, 6 and 9 share one framing, and the eyes flag gives the closest one. The height column
// is compared with the camera's pitch field.
TEST_F(PageFixture, FramingsOfTheFirstFighter)
{
    struct Case {
        int kind;
        bool eyes;
        float yaw, distance, height;
    } cases[] = {
        {0, false, 135, 1.459f, 0.287f}, {1, false, 150, 0.856f, 0.266f}, {4, false, 135, 2.831f, 0.488f},
        {6, false, 135, 2.831f, 0.488f}, {9, false, 135, 2.831f, 0.488f}, {5, true, 160, 0.563f, 0.254f},
    };
    for (const Case& c : cases) {
        customise::Camera cam = customise::view_camera(c.kind, 0, c.eyes, 1.0f);
        EXPECT_EQ(cam.yaw, c.yaw) << c.kind;
        EXPECT_NEAR(cam.distance, c.distance, 0.001f) << c.kind;
        EXPECT_NEAR(cam.pitch, c.height, 0.001f) << c.kind;
    }
    // The last argument isn't a plain multiplier of the height: at 50 the height goes to 0, where
    // 1 gave 0.488.
    EXPECT_EQ(customise::view_camera(4, 0, false, 50.0f).pitch, 0.0f);
}

TEST_F(PageFixture, PictureBoxStagesAndSlots)
{
    readiness = 0;
    EXPECT_TRUE(has(html(), "<div class=\"cu-wait\">Getting the fighter ready"));
    readiness = 3;
    EXPECT_TRUE(has(html(), "<div class=\"cu-wait\">No preview</div>"));
    readiness = 2;
    // The closing tag right after the id shows that the box holds no message in this state.
    EXPECT_TRUE(has(html(), "id=\"picture\"></div>"));

    // With no stages listed by the host there is no stage row at all.
    EXPECT_FALSE(has(html(), "id=\"r104\""));
    host.stages = {4, 7};
    host.chosen_stage = 7;
    // Stage 7 is the second in the list and has row 104; passing that row to html is what marks it
    // selected.
    EXPECT_TRUE(has(html(104), "class=\"row cu-tab stage selected\" id=\"r104\""));

    // A named slot is used even with an empty look.
    EXPECT_FALSE(has(html(), "cu-slot used"));
    // Slot 1 is row 13. Its look is still the default one, so the name alone makes it used.
    host.profiles->profiles[0].looks[0][1].name = "RED";
    EXPECT_TRUE(has(html(), "class=\"row cu-slot used\" id=\"r13\""));
    // Slots count from 0 but their default names from 1, so unnamed slot 2 reads Look 3.
    EXPECT_EQ(customise::slot_display_name(*editor, 2), "Look 3");
}

TEST_F(PageFixture, ItemListColumnsAndChipRows)
{
    // Only the number of entries matters here, so they all have the same value. With the extra
    // first cell, 28 entries make 29 cells.
    entries.assign(28, 9);
    EXPECT_TRUE(has(html(), "<div class=\"cu-list three\">"));
    entries.assign(9, 9);
    std::string page = html();
    EXPECT_TRUE(has(page, "<div class=\"cu-list\">"));
    // 10 cells: two columns of 5 lines, 36 units apart and 33 high.
    EXPECT_TRUE(has(page, "id=\"r24\" style=\"left: 188dp; top: 0dp; height: 33dp; line-height: 33dp;\""));
    // A long list is cut off after row 102, which keeps it clear of the stage rows, such as 104
    // for the second stage.
    entries.assign(100, 9);
    page = html();
    EXPECT_TRUE(has(page, "id=\"r102\""));
    EXPECT_FALSE(has(page, "id=\"r103\""));

    editor->tab = 4;
    page = html();
    EXPECT_FALSE(has(page, "cu-chiprow many"));
    EXPECT_FALSE(has(page, " sw\""));
    // More than the 16 colours of the fixture switches the chip rows to their crowded form.
    host.palette_size = 20;
    host.swatch_set = [](int, int, swatches::Set& set) {
        // Only part 0 gets a known swatch, so the same page shows both a normal row and unused
        // ones.
        set.colours[0][3] = 0x00AB12;
        return true;
    };
    page = html();
    EXPECT_TRUE(has(page, "<div class=\"cu-chiprow many\">"));
    EXPECT_TRUE(has(page, "background-color: #00AB12;"));
    // A part none of whose swatches is known changes nothing on this fighter.
    EXPECT_TRUE(has(page, "<div class=\"cu-chiprow many unused\">"));
    EXPECT_TRUE(has(page, "No effect here"));
    // False means that the swatches aren't known yet, which gives a waiting message instead of the
    // verdict that a part has no effect.
    host.swatch_set = [](int, int, swatches::Set&) { return false; };
    EXPECT_TRUE(has(html(), "Matching the colors to this fighter"));
}

TEST_F(PageFixture, APastedCodeIsCheckedBeforeTheLookChanges)
{
    orvex2::Zk4Look& l = editor->chosen_slot().look;
    l.colours[0] = 3;
    l.rgb[2] = 0x1000000u | 0xFF0000u;
    // Taken from Type A of fighter 0, before the test moves to another fighter.
    const std::string code = encode_look_code(0, editor->shown_look());

    // Nothing that isn't a code of a listed fighter changes anything.
    editor->fighter_position = 4;
    // The rejected pastes must leave this count alone and the good one must add exactly one.
    const int changes = looks_changed;
    int fighter = -1;
    // Text that is no code, a code with its last character replaced, and a well-formed code for
    // fighter 13, which the page doesn't list.
    for (const std::string& text : {std::string("no code"), code.substr(0, code.size() - 1) + "X",
                                    encode_look_code(13, orvex2::Zk4Look{})}) {
        EXPECT_FALSE(customise::paste_look_code(*editor, text, fighter)) << text;
        EXPECT_EQ(editor->fighter_position, 4);
        EXPECT_TRUE(editor->chosen_slot().look == orvex2::Zk4Look{});
    }
    EXPECT_EQ(looks_changed, changes);

    // Type B gets the code's look on the code's fighter; own colours are not
    // carried, and Type A stays as it was.
    editor->costume = 1;
    // An assertion that ends the test, since the checks below only make sense after a successful
    // paste.
    ASSERT_TRUE(customise::paste_look_code(*editor, code, fighter));
    EXPECT_EQ(fighter, 0);
    EXPECT_EQ(editor->fighter(), 0);
    // Fetched after the paste, because the paste has moved the editor from position 4 to the
    // code's fighter and so to another slot.
    const orvex2::Zk4Look& b = editor->chosen_slot().look;
    // own_b says that Type B has a look of its own; the pasted values go to the b_ fields beside
    // Type A's.
    EXPECT_EQ(b.own_b, 1);
    EXPECT_EQ(b.b_colours[0], 3);
    EXPECT_EQ(b.b_rgb[2], 0u);
    EXPECT_EQ(b.colours[0], 3);
    EXPECT_EQ(b.rgb[2], 0x1000000u | 0xFF0000u);
    EXPECT_EQ(looks_changed, changes + 1);
}

TEST_F(PageFixture, CopyToTheNextFreeLookWraps)
{
    Profile& p = profiles.profiles[0];
    // Slot 5 is the last one, so the search for a free slot goes on at slot 0, which is empty and
    // takes the copy.
    p.active[0] = 5;
    p.looks[0][5].look.colours[1] = 4;
    p.looks[0][1].name = "TAKEN";
    customise::copy_to_next_look(*editor, menu);
    EXPECT_EQ(p.active[0], 0);
    EXPECT_EQ(p.looks[0][0].look.colours[1], 4);
    // A slot with no name but a look of its own is not free.
    p.looks[0][2].look.hair = 1;
    // The search now starts after slot 0: slot 1 has a name and slot 2 a look, so the copy lands
    // in slot 3.
    customise::copy_to_next_look(*editor, menu);
    EXPECT_EQ(p.active[0], 3);
}

} // namespace
