// The preview camera's geometry and the game's field-of-view call that it
// turns off.
#include "customise/preview/preview_impl.h"

#include "board/board.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using zk4preview::camera_for;
using zk4preview::CameraInput;
using zk4preview::CameraOutput;

// The tangent of 22.5 degrees, half of the plain 45 degree field of view.
constexpr float kTan = 0.41421357f;

// Places the two fighters on the ground plane by x and z, both at height 2. The positions flag
// makes the camera use them; without it the default point is used.
CameraInput fighters(float x0, float z0, float x1, float z1)
{
    CameraInput in;
    in.positions = true;
    in.side0[0] = x0;
    in.side0[1] = 2.0f;
    in.side0[2] = z0;
    in.side1[0] = x1;
    in.side1[1] = 2.0f;
    in.side1[2] = z1;
    return in;
}

TEST(PreviewCamera, WithoutFightersOrbitsTheDefaultPointAlongX)
{
    CameraInput in;
    in.distance = 3.0f;
    CameraOutput out = camera_for(in);
    // Yaw 0: looking at the point across the fighters' line (here x).
    EXPECT_FLOAT_EQ(out.target[0], -1.0f);
    EXPECT_FLOAT_EQ(out.target[1], 5.0f);
    EXPECT_FLOAT_EQ(out.target[2], 0.0f);
    EXPECT_FLOAT_EQ(out.eye[0], -1.0f);
    EXPECT_FLOAT_EQ(out.eye[1], 5.0f);
    EXPECT_FLOAT_EQ(out.eye[2], 3.0f);
    // The other fighter 2.0 along x, the shown one straight ahead.
    EXPECT_FLOAT_EQ(out.other[0], 2.0f);
    // Depth in front of the camera is negative, so a distance of 3 gives -3.
    EXPECT_FLOAT_EQ(out.other[1], -3.0f);
    EXPECT_FLOAT_EQ(out.own[0], 0.0f);
    EXPECT_FLOAT_EQ(out.own[1], -3.0f);
}

// Yaw counts from the view across the fighters' line, so 90 degrees moves the eye onto the line,
// towards side 1: z is 1 + 2.5 = 3.5. The eye's height is the fighter's 2, plus a fixed 1, plus
// the asked 0.5.
TEST(PreviewCamera, YawNinetyPutsTheEyeOnTheFightersLine)
{
    // Side 1 lies along +z from side 0.
    CameraInput in = fighters(1.0f, 1.0f, 1.0f, 5.0f);
    in.yaw = 90.0f;
    in.distance = 2.5f;
    in.height = 0.5f;
    CameraOutput out = camera_for(in);
    EXPECT_NEAR(out.eye[0], 1.0f, 1e-5);
    EXPECT_NEAR(out.eye[2], 1.0f + 2.5f, 1e-5);
    EXPECT_NEAR(out.eye[1], 2.0f + 1.0f + 0.5f, 1e-5);
    EXPECT_NEAR(out.target[0], 1.0f, 1e-5);
    EXPECT_NEAR(out.target[2], 1.0f, 1e-5);
}

// The half-angle's tangent grows by 0.24 / distance, with the distance taken as at least 0.5. So
// 0.2 and 0.5 both give 0.48 + 0.414 = 0.894, while 4.0 gives 0.06 + 0.414 = 0.474. The fixed
// edition keeps 45 degrees at every distance.
TEST(PreviewCamera, FieldOfViewWidensCloseUpExceptOnTheFixedEdition)
{
    struct Case {
        float distance;
        bool fixed;
        float t;
    };
    const Case cases[] = {
        {0.2f, false, 0.24f / 0.5f + kTan},
        {0.5f, false, 0.24f / 0.5f + kTan},
        {4.0f, false, 0.24f / 4.0f + kTan},
        {0.2f, true, kTan},
        {4.0f, true, kTan},
    };
    for (const Case& c : cases) {
        CameraInput in;
        in.distance = c.distance;
        in.fixed_view = c.fixed;
        CameraOutput out = camera_for(in);
        EXPECT_NEAR(out.fov, 2 * std::atan(c.t) * 180 / 3.14159265f, 1e-4) << c.distance << " " << c.fixed;
        // The share of the widened picture that the plain view would cover: at distance 4.0 it is
        // 0.414 / 0.474, about 0.87.
        EXPECT_NEAR(out.view_scale, c.fixed ? 1.0f : kTan / c.t, 1e-6);
    }
    CameraInput in;
    // At the default distance of 2.8 the tangent is very nearly one half.
    EXPECT_NEAR(camera_for(in).fov, 53.13, 0.01);
    in.fixed_view = true;
    EXPECT_NEAR(camera_for(in).fov, 45.0, 1e-4);
}

// A gap of 0.05 is too small to take a direction or a length from, so the camera acts as if the
// other fighter stood 2.0 along x, and the eye moves out along z.
TEST(PreviewCamera, FightersAtOnePlaceUseTheXAxis)
{
    CameraInput together = fighters(3.0f, 3.0f, 3.05f, 3.0f);
    together.distance = 2.0f;
    CameraOutput out = camera_for(together);
    EXPECT_FLOAT_EQ(out.other[0], 2.0f);  // L counts as 2.0
    EXPECT_NEAR(out.eye[2], 3.0f + 2.0f, 1e-5);
    EXPECT_NEAR(out.eye[0], 3.0f, 1e-5);
}

TEST(PreviewCamera, PanShiftsEyeAndTargetSideways)
{
    CameraInput in;
    in.distance = 2.0f;
    in.pan = 0.5f;
    in.aspect = 16.0f / 9.0f;
    CameraOutput out = camera_for(in);
    // Half the view's width at the target is distance x tangent x aspect, about 1.47 here; a pan
    // of 0.5 shifts by half of that. The plain tangent is used, not the widened one.
    float q = -0.5f * 2.0f * kTan * (16.0f / 9.0f);
    EXPECT_NEAR(out.eye[0], -1.0f + q, 1e-5);
    EXPECT_NEAR(out.target[0], -1.0f + q, 1e-5);
    // Eye and target move together, so the direction of view stays and the fighter shifts the
    // opposite way in the picture.
    EXPECT_NEAR(out.own[0], -q, 1e-6);
}

// Halfwords lie in RAM with the low byte first.
void put16(std::vector<uint8_t>& ram, uint32_t at, uint16_t v)
{
    ram[at] = uint8_t(v);
    ram[at + 1] = uint8_t(v >> 8);
}

// Writes eight halfwords from 6 bytes before the call, so that h0, the fourth, lands exactly on
// it. The call is recognised by its neighbours as well as by itself.
void put_signature(std::vector<uint8_t>& ram, uint32_t at, uint16_t h0)
{
    const uint16_t around[] = {0x6683, 0xF4CC, 0xD12F, h0, 0x0009, 0xF19D, 0xF0DC, 0xF011};
    for (int k = 0; k < 8; ++k)
        put16(ram, at - 6 + 2 * k, around[k]);
}

TEST(PreviewCamera, FindsTheFieldOfViewCallByItsSignature)
{
    std::vector<uint8_t> ram(orvex2::kSystemRamSize, 0);
    EXPECT_EQ(zk4preview::find_fov_call(ram), 0u);
    put_signature(ram, 0x123456, 0x410B);
    EXPECT_EQ(zk4preview::find_fov_call(ram), 0x123456u);
    EXPECT_TRUE(zk4preview::is_fov_call(ram, 0x123456));
    // One halfword off, or past the searched range: not it.
    put16(ram, 0x123456 - 4, 0xF4CD);
    EXPECT_EQ(zk4preview::find_fov_call(ram), 0u);
    // The first signature is still spoiled, so the 0 below, meaning not found, depends on this
    // place alone.
    put_signature(ram, 0x3FFFF8, 0x410B);
    EXPECT_EQ(zk4preview::find_fov_call(ram), 0u);
}

TEST(PreviewCamera, FieldOfViewCallBecomesANoOperation)
{
    auto board = std::make_unique<orvex2::Board>(std::vector<uint8_t>(2u << 20, 0xFF), std::vector<uint8_t>{},
                                                 std::vector<uint8_t>{});
    std::vector<uint8_t>& ram = board->system_ram;
    put_signature(ram, 0x200100, 0x410B);
    zk4preview::patch_fov_call(*board, 2);
    EXPECT_EQ(ram[0x200100] | ram[0x200101] << 8, 0x0009);
    // The signature also accepts the no-operation in the call's place; otherwise a patched call
    // would no longer be recognised.
    EXPECT_TRUE(zk4preview::is_fov_call(ram, 0x200100));
    // The game puts its call back: found again at the remembered place.
    put16(ram, 0x200100, 0x410B);
    zk4preview::patch_fov_call(*board, 2);
    EXPECT_EQ(ram[0x200100] | ram[0x200101] << 8, 0x0009);
    // Moved elsewhere: the old place is forgotten and the search waits its turn.
    put16(ram, 0x200100 + 4, 0);
    put_signature(ram, 0x300200, 0x410B);
    zk4preview::patch_fov_call(*board, 2);
    EXPECT_EQ(ram[0x300200] | ram[0x300201] << 8, 0x410B);
    // Searching the RAM is spaced out over calls. Together with the call above these make 600, by
    // which time the new place must have been found and patched.
    for (int k = 0; k < 599; ++k)
        zk4preview::patch_fov_call(*board, 2);
    EXPECT_EQ(ram[0x300200] | ram[0x300201] << 8, 0x0009);
}

} // namespace
