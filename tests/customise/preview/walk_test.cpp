// The preview's walk on a board whose game only sleeps: the test's script
// plays the game's part in RAM (select screen, loading, fight), and the
// walk's choices show in its test log, its RAM writes and its field numbers.
#include "customise/preview/preview.h"
#include "customise/preview/preview_impl.h"

#include "game/edition.h"
#include "game/game_ram.h"
#include "tests/customise/preview/demo_sets.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace previewtest;
using orvex2::game_ram::read32;
using orvex2::game_ram::read8;
using orvex2::game_ram::write32;

// What the script saw of the walk's writes.
struct Seen {
    std::mutex mutex;
    std::vector<int> select_fighter;  // per field up to 944 of each walk
    uint32_t stage_word = 0;
    uint32_t last_field = 0;
    bool went_back = false;           // the field number fell after a fight ended
    float fov = 0;                    // the field of view in the game's camera record
    std::atomic<uint32_t> field{0};
};

constexpr uint32_t kStageUntouched = 0xA5A5A5A5;

// Select screen until field 946, loading until 1116, the fight's opening
// (mode 7) until 1130, then a fight that ends (mode 5) after field
// `fight_end`; `fight` false never gets past the loading.
auto script(Seen& seen, bool fight = true, uint32_t fight_end = 1250)
{
    return [&seen, fight, fight_end](orvex2::Board& board, uint32_t field) {
        uint32_t mode = field < 947 ? 2 : field < 1117 || !fight ? 0 : field < 1131 ? 7 : field <= fight_end ? 9 : 5;
        if (field == 1)
            write32(board, kStageWord, kStageUntouched);
        write32(board, kModeWord, mode);
        std::lock_guard lock(seen.mutex);
        if (field <= 944 && field > 930)
            seen.select_fighter.push_back(read8(board, kSelectTable + 12u * read8(board, kCursor) + 1));
        seen.stage_word = read32(board, kStageWord);
        seen.fov = orvex2::game_ram::read_float(board, kCameraRecord + 76);
        if (field < seen.last_field && seen.last_field > fight_end)
            seen.went_back = true;
        seen.last_field = field;
        seen.field = field;
    };
}

std::vector<std::string> ready_lines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("(test) preview: to Ready", 0) == 0)
            lines.push_back(line.substr(0, line.find(" in ")));
    return lines;
}

struct Opened {
    Seen seen;  // outlives the preview's thread, which writes it
    zk4preview::Preview preview;

    explicit Opened(bool fight = true)
    {
        preview.gpu_drawing = false;
        preview.render_scale = 1;
        preview.field_script = script(seen, fight);
        std::string error;
        preview.open(set_with_id(idle_folder(), orvex2::placeholder::kZamirelId), error);
    }
    // The walk of request `n` has reached Ready and shows it.
    bool shown(uint64_t n) { return previewtest::wait_for([&] { return preview.taken_number() == n && preview.impl->showing; }); }
};

TEST(PreviewWalk, TakesTheShortestKnownWayForEachRequest)
{
    setenv("ZK4PLAY_TEST_LOG", "1", 1);
    testing::internal::CaptureStderr();
    std::vector<std::string> expected;
    {
        Opened o;
        unsetenv("ZK4PLAY_TEST_LOG");
        // The first request is served without anyone asking: the long walk.
        ASSERT_TRUE(o.shown(1));
        expected.push_back("(test) preview: to Ready");
        {
            // Stage -1 leaves the game's own choice.
            std::lock_guard lock(o.seen.mutex);
            EXPECT_EQ(o.seen.stage_word, kStageUntouched);
        }
        std::vector<uint8_t> entries;
        EXPECT_TRUE(o.preview.part_entries(0, 0, entries));
        EXPECT_FALSE(o.preview.part_entries(16, 0, entries));

        // Only a colour differs: carried over by the difference way, no line.
        orvex2::Zk4Look look{};
        look.colours[0] = 3;
        ASSERT_TRUE(o.shown(o.preview.request(0, 0, look)));
        // Another hair choice without an own hair colour: from the loading.
        look.hair = 1;
        ASSERT_TRUE(o.shown(o.preview.request(0, 0, look)));
        expected.push_back("(test) preview: to Ready from the loading");
        // A stage of its own is written; the same look is walked again.
        o.preview.set_stage(3);
        ASSERT_TRUE(o.shown(o.preview.request_number()));
        expected.push_back("(test) preview: to Ready from the loading");
        {
            std::lock_guard lock(o.seen.mutex);
            EXPECT_EQ(o.seen.stage_word, 3u);
        }
        o.preview.set_stage(-1);
        ASSERT_TRUE(o.shown(o.preview.request_number()));
        expected.push_back("(test) preview: to Ready from the loading");
        {
            std::lock_guard lock(o.seen.mutex);
            o.seen.select_fighter.clear();
        }

        // Another fighter: a long walk that checks the first walk's short-way
        // record; the fighter is put under the select cursor.
        ASSERT_TRUE(o.shown(o.preview.request(1, 0, orvex2::Zk4Look{})));
        expected.push_back("(test) preview: to Ready");
        {
            std::lock_guard lock(o.seen.mutex);
            ASSERT_FALSE(o.seen.select_fighter.empty());
            for (int f : o.seen.select_fighter)
                EXPECT_EQ(f, 1);
        }
        // Read while the preview shows, before the next request.
        const bool valid = o.preview.impl->short_ways[0].valid, failed = o.preview.impl->short_ways[0].failed;
        EXPECT_TRUE(valid || failed);
        ASSERT_TRUE(o.shown(o.preview.request(2, 0, orvex2::Zk4Look{})));
        // On a board whose only differences are the select screen's bytes
        // the record holds, and the next fighter is reached the short way.
        EXPECT_TRUE(valid);
        expected.push_back(valid ? "(test) preview: to Ready the short way" : "(test) preview: to Ready");
    }
    EXPECT_EQ(ready_lines(testing::internal::GetCapturedStderr()), expected);
}

TEST(PreviewWalk, ShowingStartsTheFightAgainWhenItEndsAndStopsWhilePaused)
{
    Opened o;
    ASSERT_TRUE(o.shown(1));
    ASSERT_TRUE(previewtest::wait_for([&] {
        std::lock_guard lock(o.seen.mutex);
        return o.seen.went_back;
    }));
    // Still the same request, still showing.
    EXPECT_EQ(o.preview.taken_number(), 1u);
    EXPECT_TRUE(o.preview.impl->showing);
    {
        // The camera step writes the default camera's view into the game.
        std::lock_guard lock(o.seen.mutex);
        EXPECT_NEAR(o.seen.fov, zk4preview::camera_for(zk4preview::CameraInput{}).fov, 1e-5);
    }

    o.preview.pause();
    std::this_thread::sleep_for(100ms);
    uint32_t at = o.seen.field;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(o.seen.field.load(), at);
    o.preview.resume();
    EXPECT_TRUE(previewtest::wait_for([&] { return o.seen.field != at; }));
}

TEST(PreviewWalk, GivesUpWhenNoFightComesAndWaitsForTheNextRequest)
{
    Opened o(false);
    ASSERT_TRUE(previewtest::wait_for([&] { return o.preview.state == zk4preview::Preview::kNone; }));
    EXPECT_EQ(o.preview.failure(), "");
    // A new request starts again from the boot state.
    o.preview.request(3, 0, orvex2::Zk4Look{});
    EXPECT_TRUE(previewtest::wait_for([&] { return o.preview.state == zk4preview::Preview::kWorking; }));
}

TEST(PreviewWalk, UnknownGameGivesNoPreview)
{
    zk4preview::Preview preview;
    preview.gpu_drawing = false;
    std::string error;
    testing::internal::CaptureStderr();
    preview.open(idle_folder() + "/zk4cart.zip", error);
    ASSERT_TRUE(previewtest::wait_for([&] { return preview.state == zk4preview::Preview::kNone; }));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(preview.failure(), "no preview for this version");
    EXPECT_NE(log.find("preview: none (no preview for this version)\n"), std::string::npos);
    EXPECT_TRUE(error.empty());
}

TEST(PreviewWalk, MissingBiosIsReported)
{
    zk4preview::Preview preview;
    std::string error;
    testing::internal::CaptureStderr();
    preview.open("/nonexistent-folder/zk4cart.zip", error);
    ASSERT_TRUE(previewtest::wait_for([&] { return preview.state == zk4preview::Preview::kNone; }));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(preview.failure().empty());
}

} // namespace
