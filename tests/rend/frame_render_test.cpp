// frame-render on frame files made by the board's own writer: a run's video RAM is
// rebuilt from its files in order, the last frame's picture is written, and what
// cannot give a picture is refused.
#include "board/frame_file.h"

#include "tests/rend/support/frame_maker.h"
#include "tests/rend/support/picture.h"
#include "tests/rend/support/tool_run.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using rendtest::rgba;

// frame-render's exit status; its output goes to a file.
int frame_render(std::vector<std::string> args, const std::string& output)
{
    args.insert(args.begin(), FRAME_RENDER);
    return rendtest::run_tool(args, output);
}

// Every page of the video RAM, as a run's first frame file carries them.
std::vector<uint32_t> all_pages()
{
    std::vector<uint32_t> pages(orvex2::kFramePages);
    for (uint32_t i = 0; i < orvex2::kFramePages; ++i)
        pages[i] = i;
    return pages;
}

class FrameRender : public ::testing::Test {
protected:
    zktest::TempDir dir;
    rendtest::Regs regs;
    rendtest::Vram vram;

    std::string write(const std::string& name, const orvex2::Ta::Frame& frame, const std::vector<uint32_t>& pages)
    {
        std::string path = dir.file(name);
        std::string error;
        EXPECT_TRUE(orvex2::write_frame_file(path, orvex2::encode_frame_file(frame, 1000, vram.data(), pages), error))
            << error;
        return path;
    }
};

TEST_F(FrameRender, DrawsTheLastFrameOverTheVideoRamOfTheRun)
{
    // The first frame carries every page, among them the background polygon
    // (page 0) and an 8 x 8 texture (page 16), red on the left and blue on
    // the right; the second carries no pages and draws the texture over a
    // square.
    rendtest::flat_background(regs, vram, 0xFF404040u);
    std::vector<uint16_t> texels(64);
    for (int i = 0; i < 64; i++)
        texels[size_t(i)] = (i % 8) < 4 ? rendtest::enc565(255, 0, 0) : rendtest::enc565(0, 0, 255);
    vram.linear16(0x10000, 8, 8, 8, texels);
    auto first = rendtest::make_frame(regs);

    rendtest::Tsp tsp;
    tsp.shading = 0;
    rendtest::Pcw pcw;
    pcw.textured = true;
    rendtest::TaWriter ta;
    ta.header(pcw, rendtest::isp_word(7), tsp.word(), rendtest::tcw_word(0x10000, 1, false));
    std::vector<rendtest::Vert> quad(4);
    for (int k = 0; k < 4; k++) {
        quad[size_t(k)].x = k & 1 ? 300.0f : 100.0f;
        quad[size_t(k)].y = k & 2 ? 300.0f : 100.0f;
        quad[size_t(k)].u = k & 1 ? 1.0f : 0.0f;
        quad[size_t(k)].v = k & 2 ? 1.0f : 0.0f;
    }
    ta.strip(quad);
    ta.end_list();
    auto second = rendtest::make_frame(regs, ta.params);

    std::string a = write("a.frame", *first, all_pages());
    std::string b = write("b.frame", *second, {});
    std::string png = dir.file("out.png");
    std::string said = dir.file("said.txt");
    ASSERT_EQ(frame_render({a, b, png}, said), 0) << zktest::read_text(said);
    EXPECT_EQ(zktest::read_text(said), png + ": 640x480, 2 groups, 4 opaque, 0 punch-through, 0 translucent triangles\n");

    rendtest::Picture p = rendtest::read_png(png);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_EQ(p.at(150, 200), rgba(255, 0, 0));
    EXPECT_EQ(p.at(250, 200), rgba(0, 0, 255));
    EXPECT_EQ(p.at(50, 50), rgba(0x40, 0x40, 0x40));
    EXPECT_EQ(p.at(639, 479), rgba(0x40, 0x40, 0x40));

    // The second alone would draw its texture from nothing: refused, with why.
    ASSERT_EQ(frame_render({b, png + ".2.png"}, said), 1);
    EXPECT_NE(zktest::read_text(said).find(b + " carries 0 of the 4096 video RAM pages: the first frame file must be "
                                           "a run's first one"),
              std::string::npos)
        << zktest::read_text(said);
    EXPECT_FALSE(std::filesystem::exists(png + ".2.png"));
}

TEST_F(FrameRender, RefusesWhatHasNoPicture)
{
    rendtest::Regs target = regs;
    target.frame_buffer(0x200000, true, 1, 0);
    target.tile_clip(1, 1);
    target.clip(0, 31, 31);
    std::string rtt = write("rtt.frame", *rendtest::make_frame(target), all_pages());
    std::string bad = dir.file("bad.frame");
    zktest::write_text(bad, "ZK4F but not really");
    std::string png = dir.file("out.png");
    std::string said = dir.file("said.txt");

    EXPECT_EQ(frame_render({rtt, png}, said), 1);
    EXPECT_NE(zktest::read_text(said).find("renders to a texture"), std::string::npos);
    EXPECT_EQ(frame_render({bad, png}, said), 1);
    EXPECT_EQ(zktest::read_text(said).rfind("frame-render: " + bad + ": ", 0), 0u);
    EXPECT_EQ(frame_render({png}, said), 2);
    EXPECT_FALSE(std::filesystem::exists(png));
}

} // namespace
