// The preview's pictures: how many a frame yields and when they are due,
// the queue that the main thread takes them from, the result picture of a
// request, and the frame dump. The frame callback is driven directly on a
// loaded board whose game only sleeps, with blank frames.
#include "customise/preview/preview.h"
#include "customise/preview/preview_impl.h"

#include "game/edition.h"
#include "game/recolour.h"
#include "game/game_ram.h"
#include "tests/customise/preview/demo_sets.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using zk4preview::Preview;
using Impl = zk4preview::Preview::Impl;

constexpr int64_t kStart = 1000000000;

// A loaded preview whose thread never started, shown from field 0 on. One
// board serves every test (loading the set is the slow part); each test
// starts from an empty queue.
struct Loaded {
    Preview preview;
    Impl& m = *preview.impl;
    orvex2::Ta::Frame frame;

    Loaded()
    {
        preview.gpu_drawing = false;
        preview.render_scale = 1;
        std::string error;
        EXPECT_TRUE(m.load(previewtest::set_with_id(previewtest::idle_folder(), orvex2::placeholder::kZamirelId),
                           error))
            << error;
    }
    void fresh()
    {
        orvex2::game_ram::write32(*m.board, previewtest::kModeWord, 9);
        m.queue.clear();
        m.free_buffers.clear();
        m.early_done.clear();
        m.result = zk4preview::Picture{};
        m.taken_number = 0;
        m.next_serial = 1;
        m.last_drawn_field = 0;
        m.last_show_from = 0xFFFFFFFF;
        m.dump_folder.clear();
        m.dump_count = 0;
        preview.state = Preview::kWorking;
        frame = orvex2::Ta::Frame{};
        m.showing = true;
        m.show_from = 0;
        m.field_start = kStart;
    }
    // The frame of field `field` with `n` pictures wanted.
    void field(uint32_t field, int n = 1)
    {
        m.field_counter = field;
        m.in_betweens = n;
        m.frame(frame);
    }
};

Loaded& loaded()
{
    static Loaded shared;
    shared.fresh();
    return shared;
}

TEST(PreviewPictures, FirstFrameOfAShowGivesOnePictureAndTheResult)
{
    Loaded& l = loaded();
    l.field(10, 3);
    ASSERT_EQ(l.m.queue.size(), 1u);
    const Impl::Entry& e = l.m.queue.front();
    EXPECT_EQ(e.due, kStart + 12550200);
    EXPECT_EQ(e.serial, 1u);
    EXPECT_TRUE(e.done);
    EXPECT_EQ(e.width, 640);
    EXPECT_EQ(e.height, 480);
    EXPECT_EQ(l.preview.state, Preview::kShown);
    EXPECT_EQ(l.m.result.pixels, e.pixels);
    // Later pictures leave the result alone.
    l.m.result.pixels.assign(1, 7);
    l.field(11);
    EXPECT_EQ(l.m.result.pixels.size(), 1u);
}

TEST(PreviewPictures, ConsecutiveFieldsGetTheirInBetweensSpacedOverTheField)
{
    Loaded& l = loaded();
    l.field(10);
    l.field(11, 3);
    ASSERT_EQ(l.m.queue.size(), 4u);
    const double spacing = 16733601.070950469 / 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.m.queue[1 + i].due, kStart + 12550200 + int64_t(i * spacing));
        EXPECT_EQ(l.m.queue[1 + i].serial, uint64_t(2 + i));
    }
    // Only the last of a field may become the result.
    EXPECT_FALSE(l.m.queue[1].first_candidate);
    // A field skipped, or a new show, starts again with one picture.
    l.field(13, 3);
    EXPECT_EQ(l.m.queue.size(), 5u);
    l.m.show_from = 13;
    l.field(14, 3);
    EXPECT_EQ(l.m.queue.size(), 6u);
}

TEST(PreviewPictures, NothingIsDrawnBeforeTheShowOrOutsideTheFight)
{
    Loaded& l = loaded();
    l.m.show_from = 20;
    l.field(19);
    l.m.show_from = 0;
    l.m.showing = false;
    l.field(20);
    l.m.showing = true;
    orvex2::game_ram::write32(*l.m.board, previewtest::kModeWord, 5);
    l.field(21);
    EXPECT_TRUE(l.m.queue.empty());
    // A frame that renders into a texture has no picture of its own.
    orvex2::game_ram::write32(*l.m.board, previewtest::kModeWord, 9);
    l.frame.regs[99] |= 1;
    l.field(22);
    EXPECT_TRUE(l.m.queue.empty());
}

TEST(PreviewPictures, UntakenQueueKeepsEightFinishedPicturesAndRecyclesBuffers)
{
    Loaded& l = loaded();
    for (uint32_t f = 10; f < 30; ++f)
        l.field(f);
    EXPECT_EQ(l.m.queue.size(), 8u);
    EXPECT_FALSE(l.m.free_buffers.empty());
    // Every picture keeps its own storage.
    EXPECT_NE(l.m.queue[0].pixels.data(), l.m.queue[1].pixels.data());
    EXPECT_EQ(l.m.renderer.pixels.size(), size_t(640) * 480);
}

TEST(PreviewPictures, MainThreadTakesTheDuePictureInOrder)
{
    Preview preview;
    Impl& m = *preview.impl;
    auto entry = [](int64_t due, bool done, uint32_t mark) {
        Impl::Entry e;
        e.pixels.assign(4, mark);
        e.width = e.height = 2;
        e.due = due;
        e.done = done;
        e.view_scale = 0.5f + 0.1f * float(mark);
        return e;
    };
    for (uint32_t k = 0; k < 4; ++k)
        m.queue.push_back(entry(1000000 * (k + 10), true, k));
    uint64_t seen = 0;
    zk4preview::Picture p;
    // Not yet within a quarter field of the first due time.
    EXPECT_FALSE(preview.take_due(10000000 - 4183401, seen, p));
    EXPECT_TRUE(preview.take_due(10000000 - 4183400, seen, p));
    EXPECT_EQ(p.pixels[0], 0u);
    EXPECT_EQ(seen, 1u);
    // Same count: nothing new to copy.
    EXPECT_FALSE(preview.take_due(10000000 - 4183400, seen, p));
    // Late: the pictures whose successors' successor is due are passed over.
    EXPECT_TRUE(preview.take_due(13000000, seen, p));
    EXPECT_EQ(p.pixels[0], 2u);
    EXPECT_EQ(seen, 3u);
    EXPECT_FLOAT_EQ(preview.shown_view_scale(), 0.7f);
    // An entry that is not complete is never taken.
    m.queue.clear();
    m.queue.push_back(entry(0, false, 7));
    EXPECT_FALSE(preview.take_due(50000000, seen, p));
    EXPECT_EQ(m.queue.size(), 1u);
}

TEST(PreviewPictures, GpuFinishedPictureBecomesTheResult)
{
    Preview preview;
    Impl& m = *preview.impl;
    m.taken_number = m.request_number = 2;
    Impl::Entry e;
    e.pixels.assign(6, 0xFF0000FFu);
    e.width = 3;
    e.height = 2;
    e.serial = 40;
    e.request = 2;
    e.first_candidate = true;
    m.queue.push_back(e);
    m.picture_done(41);  // before its entry: remembered
    EXPECT_EQ(m.early_done, std::vector<uint64_t>{41});
    m.picture_done(40);
    EXPECT_TRUE(m.queue.front().done);
    zk4preview::Picture r;
    ASSERT_TRUE(preview.result(2, r));
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.pixels, e.pixels);
    EXPECT_EQ(preview.state, Preview::kShown);
    // Of another request's picture, no result.
    EXPECT_FALSE(preview.result(3, r));
}

TEST(PreviewPictures, DumpWritesEveryPictureAsPpm)
{
    zktest::TempDir dir;
    Loaded& l = loaded();
    l.m.dump_folder = dir.path().string();  // as ZK4PREVIEW_DUMP sets it
    l.field(10);
    l.field(11, 2);
    for (const char* name : {"p000000_1of1.ppm", "p000001_1of2.ppm", "p000002_2of2.ppm"}) {
        std::vector<uint8_t> file = zktest::read_file(dir.file(name));
        const std::string header = "P6\n640 480\n255\n";
        ASSERT_EQ(file.size(), header.size() + 640 * 480 * 3) << name;
        EXPECT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
        // Red, green and blue of the first pixel, red in the low byte.
        uint32_t px = l.m.queue.back().pixels[0];
        EXPECT_EQ(file[header.size()], uint8_t(px));
        EXPECT_EQ(file[header.size() + 2], uint8_t(px >> 16));
    }
}

TEST(PreviewPictures, PpmRowsRunFromTheTop)
{
    zktest::TempDir dir;
    const uint32_t pixels[4] = {0x00030201, 0x00060504, 0x00090807, 0x000C0B0A};
    ASSERT_TRUE(zk4preview::write_ppm(dir.file("a.ppm"), pixels, 2, 2));
    std::vector<uint8_t> file = zktest::read_file(dir.file("a.ppm"));
    std::vector<uint8_t> body(file.end() - 12, file.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_FALSE(zk4preview::write_ppm(dir.file("no/such/folder.ppm"), pixels, 2, 2));
}

TEST(PreviewRequests, SameLookKeepsItsNumberUnlessItsMasksChanged)
{
    Preview preview;
    orvex2::Zk4Look look{};
    // Before the thread took anything every request is new.
    EXPECT_EQ(preview.request(0, 0, look), 2u);
    EXPECT_EQ(preview.request(0, 0, look), 3u);
    preview.impl->taken_number = 3;
    EXPECT_EQ(preview.request(0, 0, look), 3u);
    EXPECT_EQ(preview.request(0, 1, look), 4u);
    look.colours[2] = 1;
    EXPECT_EQ(preview.request(0, 1, look), 5u);
    look.rgb[1] = 0x1000000 | 0x123456;
    EXPECT_EQ(preview.request(0, 1, look), 6u);
    EXPECT_EQ(preview.request(0, 1, look), 6u);
    // New texture masks: a look with own colours is drawn again.
    orvex2::tex_colour_changes.fetch_add(1);
    EXPECT_EQ(preview.request(0, 1, look), 7u);
    EXPECT_EQ(preview.request(0, 1, look), 7u);
}

TEST(PreviewRequests, StageChangeIsARequestOnlyWhenItDiffers)
{
    Preview preview;
    EXPECT_EQ(preview.stage(), -1);
    preview.set_stage(-1);
    EXPECT_EQ(preview.request_number(), 1u);
    preview.set_stage(4);
    EXPECT_EQ(preview.request_number(), 2u);
    EXPECT_EQ(preview.stage(), 4);
}

TEST(PreviewRequests, UnopenedHandleIsDestroyedAtOnceAndGivesNothing)
{
    auto preview = std::make_unique<Preview>();
    EXPECT_EQ(preview->state, Preview::kMade);
    preview->pause();
    preview->resume();
    preview->hold_textures(true);
    preview->hold_textures(false);
    std::vector<uint8_t> entries;
    EXPECT_FALSE(preview->part_entries(0, 0, entries));
    zk4preview::Picture p;
    uint64_t seen = 0;
    EXPECT_FALSE(preview->take_due(0, seen, p));
    preview.reset();
}

} // namespace
