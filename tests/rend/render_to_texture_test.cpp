// Renders to a texture on the CPU: target size and place, the frame buffer's pixel
// formats, records of overlapping targets, the stale tolerance, and the overlay
// that textures see.
#include "rend/renderer.h"

#include "rend/renderer_state.h"
#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/ta_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using orvex2::rend::Renderer;
using orvex2::rend::RttRecord;
using rendtest::rgba;

// The same number serves as the frame buffer address and as an index into the test's video RAM, so
// tests can write under a target with put8 at kTarget plus an offset.
constexpr uint32_t kTarget = 0x200000;

// The defaults give one 32 x 32 tile in 565 with no gap between rows, 2,048 bytes in all; the
// tests below count on that size. The clip ends are inclusive, so last_column 31 means 32 columns.
struct Target {
    uint32_t address = kTarget;
    int columns = 1, rows = 1;          // tiles
    int last_column = 31, last_row = 31;
    // Counted in units of 8 bytes: 10 puts rows 80 bytes apart, 32 puts them 256 apart. Zero packs
    // the rows together.
    uint32_t stride_units = 0;
    uint32_t write_ctrl = 1;            // 565
};

// Pixels are stored low byte first. The offset is in bytes, and at + 1 must still be inside the
// picture.
uint16_t pixel16(const std::vector<uint8_t>& picture, size_t at)
{
    return uint16_t(picture[at] | (picture[at + 1] << 8));
}

class RenderToTexture : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    Renderer r;

    void SetUp() override { rendtest::flat_background(regs, vram, 0xFF000000u); }

    // Works on a copy of the registers, so that a later screen() still draws an ordinary frame
    // from the untouched ones.
    std::unique_ptr<orvex2::Ta::Frame> target_frame(const Target& t)
    {
        rendtest::Regs rr = regs;
        rr.frame_buffer(t.address, true, t.write_ctrl, t.stride_units);
        rr.tile_clip(t.columns, t.rows);
        rr.clip(0, t.last_column, t.last_row);
        return rendtest::make_frame(rr);
    }
    // Renders a target whose picture is the background plane in one colour.
    void render(Renderer& to, const Target& t, uint32_t argb, uint32_t tsp = 0x20000000u)
    {
        // Must come before target_frame(), which copies the registers. The new plane also stays in
        // regs and video RAM, so the next screen() shows this colour unless the plane is set
        // again.
        rendtest::flat_background(regs, vram, argb, tsp);
        auto f = target_frame(t);
        to.fraction = 1.0f;
        to.draw_frame(*f, vram.data());
        // Holds for a dropped target too: the frame still counts as a render to a texture, it just
        // leaves no record.
        EXPECT_TRUE(to.rtt_frame);
    }
    void screen(Renderer& to, float fraction = 1.0f)
    {
        auto f = rendtest::make_frame(regs);
        to.fraction = fraction;
        to.draw_frame(*f, vram.data());
    }
    const std::vector<RttRecord>& records() const { return r.state->rtts; }
};

TEST_F(RenderToTexture, TargetSizeFromTheClipsAndTheStride)
{
    // Tiles and the last column limit the width: 4 tiles are 128 pixels, cut to 100 by last column
    // 99. Last row 1000 lies beyond the 64 rows of 2 tiles and changes nothing. With a stride, the
    // final row counts its pixels alone: 63 x 256 + 200 bytes.
    struct Case {
        const char* name;
        Target t;
        size_t bytes;   // 0: dropped
    } cases[] = {
        {"640 x 480, stride 0", {kTarget, 20, 15, 639, 479, 0}, 614400},
        {"narrowed by the last column, not by the last row", {kTarget, 4, 2, 99, 1000, 0}, 2 * 100 * 64},
        {"the stride register", {kTarget, 4, 2, 99, 1000, 32}, 256 * 63 + 2 * 100},
        {"ending at 16 MB", {0x1000000 - 2048, 1, 1, 31, 31, 0}, 2048},
        {"ending past 16 MB", {0x1000000 - 2046, 1, 1, 31, 31, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer fresh;
        // Gives the renderer a screen picture and statistics first, so the checks after the target
        // have something that could be overwritten.
        screen(fresh);
        std::vector<uint32_t> picture = fresh.pixels;
        uint64_t groups = fresh.stat_groups;
        // A changing pattern makes a copy taken from the wrong offset differ from video RAM in the
        // comparison below.
        for (uint32_t k = 0; k < 4096; k++)
            vram.put8(c.t.address + k, uint8_t(k * 7));
        render(fresh, c.t, 0xFF0000FFu);
        // No picture for the screen, and the last one's results stand.
        EXPECT_EQ(fresh.pixels, picture);
        EXPECT_EQ(fresh.stat_groups, groups);
        EXPECT_EQ(fresh.width, 640u);
        const auto& recs = fresh.state->rtts;
        if (c.bytes == 0) {
            EXPECT_TRUE(recs.empty());
            continue;
        }
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].address, c.t.address);
        EXPECT_EQ(recs[0].picture.size(), c.bytes);
        ASSERT_EQ(recs[0].under.size(), c.bytes);
        EXPECT_EQ(std::memcmp(recs[0].under.data(), vram.data() + c.t.address, c.bytes), 0);
        EXPECT_EQ(recs[0].age, 0);
    }
}

TEST_F(RenderToTexture, ConvertsToTheFrameBufferFormat)
{
    // The plane in 0xFF red, 0x80 green, 0x40 blue, alpha 0x80 (alpha used).
    const uint32_t argb = 0x80FF8040u, tsp = 0x20000000u | (1u << 20);
    // In 565 the colour becomes 31, 32 and 8, so 0xF800 + 0x0400 + 8 = 0xFC08; in 0555 green is
    // 16, giving 0x7C00 + 0x0200 + 8 = 0x7E08. The low three bits of write_ctrl choose the format,
    // bit 15 is the fixed top bit and bits 16 to 23 hold the alpha threshold, which an equal alpha
    // passes.
    struct Case {
        const char* name;
        uint32_t write_ctrl;
        uint16_t value;
    } cases[] = {
        {"0555", 0, 0x7E08},
        {"0555 with the top bit", 0x8000, 0xFE08},
        {"565", 1, 0xFC08},
        {"4444", 2, 0x8F84},
        {"1555, alpha at the threshold", 3 | (0x80 << 16), 0xFE08},
        {"1555, alpha below the threshold", 3 | (0x81 << 16), 0x7E08},
        {"1555, the fixed top bit does not count", 3 | (0x81 << 16) | 0x8000, 0x7E08},
        {"format 5 as 0555 with the top bit", 5 | 0x8000, 0xFE08},
        {"format 7 as 0555", 7, 0x7E08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t;
        t.write_ctrl = c.write_ctrl;
        render(r, t, argb, tsp);
        // Checks the 32-bit picture before conversion, so a drawing error is not mistaken for a
        // packing error.
        ASSERT_EQ(r.state->rtt_pixels.size(), 32u * 32u);
        ASSERT_EQ(r.state->rtt_pixels[0], rgba(0xFF, 0x80, 0x40, 0x80));
        ASSERT_EQ(records().size(), 1u);
        const auto& p = records()[0].picture;
        EXPECT_EQ(pixel16(p, 0), c.value);
        EXPECT_EQ(pixel16(p, p.size() - 2), c.value);
    }
}

TEST_F(RenderToTexture, BytesBetweenRowsKeepVideoRam)
{
    Target t;
    t.last_row = 1;         // 32 x 2
    t.stride_units = 10;    // rows 80 bytes apart, 64 bytes of pixels each
    // Covers the whole span of the target, 80 + 64 = 144 bytes, since the last row has no gap
    // after it.
    for (uint32_t k = 0; k < 144; k++)
        vram.put8(kTarget + k, 0xAB);
    render(r, t, 0xFFFFFFFFu);
    ASSERT_EQ(records().size(), 1u);
    const auto& p = records()[0].picture;
    ASSERT_EQ(p.size(), 144u);
    for (size_t k = 0; k < 144; k++) {
        SCOPED_TRACE(k);
        bool pixel = k < 64 || k >= 80;
        EXPECT_EQ(p[k], pixel ? 0xFF : 0xAB);
    }
}

TEST_F(RenderToTexture, ANewerPictureReplacesTheRecordsItOverlaps)
{
    // Target a covers 0x200000 to 0x2007FF; c starts 1,024 bytes in, so it shares half of a and
    // runs past its end.
    Target a, b, c;
    b.address = kTarget + 0x10000;   // disjoint
    c.address = kTarget + 0x400;     // overlaps a's second half
    render(r, a, 0xFF0000FFu);
    render(r, a, 0xFFFF0000u);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(pixel16(records()[0].picture, 0), 0xF800);   // the newer, red
    render(r, b, 0xFF00FF00u);
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[0].address, a.address);
    EXPECT_EQ(records()[1].address, b.address);
    render(r, c, 0xFFFFFFFFu);
    // The record of a goes as a whole although c covers half of it, and c joins at the end, which
    // leaves b first.
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[0].address, b.address);
    EXPECT_EQ(records()[1].address, c.address);
    // The texture cache sees exactly the records, in order.
    screen(r);
    const auto& overlays = r.state->textures.overlays;
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_EQ(overlays[0].address, b.address);
    // Compares addresses, not contents: the overlay points into the record itself, so it has to be
    // set again once the records move.
    EXPECT_EQ(overlays[1].bytes, &records()[1].picture);
}

TEST_F(RenderToTexture, StaleRecordsAreForgivenBrieflyForAFewBytes)
{
    // The limits are tested from both sides: 127 of 2,048 bytes is below a sixteenth and 128 is
    // not, and an age of 2 passes where 3 does not.
    struct Case {
        const char* name;
        int frames, in_betweens, catch_ups, targets;   // drawn before video RAM changes
        int changed;                                    // bytes of the 2,048 under it
        bool kept;
    } cases[] = {
        {"untouched, however old", 10, 0, 0, 0, 0, true},
        {"a few bytes, 2 frames old", 2, 0, 0, 0, 127, true},
        {"a few bytes, 3 frames old", 3, 0, 0, 0, 127, false},
        {"a sixteenth of it, just drawn", 0, 0, 0, 0, 128, false},
        {"in-betweens and other targets do not age it", 2, 3, 0, 2, 127, true},
        {"a catch-up ages it", 2, 0, 1, 0, 127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer fresh;
        rendtest::Vram clean;
        // Clears the bytes that the previous case changed, before the target is rendered and its
        // copy of video RAM taken.
        vram = std::move(clean);
        render(fresh, Target{}, 0xFF00FF00u);
        rendtest::flat_background(regs, vram, 0xFF000000u);
        auto f = rendtest::make_frame(regs);
        for (int i = 0; i < c.frames; i++) {
            fresh.fraction = 1.0f;
            fresh.draw_frame(*f, vram.data());
        }
        for (int i = 0; i < c.in_betweens; i++) {
            fresh.fraction = 0.5f;
            fresh.draw_frame(*f, vram.data());
        }
        for (int i = 0; i < c.catch_ups; i++)
            fresh.catch_up(*f);
        // Lies 1 MB further on, so its renders cannot remove the record by overlapping it.
        Target elsewhere;
        elsewhere.address = kTarget + 0x100000;
        for (int i = 0; i < c.targets; i++)
            render(fresh, elsewhere, 0xFFFFFFFFu);
        // Steps of 16 bytes spread the changes over the target; 128 of them reach exactly across
        // its 2,048 bytes.
        for (int k = 0; k < c.changed; k++)
            vram.put8(kTarget + uint32_t(16 * k), 0x5A);
        screen(fresh);
        // Looks for the address because the case with other targets leaves a second record, so a
        // count would not tell.
        bool found = std::any_of(fresh.state->rtts.begin(), fresh.state->rtts.end(),
                                 [](const RttRecord& rec) { return rec.address == kTarget; });
        EXPECT_EQ(found, c.kept);
    }
}

TEST_F(RenderToTexture, TexturesSeeThePictureUntilVideoRamUnderItChanges)
{
    // A 32 x 32 565 linear texture at the target, decal over a square.
    rendtest::TaWriter ta;
    rendtest::textured_square(ta, kTarget);

    auto textured = [&](Renderer& to) {
        // Sets the plane to black again, since render() leaves its own colour there and a green
        // plane could pass for the texture.
        rendtest::flat_background(regs, vram, 0xFF000000u);
        auto f = rendtest::make_frame(regs, ta.params);
        to.fraction = 1.0f;
        to.draw_frame(*f, vram.data());
        return to.pixels[150 * 640 + 150];
    };

    Renderer none;
    EXPECT_EQ(textured(none), rgba(0, 0, 0));   // video RAM there is zero

    render(r, Target{}, 0xFF00FF00u);
    // A restart of the game does not take the game's textures away.
    r.reset();
    // Asked twice because drawing with the picture must not use it up.
    EXPECT_EQ(textured(r), rgba(0, 255, 0));
    EXPECT_EQ(textured(r), rgba(0, 255, 0));

    // Overwrites all 2,048 bytes, far past the tolerance, so the record goes even though it is
    // young.
    for (uint32_t k = 0; k < 2048; k++)
        vram.put8(kTarget + k, 0xFF);
    EXPECT_EQ(textured(r), rgba(255, 255, 255));
    EXPECT_TRUE(records().empty());
}

} // namespace
