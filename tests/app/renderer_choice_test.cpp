// The renderer and GPU driver choice against a scripted machine: which
// driver is tried, probed, blamed and remembered, what the start marker and
// its guard do, and the lines the log gets.
#include "app/renderer_choice.h"
#include "settings/build_info.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Devices and renderers are tokens; a driver is what the hint says, or the
// machine's own choice without one.
class FakeStart final : public GpuStart {
public:
    // What env() answers from; a name that isn't here reads as unset, a null pointer.
    std::map<std::string, std::string> vars;
    std::string adapters;
    // The driver a device gets when no hint is set.
    std::string own_driver = "vulkan";
    std::set<std::string> wont_start;          // drivers whose device fails
    std::map<std::string, int> probe_results;  // by driver; 1 when absent
    // The marker of an earlier start: whether there is one, and the build stamp it holds. An empty
    // stamp is a case of its own and differs from no marker.
    bool marker_there = false;
    std::string marker_content;

    // The last hint set, with an empty string for none; it stays after the choice, so tests can
    // check whether a driver was asked for by name.
    std::string hint;
    // Every logged line run together, newlines included.
    std::string lines;
    // The drivers probed, in order and with repeats, so that a test can also prove that no probe
    // was made.
    std::vector<std::string> probed;
    int saves = 0;
    int markers_written = 0;
    int created = 0;

    const char* env(const char* name) override
    {
        auto it = vars.find(name);
        // The pointer goes into the map's own string, so it holds only as long as that variable
        // isn't changed or removed.
        return it == vars.end() ? nullptr : it->second.c_str();
    }
    void log(const std::string& line) override { lines += line; }
    void set_driver_hint(const char* driver) override { hint = driver ? driver : ""; }
    std::string driver() const { return hint.empty() ? own_driver : hint; }
    void create_shared_renderer(RendererChoice& c) override
    {
        ++created;
        // A driver that won't start leaves the choice as it was, with no device or renderer set;
        // that is how the caller sees the failure.
        if (wont_start.count(driver()))
            return;
        // The name is fixed when the device is made, since the hint can change afterwards while
        // driver_name() and probe() must still speak of this device.
        device_driver = driver();
        // The addresses of plain int members serve as handles. They are distinct and not null,
        // which is enough for comparing them, but nothing may use them as real SDL objects.
        c.shared_device = reinterpret_cast<SDL_GPUDevice*>(&device_token);
        c.renderer = reinterpret_cast<SDL_Renderer*>(&renderer_token);
    }
    void destroy_shared_renderer(RendererChoice& c) override
    {
        c.shared_device = nullptr;
        c.renderer = nullptr;
    }
    std::string driver_name(SDL_GPUDevice*) override { return device_driver; }
    int probe(SDL_GPUDevice*) override
    {
        probed.push_back(device_driver);
        auto it = probe_results.find(device_driver);
        // A result of 0 stands for a driver that draws no 3D; a driver not listed passes.
        return it == probe_results.end() ? 1 : it->second;
    }
    SDL_Renderer* create_renderer(bool) override { return reinterpret_cast<SDL_Renderer*>(&usual_token); }
    std::string renderer_name(SDL_Renderer* r) override
    {
        return r == reinterpret_cast<SDL_Renderer*>(&usual_token) ? "usual" : "on-device";
    }
    // The same text turns up in brackets in the "won't start" line and by itself when there is no
    // window.
    std::string error() override { return "no such driver"; }
    std::string adapter_names() override { return adapters; }
    bool read_marker(const std::string&, std::string& content) override
    {
        content = marker_content;
        return marker_there;
    }
    void write_marker(const std::string&) override { ++markers_written; }
    void save_settings() override { ++saves; }
    // The clock stands still at 1000, so a guard deadline of 16000 means 15000 ticks after the
    // start.
    std::uint64_t ticks() override { return 1000; }

private:
    std::string device_driver;
    int device_token = 0, renderer_token = 0, usual_token = 0;
};

// What the tests compare after a choice, copied out of the RendererChoice, which ends with
// choose().
struct Outcome {
    bool device = false;
    bool cpu_forced = false;
    bool crashed = false;
    bool armed = false;
    std::string failed;
};

Outcome choose(FakeStart& w, Settings& s)
{
    RendererChoice c;
    // Even with no shared device the choice must succeed, since SDL's usual renderer is left to
    // fall back on; only the last test passes false for the window.
    EXPECT_TRUE(choose_renderer(c, s, "DATA", true, w));
    Outcome o;
    o.device = c.shared_device != nullptr;
    o.cpu_forced = c.cpu_3d_forced;
    o.crashed = c.gpu_start_crashed;
    // A marker path in the choice means that the guard is running, so its path and deadline are
    // checked only then.
    o.armed = !c.marker_path.empty();
    if (o.armed) {
        EXPECT_EQ(c.marker_path, "DATA/gpu-start.crashed");
        EXPECT_EQ(c.guard_deadline, 16000u);
    }
    // The list comes from the settings, so with settings kept from an earlier start it also holds
    // the drivers that failed then.
    o.failed = s.gpu_3d_failed;
    return o;
}

// The added newline ties the match to the end of a line, so an expected text can't pass as the
// beginning of a longer one; its start is left free.
bool said(const FakeStart& w, const std::string& line) { return w.lines.find(line + "\n") != std::string::npos; }

TEST(RendererChoice, FirstStartOnThisMachineTakesTheDeviceUnprobedAndArmsTheGuard)
{
    FakeStart w;
    Settings s;
    // With no adapter names and no variables set, nothing calls for a probe, and the machine's own
    // driver is taken without a hint.
    const Outcome o = choose(w, s);
    EXPECT_TRUE(o.device);
    EXPECT_FALSE(o.cpu_forced);
    EXPECT_TRUE(o.armed);
    EXPECT_EQ(w.markers_written, 1);
    EXPECT_TRUE(w.probed.empty());
    EXPECT_TRUE(w.hint.empty());
    EXPECT_EQ(w.lines, "zk4play: the GPU's driver: vulkan\nzk4play: renderer on-device, the 3D on its device\n");
}

TEST(RendererChoice, AStartThatDiedThereIsBlamedOnceThenTheCpuDrawsUntilANewBuild)
{
    FakeStart w;
    w.marker_there = true;
    // The marker carries this build's own stamp; only then is a driver blamed for the start that
    // died.
    w.marker_content = build_info::kStamp;
    Settings s;
    // No hardware adapter is known here, so Direct3D 12 takes the blame and
    // Vulkan is asked for by name.
    Outcome o = choose(w, s);
    EXPECT_TRUE(said(w, "SDL's gpu renderer: the last start closed while starting it on direct3d12: vulkan this start"));
    EXPECT_TRUE(said(w, "SDL's gpu renderer: Vulkan (the 3D failed on Direct3D 12 here before)"));
    EXPECT_EQ(w.hint, "vulkan");
    EXPECT_EQ(o.failed, "direct3d12");
    EXPECT_GE(w.saves, 1);
    EXPECT_TRUE(o.device);
    EXPECT_TRUE(o.armed);

    FakeStart again;
    again.marker_there = true;
    again.marker_content = build_info::kStamp;
    // The settings are the same as in the first start and already list direct3d12 as failed. A
    // second marker from this build therefore ends the attempts: no device is created and no new
    // marker is written.
    o = choose(again, s);
    EXPECT_TRUE(said(again, "SDL's gpu renderer: the last start closed while starting it (DATA/gpu-start.crashed): "
                            "SDL's usual renderer, the CPU's 3D (a new build tries it again)"));
    EXPECT_TRUE(said(again, "zk4play: renderer usual"));
    EXPECT_FALSE(o.device);
    EXPECT_TRUE(o.cpu_forced);
    EXPECT_TRUE(o.crashed);
    EXPECT_FALSE(o.armed);
    EXPECT_EQ(again.markers_written, 0);
    EXPECT_EQ(again.created, 0);
}

TEST(RendererChoice, MarkersOfOtherBuildsAreOnlyReported)
{
    const struct {
        const char* content;
        const char* line;
    } cases[] = {
        {"v1.0.0-rc0 2026-11-01 1a2b3c4", "SDL's gpu renderer: v1.0.0-rc0 2026-11-01 1a2b3c4 closed while starting it: "
                                          "this build tries it again"},
        {"", "SDL's gpu renderer: an older build closed while starting it: this build tries it again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        FakeStart w;
        w.marker_there = true;
        w.marker_content = c.content;
        Settings s;
        // A foreign marker blames no driver: the list stays empty, the device is tried, and one
        // new marker is written for this attempt.
        const Outcome o = choose(w, s);
        EXPECT_TRUE(said(w, c.line)) << w.lines;
        EXPECT_TRUE(o.device);
        EXPECT_TRUE(o.failed.empty());
        EXPECT_EQ(w.markers_written, 1);
    }
}

TEST(RendererChoice, DriversAreTriedProbedAndRememberedInOrder)
{
    // Each row is one machine. With graphics at 0 and a real adapter, Vulkan goes first on
    // Windows; with 1 the start stays on the machine's own driver. For example, when Vulkan won't
    // start, the device is made again on Direct3D 12, that one is probed, and only vulkan is
    // remembered as failed. When Vulkan starts but draws nothing, Direct3D 12 takes over without a
    // probe of its own.
    const struct {
        const char* name;
        const char* adapters;
        int graphics;
        const char* own_driver;
        std::set<std::string> wont_start;
        std::map<std::string, int> probes;
        std::map<std::string, std::string> vars;
        std::vector<const char*> lines;
        std::vector<std::string> probed;
        const char* failed;
        bool device, cpu_forced;
    } cases[] = {
        {"Windows: Vulkan first, probed, passes", "Radeon 7600", 0, "direct3d12", {}, {},
         {}, {"SDL's gpu renderer: Vulkan (Windows, first)"}, {"vulkan"}, "", true, false},
        {"Vulkan draws nothing: Direct3D 12 instead", "Radeon 7600", 0, "direct3d12", {}, {{"vulkan", 0}},
         {}, {"SDL's gpu renderer: Vulkan draws no 3D here: Direct3D 12 instead"}, {"vulkan"}, "vulkan", true, false},
        {"Vulkan won't start: Direct3D 12, probed", "Radeon 7600", 0, "direct3d12", {"vulkan"}, {},
         {}, {"SDL's gpu renderer: Vulkan won't start (no such driver): Direct3D 12"}, {"direct3d12"}, "vulkan",
         true, false},
        {"Direct3D 12 draws nothing, Vulkan does", "Radeon 7600", 1, "direct3d12", {}, {{"direct3d12", 0}},
         {}, {"SDL's gpu renderer: Direct3D 12 draws no 3D here: Vulkan instead",
              "SDL's gpu renderer: Vulkan draws the 3D here"}, {"direct3d12", "vulkan"}, "direct3d12", true, false},
        {"neither draws: the CPU's 3D", "Radeon 7600", 1, "direct3d12", {}, {{"direct3d12", 0}, {"vulkan", 0}},
         {}, {"SDL's gpu renderer: Vulkan draws no 3D either: Direct3D 12, the 3D on the CPU"},
         {"direct3d12", "vulkan"}, "direct3d12 vulkan", true, true},
        {"the software adapter is no real one", "Microsoft Basic Render Driver", 0, "direct3d12", {},
         {{"direct3d12", 1}}, {}, {}, {"direct3d12"}, "", true, false},
        {"a driver named in the environment is never probed", "Radeon 7600", 1, "direct3d12", {},
         {{"direct3d12", 0}}, {{"SDL_GPU_DRIVER", "direct3d12"}}, {}, {}, "", true, false},
        {"no probe asked off", "Radeon 7600", 1, "direct3d12", {}, {{"direct3d12", 0}},
         {{"ZK4_GPU3D_NO_PROBE", "1"}}, {}, {}, "", true, false},
        {"Vulkan probed everywhere when asked", "", 0, "vulkan", {}, {{"vulkan", 0}},
         {{"ZK4_GPU3D_PROBE_ANY", "1"}}, {}, {"vulkan"}, "", true, false},
        {"CRT Emudriver: never tried", "CRT Emudriver 2.0, Radeon", 0, "direct3d12", {}, {},
         {}, {"SDL's gpu renderer: not tried with CRT Emudriver (its start crashes there): SDL's usual renderer, "
              "the CPU's 3D"}, {}, "", false, true},
        {"SDL_RENDER_DRIVER: no device, no marker", "", 0, "vulkan", {}, {},
         {{"SDL_RENDER_DRIVER", "software"}}, {"zk4play: renderer usual"}, {}, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStart w;
        w.adapters = c.adapters;
        w.own_driver = c.own_driver;
        w.wont_start = c.wont_start;
        w.probe_results = c.probes;
        w.vars = c.vars;
        // Fresh settings for every row, so that no failure remembered in one row steers the next.
        Settings s;
        s.graphics = c.graphics;
        const Outcome o = choose(w, s);
        // The listed lines must be there, but others may be logged as well; the probes, in
        // contrast, must match exactly and in order.
        for (const char* line : c.lines)
            EXPECT_TRUE(said(w, line)) << w.lines;
        EXPECT_EQ(w.probed, c.probed);
        EXPECT_EQ(o.failed, c.failed);
        EXPECT_EQ(o.device, c.device);
        EXPECT_EQ(o.cpu_forced, c.cpu_forced);
        // The guard runs whenever a shared device is attempted, even if the 3D ends up on the CPU,
        // as in the row where neither driver draws. Only a renderer named in the environment or
        // CRT Emudriver leaves it off.
        EXPECT_EQ(o.armed, !c.vars.count("SDL_RENDER_DRIVER") && std::string(c.adapters).find("Emudriver") ==
                                                                        std::string::npos);
    }
}

TEST(RendererChoice, TheCpusThreeDStillGetsTheDeviceButNoMarker)
{
    FakeStart w;
    w.vars["ZK4_GPU3D_PROBE_ANY"] = "1";
    Settings s;
    // With renderer3d at 0 the device is still created, and still probed because the variable asks
    // for it, but the marker and its guard stay off.
    s.renderer3d = 0;
    const Outcome o = choose(w, s);
    EXPECT_TRUE(o.device);
    EXPECT_FALSE(o.armed);
    EXPECT_EQ(w.markers_written, 0);
    EXPECT_EQ(w.probed, std::vector<std::string>{"vulkan"});
}

TEST(RendererChoice, TheFailedListHoldsEachDriverOnce)
{
    FakeStart w;
    Settings s;
    s.gpu_3d_failed = "vulkan";
    EXPECT_TRUE(driver_failed(s, "vulkan"));
    EXPECT_FALSE(driver_failed(s, "direct3d12"));
    // Already listed, so the list doesn't grow, though the settings are saved all the same. A new
    // name is added after a space.
    remember_failed(s, w, "vulkan");
    remember_failed(s, w, "direct3d12");
    EXPECT_EQ(s.gpu_3d_failed, "vulkan direct3d12");
    // Saved every time, changed or not.
    EXPECT_EQ(w.saves, 2);
    // Names are compared as whole words: a longer name that begins with vulkan doesn't count as
    // vulkan.
    s.gpu_3d_failed = "vulkanish";
    EXPECT_FALSE(driver_failed(s, "vulkan"));
}

TEST(RendererChoice, TheProbePassesUnlessTheGpuLeftAMostlyDrawnPictureBlank)
{
    // A blank result fails only if more than half of the 640x480 picture should have been drawn:
    // 153600 of 307200 still passes, 153601 doesn't. For the full picture 3072 pixels, one
    // hundredth, are enough and 3071 are too few.
    EXPECT_TRUE(probe_passes(307200, 307200));
    EXPECT_TRUE(probe_passes(307200, 3072));
    EXPECT_FALSE(probe_passes(307200, 3071));
    EXPECT_TRUE(probe_passes(153600, 0));
    EXPECT_FALSE(probe_passes(153601, 0));
}

TEST(RendererChoice, OpenGLOnTheCpuGivesWayToTheSoftwareRendererUnlessOnlyItDrawsWhatIsAsked)
{
    Settings plain;
    // Each of the next four settings differs from the plain one in a single value, so every row
    // that uses one shows that this value alone keeps OpenGL.
    Settings sharp;
    sharp.upscale_sharp = true;
    Settings colours;
    colours.crt_colours = 2;
    Settings dim;
    dim.brightness = 90;
    Settings gamma;
    gamma.gamma = 110;
    // The first three rows are OpenGL drivers that draw on the CPU and give way. The others each
    // break one condition: a hardware driver, an empty driver name, a renderer the user named, a
    // picture setting changed, or a renderer other than OpenGL.
    struct Case {
        const char* renderer;
        const char* gl;
        const Settings* settings;
        bool driver_given;
        bool software;
    } cases[] = {
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &plain, false, true},
        {"opengles2", "softpipe", &plain, false, true},
        {"opengl", "Software Rasterizer", &plain, false, true},
        {"opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", &plain, false, false},
        {"opengl", "", &plain, false, false},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &plain, true, false},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &sharp, false, false},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &colours, false, false},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &dim, false, false},
        {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", &gamma, false, false},
        {"vulkan", "llvmpipe", &plain, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(software_instead(c.renderer, c.gl, *c.settings, c.driver_given), c.software)
            << c.renderer << " on " << c.gl;
}

TEST(RendererChoice, NoWindowNoRenderer)
{
    FakeStart w;
    Settings s;
    RendererChoice c;
    // Without a window the choice fails at once, and the log gets SDL's error and nothing about
    // drivers.
    EXPECT_FALSE(choose_renderer(c, s, "DATA", false, w));
    EXPECT_EQ(w.lines, "zk4play: no such driver\n");
}

} // namespace
