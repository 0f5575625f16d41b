// The synthetic firmware programs run, saved and restored: a board run N
// fields, saved, run M more, then loaded and run the same M fields again
// gives the same state and the same samples, on the same board (restoring
// only the pages written since) and on another one (comparing every page),
// with and without a recompiler's page tracking; and an incremental save
// taken on the way holds the same bytes as a full one.
#include "tests/board/save/save_fixtures.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace savetest;

// The sound driver's SH-4 interrupts come every third field or so.
constexpr int kFieldsBefore = 3;
constexpr int kFieldsAfter = 3;

struct Program {
    const char* name;
    bool inputs;  // polls the I/O board: give it changing input words
};

const Program kPrograms[] = {{"jvs_poll", true}, {"sh4_scene", false}, {"sound_driver", false}};

// Player 1 and 2 words for a field: buttons, levers and coins that change.
std::pair<uint32_t, uint32_t> inputs_at(int field)
{
    static constexpr uint32_t kP1[] = {0, 0x8000, 0x80C00, 0x0200, 0, 0x80000, 0x2000, 0x40000};
    static constexpr uint32_t kP2[] = {0x0280, 0, 0x80000, 0x3100, 0x80000, 0, 0x0400, 0};
    return {kP1[field % 8], kP2[field % 8]};
}

struct Runner {
    std::unique_ptr<Board> board;
    bool inputs;
    std::vector<int16_t> field_samples;
    std::vector<int16_t> samples;
    uint64_t frames = 0;

    Runner(const Program& p)
        : board(std::make_unique<Board>(zktest::read_file(std::string(ZK_FIRMWARE_DIR) + "/" + p.name + ".bin"),
                                        std::vector<uint8_t>{}, std::vector<uint8_t>{})),
          inputs(p.inputs)
    {
        board->brell.out = &field_samples;
        board->ta.capture = true;
        board->ta.callback = [this](const orvex2::Ta::Frame&) { ++frames; };
        board->reset();
    }

    // Fields [from, to), each with its input words when the program polls.
    void run(int from, int to)
    {
        for (int field = from; field < to; ++field) {
            if (inputs) {
                auto [p1, p2] = inputs_at(field);
                board->lurrow.input[0] = p1;
                board->lurrow.input[1] = p2;
            }
            field_samples.clear();
            board->cpu.run();
            samples.insert(samples.end(), field_samples.begin(), field_samples.end());
        }
    }
    void forget()
    {
        samples.clear();
        frames = 0;
    }
};

void check_program(const Program& p, bool tracking)
{
    TrackingRecompiler rec;
    Runner a(p);
    if (tracking)
        a.board->cpu.rec = &rec;
    a.run(0, kFieldsBefore - 1);
    std::vector<uint8_t> incremental;
    a.board->save_state(incremental);
    a.run(kFieldsBefore - 1, kFieldsBefore);
    a.board->save_state(incremental);
    std::vector<uint8_t> saved = full_state(*a.board);
    EXPECT_TRUE(same_body(incremental, saved)) << "an incremental save differs from a full one";

    a.forget();
    a.run(kFieldsBefore, kFieldsBefore + kFieldsAfter);
    const std::vector<int16_t> samples = a.samples;
    const uint64_t frames = a.frames;
    const std::vector<uint8_t> end = full_state(*a.board);
    ASSERT_FALSE(samples.empty());
    ASSERT_FALSE(same_body(saved, end)) << "the program changed nothing";

    // The same board, from the incremental state.
    ASSERT_TRUE(a.board->load_state(incremental.data(), incremental.size()));
    a.forget();
    a.run(kFieldsBefore, kFieldsBefore + kFieldsAfter);
    EXPECT_EQ(a.samples, samples);
    EXPECT_EQ(a.frames, frames);
    EXPECT_TRUE(same_body(full_state(*a.board), end));

    // Another board that has run differently.
    Runner b(p);
    b.run(0, 1);
    ASSERT_TRUE(b.board->load_state(saved.data(), saved.size()));
    b.forget();
    b.run(kFieldsBefore, kFieldsBefore + kFieldsAfter);
    EXPECT_EQ(b.samples, samples);
    EXPECT_EQ(b.frames, frames);
    EXPECT_TRUE(same_body(full_state(*b.board), end));
    a.board->cpu.rec = nullptr;
}

TEST(SaveStateFirmware, ProgramsRunOnAlikeAfterALoad)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        check_program(p, false);
    }
}

// The page tracking matters for system RAM alone, which all three programs
// write alike; the display-list program writes the most.
TEST(SaveStateFirmware, AProgramRunsOnAlikeAfterALoadWithPageTracking) { check_program(kPrograms[1], true); }

} // namespace
