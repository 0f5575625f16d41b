// zk4play with its 3D on the GPU under a virtual X display: the choice takes
// the Vulkan device, the boot's frame warms it up, the demo's picture is the
// one the CPU draws of the same field, and a GPU start that keeps dying ends
// with the CPU drawing the 3D.
#include "app/renderer_choice.h"
#include "platform/gpu/sdl_gpu.h"
#include "tests/app/run_program.h"
#include "tests/rend/gpu/gpu_fixture.h"
#include "tests/rend/support/picture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

bool has(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

struct Played {
    apptest::Run run;
    std::string log;
};

Played play(const zktest::TempDir& dir, const std::string& name, std::vector<std::string> extra, Env env,
            int fields)
{
    std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", ZK_BINARY_DIR "/app/zk4play",
                                     "--game", ZK_BINARY_DIR "/fixtures/demo/zk4cart.zip", "--fields",
                                     std::to_string(fields), "--scale", "1", "--aspect", "4:3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::string data = dir.file(name);
    env["ZK4_DATA"] = data;
    env["SDL_AUDIODRIVER"] = "dummy";
    env["SDL_VIDEODRIVER"] = std::nullopt;
    env["ZK4PLAY_SIZE"] = "640x480";
    env["ZK4PLAY_LOCKSTEP"] = "1";
    env["ZK4PLAY_NO_DIALOGS"] = "1";
    env["ZK4PLAY_NO_LOG_FILE"] = std::nullopt;
    Played p;
    p.run = apptest::run_program(argv, env, dir.file(name + ".said"), 240);
    p.log = zktest::read_text(data + "/log.txt");
    return p;
}

TEST(GpuProbe, TheDeviceDrawsTheWhiteQuad)
{
    GPU_DEVICE_OR_SKIP(device);
    EXPECT_EQ(gpu_probe(device, false), 1);
    EXPECT_EQ(gpu_probe(nullptr, false), -1);
}

// Both runs show the boot (no unseen warm-up), so that field and turn go in
// step alike and the screenshots of turn 100 hold the same field.
TEST(Zk4playGpu, TheGpuDrawsTheDemoAsTheCpuDoes)
{
    GPU_DEVICE_OR_SKIP(device);
    zktest::TempDir dir;
    const Env shot = {{"ZK4PLAY_KEYS", "F12@1667"}};
    const Played gpu = play(dir, "gpu", {"--show-boot"}, shot, 120);
    ASSERT_EQ(gpu.run.status, 0) << gpu.run.output << gpu.log;
    EXPECT_TRUE(has(gpu.log, "zk4play: the GPU's driver: vulkan")) << gpu.log;
    EXPECT_NE(gpu.log.find(", the 3D on its device\n"), std::string::npos) << gpu.log;
    EXPECT_TRUE(has(gpu.log, "sdl gpu: vulkan")) << gpu.log;
    EXPECT_EQ(gpu.log.find("drawing on the CPU"), std::string::npos) << gpu.log;

    const Played cpu = play(dir, "cpu", {"--show-boot", "--cpu-render"}, shot, 120);
    ASSERT_EQ(cpu.run.status, 0) << cpu.run.output << cpu.log;
    EXPECT_FALSE(has(cpu.log, "sdl gpu: vulkan")) << cpu.log;

    const rendtest::Picture a = rendtest::read_png(dir.file("gpu") + "/Screenshots/zk4_0001.png");
    const rendtest::Picture b = rendtest::read_png(dir.file("cpu") + "/Screenshots/zk4_0001.png");
    ASSERT_EQ(a.width, 640);
    ASSERT_EQ(a.height, 480);
    const rendgpu::Agreement agree = rendgpu::compare(a, b, rendgpu::kChannelTolerance);
    EXPECT_EQ(agree.beyond, 0) << rendgpu::keep_pictures("demo_field", a, b);
}

// A GPU start that brings the process down leaves the marker; the next start
// blames the driver and tries Vulkan by name; when that start dies as well,
// the CPU draws the 3D from then on.
TEST(Zk4playGpu, AGpuStartThatKeepsDyingEndsOnTheCpu)
{
    GPU_DEVICE_OR_SKIP(device);
    zktest::TempDir dir;
    const Env crash = {{"ZK4PLAY_TEST_GPU_START", "crash"}};
    const std::string marker = dir.file("data") + "/gpu-start.crashed";

    Played first = play(dir, "data", {}, crash, 30);
    EXPECT_NE(first.run.status, 0) << first.run.output;
    ASSERT_TRUE(std::filesystem::exists(marker)) << first.log;

    // Without the crash: the blame, Vulkan asked for, the boot's frame drawn
    // unseen on the GPU, and a clean quit that takes the marker away.
    Played second = play(dir, "data", {}, {{"ZK4PLAY_TEST_LOG", "1"}}, 30);
    ASSERT_EQ(second.run.status, 0) << second.run.output << second.log;
    EXPECT_TRUE(has(second.log, "SDL's gpu renderer: the last start closed while starting it on direct3d12: vulkan "
                                "this start"))
        << second.log;
    EXPECT_TRUE(has(second.log, "SDL's gpu renderer: Vulkan (the 3D failed on Direct3D 12 here before)")) << second.log;
    EXPECT_NE(second.log.find("(test) the boot's frame drawn unseen: 6 pictures in "), std::string::npos) << second.log;
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_NE(zktest::read_text(dir.file("data") + "/settings.ini").find("\ngpu_3d_failed = direct3d12\n"),
              std::string::npos);

    Played third = play(dir, "data", {}, crash, 30);
    EXPECT_NE(third.run.status, 0) << third.run.output;
    Played fourth = play(dir, "data", {"--show-boot"}, {}, 30);
    ASSERT_EQ(fourth.run.status, 0) << fourth.run.output << fourth.log;
    EXPECT_TRUE(has(fourth.log, "SDL's gpu renderer: the last start closed while starting it (" + marker +
                                    "): SDL's usual renderer, the CPU's 3D (a new build tries it again)"))
        << fourth.log;
    EXPECT_FALSE(has(fourth.log, "sdl gpu: vulkan")) << fourth.log;
    EXPECT_EQ(fourth.log.find(", the 3D on its device"), std::string::npos) << fourth.log;
    // The marker stays: every later start of this build keeps to the CPU.
    EXPECT_TRUE(std::filesystem::exists(marker));
}

} // namespace
