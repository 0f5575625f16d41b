// Decodes textures from video RAM into RGBA8 texels and keeps them across frames.
#pragma once

#include "rend/tex_recolour.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orvex2::rend {

// One decoded texture with all its mip levels; texels are RGBA8 words with red
// in bits 0-7, level 0 first, each level row by row.
struct Texture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    uint32_t level_offset[11] = {};
    uint32_t level_width[11] = {};
    uint32_t level_height[11] = {};
    std::vector<uint32_t> texels;
    uint64_t version = 0;
    uint64_t content_hash = 0;
    uint32_t last_frame = 0;
    uint64_t serial = 0;   // new texels, new number (the GPU side keys uploads by it)
};

// A shareable copy of a texture's level 0 for the look editor's thread.
struct TexCopy {
    uint32_t tcw = 0;
    uint32_t tsp = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t content_hash = 0;
    std::shared_ptr<std::vector<uint32_t>> texels;
};

// The 16-bit texel conversions: 1 565, 2 4444, 4 the low byte as grey, any
// other format 1555.
uint32_t convert_texel(int format, uint32_t value);

class TexCache {
public:
    struct Overlay {
        uint32_t address;                       // byte offset in video RAM
        const std::vector<uint8_t>* bytes;      // not owned
    };

    static constexpr uint64_t kVramSize = 16u << 20;
    static constexpr size_t kEvictAbove = 4096;
    static constexpr uint32_t kEvictAge = 120;

    TexCache() = default;
    TexCache(const TexCache&) = delete;
    TexCache& operator=(const TexCache&) = delete;

    // The texture for a polygon's texture control word and TSP word. vram is
    // the 16 MB video RAM, regs the frame's 32 KB register block. Never null.
    Texture* lookup(uint32_t tcw, uint32_t tsp, const unsigned char* vram, const unsigned* regs);
    void begin_frame();
    void keep_copy(uint64_t key, uint32_t tcw, uint32_t tsp, const Texture& texture);

    // Set by the owner before it draws.
    std::unordered_map<uint32_t, Texture> made;   // renderer-made, keys with bit 24 set
    std::vector<Overlay> overlays;
    std::vector<uint8_t> scratch;
    uint64_t decodes = 0;
    bool keep_copies = false;
    std::mutex copies_mutex;
    std::unordered_map<uint64_t, TexCopy> copies;
    TexRecolourList tints;
    uint64_t tint_salt = 0;
    std::unordered_map<uint64_t, Texture> textures;
    std::unordered_map<uint64_t, Texture*> this_frame;
    uint64_t last_key = 0;
    Texture* last = nullptr;
    std::vector<uint32_t> twiddle_x;
    std::vector<uint32_t> twiddle_y;
    uint32_t frame = 0;

private:
    struct Layout;
    void decode(Texture& t, const Layout& l, const unsigned char* src, const unsigned* regs);
    void apply_tints(Texture& t);
    void evict();
    void build_twiddle(uint32_t w, uint32_t h);
};

} // namespace orvex2::rend
