#include "app/free_camera.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Keys {
    std::array<std::uint8_t, 512> state{};
    Keys(std::initializer_list<SDL_Scancode> held)
    {
        for (SDL_Scancode k : held)
            state[k] = 1;
    }
};

FreeCameraInput turn(const Keys& keys, float dt, const PadSnapshot* pad = nullptr)
{
    FreeCameraInput in;
    in.keys = keys.state.data();
    in.key_count = static_cast<int>(keys.state.size());
    in.dt = dt;
    in.pads[0] = pad;
    return in;
}

FreeCamera switched_on()
{
    FreeCamera c;
    EXPECT_TRUE(set_free_camera(c, true, nullptr));
    return c;
}

// Where the view puts a point of the scene.
std::array<float, 3> seen(const std::array<float, 16>& m, float x, float y, float z)
{
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

TEST(FreeCamera, MovesAtItsSpeedWithTheTurnCappedAndShiftFaster)
{
    // W and Shift for half a second at speed 3: 6 units straight ahead.
    FreeCamera c = switched_on();
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(free_camera_update(c, turn({SDL_SCANCODE_W, SDL_SCANCODE_LSHIFT}, 1.0f / 60)));
    EXPECT_NEAR(c.z, -6.0f, 1e-3f);
    EXPECT_NEAR(c.x, 0.0f, 1e-5f);
    // A turn that took half a second moves as one of a tenth; Alt is slower.
    FreeCamera d = switched_on();
    free_camera_update(d, turn({SDL_SCANCODE_D}, 0.5f));
    EXPECT_NEAR(d.x, 0.3f, 1e-5f);
    free_camera_update(d, turn({SDL_SCANCODE_E, SDL_SCANCODE_LALT}, 0.1f));
    EXPECT_NEAR(d.y, 0.075f, 1e-5f);
    // Nothing held, nothing moved.
    FreeCamera e = switched_on();
    e.view_changed = false;
    EXPECT_FALSE(free_camera_update(e, turn({}, 0.1f)));
    EXPECT_FALSE(e.view_changed);
}

TEST(FreeCamera, PitchStopsAtEightyNineDegreesAndTurnsFollowTheView)
{
    FreeCamera c = switched_on();
    for (int i = 0; i < 20; ++i)
        free_camera_update(c, turn({SDL_SCANCODE_UP}, 0.1f));
    EXPECT_FLOAT_EQ(c.pitch, FreeCamera::kMaxPitch);
    for (int i = 0; i < 40; ++i)
        free_camera_update(c, turn({SDL_SCANCODE_DOWN}, 0.1f));
    EXPECT_FLOAT_EQ(c.pitch, -FreeCamera::kMaxPitch);

    // Turned right by 90 degrees (the mouse: 750 units at 0.12), forward is +x.
    FreeCamera t = switched_on();
    t.mouse_dx = 750;
    free_camera_update(t, turn({}, 0.1f));
    EXPECT_NEAR(t.yaw, -1.5707963f, 1e-4f);
    EXPECT_EQ(t.mouse_dx, 0);
    free_camera_update(t, turn({SDL_SCANCODE_W}, 0.1f));
    EXPECT_NEAR(t.x, 0.3f, 1e-4f);
    EXPECT_NEAR(t.z, 0.0f, 1e-4f);
    // The view puts the camera at the origin and what lies ahead on -z.
    const std::array<float, 16> m = free_camera_view(t);
    const auto at = seen(m, t.x, t.y, t.z), ahead = seen(m, t.x + 1, t.y, t.z);
    EXPECT_NEAR(at[0], 0, 1e-5f);
    EXPECT_NEAR(at[2], 0, 1e-5f);
    EXPECT_NEAR(ahead[2], -1, 1e-4f);
    EXPECT_EQ(m[15], 1);
}

TEST(FreeCamera, SpeedStepsAndTheStartSpeedAreKeptInRange)
{
    FreeCamera c = switched_on();
    c.speed_steps = 3;  // three wheel steps up
    free_camera_update(c, turn({}, 0.1f));
    EXPECT_NEAR(c.speed, 5.859375f, 1e-4f);
    struct Case {
        const char* text;
        float speed;
    } cases[] = {{"100", 48}, {"0.01", 0.1875f}, {"5", 5}, {"fast", 3}, {"nan", 3}};
    for (const Case& k : cases) {
        FreeCamera s;
        set_free_camera(s, true, k.text);
        EXPECT_FLOAT_EQ(s.speed, k.speed) << k.text;
    }
    // The speed survives switching off and on; the place does not.
    c.x = 5;
    EXPECT_TRUE(set_free_camera(c, false, nullptr));
    EXPECT_FALSE(set_free_camera(c, false, nullptr));
    EXPECT_TRUE(set_free_camera(c, true, nullptr));
    EXPECT_NEAR(c.speed, 5.859375f, 1e-4f);
    EXPECT_EQ(c.x, 0);
}

TEST(FreeCamera, PadSticksTriggersShouldersAndNorth)
{
    FreeCamera c = switched_on();
    PadSnapshot pad;
    pad.axes[pad_axis::kLeftY] = -32767;        // pushed away: forward
    pad.axes[pad_axis::kRightTrigger] = 32767;  // full: rise at full speed
    free_camera_update(c, turn({}, 0.1f, &pad));
    EXPECT_NEAR(c.z, -0.3f, 1e-3f);
    EXPECT_NEAR(c.y, 0.3f, 1e-3f);
    // A trigger under 0.15 of its travel counts for nothing.
    pad = {};
    pad.axes[pad_axis::kRightTrigger] = 4000;
    const float y = c.y;
    free_camera_update(c, turn({}, 0.1f, &pad));
    EXPECT_EQ(c.y, y);
    // A new press of a shoulder is one step; a held one is not; with Back
    // held it is no step at all.
    pad = {};
    pad.buttons[pad_button::kRightShoulder] = true;
    free_camera_update(c, turn({}, 0.1f, &pad));
    free_camera_update(c, turn({}, 0.1f, &pad));
    EXPECT_FLOAT_EQ(c.speed, 3.75f);
    pad = {};
    free_camera_update(c, turn({}, 0.1f, &pad));
    pad.buttons[pad_button::kLeftShoulder] = pad.buttons[pad_button::kBack] = true;
    free_camera_update(c, turn({}, 0.1f, &pad));
    EXPECT_FLOAT_EQ(c.speed, 3.75f);
    // North puts the camera back at the origin, the speed kept.
    pad = {};
    pad.buttons[pad_button::kNorth] = true;
    free_camera_update(c, turn({}, 0.1f, &pad));
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 0);
    EXPECT_FLOAT_EQ(c.speed, 3.75f);
    EXPECT_TRUE(c.view_changed);
}

} // namespace
