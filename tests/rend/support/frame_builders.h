// Builders of a frame's register block and video RAM, with texture encoders.
#pragma once

#include <cstdint>
#include <vector>

namespace rendtest {

// The 32 KB register block, read by the renderer as words by byte offset.
class Regs {
public:
    Regs();
    const unsigned* data() const { return words.data(); }
    uint32_t& at(uint32_t offset) { return words[offset / 4]; }

    void fog_entry(int i, uint8_t first, uint8_t second);   // bits 15-8, 7-0 of word i
    void fog_table_flat(uint8_t value);
    void fog_density(uint8_t mantissa, int8_t exponent);     // (m / 128) x 2^e
    void fog_colours(uint32_t table_rgb, uint32_t vertex_rgb);
    void colour_clamp(uint32_t min_argb, uint32_t max_argb);
    void palette_format(int format);                         // 0 1555, 1 565, 2 4444, 3 8888
    void palette(int index, uint32_t word);
    void alpha_ref(uint8_t ref);
    void shadow(uint8_t intensity, bool two_volume = false);
    void cull_threshold(float area);
    void texture_stride(uint32_t units_of_32);
    void border(uint32_t rgb);
    void clip(int x0, int x1, int y1);
    // The background polygon's tag (vertex index, address in words, skip,
    // shadow) and depth.
    void background(uint32_t tag_address_words, int first_vertex, int skip, bool shadow, float depth);
    void param_base(uint32_t base);
    // Where the frame is written: a video-RAM byte address, bit 24 when it
    // goes to a texture, the write control word (format, alpha threshold)
    // and the line stride in units of 8 bytes.
    void frame_buffer(uint32_t address, bool to_texture, uint32_t write_ctrl, uint32_t stride_units);
    // The tile area in tiles of 32 x 32 pixels.
    void tile_clip(int columns, int rows);

private:
    std::vector<uint32_t> words;
};

// 16 MB of video RAM in the 64-bit (texture) layout.
class Vram {
public:
    static constexpr uint32_t kSize = 16u << 20;
    Vram();
    const unsigned char* data() const { return bytes.data(); }
    unsigned char* data() { return bytes.data(); }

    void put8(uint32_t address, uint8_t v);
    void put16(uint32_t address, uint16_t v);
    // A word at a 32-bit parameter-memory address, as the chip maps it.
    void put32_param(uint32_t address, uint32_t v);
    // Consecutive words from a 32-bit parameter-memory address on.
    void put_params(uint32_t address, const std::vector<uint32_t>& words);

    // Row-major 16-bit texels (w x h) stored in the chosen layout.
    void twiddled16(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint16_t>& texels);
    void linear16(uint32_t address, uint32_t pitch, uint32_t w, uint32_t h, const std::vector<uint16_t>& texels);
    // Mip levels, largest first (sizes W, W/2, ... 1), each square and row-major.
    void mip16(uint32_t address, uint32_t w, const std::vector<std::vector<uint16_t>>& levels);
    // Palette indices, row-major, twiddled; 4-bit packs two per byte (even position low).
    void pal4(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint8_t>& indices);
    void pal8(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint8_t>& indices);
    void mip_pal4(uint32_t address, uint32_t w, const std::vector<std::vector<uint8_t>>& levels);
    void mip_pal8(uint32_t address, uint32_t w, const std::vector<std::vector<uint8_t>>& levels);
    // VQ: 256 codes of four 16-bit texels (in twiddled order inside the 2 x 2
    // block), then one index byte per block; blocks row-major over (w/2 x h/2).
    void vq(uint32_t address, const std::vector<uint16_t>& codebook, uint32_t w, uint32_t h,
            const std::vector<uint8_t>& block_codes);
    // Mipmapped VQ: one code index per block of each level (1 x 1 level: one byte).
    void mip_vq(uint32_t address, const std::vector<uint16_t>& codebook, uint32_t w,
                const std::vector<std::vector<uint8_t>>& level_codes);

private:
    std::vector<uint8_t> bytes;
};

// Position of texel (x, y) in the chip's bit-interleaved order for a w x h level.
uint32_t twiddle(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Texel position of a mip level of size s in a mipmapped texture (smallest first).
uint32_t mip_texel_offset(uint32_t s);
uint32_t mip_vq_offset(uint32_t s);

// 16-bit encodings from 8-bit channels (truncating to the field widths).
uint16_t enc1555(int r, int g, int b, bool a);
uint16_t enc565(int r, int g, int b);
uint16_t enc4444(int r, int g, int b, int a);
// A YUV pair: first word Y0:U, second Y1:V.
void yuv_pair(int y0, int u, int y1, int v, uint16_t out[2]);

// RGBA8 pixel, red in the low byte.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

} // namespace rendtest
