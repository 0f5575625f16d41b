// Who gets which pad, and the generic layout of a joystick SDL doesn't know.
#include "app/pads.h"

#include <gtest/gtest.h>

namespace {

using pads::Slot;

// Pads are matched to choices by this string, so two pads that share it can be told apart only by
// their ids.
const std::string kSame = "03000000aaaa0000bbbb000000000000";
const std::string kOther = "03000000cccc0000dddd000000000000";

// Only the ids are compared; a slot left without a pad reads as -1.
std::array<SDL_JoystickID, 2> ids(const std::array<Slot, 2>& s) { return {s[0].id, s[1].id}; }

TEST(PadAssignment, ChoicesAutoNoneAndTheSwap)
{
    const std::vector<Slot> two_same = {{10, kSame}, {11, kSame}};
    struct Case {
        const char* what;
        std::vector<Slot> connected;
        // What the slots held before the call. It counts only on a recheck: there pad 11 keeps the
        // second slot and 12 fills the one 10 left, while a full assignment of 11 and 10 ignores
        // it and follows connection order.
        std::array<Slot, 2> current;
        std::array<std::string, 2> choices;
        bool recheck, swap;
        std::array<SDL_JoystickID, 2> expected;
    };
    // Slots that name a kind are served before "auto" ones, whatever their position: with "auto"
    // first and kOther second, 11 goes to the second slot, then 10 to the first.
    const std::vector<Case> cases = {
        {"two of a kind, both chosen", two_same, {}, {kSame, kSame}, false, false, {10, 11}},
        {"the same, swapped", two_same, {}, {kSame, kSame}, false, true, {11, 10}},
        {"a recheck never swaps", two_same, {Slot{10, kSame}, Slot{11, kSame}}, {kSame, kSame}, true, true,
         {10, 11}},
        {"a kind not connected waits for auto", {{10, kSame}}, {}, {kOther, "auto"}, false, false, {-1, 10}},
        {"then takes what is left", two_same, {}, {kOther, "auto"}, false, false, {11, 10}},
        {"none never gets a pad", two_same, {}, {"none", "auto"}, false, false, {-1, 10}},
        {"the chosen kind before auto", {{10, kSame}, {11, kOther}}, {}, {"auto", kOther}, false, false, {10, 11}},
        {"an unplugged pad is let go; the other stays", {{11, kSame}, {12, kSame}},
         {Slot{10, kSame}, Slot{11, kSame}}, {"auto", "auto"}, true, false, {12, 11}},
        {"nothing connected", {}, {Slot{10, kSame}, Slot{11, kSame}}, {"auto", "auto"}, true, false, {-1, -1}},
        {"a full assignment starts afresh", {{11, kSame}, {10, kSame}}, {Slot{10, kSame}, Slot{11, kSame}},
         {"auto", "auto"}, false, false, {11, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(pads::assignment(c.connected, c.current, c.choices, c.recheck, c.swap)), c.expected) << c.what;
}

TEST(StickLayout, WhatCountsAndTheLayoutItGets)
{
    // The arguments are buttons, hats and whether there are stick axes. Without a hat, four
    // buttons need the axes and six do not; a hat makes two enough, but no buttons at all never
    // counts.
    EXPECT_FALSE(pads::counts_as_stick(2, 0, true));   // two buttons, no hat: left alone
    EXPECT_TRUE(pads::counts_as_stick(2, 1, false));
    EXPECT_TRUE(pads::counts_as_stick(6, 0, false));
    EXPECT_TRUE(pads::counts_as_stick(4, 0, true));
    EXPECT_FALSE(pads::counts_as_stick(4, 0, false));
    EXPECT_FALSE(pads::counts_as_stick(0, 1, true));

    EXPECT_EQ(pads::stick_mapping("g", "Stick", 2, 1, false),
              "g,Stick,a:b0,b:b1,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,");
    // Only ten buttons have a place in the layout, so b10 and b11 stay unmapped.
    EXPECT_EQ(pads::stick_mapping("g", "S", 12, 0, true),
              "g,S,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,"
              "back:b8,start:b9,leftx:a0,lefty:a1,");
    // With nine buttons the last one, b8, becomes start and back is left out; with twelve, b8 is
    // back and b9 start.
    EXPECT_EQ(pads::stick_mapping("g", "S", 9, 0, false),
              "g,S,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,start:b8,");
}

} // namespace
