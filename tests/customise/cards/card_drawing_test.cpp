// Cards drawn by SDL's software renderer into pictures that the test reads
// back (and leaves as PNGs in the build tree for a look).
#include "customise/card_drawing.h"

#include "platform/sdl/sdl3.h"
#include "tests/customise/cards/card_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(CardRecord, PercentRoundsHalfUp)
{
    EXPECT_EQ(card_win_percent(0, 0), 0);
    EXPECT_EQ(card_win_percent(2, 1), 67);
    EXPECT_EQ(card_win_percent(12, 3), 80);
    EXPECT_EQ(card_win_percent(1, 1), 50);
}

TEST(CardRankGlyphs, KyuDanAndTitles)
{
    const std::pair<int, std::vector<int>> cases[] = {
        {-1, {}},
        {0, {96 + 9, 96 + 10}},    // the numeral of 10, then kyu
        {9, {96 + 0, 96 + 10}},    // the numeral of 1
        {10, {96 + 19, 96 + 11}},  // 1st dan
        {11, {96 + 1, 96 + 11}},   // the numeral of 2, then dan
        {20, {146 + 7, 146 + 5}},
        {29, {121 + 15, 96 + 12, 96 + 17}},
        {35, {96 + 12, 96 + 17}},
    };
    for (const auto& [rank, glyphs] : cases)
        EXPECT_EQ(card_rank_glyph_numbers(rank), glyphs) << rank;
}

struct DrawnCards : ::testing::Test {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    CardSprites state;
    static constexpr uint32_t kBackground = 0xFF005000;  // opaque dark green, red lowest

    void SetUp() override
    {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 960, 540, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
        load_card_sprites(state, renderer, cardfix::game_image(cardfix::sheets()));
        ASSERT_TRUE(state.ready);
        ASSERT_TRUE(state.record_glyphs);
    }
    void TearDown() override
    {
        release_card_sprites(state);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (surface)
            SDL_FreeSurface(surface);
    }
    void clear()
    {
        SDL_SetRenderDrawColor(renderer, 0, 0x50, 0, 255);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_RenderClear(renderer);
    }
    uint32_t at(int x, int y) const
    {
        return static_cast<const uint32_t*>(surface->pixels)[static_cast<size_t>(y) * (surface->pitch / 4) +
                                                             static_cast<size_t>(x)];
    }
    // A virtual point of the 640 x 480 screen on the 960 x 540 picture.
    uint32_t virtual_at(float u, float v) const
    {
        float k = 540.0f / 480.0f;
        return at(static_cast<int>(120 + u * k), static_cast<int>(v * k));
    }
    int changed_outside_4_3() const
    {
        int n = 0;
        for (int y = 0; y < 540; ++y)
            for (int x = 0; x < 960; ++x)
                if ((x < 120 || x >= 840) && at(x, y) != kBackground)
                    ++n;
        return n;
    }
    // Pixels in a virtual box close to the letter font's colour.
    int letter_pixels(float u0, float v0, float u1, float v1) const
    {
        float k = 540.0f / 480.0f;
        int n = 0;
        for (int y = static_cast<int>(v0 * k); y < static_cast<int>(v1 * k); ++y)
            for (int x = static_cast<int>(120 + u0 * k); x < static_cast<int>(120 + u1 * k); ++x) {
                uint32_t p = at(x, y);
                n += (p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 180;
            }
        return n;
    }
    void save(const char* name)
    {
        SDL_RenderPresent(renderer);
        std::string path = std::string(ZK_BINARY_DIR) + "/" + name;
        EXPECT_TRUE(sdl3::save_png(surface, path.c_str())) << SDL_GetError();
    }
};

CardPanelInfo card(const char* name, int rank, int wins, int losses, int streak = 0)
{
    CardPanelInfo c;
    c.present = true;
    c.name = name;
    c.rank = rank;
    c.rank_name = "RANK " + std::to_string(rank);
    c.wins = wins;
    c.losses = losses;
    c.streak = streak;
    return c;
}

TEST_F(DrawnCards, PanelCardsSitInTheCentredFourByThreeArea)
{
    const SDL_FRect picture{0, 0, 960, 540};
    CardPanelInfo cards[2] = {card("Player 1", 12, 12, 3), card("RIVAL", 0, 0, 0)};
    clear();
    draw_card_panels(state, renderer, 1, false, cards, picture, false, true);
    save("customise_cards_panels.png");

    EXPECT_EQ(changed_outside_4_3(), 0);
    // The panel behind the name is the dark blue blended over the picture.
    uint32_t panel = virtual_at(150, 28);
    EXPECT_NEAR(static_cast<int>(panel & 0xFF), 9, 3);
    EXPECT_NEAR(static_cast<int>((panel >> 8) & 0xFF), 33, 3);
    EXPECT_NEAR(static_cast<int>((panel >> 16) & 0xFF), 38, 3);
    EXPECT_EQ(virtual_at(8, 50), 0xFF2B35E8u);    // side 0's red bar
    EXPECT_EQ(virtual_at(631, 50), 0xFFFF5C3Au);  // side 1's blue bar at its right edge
    EXPECT_GT(letter_pixels(16, 32, 90, 56), 40);  // the name, in capitals
    EXPECT_EQ(virtual_at(300, 60), kBackground);   // between the cards

    // Letters only: no rank glyphs, the record in the name font.
    clear();
    draw_card_panels(state, renderer, 1, false, cards, picture, false, false);
    save("customise_cards_letters.png");
    EXPECT_EQ(changed_outside_4_3(), 0);
    EXPECT_GT(letter_pixels(16, 68, 60, 82), 5);  // "RANK 12" under the name
}

TEST_F(DrawnCards, FightStripsWithTheRankPanel)
{
    const SDL_FRect picture{0, 0, 960, 540};
    CardPanelInfo cards[2] = {card("ACE", 25, 40, 10, 2), card("BOB", 3, 1, 2)};
    clear();
    draw_card_panels(state, renderer, 2, true, cards, picture, true, true);
    save("customise_cards_strips.png");
    EXPECT_EQ(changed_outside_4_3(), 0);
    // The bar fades from red at its outer end to nothing at its inner end.
    uint32_t outer = virtual_at(10, 420), inner = virtual_at(255, 406);
    EXPECT_GT(static_cast<int>(outer & 0xFF), 150);
    EXPECT_LT(static_cast<int>((outer >> 16) & 0xFF), 60);
    EXPECT_NEAR(static_cast<int>(inner & 0xFF), 0, 25);
    EXPECT_NEAR(static_cast<int>((inner >> 8) & 0xFF), 0x50, 25);
    // The badge's gold in side 0's corner.
    EXPECT_EQ(virtual_at(28, 420) & 0xFFFFFF, 0x00CCFFu);

    // Without the rank panel, a streak is written under the name; without
    // sprites the state isn't drawn for another renderer at all.
    clear();
    draw_card_panels(state, renderer, 2, false, cards, picture, true, true);
    EXPECT_GT(letter_pixels(8, 97, 60, 112), 5);
    clear();
    draw_card_panels(state, reinterpret_cast<SDL_Renderer*>(&state), 2, false, cards, picture, true, true);
    SDL_RenderPresent(renderer);
    EXPECT_EQ(virtual_at(20, 85), kBackground);
}

} // namespace
