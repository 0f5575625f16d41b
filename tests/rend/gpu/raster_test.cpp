// The GPU rasteriser's life cycle: pictures completed in draw, kept in flight
// or handed to the read-back thread, the three slots, pictures on a surface
// texture, the side columns, supersampling, failures, and the video
// subsystem of a raster that makes its own device.
#include "tests/rend/gpu/gpu_fixture.h"

#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/scene_maker.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using orvex2::rend::GpuRaster;
using orvex2::rend::RasterOptions;
using orvex2::rend::Scene;
using orvex2::rend::TexCache;
using rendtest::Picture;
using rendtest::rgba;

// Runs real pictures through a GpuRaster and checks when their pixels arrive and who completes
// them. A draw either finishes its picture itself, leaves it in one of three slots until it is
// collected, or passes it to a read-back thread that calls picture_ready with the tag. Buffers
// start out filled with this value, so a pixel that still holds it has not been written. Most
// tests share one device through the fixture and are skipped where there is none; the last one
// lets the raster make its own.
constexpr uint32_t kUntouched = 0x12345678u;

// One colour over the whole picture, written as it is (alpha included).
Scene solid(int w, int h, rendtest::Colour c)
{
    rendtest::SceneMaker m;
    uint32_t g = m.group({});
    m.rect(g, 0, 0, float(w), float(h), 1, c);
    return m.scene;
}

// Tags handed to picture_ready, with the threads that called it.
struct Ready {
    // Guards tags and threads, which the read-back thread fills while the test thread waits.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<uint64_t> tags;
    // Runs parallel to tags: entry n is the thread that delivered tag n.
    std::vector<std::thread::id> threads;

    std::function<void(uint64_t)> function()
    {
        // Captures a plain pointer to this Ready, which therefore has to outlive every call of the
        // function.
        return [this](uint64_t tag) {
            std::lock_guard l(lock);
            tags.push_back(tag);
            threads.push_back(std::this_thread::get_id());
            cv.notify_all();
        };
    }
    // Waits (10 s at most) for n calls.
    bool wait_for(size_t n)
    {
        std::unique_lock l(lock);
        // The predicate is tested before sleeping, so calls that came in earlier count, and a
        // spurious wake-up does not end the wait. False means the time ran out.
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return tags.size() >= n; });
    }
};

class GpuRasterTest : public ::testing::Test {
protected:
    rendtest::Regs regs;
    rendtest::Vram vram;
    TexCache cache;
    // Declared after the registers, vram and cache, so it is destroyed before them.
    std::unique_ptr<GpuRaster> raster;
    // Borrowed from the shared device; the fixture does not release it.
    SDL_GPUDevice* device = nullptr;

    void SetUp() override
    {
        device = rendgpu::shared_device();
        // Skipping in SetUp keeps the test body from running, so the tests can use raster without
        // a null check.
        if (!device)
            GTEST_SKIP() << "no Vulkan device here: " << SDL_GetError();
        raster = rendgpu::raster_on(device);
        ASSERT_NE(raster, nullptr);
    }
    // The raster gets the buffer's bare address and may write to it after draw returns, so a
    // vector passed here must not be resized or destroyed until its picture has been collected.
    bool draw(const Scene& s, std::vector<uint32_t>& pixels, int w, int h, const RasterOptions& o = {})
    {
        return raster->draw(s, regs.data(), vram.data(), cache, pixels.data(), w, h, o);
    }
};

TEST_F(GpuRasterTest, AFreshRasterHasNothingInFlight)
{
    EXPECT_EQ(raster->in_flight(), 0u);
    EXPECT_TRUE(raster->all_done());
    // With nothing in flight both collecting calls must simply return.
    raster->collect_oldest();
    raster->collect_all();
    EXPECT_TRUE(raster->shares_device());
    EXPECT_TRUE(raster->can_light());
    EXPECT_TRUE(raster->can_hand_over());
}

TEST_F(GpuRasterTest, PicturesCompleteAsTheirOptionsSay)
{
    struct Case {
        const char* name;
        // Handing over needs a picture-ready function and then wins over keeping. Without the
        // function the request is ignored, and keep alone decides between in flight and completed
        // in draw.
        bool keep, hand_over, ready_set;
        bool written_by_draw;
        // Counts only pictures kept for the caller to collect; one given to the read-back thread
        // is not included.
        uint32_t in_flight;
        bool handed;
    } cases[] = {
        {"completed in draw", false, false, true, true, 0, false},
        {"kept in flight", true, false, true, false, 1, false},
        {"handed to the read-back thread", false, true, true, false, 0, true},
        {"handing over wins over keeping", true, true, true, false, 0, true},
        {"no picture-ready function: completed in draw", false, true, false, true, 0, false},
        {"no picture-ready function: kept", true, true, false, false, 1, false},
    };
    Scene s = solid(32, 16, {1, 0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready ready;
        // Replaced for each case, because the function from the case before points to a Ready that
        // no longer exists.
        raster->picture_ready = c.ready_set ? ready.function() : nullptr;
        raster->picture_tag = 99;
        std::vector<uint32_t> pixels(32 * 16, kUntouched);
        RasterOptions o;
        o.keep_in_flight = c.keep;
        o.hand_over = c.hand_over;
        ASSERT_TRUE(draw(s, pixels, 32, 16, o));
        EXPECT_EQ(raster->in_flight(), c.in_flight);
        // Pixels are copied only when a picture is completed.
        if (c.written_by_draw) {
            EXPECT_EQ(pixels[0], rgba(255, 0, 0));
        } else if (!c.handed) {
            // A handed-over picture is not checked here, since the other thread may or may not
            // have written it by now.
            EXPECT_EQ(pixels[0], kUntouched);
        }
        // Also waits for pictures with the read-back thread, as the pixel checks below rely on it
        // in the handed-over cases.
        raster->collect_all();
        EXPECT_EQ(raster->in_flight(), 0u);
        EXPECT_EQ(pixels[0], rgba(255, 0, 0));
        EXPECT_EQ(pixels.back(), rgba(255, 0, 0));
        if (c.handed) {
            // The pixels can be there before picture_ready has been called, so the call needs a
            // wait of its own.
            ASSERT_TRUE(ready.wait_for(1));
            // The braces make a list of one element, 99, not 99 elements.
            EXPECT_EQ(ready.tags, std::vector<uint64_t>{99});
            EXPECT_NE(ready.threads[0], std::this_thread::get_id());
        } else {
            EXPECT_TRUE(ready.tags.empty());
        }
    }
}

TEST_F(GpuRasterTest, AFourthPictureKeptInFlightCompletesTheOldestFirst)
{
    RasterOptions o;
    o.keep_in_flight = 1;
    std::vector<std::vector<uint32_t>> pictures(4, std::vector<uint32_t>(16 * 16, kUntouched));
    // Each scene is a temporary that is gone once draw returns, so a picture in flight must not
    // depend on it. The greens are i / 4 of 255: 0, 64, 128 and 191 after rounding.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(draw(solid(16, 16, {0, float(i) / 4, 0, 1}), pictures[i], 16, 16, o));
    // All three slots were taken when the fourth draw came, so it had to complete picture 0 to get
    // one.
    EXPECT_EQ(raster->in_flight(), 3u);
    EXPECT_EQ(pictures[0][0], rgba(0, 0, 0));
    EXPECT_EQ(pictures[1][0], kUntouched);
    raster->collect_oldest();
    EXPECT_EQ(pictures[1][0], rgba(0, 64, 0));
    EXPECT_EQ(pictures[2][0], kUntouched);
    raster->collect_all();
    EXPECT_EQ(pictures[3][0], rgba(0, 191, 0));
}

TEST_F(GpuRasterTest, WithEverySlotHandedOverDrawWaitsForTheReadBackThread)
{
    // The first picture's picture-ready call holds the read-back thread, so
    // the next three fill every slot and a fifth has to wait for it.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Counted on the read-back thread, hence atomic.
    std::atomic<int> calls{0};
    raster->picture_ready = [&](uint64_t) {
        // fetch_add returns the value before the addition, so only the first call sees 0 and
        // blocks.
        if (calls.fetch_add(1) == 0) {
            std::unique_lock l(m);
            // The time limit keeps a failing test from hanging for ever.
            cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
        }
    };
    RasterOptions o;
    o.hand_over = 1;
    Scene s = solid(16, 16, {0, 0, 1, 1});
    std::vector<std::vector<uint32_t>> pictures(5, std::vector<uint32_t>(16 * 16, kUntouched));
    // Four draws fit in three slots because the first picture has already given up its slot when
    // its picture-ready call blocks.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(draw(s, pictures[i], 16, 16, o));
    std::atomic<bool> released{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set before the read-back thread is let go. Draw can only return after that if it really
        // waited, so a false value afterwards means it did not.
        released = true;
        {
            std::lock_guard l(m);
            release = true;
        }
        cv.notify_all();
    });
    ASSERT_TRUE(draw(s, pictures[4], 16, 16, o));
    EXPECT_TRUE(released) << "draw took a slot that was still busy";
    raster->collect_all();
    // The opener uses locals of this test by reference, and a thread that is still joinable when
    // destroyed ends the program.
    opener.join();
    for (const auto& p : pictures)
        EXPECT_EQ(p[0], rgba(0, 0, 255));
    EXPECT_EQ(raster->in_flight(), 0u);
}

TEST_F(GpuRasterTest, PicturesInPixelsOrOnASurfaceWithTheirSides)
{
    // 8 game columns each side of the 640, at scale 1: the sides are columns
    // 0-7 and 648-655.
    const int w = 656, h = 4;
    const uint32_t border = rgba(0, 0, 200);
    struct Case {
        const char* name;
        bool surface, fill_sides, force_opaque;
        // Without fill_sides the scene's red reaches into the side columns. With it they hold the
        // border colour, and force_opaque changes only the alpha of the red, from 128 to 255.
        uint32_t side, middle;
    } cases[] = {
        {"pixels", false, false, false, rgba(255, 0, 0, 128), rgba(255, 0, 0, 128)},
        {"pixels, opaque", false, false, true, rgba(255, 0, 0), rgba(255, 0, 0)},
        {"pixels with sides", false, true, false, border, rgba(255, 0, 0, 128)},
        {"pixels with sides, opaque", false, true, true, border, rgba(255, 0, 0)},
        {"surface", true, false, false, rgba(255, 0, 0, 128), rgba(255, 0, 0, 128)},
        {"surface with sides", true, true, false, border, rgba(255, 0, 0, 128)},
    };
    Scene s = solid(w, h, {1, 0, 0, 128.0f / 255});
    s.groups[0].tsp |= 1u << 20;   // alpha from the vertices
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_GPUTexture* surface = nullptr;
        if (c.surface) {
            // The raster renders into this texture, so it needs the colour target usage.
            SDL_GPUTextureCreateInfo ti{SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                        SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
                                        uint32_t(w), uint32_t(h), 1, 1, SDL_GPU_SAMPLECOUNT_1};
            surface = SDL_CreateGPUTexture(device, &ti);
            ASSERT_NE(surface, nullptr) << SDL_GetError();
        }
        std::vector<uint32_t> pixels(size_t(w) * h, kUntouched);
        RasterOptions o;
        o.x_offset = 8;
        o.border = border;
        o.fill_sides = c.fill_sides;
        o.force_opaque = c.force_opaque;
        o.surface = surface;
        ASSERT_TRUE(draw(s, pixels, w, h, o));
        Picture p;
        if (c.surface) {
            // With a surface the picture stays on the GPU and the caller's buffer is left alone.
            EXPECT_EQ(pixels[0], kUntouched);
            p = rendgpu::read_texture(device, surface, w, h);
            // Released before the assertion, which would leave the test early on failure.
            SDL_ReleaseGPUTexture(device, surface);
            ASSERT_EQ(p.width, w);
        } else {
            p.width = w;
            p.height = h;
            p.pixels = pixels;
        }
        for (int y = 0; y < h; y++) {
            // Columns 7 and 8, and 647 and 648, are the pairs on either side of each boundary, so
            // a side one column too wide or too narrow shows up.
            EXPECT_EQ(p.at(0, y), c.side);
            EXPECT_EQ(p.at(7, y), c.side);
            EXPECT_EQ(p.at(8, y), c.middle);
            EXPECT_EQ(p.at(647, y), c.middle);
            EXPECT_EQ(p.at(648, y), c.side);
            EXPECT_EQ(p.at(655, y), c.side);
        }
    }
}

TEST_F(GpuRasterTest, AnEmptySceneIsTheBorderColour)
{
    std::vector<uint32_t> pixels(24 * 8, kUntouched);
    RasterOptions o;
    // The border comes out bit for bit, its top byte 0x80 included, as force_opaque is not set.
    o.border = 0x80112233u;
    ASSERT_TRUE(draw(Scene{}, pixels, 24, 8, o));
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0x80112233u);
}

TEST_F(GpuRasterTest, AFailedDrawLeavesEverythingAsItWas)
{
    Ready ready;
    raster->picture_ready = ready.function();
    // Wider than any texture may be: no render target can be made.
    const int w = 20000, h = 1;
    std::vector<uint32_t> pixels(w, kUntouched);
    RasterOptions o;
    o.hand_over = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(draw(solid(w, h, {}), pixels, w, h, o));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("sdl gpu: targets: "), std::string::npos) << said;
    // Waits for anything that might have been handed over after all, so the checks below cannot
    // pass just by being early.
    raster->collect_all();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == kUntouched; }));
    EXPECT_TRUE(ready.tags.empty());
    EXPECT_EQ(raster->in_flight(), 0u);
    // The next picture is made as usual.
    std::vector<uint32_t> small(16, kUntouched);
    // Default options complete the picture in draw, although picture_ready is still set.
    EXPECT_TRUE(draw(solid(4, 4, {0, 1, 0, 1}), small, 4, 4));
    EXPECT_EQ(small[5], rgba(0, 255, 0));
}

TEST_F(GpuRasterTest, SupersamplingAveragesTheBiggerPicture)
{
    // Edges inside pixels of the 1x picture: the 3x target covers 2 of the
    // 3 sub-columns of column 10 and 1 of the 3 sub-rows of row 5.
    const int w = 20, h = 12;
    // The GPU gets the scene at k 1 and enlarges it itself; the CPU reference is drawn from the
    // scene already three times as big.
    auto scene_at = [](float k) {
        rendtest::SceneMaker m;
        uint32_t g = m.group({});
        // At 3x the left edge is at 30.6, past the centre of sub-column 30 but not of 31 and 32.
        // The lower edge at 16.2 takes in the centre of sub-row 15 but not that of 16.
        m.rect(g, 10.2f * k, 0, 20 * k, 5.4f * k, 1, {1, 1, 1, 1});
        return m.scene;
    };
    std::vector<uint32_t> pixels(w * h, kUntouched);
    RasterOptions o;
    o.supersample = 3;
    o.border = rgba(0, 0, 0);
    ASSERT_TRUE(draw(scene_at(1), pixels, w, h, o));
    Picture big = rendgpu::cpu_picture(scene_at(3), regs.data(), vram.data(), 3 * w, 3 * h, {}, rgba(0, 0, 0));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t want = 0;
            // Each of the four 8-bit channels is averaged by itself, so no carry spills into its
            // neighbour.
            for (int s = 0; s < 32; s += 8) {
                int sum = 0;
                for (int j = 0; j < 3; j++)
                    for (int i = 0; i < 3; i++)
                        sum += int((big.at(3 * x + i, 3 * y + j) >> s) & 0xFF);
                // Adding 4 before dividing by 9 rounds to nearest: two white samples of nine give
                // (510 + 4) / 9 = 57.
                want |= uint32_t((sum + 4) / 9) << s;
            }
            uint32_t got = pixels[size_t(y) * w + x];
            for (int s = 0; s < 32; s += 8)
                EXPECT_LE(std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)), 1)
                    << "pixel " << x << "," << y << std::hex << " got " << got << " want " << want;
        }
    EXPECT_EQ(pixels[size_t(2) * w + 10], rgba(170, 170, 170));   // 2 of 3
    EXPECT_EQ(pixels[size_t(5) * w + 15], rgba(85, 85, 85));      // 1 of 3
    EXPECT_EQ(pixels[size_t(5) * w + 10], rgba(57, 57, 57));      // 2 of 9
}

TEST(GpuRasterOwnDevice, MakesItsOwnDeviceAndVideoSubsystemAndEndsThem)
{
    if (!rendgpu::shared_device())
        GTEST_SKIP() << "no Vulkan device here: " << SDL_GetError();
    // The later checks only mean something if video is off at the start, so nothing run before in
    // this process may have left it on.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    testing::internal::CaptureStderr();
    auto raster = orvex2::rend::make_gpu_raster(nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(raster, nullptr) << said;
    EXPECT_NE(said.find("sdl gpu: vulkan\n"), std::string::npos) << said;
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_FALSE(raster->shares_device());
    rendtest::Regs regs;
    rendtest::Vram vram;
    TexCache cache;
    std::vector<uint32_t> pixels(16, kUntouched);
    ASSERT_TRUE(raster->draw(solid(4, 4, {0, 0, 1, 1}), regs.data(), vram.data(), cache, pixels.data(), 4, 4, {}));
    EXPECT_EQ(pixels[0], rgba(0, 0, 255));
    // Destroying the raster must also end the video subsystem it started.
    raster.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    // One made on a caller's device leaves the video subsystem alone.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    raster = rendgpu::raster_on(rendgpu::shared_device());
    ASSERT_NE(raster, nullptr);
    raster.reset();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Gives back the reference taken above.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
