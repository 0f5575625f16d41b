// The raster benchmarks' three synthetic 640 x 480 scenes (flat, textured,
// translucent), shared by the CPU and GPU benchmarks so their figures speak
// of the same pictures.
#pragma once

#include "rend/scene.h"

#include <cstdint>
#include <vector>

namespace benchscenes {

inline constexpr uint32_t kVramSize = 16u << 20;

struct Frame {
    std::vector<unsigned> regs = std::vector<unsigned>(8192, 0);
    std::vector<unsigned char> vram = std::vector<unsigned char>(kVramSize, 0);
    orvex2::rend::Scene scene;
};

struct Named {
    const char* name;
    void (*make)(Frame&);
};

// flat, textured and translucent, in that order.
const std::vector<Named>& scenes();

// The scene with every coordinate multiplied by scale.
orvex2::rend::Scene scaled(const orvex2::rend::Scene& s, int scale);

} // namespace benchscenes
