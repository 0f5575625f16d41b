// Bindings in settings.ini and lists of control names.
#include "settings/bindings.h"

#include "settings/settings.h"

#include <gtest/gtest.h>

namespace {

Environment no_environment()
{
    return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

TEST(Bindings, RoundTripThroughTheSettingsFile)
{
    Settings s;
    Bindings& p1 = s.bindings[0];
    Bindings& p2 = s.bindings[1];
    p1.key[0] = 300;          // no name: written by number
    p1.key[1] = 158;          // shares its name with Return: by number too
    p1.key[13] = 41;          // Escape
    p1.key2[4] = 225;         // Left Shift
    p1.pad[0] = 11;           // dpup
    p1.pad2[5] = 25;          // the last of the newer API's buttons
    p1.pad2[6] = kRightTrigger;
    p1.pad_choice = "AUTO";   // kept as written
    p2.key[11] = 0;
    p2.pad[11] = kNoButton;
    p2.pad_choice = "none";

    std::string text = Settings::file_text(s);
    EXPECT_NE(text.find("\np1_key_up = #300\n"), std::string::npos);
    EXPECT_NE(text.find("\np1_key_down = #158\n"), std::string::npos);
    EXPECT_NE(text.find("\np1_key2_guard = Left Shift\n"), std::string::npos);
    EXPECT_NE(text.find("\np1_pad2_punch = misc6\n"), std::string::npos);
    EXPECT_NE(text.find("\np2_key_start = none\n"), std::string::npos);
    // Second keys and buttons appear only where they are set.
    EXPECT_EQ(text.find("p1_key2_up"), std::string::npos);
    EXPECT_EQ(text.find("p2_key2_"), std::string::npos);
    EXPECT_EQ(text.find("p2_pad2_"), std::string::npos);

    Settings back;
    Settings::parse(back, text, no_environment());
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(back.bindings[p].key, s.bindings[p].key);
        EXPECT_EQ(back.bindings[p].pad, s.bindings[p].pad);
        EXPECT_EQ(back.bindings[p].key2, s.bindings[p].key2);
        EXPECT_EQ(back.bindings[p].pad2, s.bindings[p].pad2);
        EXPECT_EQ(back.bindings[p].pad_choice, s.bindings[p].pad_choice);
    }
}

TEST(Bindings, ReadingValues)
{
    struct Case {
        const char* key;
        const char* value;
        int control;
        bool button;
        bool second;
        int32_t want;
        bool unknown = false;
    };
    const Case cases[] = {
        {"p1_key_up", "#300", 0, false, false, 300},
        {"p1_key_up", "#600", 0, false, false, 511},
        {"p1_key_up", "#x", 0, false, false, 82, true},  // looked up as a name: none
        {"p1_key_up", "#", 0, false, false, 50},   // the name of the key left of Return
        {"p1_key_up", "none", 0, false, false, 0},
        {"p1_key_up", "space", 0, false, false, 44},  // names match without case
        {"p1_key_up", "No Such Key", 0, false, false, 82, true},
        {"p2_key2_coin", "F1", 12, false, true, 58},
        {"p1_pad_kick", "none", 6, true, false, -1},
        {"p1_pad_kick", "bogus", 6, true, false, 1, true},
        {"p1_pad_kick", "Y", 6, true, false, 3},
        {"p1_pad_kick", "lefttrigger", 6, true, false, kLeftTrigger},
        {"p2_pad2_menu", "righttrigger", 13, true, true, kRightTrigger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        int player = c.key[1] == '1' ? 0 : 1;
        Bindings b = Bindings::defaults(player);
        std::vector<std::string> unknown;
        Bindings::read(b, {{c.key, c.value}}, player, &unknown);
        const auto& field = c.button ? (c.second ? b.pad2 : b.pad) : (c.second ? b.key2 : b.key);
        EXPECT_EQ(field[c.control], c.want);
        // A name of no key or button is reported and keeps the default; "none" is a choice.
        EXPECT_EQ(unknown, c.unknown ? std::vector<std::string>{c.key} : std::vector<std::string>{});
        // The other player's keys are not touched by this player's prefix.
        Bindings other = Bindings::defaults(1 - player);
        Bindings::read(other, {{c.key, c.value}}, 1 - player);
        EXPECT_EQ(other.key, Bindings::defaults(1 - player).key);
        EXPECT_EQ(other.pad, Bindings::defaults(1 - player).pad);
    }

    // Missing keys leave what was there.
    Bindings b = Bindings::defaults(0);
    b.key2[3] = 7;
    Bindings::read(b, {{"p1_pad", "0300abcd"}}, 0);
    EXPECT_EQ(b.key2[3], 7);
    EXPECT_EQ(b.key, Bindings::defaults(0).key);
    EXPECT_EQ(b.pad_choice, "0300abcd");
}

TEST(Bindings, ControlBits)
{
    struct Case {
        const char* list;
        ArcadeInput want;
    };
    const Case cases[] = {
        {"P,K", 0x300},
        {"p,k", 0},
        {"START, COIN", 0x8000},  // the blank stays part of the second name
        {"", 0},
        {"U,D,L,R,G", 0x3C80},
        {"TEST,SERVICE,COIN,", 0xC4000},
        {"P,P,nonsense", 0x200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(control_bits(c.list), c.want) << '"' << c.list << '"';
}

} // namespace
