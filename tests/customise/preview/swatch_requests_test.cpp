// Look equality and the swatch requests that showing a look raises.
#include "customise/preview/swatch_requests.h"

#include <gtest/gtest.h>

namespace {

using orvex2::Zk4Look;
using zk4preview::background_keys;
using zk4preview::background_pairs;
using zk4preview::want_under;

// A field left out of the comparison fails at its own index here, because each change starts from
// a fresh zeroed look. A field added to the look is covered only once it gets a line in this
// table.
TEST(LookEquality, EveryFieldCountsTypeBIncluded)
{
    Zk4Look a{};
    EXPECT_TRUE(a == Zk4Look{});
    using Change = void (*)(Zk4Look&);
    const Change changes[] = {
        [](Zk4Look& l) { l.items[3] = 1; },     [](Zk4Look& l) { l.colours[0] = 2; },
        [](Zk4Look& l) { l.hair = 1; },         [](Zk4Look& l) { l.eyes = 3; },
        [](Zk4Look& l) { l.zk1 = 1; },          [](Zk4Look& l) { l.moves = 2; },
        [](Zk4Look& l) { l.rgb[2] = 0x1000000; }, [](Zk4Look& l) { l.hair_rgb = 1; },
        [](Zk4Look& l) { l.eye_rgb = 1; },      [](Zk4Look& l) { l.own_b = 1; },
        [](Zk4Look& l) { l.b_items[0] = 4; },   [](Zk4Look& l) { l.b_colours[3] = 5; },
        [](Zk4Look& l) { l.b_hair = 2; },       [](Zk4Look& l) { l.b_eyes = 1; },
        [](Zk4Look& l) { l.b_rgb[3] = 0x1FFFFFF; }, [](Zk4Look& l) { l.b_hair_rgb = 7; },
        [](Zk4Look& l) { l.b_eye_rgb = 9; },
    };
    for (size_t k = 0; k < std::size(changes); ++k) {
        Zk4Look b{};
        changes[k](b);
        EXPECT_FALSE(a == b) << "field change " << k;
        Zk4Look c = b;
        EXPECT_TRUE(c == b) << "field change " << k;
    }
}

Zk4Look with_items(uint8_t head, uint8_t face, uint32_t hair_rgb)
{
    Zk4Look l{};
    l.items[0] = head;
    l.items[1] = face;
    l.hair_rgb = hair_rgb;
    return l;
}

TEST(SwatchRequests, UnderItemsOfAnOwnHairColourGoToTheFront)
{
    std::deque<std::pair<int, int>> queue;
    std::map<int, std::set<int>> finished;
    for (int k = 0; k < 8; ++k)
        queue.emplace_back(100 + k, k);
    // Fighter 3, costume 3 counts as kind 1: key 7; part 1's item 9 was made.
    finished[7] = {256 + 9};
    queue.emplace_back(7, 5);  // a ninth, dropped with the limit anyway
    // Key 7 is 1 + 2 * 3. Part 0's item 5 gives the pair (7, 5), while part 1's item 9 is coded
    // 256 + 9 and skipped as finished. The pair already waits at the back, so it moves to the
    // front, and the cut to eight drops (107, 7).
    EXPECT_TRUE(want_under(queue, finished, true, 3, 3, with_items(5, 9, 0x1000000)));
    ASSERT_EQ(queue.size(), 8u);
    EXPECT_EQ(queue.front(), std::make_pair(7, 5));
    EXPECT_EQ(queue[1], std::make_pair(100, 0));
    EXPECT_EQ(queue.back(), std::make_pair(106, 6));
    // Asked again: moved, not repeated.
    EXPECT_TRUE(want_under(queue, finished, true, 3, 1, with_items(5, 0, 0x1000000)));
    EXPECT_EQ(std::count(queue.begin(), queue.end(), std::make_pair(7, 5)), 1);
}

// Nothing is finished in these calls, so each refusal has one other cause: no own colour, the
// edition flag off, or both items 0, which means no item to look under.
TEST(SwatchRequests, NoUnderItemsWithoutOwnHairOrEyesOrOnAnEditionWithout)
{
    std::deque<std::pair<int, int>> queue;
    EXPECT_FALSE(want_under(queue, {}, true, 0, 0, with_items(5, 9, 0)));
    EXPECT_FALSE(want_under(queue, {}, false, 0, 0, with_items(5, 9, 0x1000000)));
    EXPECT_FALSE(want_under(queue, {}, true, 0, 0, with_items(0, 0, 0x1000000)));
    EXPECT_TRUE(queue.empty());
}

TEST(SwatchRequests, KeysSpreadFromTheShownFighterShownCostumeFirst)
{
    std::vector<int> keys = background_keys(9, 1);
    // Fighter 9 is at place 3; then places 4 and 2, 5 and 1, ...
    ASSERT_GE(keys.size(), 5u);
    EXPECT_EQ(keys[0], 1 + 2 * 9);
    EXPECT_EQ(keys[1], 1 + 2 * 4);
    EXPECT_EQ(keys[2], 1 + 2 * 2);
    EXPECT_EQ(keys[3], 1 + 2 * 7);
    EXPECT_EQ(keys[4], 1 + 2 * 5);
    // Places 3 +- 7 reach every place once per costume: 15 keys each.
    EXPECT_EQ(keys.size(), 30u);
    // The first 15 keys all belong to the shown costume kind, so index 15 begins the other kind,
    // again at fighter 9: 0 + 2 * 9 = 18.
    EXPECT_EQ(keys[15], 0 + 2 * 9);
    // Fighter 13 has no place: it starts from place 15 mod 15, fighter 0.
    EXPECT_EQ(background_keys(13, 0).front(), 0);
}

// An own eye colour is enough, since the hair colour here stays 0. The look without own colours
// adds nothing, and a null look is skipped.
TEST(SwatchRequests, PairsOfEveryProfilesActiveLooksWithOwnHairOrEyes)
{
    Zk4Look own = with_items(5, 9, 0);
    own.eye_rgb = 0x1000001;
    Zk4Look plain = with_items(6, 7, 0);
    auto pairs = background_pairs([&](int profile, int fighter) -> const Zk4Look* {
        if (profile == 2 && fighter == 4)
            return &own;
        if (profile == 0 && fighter == 1)
            return &plain;
        return nullptr;
    });
    // Fighter 4 has keys 8 and 9, one for each costume kind, and both of the look's items are
    // listed under each. Order matters: by key, then by part.
    std::vector<std::pair<int, int>> expected = {{8, 5}, {8, 256 + 9}, {9, 5}, {9, 256 + 9}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
