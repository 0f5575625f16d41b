// Scenes of random triangles, groups, registers and video RAM that touch every
// option of the CPU rasteriser's pixel pipeline, for pinning its pictures.
#pragma once

#include "rend/scene.h"
#include "tests/rend/support/frame_builders.h"

#include <cstdint>

namespace rendtest {

struct RandomFrame {
    Regs regs;
    Vram vram;
    orvex2::rend::Scene scene;
};

// A scene for a width x height picture drawn at the given scale (the clip
// words stay in game tiles, as the rasteriser takes them). Equal arguments
// give equal frames on every machine.
void make_random_frame(RandomFrame& f, uint32_t seed, int width, int height, int scale);

} // namespace rendtest
