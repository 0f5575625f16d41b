// Captured frames for renderer tests, made from a register block and parameters.
#pragma once

#include "board/ta.h"
#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/ta_writer.h"

#include <memory>
#include <vector>

namespace rendtest {

// On the heap: the renderer knows a frame by its address, and a frame is
// 32 KB of registers.
std::unique_ptr<orvex2::Ta::Frame> make_frame(const Regs& regs, const std::vector<Param>& params = {});

// Replaces a frame's parameters in place (same frame object).
void set_params(orvex2::Ta::Frame& frame, const std::vector<Param>& params);

// An untextured background polygon of one packed ARGB colour, stored in
// parameter memory at 0x400 and named by the tag and depth registers.
void flat_background(Regs& regs, Vram& vram, uint32_t argb, uint32_t tsp = 0x20000000u, float depth = 0.0f);

// One opaque list holding one triangle of a packed ARGB colour, drawn with
// the depth test always passing and the colour replacing the pixel.
std::vector<Param> flat_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t argb,
                                 float z = 1.0f);

// One opaque list: a 32 x 32 565 texture at the video RAM address, decal
// over the square from (100, 100) to (200, 200).
void textured_square(TaWriter& ta, uint32_t texture_address);

// Whether this build and machine can make a GPU rasteriser (asked once).
bool gpu_raster_available();

} // namespace rendtest
