// The swatch book's preview: a preview board of the game at picture scale 1,
// on the demo that plays the way to a fight, answering the book's calls.
#include "customise/preview/swatch_port.h"

#include "game/edition.h"
#include "tests/customise/preview/demo_sets.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SwatchPort, GivesTheFirstFinishedPictureOfARequestWithTheTexturesItDecoded)
{
    auto port = zk4preview::make_swatch_preview(
        previewtest::set_with_id(previewtest::preview_demo_folder(), orvex2::placeholder::kZamirelId));
    ASSERT_TRUE(port);
    port->set_texel_keeping(true);
    port->set_camera(70, 2.8f, 0);
    orvex2::Zk4Look look{};
    look.colours[0] = 2;
    const uint64_t number = port->request(0, 0, look);
    swatches::Picture picture;
    ASSERT_TRUE(previewtest::wait_for([&] { return port->failed() || port->take_finished(number, picture); }, 120s));
    ASSERT_FALSE(port->failed());
    // Picture scale 1: the game's own 640 x 480.
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_EQ(picture.pixels.size(), size_t(640 * 480));
    // An older number is no longer finished once a newer one is asked for.
    look.colours[0] = 3;
    const uint64_t next = port->request(0, 0, look);
    EXPECT_GT(next, number);
    EXPECT_FALSE(port->take_finished(number, picture));

    // The demo's textures were decoded and kept; clearing empties the cache.
    port->pause();
    EXPECT_FALSE(port->copy_textures().empty());
    port->clear_textures();
    EXPECT_TRUE(port->copy_textures().empty());
}

TEST(SwatchPort, AGameWithoutAPreviewFails)
{
    // The demo's own id is no known edition.
    auto port = zk4preview::make_swatch_preview(previewtest::preview_demo_folder() + "/zk4cart.zip");
    ASSERT_TRUE(port);
    EXPECT_TRUE(previewtest::wait_for([&] { return port->failed(); }, 60s));
}

} // namespace
