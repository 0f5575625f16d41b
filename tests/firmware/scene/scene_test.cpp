// The scene program on the board: one frame per render start holding the
// bytes the program sent and the registers as it wrote them, and the
// end-of-list and render-done interrupts at their cycles; board-run's
// --frames writes those frames as files.
#include "board/board.h"
#include "board/frame_file.h"
#include "board/quarn.h"
#include "tests/firmware/scene/scene.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr long kFields = 5;
constexpr uint64_t kRenderDone = orvex2::Ta::kRenderDoneCycles;
// An interrupt is taken at the end of the slice in which it was raised, and
// an event runs at the end of the slice it falls due in.
constexpr uint64_t kSlack = 2 * orvex2::kSliceCycles;

struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs board-run with `args` (already shell-safe: paths made by the build).
ToolRun board_run(const std::string& args)
{
    ToolRun run;
    std::string command = std::string("'") + ZK_BOARD_RUN + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char buffer[512];
    std::string text;
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int rc = pclose(p);
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

std::vector<uint8_t> blocks_bytes(const unsigned (*blocks)[8], unsigned n)
{
    std::vector<uint8_t> out(n * 32);
    std::memcpy(out.data(), blocks, out.size());
    return out;
}

// Every parameter the program sends for one frame, lists in order.
std::vector<uint8_t> expected_params(unsigned frame)
{
    std::vector<uint8_t> all;
    for (int list = 0; list < SCENE_LISTS; ++list) {
        unsigned blocks[SCENE_MAX_BLOCKS][8];
        unsigned n = scene_list(frame, list, blocks);
        std::vector<uint8_t> bytes = blocks_bytes(blocks, n);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

void add_record(std::vector<uint8_t>& out, uint8_t kind, const std::vector<uint8_t>& bytes)
{
    uint32_t n = static_cast<uint32_t>(bytes.size());
    out.insert(out.end(), {kind, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0});
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The window's plain command, the call with the called list's pass-through
// polygon, the model's commands and the 64-byte command; the texture copy
// leaves no record.
std::vector<uint8_t> expected_records(unsigned frame)
{
    using namespace orvex2::quarn;
    unsigned window[SCENE_WINDOW_COMMANDS][8];
    unsigned list[SCENE_QUARN_LIST_BLOCKS][8];
    scene_window(frame, window);
    scene_quarn_list(list);
    std::vector<uint8_t> list_bytes = blocks_bytes(list, SCENE_QUARN_LIST_BLOCKS);
    std::vector<uint8_t> out;
    add_record(out, kCommand | kFromWindow, blocks_bytes(window, 1));
    add_record(out, kCallStart | kFromWindow, blocks_bytes(window + 2, 1));
    const size_t sizes[] = {128, 32, 160, 32, 32, 128, 64};
    size_t at = 0;
    for (size_t n : sizes) {
        add_record(out, at == 0 ? kPassThrough : kCommand,
                   std::vector<uint8_t>(list_bytes.begin() + at, list_bytes.begin() + at + n));
        at += n;
    }
    EXPECT_EQ(at, list_bytes.size());
    add_record(out, kCallEnd | kFromWindow, {});
    return out;
}

uint32_t reg(const orvex2::Ta::Frame& f, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, f.regs.data() + offset, 4);
    return v;
}

TEST(Scene, BoardRunWritesOneFramePerRenderStartWithItsInterruptsOnTime)
{
    zktest::TempDir dir;
    std::string frames = dir.file("frames");
    ToolRun run = board_run("--fields " + std::to_string(kFields) + " --interrupts --frames '" + frames + "' '" +
                            ZK_SCENE_IMAGE + "'");
    ASSERT_EQ(run.status, 0);

    long handed_over = 0;
    std::vector<uint64_t> eol, done;
    for (const std::string& line : run.lines) {
        long field, fields_frames;
        unsigned long long cycle;
        int level;
        unsigned code;
        char word[32];
        if (std::sscanf(line.c_str(), "field %ld cycles %*u interrupts %31s frames %ld", &field, word,
                        &fields_frames) == 3)
            handed_over += fields_frames;
        if (std::sscanf(line.c_str(), "interrupt %llu level %d code 0x%x", &cycle, &level, &code) == 3) {
            if (code == 0x360)
                eol.push_back(cycle);
            if (code == 0x3A0)
                done.push_back(cycle);
        }
    }
    // The program draws after every VBLANK, the first one included.
    ASSERT_EQ(handed_over, kFields);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(frames)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, static_cast<size_t>(handed_over));  // no temporaries left

    uint64_t previous = 0;
    for (unsigned frame = 1; frame <= handed_over; ++frame) {
        SCOPED_TRACE(frame);
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06u.bin", frame);
        orvex2::FrameFile f;
        std::string error;
        ASSERT_TRUE(orvex2::read_frame_file(frames + name, f, error)) << error;

        EXPECT_EQ(f.frame.params, expected_params(frame));
        EXPECT_EQ(f.frame.quarn_records, expected_records(frame));
        EXPECT_EQ(reg(f.frame, 0x040), scene_border(frame));
        EXPECT_EQ(reg(f.frame, 0x124), SCENE_OBJECT_LISTS);
        EXPECT_EQ(reg(f.frame, 0x13C), SCENE_TILES);
        EXPECT_EQ(reg(f.frame, 0x140), SCENE_LIST_SIZES);
        EXPECT_EQ(reg(f.frame, 0x02C), SCENE_REGIONS);
        EXPECT_EQ(reg(f.frame, 0x134), SCENE_BLOCK_START);  // copied at list init
        EXPECT_EQ(reg(f.frame, 0x138), SCENE_PARAM_START);
        EXPECT_EQ(reg(f.frame, 0x144), 0u);  // the list-init and render-start writes are never stored
        EXPECT_EQ(reg(f.frame, 0x014), 0u);

        // After the reset every page counts as written; then only the
        // stamped object lists and the Quarn's texture change.
        const uint32_t lists_page = ((SCENE_OBJECT_LISTS & 0x3FFFFC) << 1) >> 12;
        const uint32_t texture_page = SCENE_TEXTURE >> 12;
        if (frame == 1)
            EXPECT_EQ(f.pages.size(), orvex2::kFramePages);
        else
            EXPECT_EQ(f.pages, (std::vector<uint32_t>{lists_page, texture_page}));
        auto at = std::find(f.pages.begin(), f.pages.end(), texture_page);
        ASSERT_NE(at, f.pages.end());
        const uint8_t* texture = f.page_bytes.data() + (at - f.pages.begin()) * orvex2::kFramePageSize;
        for (unsigned k = 0; k < SCENE_TEXTURE_WORDS; ++k) {
            uint32_t v;
            std::memcpy(&v, texture + 4 * k, 4);
            ASSERT_EQ(v, scene_texel(frame, k)) << k;
        }

        // Three end-of-list interrupts since the last frame, the last one
        // just before this render start; render done 1,500,000 cycles on.
        size_t lists = std::count_if(eol.begin(), eol.end(), [&](uint64_t c) { return c > previous && c < f.cycle; });
        EXPECT_EQ(lists, 3u);
        auto last = std::find_if(eol.rbegin(), eol.rend(), [&](uint64_t c) { return c < f.cycle; });
        ASSERT_NE(last, eol.rend());
        EXPECT_LT(f.cycle - *last, 4000u);
        auto finished = std::find_if(done.begin(), done.end(), [&](uint64_t c) { return c > f.cycle; });
        if (f.cycle + kRenderDone + kSlack < kFields * 3342993ull) {
            ASSERT_NE(finished, done.end());
            EXPECT_GE(*finished, f.cycle + kRenderDone - kSlack);
            EXPECT_LE(*finished, f.cycle + kRenderDone + kSlack);
        }
        previous = f.cycle;
    }
}

TEST(Scene, TheProgramMeasuresItsInterruptsOnTheBoard)
{
    orvex2::Board board(zktest::read_file(ZK_SCENE_IMAGE), {}, {});
    board.reset();
    uint64_t frames = 0;
    size_t bytes = 0;
    board.ta.capture = true;
    board.ta.callback = [&](const orvex2::Ta::Frame& f) {
        ++frames;
        bytes = f.params.size();
    };
    for (long field = 0; field < kFields; ++field)
        board.cpu.run();
    auto word = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, board.system_ram.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(word(SCENE_EXCEPTION), 0u);
    EXPECT_EQ(word(SCENE_ERRORS), 0u);
    EXPECT_EQ(word(SCENE_RENDERS), frames);
    EXPECT_EQ(frames, static_cast<uint64_t>(kFields));
    EXPECT_EQ(bytes, expected_params(kFields).size());
    EXPECT_EQ(word(SCENE_END_OF_LIST), 3 * frames);
    EXPECT_GE(word(SCENE_RENDER_DONE), frames - 1);  // the last render may end after the run
    // In timer counts of 16 cycles: the end of list at the end of its slice,
    // render done 1,500,000 cycles after the render start.
    EXPECT_LE(word(SCENE_EOL_DELAY_MAX), kSlack / SCENE_TIMER_CYCLES);
    EXPECT_GE(word(SCENE_RENDER_DELAY_MIN), (kRenderDone - kSlack) / SCENE_TIMER_CYCLES);
    EXPECT_LE(word(SCENE_RENDER_DELAY_MAX), (kRenderDone + kSlack) / SCENE_TIMER_CYCLES);
    EXPECT_EQ(board.ta.params_dropped, 0u);
    EXPECT_EQ(board.ta.quarn_errors, 0u);
}

} // namespace
