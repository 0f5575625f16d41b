// The online Settings page's rows: values, steps, and the delay reaching a running match.
#include "online/online.h"
#include "online_menu/online_menu.h"
#include "tests/online_menu/stand_in_side.h"

#include <gtest/gtest.h>

namespace {

using namespace online_menu;

using online_menu_test::Side;

// Checks the settings rows through their callbacks, with no UI running: a test writes the settings
// directly, takes a row, steps it and reads back its text. Rows work on the fixture's own settings
// and client, and a change runs the shared saved function, so saves adds up over a whole test.
class SettingsRows : public ::testing::Test, protected online_menu_test::PageInputs {
protected:
    void SetUp() override { tr::current_language = 0; }
    menu_item row(int i) { return settings_page(online, settings, menu, saved).items[std::size_t(i)]; }
    // Steps a row and returns its value text after each step.
    std::vector<std::string> steps(int i, std::initializer_list<int> moves)
    {
        // One item serves all the moves, so each text shows the row reading the settings afresh,
        // not a value kept from when it was built.
        menu_item it = row(i);
        std::vector<std::string> out;
        for (int m : moves) {
            it.change(m);
            out.push_back(it.value());
        }
        return out;
    }
};

TEST_F(SettingsRows, EveryRowStepsAndSavesOncePerChange)
{
    settings.delay = 0;
    // Delay stops at its ends: from 0 a step down gives Auto (-1) and another stays there, as 10
    // stays at the top. The connection row below wraps round instead.
    EXPECT_EQ(steps(0, {-1, -1, +1, +1, +1}),
              (std::vector<std::string>{"Auto", "Auto", "0 frames", "1 frame", "2 frames"}));
    settings.delay = 10;
    EXPECT_EQ(steps(0, {+1}), (std::vector<std::string>{"10 frames"}));
    settings.connection = 0;
    EXPECT_EQ(steps(1, {-1, -1, +1, +1, +1}), (std::vector<std::string>{"Detailed", "On", "Detailed", "Off", "On"}));
    settings.hide_ip = false;
    EXPECT_EQ(steps(2, {-1, +1, +1}), (std::vector<std::string>{"On", "Off", "On"}));
    settings.max_ping = 120; // off the list: counts as Any
    EXPECT_EQ(steps(3, {+1}), (std::vector<std::string>{"80 ms"}));
    settings.max_ping = 120;
    EXPECT_EQ(steps(3, {-1, +1, +1}), (std::vector<std::string>{"250 ms", "Any", "80 ms"}));
    settings.quick_listed = true;
    EXPECT_EQ(steps(4, {+1, -1}), (std::vector<std::string>{"Off", "On"}));
    // Steps that hit an end save too: the second Auto and the 10 that stayed 10 are both in this
    // 20.
    EXPECT_EQ(saves, 5 + 1 + 5 + 3 + 1 + 3 + 2);
    EXPECT_EQ(settings_page(online, settings, menu, saved).items.size(), 6u);
}

TEST_F(SettingsRows, DelayReachesARunningMatchOnly)
{
    settings.delay = -1;
    online.phase = 0;
    online.auto_delay = true;
    online.delay_chosen = true;
    menu_item delay = delay_row(online, settings, saved);
    delay.change(+1);
    EXPECT_TRUE(online.auto_delay); // idle: only the setting changes
    EXPECT_TRUE(online.delay_chosen);

    online.phase = 3;
    settings.delay = -1;
    EXPECT_EQ(delay.value(), "Auto (0)"); // no session yet
    delay.change(+1);
    delay.change(+1);
    EXPECT_FALSE(online.auto_delay);
    EXPECT_FALSE(online.delay_chosen);
    online.delay_chosen = true;
    online.delay = Online::DelayChoice{true, 20.5, 4};
    // The first step goes from 1 to 0, still a fixed delay; the second reaches -1, Auto.
    delay.change(-1);
    delay.change(-1);
    EXPECT_TRUE(online.auto_delay);
    EXPECT_FALSE(online.delay_chosen);
    // Only the choice starts over; the match's measurements stay.
    EXPECT_EQ(online.delay.last_choice, -1);
    EXPECT_TRUE(online.delay.slow);
    EXPECT_EQ(online.delay.frame_ms, 20.5);
    EXPECT_EQ(saves, 5);
}

} // namespace
