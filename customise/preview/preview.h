// The look preview: a second board that runs its own copy of the game on a
// thread of its own, shows one fighter in one look and hands out timed pictures.
#pragma once

#include "game/look.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex2 {
class Board;
}

namespace zk4preview {

// Nanoseconds of the one clock the preview keeps its times in.
int64_t clock_ns();

// One field of the game in real time.
inline constexpr int64_t kFieldNs = 16733601;

// Values the main thread (or the swatch book) writes at any time and the
// preview thread reads before every field; plain atomics, no lock.
struct Camera {
    std::atomic<float> yaw{0.0f};          // degrees
    std::atomic<float> distance{2.8f};
    std::atomic<float> height{0.0f};
    std::atomic<float> view_scale{1.0f};   // written by the camera step
    std::atomic<float> shown_view_scale{1.0f};
    std::atomic<int32_t> render_scale{0};  // asked for by the picture box, 0 none
    std::atomic<bool> hold_textures{false};
    std::atomic<float> pan{0.0f};          // -0.9..0.9
    std::atomic<int32_t> shape{0};
    std::atomic<bool> halvane{false};      // the edition whose lift and view are fixed
};

// A picture as the preview hands it out: 32 bits a pixel, red in the low byte.
struct Picture {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

class Preview {
public:
    struct Impl;

    enum State : int32_t { kMade = 0, kLoading = 1, kWorking = 2, kShown = 3, kNone = 4 };

    Preview();
    // Stops and joins the thread (never call it on the preview thread), then
    // frees the board, its recompiler and renderer.
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Set these before open; they are copied into the renderer once.
    uint32_t render_scale = 2;
    uint32_t shape = 0;         // 0 4:3, 1 16:10, 2 16:9, 3 64:27, 4 the custom ratio
    bool gpu_drawing = true;
    std::unique_ptr<Impl> impl;
    std::atomic<int32_t> state{kMade};

    // Starts the thread that loads the game from `zip_path` and serves
    // requests; a failure to load arrives later as state 4 with failure()
    // saying why. Opens at most once: a second call is refused with false
    // and `error` set, and the running preview is left alone.
    bool open(const std::string& zip_path, std::string& error);

    // The request number that will show this look; the same number while
    // nothing that changes the picture changed.
    uint64_t request(int fighter, int costume, const orvex2::Zk4Look& look);
    // Draws the same look again on another stage (-1: the game's choice).
    void set_stage(int stage);
    void pause();
    void resume();
    // While held, the renderer keeps copies of the textures it decodes;
    // letting go also empties those copies.
    void hold_textures(bool hold);

    Camera& camera();
    // Pictures drawn per field, 1..4 (smooth motion's in-betweens).
    void set_in_betweens(int n);

    // The main thread's turn: takes the picture that is due at `now` into
    // the shown slot. When the count of pictures taken differs from `seen`
    // and a picture is shown, copies it into `out`, updates `seen` and
    // returns true.
    bool take_due(int64_t now, uint64_t& seen, Picture& out);
    // The view scale of the picture most recently taken.
    float shown_view_scale();
    // The first finished picture of request `number`, once there is one.
    bool result(uint64_t number, Picture& out);
    // Polls result() every 5 ms; false after 40 s, or when the preview has
    // no picture to give (state 4), or when `cancel` becomes true.
    bool wait_result(uint64_t number, Picture& out, const std::atomic<bool>* cancel = nullptr);
    // One fighter's item entries for one part, as the game lists them, once
    // the preview has read them (after its first Ready).
    bool part_entries(int fighter, int part, std::vector<uint8_t>& out);
    // Why the preview could not load, when it could not.
    std::string failure();
    // The current and the taken request numbers, and the stored stage.
    uint64_t request_number();
    uint64_t taken_number();
    int stage();

    // Called on the preview thread at the end of every field, after the
    // preview's own patches, with the number of fields run since the reset.
    // Set before open. Lets a test play the game's part by writing the RAM
    // words the walk reads.
    std::function<void(orvex2::Board&, uint32_t field)> field_script;
};

} // namespace zk4preview
