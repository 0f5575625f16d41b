// The renderer's reference scenes as tile-accelerator frames: ten small
// synthetic frames that each stress one part of the path (vertex types,
// texture formats, fog, sorting, modifier volumes, clipping, sprites, the
// background plane, punch-through, blend factors).
#pragma once

#include "rend/scene.h"
#include "tests/rend/support/frame_builders.h"
#include "tests/rend/support/ta_writer.h"

#include <functional>
#include <ostream>
#include <vector>

namespace rendtest {

struct ReferenceFrame {
    TaWriter ta;
    Regs regs;
    Vram vram;
    std::function<void(orvex2::rend::Scene&)> edit;   // changes to the built scene, as later stages make them
};

struct ReferenceScene {
    const char* name;
    void (*make)(ReferenceFrame&);
};

// 160 x 120 pictures drawn over a fill colour.
inline constexpr int kSceneWidth = 160;
inline constexpr int kSceneHeight = 120;
inline constexpr uint32_t kSceneFill = rgba(24, 24, 32);

const std::vector<ReferenceScene>& reference_scenes();

inline void PrintTo(const ReferenceScene& s, std::ostream* out)
{
    *out << s.name;
}

} // namespace rendtest
