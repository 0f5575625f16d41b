// Register block and video RAM builders for renderer tests.
#include "tests/rend/support/frame_builders.h"

#include <bit>
#include <cassert>
#include <cstddef>

namespace rendtest {

// Writes the register words and video RAM bytes that renderer tests draw from. The register
// setters assign whole words, so a later call replaces what an earlier one put in the same word.
// The texture writers work out a position for each texel or code and end in put8, which wraps
// addresses at the end of the memory. They take addresses in the 64-bit layout, while put_params
// takes 32-bit ones and converts them word by word.
Regs::Regs() : words(8192, 0)
{
    // What a frame without special settings leaves: no colour clamp, no
    // palette, fog off in every table entry, shadows at half intensity.
    at(0xBC) = 0xFFFFFFFF;
    at(0xC0) = 0;
    // Bit 8 stays clear, the same word as shadow(0x80) writes.
    at(0x74) = 0x80;
}

void Regs::fog_entry(int i, uint8_t first, uint8_t second)
{
    at(0x200 + 4 * i) = (uint32_t(first) << 8) | second;
}

void Regs::fog_table_flat(uint8_t value)
{
    // Both halves of each word get the same value, so it makes no difference which half is read.
    for (int i = 0; i < 128; i++)
        fog_entry(i, value, value);
}

void Regs::fog_density(uint8_t mantissa, int8_t exponent)
{
    // The cast to uint8_t keeps a negative exponent from spreading its sign bits over the
    // mantissa: 128 and -1 give 0x80FF, which is 1 x 2^-1 = 0.5.
    at(0xB8) = (uint32_t(mantissa) << 8) | uint8_t(exponent);
}

void Regs::fog_colours(uint32_t table_rgb, uint32_t vertex_rgb)
{
    at(0xB0) = table_rgb;
    at(0xB4) = vertex_rgb;
}

void Regs::colour_clamp(uint32_t min_argb, uint32_t max_argb)
{
    at(0xC0) = min_argb;
    at(0xBC) = max_argb;
}

void Regs::palette_format(int format)
{
    at(0x108) = uint32_t(format) & 3;
}

void Regs::palette(int index, uint32_t word)
{
    // Indices wrap at 1024 entries, so 1024 writes entry 0 again.
    at(0x1000 + 4 * (index & 0x3FF)) = word;
}

void Regs::alpha_ref(uint8_t ref)
{
    at(0x11C) = ref;
}

void Regs::shadow(uint8_t intensity, bool two_volume)
{
    at(0x74) = intensity | (two_volume ? 0x100u : 0);
}

void Regs::cull_threshold(float area)
{
    // Stores the float's bit pattern; a numeric conversion would turn 0.5 into 0.
    at(0x78) = std::bit_cast<uint32_t>(area);
}

void Regs::texture_stride(uint32_t units)
{
    at(0xE4) = units & 0x1F;
}

void Regs::border(uint32_t rgb)
{
    at(0x40) = rgb;
}

void Regs::clip(int x0, int x1, int y1)
{
    // Both values must fit in 16 bits, as a negative x0 would fill the half that belongs to x1.
    at(0x68) = uint32_t(x0) | (uint32_t(x1) << 16);
    at(0x6C) = uint32_t(y1) << 16;
}

void Regs::background(uint32_t tag_address_words, int first_vertex, int skip, bool shadow, float depth)
{
    // Vertex in bits 0-2, address in 3-23, skip in 24-26, shadow in 27; the masks keep each field
    // out of its neighbours. The address counts words, so byte address 0x100 is passed as 0x40.
    at(0x8C) = uint32_t(first_vertex & 7) | ((tag_address_words & 0x1FFFFF) << 3) | (uint32_t(skip & 7) << 24) |
               (shadow ? 1u << 27 : 0);
    at(0x88) = std::bit_cast<uint32_t>(depth);
}

void Regs::param_base(uint32_t base)
{
    at(0x20) = base;
}

void Regs::frame_buffer(uint32_t address, bool to_texture, uint32_t write_ctrl, uint32_t stride_units)
{
    at(0x60) = (address & 0xFFFFFF) | (to_texture ? 1u << 24 : 0);
    at(0x48) = write_ctrl;
    // Nine bits hold at most 511 units, or 4088 bytes a line.
    at(0x4C) = stride_units & 0x1FF;
}

void Regs::tile_clip(int columns, int rows)
{
    // Counts are stored less one: 20 x 15 tiles, or 640 x 480 pixels, give 0x000E0013. Both must
    // be at least 1.
    at(0x13C) = uint32_t(columns - 1) | (uint32_t(rows - 1) << 16);
}

Vram::Vram() : bytes(kSize, 0) {}

void Vram::put8(uint32_t address, uint8_t v)
{
    bytes[address % kSize] = v;
}

void Vram::put16(uint32_t address, uint16_t v)
{
    put8(address, uint8_t(v));
    put8(address + 1, uint8_t(v >> 8));
}

// Address bit 22 picks the bank, and the banks alternate every 4 bytes: address 4 lands at byte 8,
// address 0x400000 at byte 4. The two lowest address bits are dropped, so the write starts on a
// word boundary.
void Vram::put32_param(uint32_t a, uint32_t v)
{
    // Two 32-bit banks interleaved word by word in the 64-bit layout.
    uint32_t offset = (a & 0x3FFFFC) * 2 + ((a >> 22) & 1) * 4;
    for (int i = 0; i < 4; i++)
        put8(offset + i, uint8_t(v >> (8 * i)));
}

void Vram::put_params(uint32_t address, const std::vector<uint32_t>& words)
{
    for (size_t i = 0; i < words.size(); i++)
        put32_param(address + uint32_t(4 * i), words[i]);
}

// Takes bits from y and x in turn, y first, and goes on with the longer side alone once the
// shorter has run out. In a 4 x 2 level, (0, 1) is at 1, (1, 0) at 2 and (3, 1) at 7. Sides must
// be powers of two for the positions to fill the level without gaps.
uint32_t twiddle(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    uint32_t out = 0;
    int k = 0;
    for (uint32_t i = 0; (1u << i) < w || (1u << i) < h; i++) {
        if ((1u << i) < h)
            out |= ((y >> i) & 1) << k++;
        if ((1u << i) < w)
            out |= ((x >> i) & 1) << k++;
    }
    return out;
}

uint32_t mip_texel_offset(uint32_t s)
{
    // Levels 1, 2, 4, ... stored smallest first after a 3-texel (6-byte) lead.
    uint32_t offset = 3;
    // For s = 4 this gives 3 + 1 + 4 = 8. The result counts texels, so callers scale it to bytes:
    // times 2 for 16-bit texels, halved for 4-bit indices.
    for (uint32_t size = 1; size < s; size *= 2)
        offset += size * size;
    return offset;
}

uint32_t mip_vq_offset(uint32_t s)
{
    // One index byte per 2 x 2 block; the 1 x 1 level takes a byte of its own.
    uint32_t offset = 0;
    // The 1 x 1 level is a special case because 1 / 4 would round to 0. For s = 8 the sum is 1 + 1
    // + 4 = 6.
    for (uint32_t size = 1; size < s; size *= 2)
        offset += size == 1 ? 1 : size * size / 4;
    return offset;
}

void Vram::twiddled16(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint16_t>& t)
{
    assert(t.size() == size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            put16(address + twiddle(x, y, w, h) * 2, t[y * w + x]);
}

void Vram::linear16(uint32_t address, uint32_t pitch, uint32_t w, uint32_t h, const std::vector<uint16_t>& t)
{
    assert(t.size() == size_t(w) * h);
    // The pitch counts texels, not bytes, and may exceed w; the rest of each row is then left as
    // it was.
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            put16(address + (y * pitch + x) * 2, t[y * w + x]);
}

void Vram::mip16(uint32_t address, uint32_t w, const std::vector<std::vector<uint16_t>>& levels)
{
    uint32_t s = w;
    // Each offset depends on s alone, so a list that stops before the 1 x 1 level still puts its
    // levels in the right place.
    for (const auto& level : levels) {
        twiddled16(address + mip_texel_offset(s) * 2, s, s, level);
        s /= 2;
    }
}

void Vram::pal4(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint8_t>& idx)
{
    assert(idx.size() == size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t p = twiddle(x, y, w, h);
            uint32_t a = address + p / 2;
            // Two indices share a byte, so the other half is read back and kept. Position 5 goes
            // to the high half of byte 2.
            uint8_t old = bytes[a % kSize];
            uint8_t v = idx[y * w + x] & 15;
            put8(a, (p & 1) ? uint8_t((old & 0x0F) | (v << 4)) : uint8_t((old & 0xF0) | v));
        }
}

void Vram::pal8(uint32_t address, uint32_t w, uint32_t h, const std::vector<uint8_t>& idx)
{
    assert(idx.size() == size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            put8(address + twiddle(x, y, w, h), idx[y * w + x]);
}

void Vram::mip_pal4(uint32_t address, uint32_t w, const std::vector<std::vector<uint8_t>>& levels)
{
    uint32_t s = w;
    for (const auto& level : levels) {
        // The 1 x 1 level's offset of 3 rounds down to byte 1, where its index takes the low half.
        pal4(address + mip_texel_offset(s) / 2, s, s, level);
        s /= 2;
    }
}

void Vram::mip_pal8(uint32_t address, uint32_t w, const std::vector<std::vector<uint8_t>>& levels)
{
    uint32_t s = w;
    for (const auto& level : levels) {
        pal8(address + mip_texel_offset(s), s, s, level);
        s /= 2;
    }
}

void Vram::vq(uint32_t address, const std::vector<uint16_t>& codebook, uint32_t w, uint32_t h,
              const std::vector<uint8_t>& codes)
{
    assert(codebook.size() == 1024 && codes.size() == size_t(w / 2) * (h / 2));
    for (uint32_t i = 0; i < 1024; i++)
        put16(address + 2 * i, codebook[i]);
    // The codes follow the codebook's 1024 x 2 = 2048 bytes. A block's four texels are consecutive
    // in twiddled order, so its first texel's position divided by 4 is the block's index: block
    // (1, 0) of a 4 x 4 texture starts at texel 8 and has index 2.
    for (uint32_t by = 0; by < h / 2; by++)
        for (uint32_t bx = 0; bx < w / 2; bx++)
            put8(address + 2048 + twiddle(bx * 2, by * 2, w, h) / 4, codes[by * (w / 2) + bx]);
}

void Vram::mip_vq(uint32_t address, const std::vector<uint16_t>& codebook, uint32_t w,
                  const std::vector<std::vector<uint8_t>>& level_codes)
{
    assert(codebook.size() == 1024);
    for (uint32_t i = 0; i < 1024; i++)
        put16(address + 2 * i, codebook[i]);
    uint32_t s = w;
    for (const auto& codes : level_codes) {
        uint32_t base = address + 2048 + mip_vq_offset(s);
        // Here s / 2 is 0 and the block loops would write nothing, so the single code is stored
        // directly.
        if (s == 1) {
            put8(base, codes[0]);
        } else {
            for (uint32_t by = 0; by < s / 2; by++)
                for (uint32_t bx = 0; bx < s / 2; bx++)
                    put8(base + twiddle(bx * 2, by * 2, s, s) / 4, codes[by * (s / 2) + bx]);
        }
        s /= 2;
    }
}

uint16_t enc1555(int r, int g, int b, bool a)
{
    return uint16_t((a ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

uint16_t enc565(int r, int g, int b)
{
    // Channels must lie in 0-255, since nothing masks them: a green of 256 would spill into red.
    // (255, 128, 0) gives 0xFC00.
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

uint16_t enc4444(int r, int g, int b, int a)
{
    return uint16_t(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

void yuv_pair(int y0, int u, int y1, int v, uint16_t out[2])
{
    // As put16 stores the low byte first, the pair lies in memory as U, Y0, V, Y1.
    out[0] = uint16_t((y0 << 8) | u);
    out[1] = uint16_t((y1 << 8) | v);
}

} // namespace rendtest
