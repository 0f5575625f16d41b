// Frame drawing through a GPU raster (a scripted one): the options it is given, what
// the owner is told when a picture is handed over, on a surface or not made at all,
// renders to a texture kept in flight, and the raster's release.
#include "rend/gpu_raster.h"
#include "rend/renderer.h"

#include "rend/renderer_state.h"
#include "tests/rend/support/frame_maker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using orvex2::rend::GpuRaster;
using orvex2::rend::RasterOptions;
using orvex2::rend::Renderer;
using orvex2::rend::Scene;
using orvex2::rend::TexCache;
using rendtest::rgba;

struct Script {
    bool draws = true;        // draw() succeeds
    bool done = true;         // all_done()
    bool hands_over = true;   // can_hand_over()
    bool shares = false;      // shares_device()
    uint32_t colour = 0;      // what a drawn picture is filled with
    std::vector<RasterOptions> calls;
    std::vector<uint64_t> tags;
    std::vector<uint64_t> ready;   // tags given to picture_ready
    int collected = 0;
    bool destroyed = false;
};

// Pictures kept in flight count until collected; one handed over is
// "completed" at once; every picture is filled with the script's colour.
class ScriptedRaster : public GpuRaster {
public:
    explicit ScriptedRaster(Script& s) : script(s) {}
    ~ScriptedRaster() override { script.destroyed = true; }

    bool draw(const Scene&, const unsigned*, const unsigned char*, TexCache&, unsigned* pixels, int width,
              int height, const RasterOptions& o) override
    {
        script.calls.push_back(o);
        script.tags.push_back(picture_tag);
        if (!script.draws)
            return false;
        if (!o.surface)
            std::fill(pixels, pixels + size_t(width) * size_t(height), script.colour);
        if (o.hand_over && picture_ready)
            picture_ready(picture_tag);
        else if (o.keep_in_flight)
            flying++;
        return true;
    }
    void collect_oldest() override
    {
        if (flying) {
            flying--;
            script.collected++;
        }
    }
    uint32_t in_flight() override { return flying; }
    bool all_done() override { return script.done; }
    void collect_all() override
    {
        while (flying)
            collect_oldest();
    }
    bool can_hand_over() override { return script.hands_over; }
    bool shares_device() override { return script.shares; }

    Script& script;
    uint32_t flying = 0;
};

class GpuPath : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    Script script;
    Renderer r;

    void SetUp() override
    {
        rendtest::flat_background(regs, vram, 0xFF000000u);
        r.use_gpu = true;
        r.state->gpu = std::make_unique<ScriptedRaster>(script);
        r.state->gpu_tried = true;
    }
    void draw(const rendtest::Regs& with, float fraction = 1.0f)
    {
        auto f = rendtest::make_frame(with);
        r.fraction = fraction;
        r.draw_frame(*f, vram.data());
    }
};

TEST_F(GpuPath, OptionsForAScreenPicture)
{
    regs.border(0x00112233);
    r.scale = 2;
    r.supersample = 3;
    r.threads = 4;
    r.picture_tag = 77;
    r.pixels.assign(r.pixels.size(), 0x12345678u);
    script.colour = rgba(1, 2, 3);
    draw(regs);
    ASSERT_EQ(script.calls.size(), 1u);
    const RasterOptions& o = script.calls[0];
    EXPECT_EQ(o.border, rgba(0x11, 0x22, 0x33));
    EXPECT_EQ(o.force_opaque, 1);
    EXPECT_EQ(o.fill_sides, 0);
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.x_offset, 0);
    EXPECT_EQ(o.supersample, 3);
    EXPECT_EQ(o.threads, 4);
    EXPECT_EQ(script.tags[0], 77u);
    EXPECT_EQ(r.width, 1280u);
    // The raster drew the picture; the CPU side neither cleared nor touched it.
    EXPECT_EQ(r.pixels[0], rgba(1, 2, 3));
    EXPECT_FALSE(r.no_gpu);
}

TEST_F(GpuPath, WhatTheOwnerIsToldAboutAPicture)
{
    struct Case {
        const char* name;
        bool ready_set, hands_over, hand_over, keep;
        bool surface_maker, shares, surface_made;
        bool draws;
        bool opt_hand_over, asked_surface, handed_over, on_surface;
    } cases[] = {
        {"completed in draw", false, true, false, false, false, false, false, true, false, false, false, false},
        {"handed over", true, true, true, true, false, false, false, true, true, false, true, false},
        {"no picture-ready: not handed over", false, true, true, true, false, false, false, true, false, false,
         false, false},
        {"raster cannot hand over", true, false, true, false, false, false, false, true, false, false, false, false},
        {"on the owner's surface", false, true, false, false, true, true, true, true, false, true, false, true},
        {"surface maker gave none", false, true, false, false, true, true, false, true, false, true, false, false},
        {"raster on its own device: no surface asked", false, true, false, false, true, false, true, true, false,
         false, false, false},
        {"failed draw is not handed over", true, true, true, true, false, false, false, false, true, false, false,
         false},
        {"failed draw is not on the surface", false, true, false, false, true, true, true, false, false, true, false,
         false},
    };
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.calls.clear();
        script.ready.clear();
        script.draws = c.draws;
        script.hands_over = c.hands_over;
        script.shares = c.shares;
        r.hand_over = c.hand_over;
        r.keep_in_flight = c.keep;
        r.picture_ready = nullptr;
        if (c.ready_set)
            r.picture_ready = [this](uint64_t tag) { script.ready.push_back(tag); };
        int asked = 0;
        r.make_surface = nullptr;
        if (c.surface_maker)
            r.make_surface = [&](int w, int h) -> SDL_GPUTexture* {
                asked++;
                EXPECT_EQ(w, int(r.width));
                EXPECT_EQ(h, int(r.height));
                return c.surface_made ? reinterpret_cast<SDL_GPUTexture*>(&marker) : nullptr;
            };
        r.picture_tag = 9;
        draw(regs);
        ASSERT_EQ(script.calls.size(), 1u);
        EXPECT_EQ(script.calls[0].hand_over, c.opt_hand_over);
        EXPECT_EQ(asked, c.asked_surface ? 1 : 0);
        EXPECT_EQ(script.calls[0].surface != nullptr, c.asked_surface && c.surface_made);
        EXPECT_EQ(r.handed_over, c.handed_over);
        EXPECT_EQ(r.on_surface, c.on_surface);
        EXPECT_EQ(script.ready.size(), c.handed_over ? 1u : 0u);
        r.finish_gpu();
    }
}

// The buffer holds whatever picture was there before; shown as this frame's
// it would be a stale picture passed off as new. The CPU draws it instead.
TEST_F(GpuPath, AFailedDrawIsDrawnOnTheCpu)
{
    regs.border(0x00405060);
    rendtest::flat_background(regs, vram, 0xFF405060u);
    script.draws = false;
    r.pixels.assign(r.pixels.size(), 0xCAFEF00Du);
    draw(regs);
    Renderer cpu;
    auto f = rendtest::make_frame(regs);
    cpu.draw_frame(*f, vram.data());
    EXPECT_EQ(r.pixels, cpu.pixels);
    EXPECT_EQ(r.pixels[0], rgba(0x40, 0x50, 0x60));
    EXPECT_FALSE(r.on_surface);
    EXPECT_FALSE(r.handed_over);
}

class GpuRenderToTexture : public GpuPath {
protected:
    rendtest::Regs target;

    void SetUp() override
    {
        GpuPath::SetUp();
        target = regs;
        target.frame_buffer(0x200000, true, 1, 0);
        target.tile_clip(1, 1);
        target.clip(0, 31, 31);
        r.keep_in_flight = true;
    }
    uint16_t recorded() const
    {
        const auto& recs = r.state->rtts;
        EXPECT_EQ(recs.size(), 1u);
        return recs.empty() ? 0 : uint16_t(recs[0].picture[0] | (recs[0].picture[1] << 8));
    }
};

TEST_F(GpuRenderToTexture, AnOlderPictureStandsInWhileTheGpuIsBusy)
{
    script.done = false;
    script.colour = rgba(255, 0, 0);
    draw(target);
    EXPECT_TRUE(r.state->rtt_pending);
    EXPECT_EQ(script.calls.back().keep_in_flight, 1);
    // No older picture of that target: the next screen picture waits for it.
    draw(regs);
    EXPECT_EQ(recorded(), 0xF800);
    EXPECT_EQ(script.collected, 1);

    script.colour = rgba(0, 0, 255);
    draw(target);
    // Two screen pictures go into flight over the old record.
    script.colour = rgba(9, 9, 9);
    draw(regs);
    draw(regs);
    EXPECT_EQ(recorded(), 0xF800);
    EXPECT_EQ(r.state->rtt_after, 2);
    EXPECT_EQ(script.collected, 1);
    // Completing it collects what was drawn up to it (the first screen
    // picture too), not the two screen pictures after it.
    r.read_back();
    EXPECT_EQ(recorded(), 0x001F);
    EXPECT_EQ(script.collected, 3);
    EXPECT_EQ(r.state->gpu->in_flight(), 2u);
    r.finish_gpu();
    EXPECT_EQ(script.collected, 5);
}

TEST_F(GpuRenderToTexture, AnIdleGpuCompletesAtOnce)
{
    script.colour = rgba(255, 0, 0);
    draw(target);
    draw(regs);
    script.colour = rgba(0, 0, 255);
    draw(target);
    draw(regs);   // all done: no reason to put it off
    EXPECT_EQ(recorded(), 0x001F);
}

TEST_F(GpuRenderToTexture, WithoutKeepInFlightItCompletesInTheDraw)
{
    r.keep_in_flight = false;
    script.colour = rgba(0, 255, 0);
    draw(target);
    EXPECT_FALSE(r.state->rtt_pending);
    EXPECT_EQ(script.calls.back().keep_in_flight, 0);
    EXPECT_EQ(recorded(), 0x07E0);
}

TEST_F(GpuRenderToTexture, AFailedDrawLeavesNoRecord)
{
    script.draws = false;
    draw(target);
    EXPECT_FALSE(r.state->rtt_pending);
    r.finish_gpu();
    EXPECT_TRUE(r.state->rtts.empty());
}

TEST_F(GpuRenderToTexture, PendingPictureIsCollectedEvenWhenTheGpuIsSwitchedOff)
{
    script.done = false;
    draw(target);
    r.use_gpu = false;
    r.read_back();
    EXPECT_EQ(script.collected, 1);
    EXPECT_EQ(r.state->rtts.size(), 1u);
}

TEST_F(GpuPath, ReleaseFinishesTheRasterAndAllowsANewOne)
{
    r.keep_in_flight = true;
    draw(regs);
    draw(regs);
    r.release_gpu();
    EXPECT_EQ(script.collected, 2);
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(r.state->gpu, nullptr);
    EXPECT_FALSE(r.state->gpu_tried);
    // The next GPU picture tries again: a fresh raster where this machine
    // can make one, the CPU with its one line where it cannot.
    testing::internal::CaptureStderr();
    draw(regs);
    std::string said = testing::internal::GetCapturedStderr();
    bool cpu = said.find("No GPU (Vulkan) device: drawing on the CPU\n") != std::string::npos;
    EXPECT_EQ(cpu, !rendtest::gpu_raster_available()) << said;
    EXPECT_EQ(r.no_gpu, cpu);
    EXPECT_EQ(r.state->gpu == nullptr, cpu);
    r.release_gpu();
}

TEST_F(GpuPath, TheRendererDestroysItsRaster)
{
    {
        Renderer other;
        other.state->gpu = std::make_unique<ScriptedRaster>(script);
    }
    EXPECT_TRUE(script.destroyed);
}

} // namespace
