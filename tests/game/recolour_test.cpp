// The recolouring: the colour maths, the mask table, the game's colour
// entries and fighter records, and the renderer's recolour list.
#include "game/recolour.h"

#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace gametest;
using orvex2::EditionKind;
using orvex2::Zk4Look;

constexpr uint32_t own(uint32_t rgb) { return 0x1000000 | rgb; }

TEST(ColourShifts, AgainstTheBaseColour)
{
    struct Case {
        uint32_t wanted;
        int32_t base;
        bool plain, masked;
        int lightness, saturation, hue;
    } cases[] = {
        {0x204060, 0x808080, false, false, -27, 0, 0},  // a grey base: no chroma to scale or turn
        {0x808080, 0xC04040, false, false, 10, -100, 0},  // a grey wanted colour
        {0x00FFFF, 0xFF0000, false, false, 40, 0, -180},  // opposite hues
        {0xFF0000, 0xFF0000, false, false, 0, 0, 0},
        {0x204060, -1, false, false, 0, 0, 0},      // unknown base
        {0x204060, 0xC04040, false, true, 0, 0, 0},  // the renderer tints it
        {0x204060, 0x808080, true, true, 30, 0, 0},  // a plain entry: a light grey
        {0xFFFFFF, 0x000000, false, false, 100, 0, 0},
        {0x000000, 0xFFFFFF, false, false, -100, 0, 0},
    };
    for (const Case& c : cases) {
        orvex2::ColourShifts s = orvex2::colour_shifts(c.wanted, c.base, c.plain, c.masked);
        EXPECT_EQ(s.lightness, c.lightness) << std::hex << c.wanted << " " << c.base;
        EXPECT_EQ(s.saturation, c.saturation) << std::hex << c.wanted << " " << c.base;
        EXPECT_EQ(s.hue, c.hue) << std::hex << c.wanted << " " << c.base;
    }
    // Saturation is kept to a byte.
    EXPECT_EQ(orvex2::colour_shifts(0xFF0000, 0x847C7C, false, false).saturation, 127);
}

orvex2::TexMask mask(uint64_t hash, uint8_t fill = 1)
{
    return {hash, 2, 2, std::vector<uint8_t>(4, fill)};
}

TEST(TexMasks, ReplacedOnlyWhenTheyDiffer)
{
    orvex2::reset_tex_masks();
    uint64_t changes = orvex2::tex_colour_changes.load();
    orvex2::make_tex_masks(3, 1, 4, {mask(7), mask(8)});
    EXPECT_EQ(orvex2::tex_colour_changes.load(), changes + 1);
    auto installed = orvex2::tex_masks(3, 1, 4);
    ASSERT_EQ(installed.size(), 2u);
    orvex2::make_tex_masks(3, 1, 4, {mask(7), mask(8)});
    EXPECT_EQ(orvex2::tex_colour_changes.load(), changes + 1);
    EXPECT_EQ(orvex2::tex_masks(3, 1, 4)[0], installed[0]);  // the same shared mask
    orvex2::make_tex_masks(3, 1, 4, {mask(7), mask(8, 2)});
    EXPECT_EQ(orvex2::tex_colour_changes.load(), changes + 2);
    orvex2::make_tex_masks(16, 0, 0, {mask(1)});
    orvex2::make_tex_masks(0, 2, 0, {mask(1)});
    EXPECT_EQ(orvex2::tex_colour_changes.load(), changes + 2);

    orvex2::set_base_colour(3, 1, 2, 0x123456);
    orvex2::set_base_colour(3, 1, 2, 0x123456);
    EXPECT_EQ(orvex2::tex_colour_changes.load(), changes + 3);
    EXPECT_EQ(orvex2::base_colours[3][1][2].load(), 0x123456);
    orvex2::reset_tex_masks();
    EXPECT_EQ(orvex2::base_colours[3][1][2].load(), -1);
    EXPECT_TRUE(orvex2::tex_masks(3, 1, 4).empty());
    EXPECT_EQ(orvex2::costume_variant(1, false), 1);
    EXPECT_EQ(orvex2::costume_variant(2, false), 0);
}

// The Zamirel disc edition with its recolouring code patches unapplied and
// one colour run for fighter 2, costume A, part 1: a plain entry, a
// textured one, and the end.
class Zamirel : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4zam);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4zam);
    static constexpr uint32_t kRun = 0x710000;
    Zk4Look looks[16]{};

    Zamirel()
    {
        orvex2::reset_tex_masks();
        put16(*board, 0x0B1D1E, 0x8B04);
        put16(*board, 0x0AFB6A, 0x8B07);
        put32(*board, 0x1C3564 + 4 * 8 + 4, ptr(0x700000));
        put32(*board, 0x700000 + 4, ptr(kRun));
        put32(*board, kRun + 0, 5);
        put32(*board, kRun + 12, 0xABCD0005);
        put32(*board, kRun + 16, 0x112233AA);
        put32(*board, kRun + 20, 0x080910BB);
        put32(*board, kRun + 24, 7);
        put32(*board, kRun + 24 + 16, 0xFFFFFF10);
        put32(*board, kRun + 48, 2000);
        put32(*board, kRun + 48 + 16, 0x55555555);
        looks[2].rgb[1] = own(0x204060);
        orvex2::set_base_colour(2, 0, 1, 0x808080);
    }
};

TEST_F(Zamirel, ColourEntriesWrittenAndTakenBack)
{
    auto before = snapshot(*board, 0, 0x800000);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(get16(*board, 0x0B1D1E), 0xA004);
    EXPECT_EQ(get16(*board, 0x0AFB6A), 0xA007);
    EXPECT_EQ(get32(*board, kRun + 16), 0x604020AAu);  // R, G, B in bytes 1-3
    EXPECT_EQ(get32(*board, kRun + 20), 0x302010BBu);
    EXPECT_EQ(get32(*board, kRun + 4), 30u);
    EXPECT_EQ(get32(*board, kRun + 8), 0u);
    EXPECT_EQ(get32(*board, kRun + 12), 0xABCD0000u);
    EXPECT_EQ(get32(*board, kRun + 24 + 16), 0xFFFFFF10u);  // a textured entry keeps its colour word
    EXPECT_EQ(get32(*board, kRun + 24 + 20), 0x30201000u);
    EXPECT_EQ(get32(*board, kRun + 24 + 4), static_cast<uint32_t>(-27));
    EXPECT_EQ(get32(*board, kRun + 48 + 16), 0x55555555u);  // past the run's end
    EXPECT_EQ(board->recolour_list, nullptr);               // no masks, no list

    // Again with the same looks: the same words, nothing more to save.
    auto once = snapshot(*board, 0, 0x800000);
    size_t saved = board->recolour_cache.size();
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(snapshot(*board, 0, 0x800000), once);
    EXPECT_EQ(board->recolour_cache.size(), saved);

    orvex2::recolour_textures(*board, nullptr, nullptr, false);
    EXPECT_EQ(snapshot(*board, 0, 0x800000), before);
    EXPECT_TRUE(board->recolour_cache.empty());
}

TEST_F(Zamirel, NeutralShiftsWhenPlainAndUnknownGuardStopsAll)
{
    orvex2::recolour_textures(*board, looks, nullptr, true);
    EXPECT_EQ(get32(*board, kRun + 4), 0u);
    EXPECT_EQ(get32(*board, kRun + 16), 0x604020AAu);

    // A code patch place holding neither value: nothing at all changes.
    orvex2::recolour_textures(*board, nullptr, nullptr, false);
    put16(*board, 0x0AFB6A, 0x1111);
    auto before = snapshot(*board, 0, 0x800000);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(snapshot(*board, 0, 0x800000), before);
}

TEST_F(Zamirel, RecolourListFromTheMaskTable)
{
    orvex2::make_tex_masks(2, 0, 3, {mask(11), mask(12)});   // part 1 of costume A
    orvex2::make_tex_masks(1, 1, 0, {mask(13)});             // fighter 1's costume A hair
    orvex2::make_tex_masks(2, 1, 3, {mask(14)});             // costume B: worn with A's look
    looks[1].hair_rgb = own(0x010203);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    ASSERT_NE(board->recolour_list, nullptr);
    std::vector<std::pair<uint64_t, uint32_t>> got;
    for (const orvex2::TexRecolour& r : *board->recolour_list)
        got.push_back({r.mask->content_hash, r.colour});
    EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint32_t>>{
                       {13, 0x010203}, {11, 0x204060}, {12, 0x204060}, {14, 0x204060}}));
    // The renderer tints the masked textures, so the game's shift stays 0.
    EXPECT_EQ(get32(*board, kRun + 24 + 4), 0u);
    EXPECT_EQ(get32(*board, kRun + 4), 30u);

    auto list = board->recolour_list;
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(board->recolour_list, list);  // unchanged: not replaced
    looks[1].hair_rgb = own(0x010204);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_NE(board->recolour_list, list);
    orvex2::recolour_textures(*board, nullptr, nullptr, false);
    EXPECT_EQ(board->recolour_list, nullptr);
}

TEST_F(Zamirel, SecondSidesLooksFillWhatTheFirstLacks)
{
    Zk4Look other[16]{};
    other[2].rgb[1] = own(0xFF0000);
    other[2].rgb[2] = own(0x00FF00);
    put32(*board, 0x700000 + 8, ptr(0x720000));  // part 2's run
    put32(*board, 0x720000 + 16, 0x01010101);
    put32(*board, 0x720000 + 24, 2000);
    orvex2::recolour_textures(*board, looks, other, false);
    EXPECT_EQ(get32(*board, kRun + 16), 0x604020AAu);
    EXPECT_EQ(get32(*board, 0x720000 + 16), 0x00FF0001u);

    // Without own colours on either side no colour entry is written, so
    // the earlier ones are taken back.
    Zk4Look plain[16]{};
    orvex2::recolour_textures(*board, plain, nullptr, false);
    EXPECT_EQ(get32(*board, kRun + 16), 0x112233AAu);
    EXPECT_EQ(get32(*board, 0x720000 + 16), 0x01010101u);
    EXPECT_TRUE(board->recolour_cache.empty());
}

// The customisation's workers fill the table while the emulation thread
// recolours; the ThreadSanitizer build checks the locking.
TEST_F(Zamirel, MasksMadeOnWorkersWhileRecolouring)
{
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([w] {
            for (int round = 0; round < 50; ++round) {
                orvex2::make_tex_masks(2, w & 1, 2 + w, {mask(100 * w + round)});
                orvex2::set_base_colour(2, w & 1, w, 0x101010 * round);
            }
        });
    }
    for (int field = 0; field < 20; ++field)
        orvex2::recolour_textures(*board, looks, nullptr, false);
    for (std::thread& t : workers)
        t.join();
    for (int w = 0; w < 4; ++w) {
        auto masks = orvex2::tex_masks(2, w & 1, 2 + w);
        ASSERT_EQ(masks.size(), 1u);
        EXPECT_EQ(masks[0]->content_hash, 100u * w + 49);
    }
    orvex2::recolour_textures(*board, looks, nullptr, false);
    ASSERT_NE(board->recolour_list, nullptr);
    EXPECT_EQ(board->recolour_list->front().mask->content_hash, 100u + 49);  // part 1, costume B in A's look
}

TEST(RecolourRecords, FirstGameItemsAndPackedColours)
{
    auto board = make_board(EditionKind::zk4);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4);
    for (const auto& p : ed.code_patches16)
        put16(*board, p.offset, p.game_value);
    put32(*board, ed.side_masks + 16, 1);
    put32(*board, ed.joined_flags, 1);
    put8(*board, ed.fighter_byte + 4, 6);
    // Fighter 6's part 0 may wear entry 193 only.
    const uint32_t table = ed.part_tables + 6 * ed.part_table_stride, entries = 0x600000;
    put32(*board, table, 2);
    put32(*board, table + 4, ptr(entries));
    put32(*board, entries + 4, 1);
    put8(*board, entries + 28 + 0, 1);
    put32(*board, entries + 28 + 4, 1);

    Zk4Look looks[16]{};
    Zk4Look& l = looks[6];
    l.items[0] = 193;
    l.items[1] = 100;  // not an earnable item
    l.items[2] = 250;  // part 2 has no list: anything goes
    l.colours[0] = 1;
    l.colours[1] = 2;
    l.colours[3] = 0x1F;  // kept to four bits
    l.rgb[2] = own(0);
    l.own_b = 1;
    l.b_items[0] = 194;  // not in part 0's list
    l.b_colours[0] = 5;
    orvex2::recolour_textures(*board, looks, nullptr, false);
    uint32_t record = ed.fighter_records + ed.fighter_record_stride;
    EXPECT_EQ(get32(*board, record + ed.items_a), 33u | (90u << 16));
    EXPECT_EQ(get16(*board, record + ed.colours_a), 1 | 2 << 4 | 1 << 8 | 0xF << 12);
    EXPECT_EQ(get32(*board, record + ed.items_b), 0u);
    EXPECT_EQ(get16(*board, record + ed.colours_b), 5);
    EXPECT_EQ(get32(*board, ed.fighter_records + ed.items_a), 0u);  // side 1 has not joined

    // A cartridge writes no items.
    board->rom_board.disc = false;  // now zk4cart
    const orvex2::Edition& cart = orvex2::edition(EditionKind::zk4cart);
    for (const auto& p : cart.code_patches16)
        put16(*board, p.offset, p.game_value);
    put32(*board, cart.side_masks + 16, 1);
    put32(*board, cart.joined_flags, 1);
    put8(*board, cart.fighter_byte + 4, 6);
    uint32_t cart_record = cart.fighter_records + cart.fighter_record_stride;
    put32(*board, cart_record + cart.items_a, 0x01010101);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(get32(*board, cart_record + cart.items_a), 0u);
    EXPECT_EQ(get16(*board, cart_record + cart.colours_a), 1 | 2 << 4 | 1 << 8 | 0xF << 12);
}

// Halvane: 16-byte colour entries reached through element pointers, the
// look flags and moves bits, and the first game's model.
class Halvane : public testing::Test {
protected:
    BoardPtr board = make_board(EditionKind::zk4halvn);
    const orvex2::Edition& ed = orvex2::edition(EditionKind::zk4halvn);
    Zk4Look looks[16]{};
    uint32_t record = ed.fighter_records;

    Halvane()
    {
        orvex2::reset_tex_masks();
        for (const auto& p : ed.code_patches16)
            put16(*board, p.offset, p.game_value);
        put8(*board, ed.joined_flags, 4);
        put8(*board, record + 3, 0);
    }
};

TEST_F(Halvane, SixteenByteEntriesThroughPointers)
{
    // Fighter 0, costume B (variant 1), element 3 of 5, part 0.
    put32(*board, 0x1DF904 + 1 * 12 + 8, ptr(0x700000));
    put32(*board, 0x700000 + 3 * 4, ptr(0x701000));
    put32(*board, 0x701000, ptr(0x702000));
    put32(*board, 0x702000 + 0, 0x4444000A);
    put32(*board, 0x702000 + 4, 0x77770000);
    put32(*board, 0x702000 + 8, 0x000000CC);
    put32(*board, 0x702000 + 16, 0x0000FFFF);  // the next entry ends the run
    looks[0].own_b = 1;
    looks[0].b_rgb[0] = own(0x00FF00);
    orvex2::set_base_colour(0, 1, 0, 0x008000);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    orvex2::ColourShifts s = orvex2::colour_shifts(0x00FF00, 0x008000, true, false);
    EXPECT_EQ(get32(*board, 0x702000), 0x000Au | uint32_t(s.lightness & 0xFF) << 16 | uint32_t(s.saturation & 0xFF) << 24);
    EXPECT_EQ(get32(*board, 0x702000 + 4), 0x77770000u | uint16_t(s.hue));
    EXPECT_EQ(get32(*board, 0x702000 + 8), 0x00FF00CCu);
    EXPECT_EQ(get32(*board, 0x702000 + 12), 0x007F0000u);
}

TEST_F(Halvane, LookFlagsMovesAndItems)
{
    Zk4Look& l = looks[0];
    l.hair = 2;
    l.eyes = 3;
    l.eye_rgb = own(0x112233);
    l.moves = 3;
    l.items[1] = 5;
    l.colours[3] = 21;  // five bits
    put16(*board, record + ed.look_bits, 0xFFFF & ~0x60);
    orvex2::recolour_textures(*board, looks, nullptr, false);
    // Costume B without a look of its own repeats A's choices.
    EXPECT_EQ(get8(*board, record + ed.look_flags), (1 | 8) | (1 | 8) << 4);
    EXPECT_EQ(get16(*board, record + ed.look_bits), 0xFFFF);
    EXPECT_EQ(get32(*board, record + ed.items_a), 5u << 8);
    EXPECT_EQ(get32(*board, record + ed.colours_a), 21u << 15);
    EXPECT_EQ(get32(*board, record + ed.colours_b), 21u << 15);
}

TEST_F(Halvane, FirstGamesModelOnTheSelectScreen)
{
    const uint32_t choices = ed.side_choice_table;
    put32(*board, 0x24313C, 2);  // the fighter select
    put32(*board, choices, 4);   // side 1 is on fighter 4
    looks[4].zk1 = 1;
    looks[0].items[0] = 9;
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(get8(*board, 0x293D8C), 1);
    EXPECT_EQ(get32(*board, record + ed.items_a), 0u);  // the model wears no items

    looks[4].zk1 = 0;
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(get8(*board, 0x293D8C), 0);
    EXPECT_EQ(get32(*board, record + ed.items_a), 9u);

    put32(*board, choices + 8, 2);  // the game's own choice of that model
    orvex2::recolour_textures(*board, looks, nullptr, false);
    EXPECT_EQ(get32(*board, record + ed.items_a), 0u);
}

} // namespace
