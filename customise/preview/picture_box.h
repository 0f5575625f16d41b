// The shell's side of the preview: making it for the running version, and
// putting its pictures into the look editor's picture box.
#pragma once

#include "customise/preview/preview.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace orvex2 {
class Board;
}

namespace zk4preview {

// What the shell keeps of the preview for its whole run. Main thread only.
struct PictureBox {
    PictureBox() = default;
    ~PictureBox();
    PictureBox(const PictureBox&) = delete;
    PictureBox& operator=(const PictureBox&) = delete;

    std::unique_ptr<Preview> preview;
    std::string version;           // the game zip the preview was made for
    int render_scale = 3;          // 3..6, or fixed by ZK4PLAY_PREVIEW_SCALE
    bool scale_fixed = false;
    uint64_t scale_changed_at = 0; // ms
    float enlargement = 1.0f;
    float mid = 0.5f;              // share of the picture's height at the box's middle
    float shown = 1.0f;            // box height / height of the fitted picture part
    float pan = 0.0f;
    uint64_t last_draw = 0;        // ms
    uint64_t taken_count = 0;
    Picture picture;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    int readiness_seen = -1;
    uint64_t book_generation_seen = 0;
    int in_betweens = 1;
    uint64_t draws = 0, new_pictures = 0, log_time = 0;
    std::FILE* grey_dump = nullptr;  // ZK4PLAY_PREVIEW_DUMP, opened once
    bool grey_dump_tried = false;
    float logged_mid = -1.0f;      // the test log's last picture line

    // The shell's parts. `readiness` is the look editor's status callback;
    // `book_generation` gives the swatch book's generation (false without a
    // book); `redraw` asks the menu to render its page again at the next
    // frame; `busy_ring` draws the busy ring (centre, radius, thickness).
    std::function<int()> readiness;
    std::function<bool(uint64_t&)> book_generation;
    std::function<void()> redraw;
    std::function<void(SDL_Renderer*, float, float, float, float)> busy_ring;
};

// The picture shape nearest to a window of w x h pixels: 0 4:3, 1 16:10,
// 2 16:9, 3 64:27, the smaller ratio on a tie; 16:9 when a side is not positive.
int shape_for_window(int w, int h);

// ZK4PLAY_PREVIEW_SCALE, clamped to 1..12; false when it is not set.
bool preview_scale_from_environment(int& scale);

// Makes (or keeps) the preview for the running game. Does nothing when the
// main board runs no known edition. `renew_swatch_book` may be empty.
void start_preview(PictureBox& box, const orvex2::Board& main_board, const std::string& game_zip, SDL_Window* window,
                   int customize_stage, const std::function<void()>& renew_swatch_book);

// The look editor's readiness: 3 without a preview or in state 4, 2 when
// the look is shown, else 1 once a picture was taken and 0 before.
int readiness(const PictureBox& box);

// The editor's camera: the preview looks from at least 3.6 away and the
// picture is enlarged instead; `height` places the picture in the box.
void set_camera(PictureBox& box, float yaw, float distance, float height);

// Draws the preview's picture so that it covers the render output with the
// fighter at the box's centre, and the busy veil while it is not ready.
void draw_picture(PictureBox& box, SDL_Renderer* renderer, const SDL_FRect& picture_box);

} // namespace zk4preview
