// A texel mask of one texture and the colour its masked texels take (the fighters' own colours).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvex2 {

// Never changed once made; shared between the game code that makes it and the
// texture cache that applies it.
struct TexMask {
    uint64_t content_hash = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;   // one per level-0 texel, non-zero = tinted
};

struct TexRecolour {
    std::shared_ptr<const TexMask> mask;
    uint32_t colour = 0;          // 0x00RRGGBB
};

using TexRecolourList = std::shared_ptr<const std::vector<TexRecolour>>;

} // namespace orvex2
