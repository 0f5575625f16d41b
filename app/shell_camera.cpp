// The shell's side of the free camera: switching it, its turn, and the
// view handed to the emulation thread for the frames it captures.
#include "app/shell.h"

#include <algorithm>
#include <optional>
#include <string>

void Shell::switch_free_camera(bool on)
{
    const std::optional<std::string> speed = env("ZK4PLAY_FREECAM_SPEED");
    if (!set_free_camera(camera, on, speed ? speed->c_str() : nullptr))
        return;
    free_camera_on = on;
    camera_turn_ns = sdl3::get_ticks_ns();
    if (display.window)
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    const std::array<float, 16> view = free_camera_view(camera);
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.free_camera = on;
    if (on)
        std::copy(view.begin(), view.end(), std::begin(gate.view));
}

void Shell::free_camera_turn(const std::uint8_t* keys, int key_count, const std::array<const PadSnapshot*, 2>& pads)
{
    if (camera.on && online_match)
        switch_free_camera(false);
    if (!camera.on)
        return;
    const std::uint64_t now = sdl3::get_ticks_ns();
    const bool menu_open = menu && menu->is_open;
    if (!menu_open) {
        FreeCameraInput in;
        in.keys = keys;
        in.key_count = key_count;
        in.pads = pads;
        in.dt = hooks.lockstep() ? 1.0f / 60 : static_cast<float>(now - camera_turn_ns) / 1e9f;
        free_camera_update(camera, in);
    }
    camera_turn_ns = now;
    const std::array<float, 16> view = free_camera_view(camera);
    std::lock_guard<std::mutex> lock(gate.mutex);
    std::copy(view.begin(), view.end(), std::begin(gate.view));
    // Nothing new is being captured: the last picture is drawn again from
    // the new view. While the game runs, its next frame carries the view.
    const bool still = paused || menu_open || gate.boot_unseen.load();
    if (camera.view_changed && still && gate.frames.waiting.empty()) {
        QueuedFrame* r = gate.frames.take_record();
        r->redraw_request = true;
        r->free_camera = true;
        std::copy(view.begin(), view.end(), std::begin(r->view));
        gate.frames.waiting.push_back(r);
        gate.wake.notify_all();
    }
    camera.view_changed = false;
}
