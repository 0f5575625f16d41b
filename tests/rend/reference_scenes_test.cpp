// Small synthetic frames drawn through the whole path (parameters, builder,
// texture cache, rasteriser) and pinned by pixel hashes and a few pixels
// worked out by hand. A mismatch writes the new picture and its difference
// from the last good one into the build tree (tests/rend/scenes).
#include "rend/raster.h"
#include "rend/scene_builder.h"

#include "rend/fp_env.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/reference_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using orvex2::rend::RasterOptions;
using orvex2::rend::Scene;
using rendtest::Picture;
using rendtest::rgba;

constexpr int kWidth = rendtest::kSceneWidth;
constexpr int kHeight = rendtest::kSceneHeight;
constexpr uint32_t kFill = rendtest::kSceneFill;

struct HandPixel {
    int x, y;
    uint32_t colour;
    uint32_t mask = 0xFFFFFFFF;
};

struct SceneCase {
    const char* name;
    uint64_t hash;
    std::vector<HandPixel> pixels;
};

// Each scene's picture hash and the pixels worked out by hand.
const std::vector<SceneCase>& cases()
{
    static const std::vector<SceneCase> all = {
        // Cell 0 is flat: the third vertex's colour (bottom left, 0x2020FF).
        {"vertex_types", 0xf0f1efdd11c7238dull, {{5, 10, rgba(0x20, 0x20, 0xFF)}, {0, 0, kFill}}},
        // 1555 red texel opaque, green texel alpha 0; YUV pair as worked out
        // in the decoder test; palette bank 1 entry 1.
        {"texture_formats", 0x1e4cc2613d8f0af7ull,
         {{3, 3, rgba(255, 0, 0, 255)}, {10, 3, rgba(0, 255, 0, 0)}, {98, 3, rgba(7, 122, 223)},
          {102, 3, rgba(0, 72, 173)}}},
        // Half vertex fog towards green: (0.5, 1, 0.5).
        {"fog_ramp", 0x715e8965ffac8246ull, {{80, 35, rgba(128, 255, 128)}}},
        // Red at alpha 0.6 over white alone: (255, 102, 102); the far blue
        // under the near red over white: (194, 41, 102).
        {"translucent_sort", 0x0794d102b6602a86ull,
         {{25, 60, rgba(255, 102, 102), 0xFFFFFF}, {100, 40, rgba(194, 41, 102), 0xFFFFFF}}},
        // Floor (200, 180, 160) in the wedge: x 0x60 / 256 -> (75, 67, 60);
        // the exclusion box and the red block stay lit.
        {"modifier_volumes", 0x8d3e15dd1eb3a4f9ull,
         {{15, 60, rgba(75, 67, 60)}, {70, 65, rgba(200, 180, 160)}, {110, 60, rgba(224, 64, 64)}}},
        // Inside the clip a white texel of the checker (250 in 565: 255, 251, 255).
        {"user_clip", 0x62520dc82d5dc6ceull, {{40, 40, rgba(255, 251, 255)}}},
        // The plain sprite's colour.
        {"sprites", 0x62570564d9f729edull, {{80, 100, rgba(0xE0, 0xC0, 0x20)}, {2, 115, rgba(0x30, 0x50, 0x70)}}},
        // The plane's colour (0.2, 0.3, 0.5) and the white quad over it.
        {"background_plane", 0x948345d9b6406addull, {{5, 5, rgba(51, 77, 128)}, {80, 60, rgba(240, 240, 240)}}},
        // A solid texel of the punch-through square: opaque red.
        {"punch_through", 0x6d5b1c8e0ff36d91ull, {{12, 12, rgba(255, 0, 0)}}},
        // Source one, destination zero: the colour (0.8, 0.4, 0.2) with alpha 0.6.
        {"blend_factors", 0xb9781343d76c5ec6ull, {{10, 22, rgba(204, 102, 51, 153)}}},
    };
    return all;
}

std::filesystem::path output_dir()
{
    auto dir = std::filesystem::path(ZK_BINARY_DIR) / "tests" / "rend" / "scenes";
    std::filesystem::create_directories(dir);
    return dir;
}

void PrintTo(const SceneCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReferenceScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ReferenceScene, MatchesItsPictureOnAnyNumberOfThreads)
{
    const SceneCase& c = GetParam();
    const auto& scenes = rendtest::reference_scenes();
    auto maker = std::find_if(scenes.begin(), scenes.end(),
                              [&](const rendtest::ReferenceScene& s) { return std::string(s.name) == c.name; });
    ASSERT_NE(maker, scenes.end()) << c.name;
    auto f = std::make_unique<rendtest::ReferenceFrame>();
    maker->make(*f);
    Scene scene = rendtest::build_scene(f->ta.params);
    if (f->edit)
        f->edit(scene);

    orvex2::rend::ScopedFpMode mode;
    orvex2::rend::TexCache cache;
    auto draw = [&](int threads) {
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.pixels.assign(size_t(kWidth) * kHeight, kFill);
        orvex2::rend::raster(scene, f->regs.data(), f->vram.data(), cache, p.pixels.data(), kWidth, kHeight,
                             {.threads = threads});
        return p;
    };
    Picture p = draw(1);
    uint64_t hash = rendtest::picture_hash(p);
    auto dir = output_dir();
    std::string name = c.name;
    if (hash != c.hash) {
        auto fresh = dir / (name + ".new.png");
        rendtest::write_png(fresh.string(), p);
        auto good = dir / (name + ".png");
        std::string diff_note;
        if (std::filesystem::exists(good)) {
            Picture old = rendtest::read_png(good.string());
            if (old.width == p.width && old.height == p.height) {
                auto diff = dir / (name + ".diff.png");
                rendtest::write_png(diff.string(), rendtest::difference(old, p));
                diff_note = ", difference from the last good picture in " + diff.string();
            }
        }
        ADD_FAILURE() << name << ": picture hash 0x" << std::hex << hash << " instead of 0x" << c.hash
                      << "; new picture in " << fresh.string() << diff_note;
    } else {
        rendtest::write_png((dir / (name + ".png")).string(), p);
        std::filesystem::remove(dir / (name + ".new.png"));
        std::filesystem::remove(dir / (name + ".diff.png"));
    }
    for (const auto& h : c.pixels)
        EXPECT_EQ(p.at(h.x, h.y) & h.mask, h.colour & h.mask) << "pixel " << h.x << "," << h.y;

    // Any number of band threads, and drawing again from a warm texture cache,
    // give the same pixels.
    for (int threads : {2, 4, 1}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(draw(threads).pixels == p.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceScene, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.name); });

} // namespace
