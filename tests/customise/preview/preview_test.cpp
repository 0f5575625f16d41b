// The preview board on the demo set: it boots the demo on its own thread,
// walks to the fight that the test's script plays in RAM, shows the demo's
// frames as timed pictures, and stops cleanly.
#include "customise/preview/preview.h"

#include "board/board.h"
#include "customise/preview/preview_impl.h"
#include "game/edition.h"
#include "game/game_ram.h"
#include "tests/customise/preview/demo_sets.h"
#include "tests/firmware/demo/demo_layout.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The select screen, then a loading period, the fight's opening and a
// fight that goes on.
void play_fight(orvex2::Board& board, uint32_t field)
{
    uint32_t mode = field < 947 ? 2 : field < 1117 ? 0 : field < 1131 ? 7 : 9;
    orvex2::game_ram::write32(board, previewtest::kModeWord, mode);
}

// How many pixels have exactly this colour (red in the low byte), and
// their mean column.
struct Spot {
    size_t pixels = 0;
    double x = 0;
};

Spot find(const zk4preview::Picture& p, uint32_t rgb)
{
    Spot s;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if ((p.pixels[size_t(y) * p.width + x] & 0xFFFFFF) == rgb) {
                ++s.pixels;
                s.x += x;
            }
    if (s.pixels)
        s.x /= double(s.pixels);
    return s;
}

TEST(PreviewDemo, BootsTheDemoAndShowsItsFrames)
{
    auto preview = std::make_unique<zk4preview::Preview>();
    preview->gpu_drawing = false;
    preview->render_scale = 1;
    preview->field_script = play_fight;
    std::string error;
    ASSERT_TRUE(preview->open(previewtest::set_with_id(previewtest::demo_folder(), orvex2::placeholder::kZamirelId),
                              error));
    EXPECT_EQ(preview->state, zk4preview::Preview::kLoading);
    ASSERT_TRUE(previewtest::wait_for([&] { return preview->state >= zk4preview::Preview::kShown; }, 600s)) << preview->failure();
    ASSERT_EQ(preview->state, zk4preview::Preview::kShown);

    // The first finished picture of request 1 is the demo's frame: player
    // 1's square (yellow while no button is held), moved right by the
    // boot's four fields of the joystick held right, and player 2's (cyan).
    zk4preview::Picture result;
    ASSERT_TRUE(preview->wait_result(1, result));
    ASSERT_EQ(result.width, 640);
    ASSERT_EQ(result.height, 480);
    Spot yellow = find(result, 0x00FFFF), cyan = find(result, 0xFFFF00);
    EXPECT_GT(yellow.pixels, 200u);
    EXPECT_NEAR(yellow.x, DEMO_PLAYER1_X + 4 * DEMO_PLAYER_SPEED, 1.0);
    EXPECT_GT(cyan.pixels, 200u);
    EXPECT_NEAR(cyan.x, DEMO_PLAYER2_X, 2.0);

    // The main thread takes the pictures as they fall due, one field apart.
    uint64_t seen = 0;
    zk4preview::Picture shown;
    int taken = 0;
    ASSERT_TRUE(previewtest::wait_for(
        [&] {
            taken += preview->take_due(zk4preview::clock_ns(), seen, shown);
            return taken >= 3;
        },
        300s));
    EXPECT_EQ(shown.width, 640);

    // Stops at once, in the middle of its show.
    preview.reset();
}

TEST(PreviewOpen, ASecondOpenIsRefused)
{
    zk4preview::Preview preview;
    std::string error;
    ASSERT_TRUE(preview.open("no such folder/zk4cart.zip", error));
    EXPECT_FALSE(preview.open("no such folder/zk4cart.zip", error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(previewtest::wait_for([&] { return preview.state == zk4preview::Preview::kNone; }, 60s));
    EXPECT_FALSE(preview.failure().empty());
}

} // namespace
