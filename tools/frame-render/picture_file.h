// Pictures of captured frames as PNG files, for the tools that run frames away from the screen.
#pragma once

#include "board/ta.h"
#include "rend/renderer.h"

#include <cstdint>
#include <string>

namespace frame_render {

// Writes width x height RGBA8 pixels (red in the low byte) as a PNG through
// a temporary name; false and the reason otherwise.
bool write_png(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height,
               std::string& error);

// Draws frames in the order the board handed them over, on the CPU, each at
// its own full picture, so that renders to a texture reach the frames after them.
class FramePictures {
public:
    FramePictures();
    // False when the frame renders to a texture: it has no picture of its own.
    bool draw(const orvex2::Ta::Frame& frame, const uint8_t* video_ram);
    // The last picture drawn.
    bool save(const std::string& path, std::string& error) const;

    orvex2::rend::Renderer renderer;
};

} // namespace frame_render
