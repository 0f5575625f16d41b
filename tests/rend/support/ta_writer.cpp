// Tile-accelerator parameter writer for renderer tests.
#include "tests/rend/support/ta_writer.h"

#include <bit>
#include <cassert>
#include <cstddef>

namespace rendtest {

// Packs headers, vertices and list ends into blocks of eight 32-bit words and appends them to
// params in call order. A polygon header works out the vertex layout from its own control word and
// keeps it in vertex_type, which every later vertex call reads, so the header must come first.
// Sprites and volume triangles have one fixed layout and neither read nor change that state.
uint32_t bits_of(float f)
{
    return std::bit_cast<uint32_t>(f);
}

uint32_t Pcw::word(uint32_t type) const
{
    // Fields are shifted in without masking, so a value too wide for its field spills into its
    // neighbour. Type 4 with list 2, textured and gouraud, and all else zero gives 0x8200000A.
    return (type << 29) | (uint32_t(list) << 24) | (uint32_t(clip_mode) << 16) | (shadow ? 0x80u : 0) |
           (two ? 0x40u : 0) | (uint32_t(colour) << 4) | (textured ? 8u : 0) | (offset ? 4u : 0) |
           (gouraud ? 2u : 0) | (uv16 ? 1u : 0);
}

uint32_t isp_word(int depth_mode, int cull_mode, bool no_depth_write)
{
    return (uint32_t(depth_mode) << 29) | (uint32_t(cull_mode) << 27) | (no_depth_write ? 1u << 26 : 0);
}

uint32_t Tsp::word() const
{
    return (uint32_t(src) << 29) | (uint32_t(dst) << 26) | (uint32_t(fog) << 22) | (colour_clamp ? 1u << 21 : 0) |
           (use_alpha ? 1u << 20 : 0) | (ignore_tex_alpha ? 1u << 19 : 0) | (flip_u ? 1u << 18 : 0) |
           (flip_v ? 1u << 17 : 0) | (clamp_u ? 1u << 16 : 0) | (clamp_v ? 1u << 15 : 0) | (uint32_t(filter) << 13) |
           (uint32_t(lod_bias) << 8) | (uint32_t(shading) << 6) | (uint32_t(u_size) << 3) | uint32_t(v_size);
}

uint32_t tcw_word(uint32_t address, int format, bool twiddled, bool mip, bool vq, bool stride)
{
    // The address is stored in units of 8 bytes, so 0x1000 becomes 0x200 and the low three bits
    // are lost. The layout bit is inverted: it is set when the texture is not twiddled.
    return (mip ? 1u << 31 : 0) | (vq ? 1u << 30 : 0) | (uint32_t(format) << 27) | (twiddled ? 0 : 1u << 26) |
           (stride ? 1u << 25 : 0) | ((address / 8) & 0x1FFFFF);
}

uint32_t tcw_palette(uint32_t address, int format, uint32_t bank, bool mip)
{
    // Format 5 takes a six-bit bank at bit 21, any other format a two-bit bank at bit 25. Bank 1
    // is thus 1 << 21 or 1 << 25.
    uint32_t b = format == 5 ? (bank & 0x3F) << 21 : (bank & 3) << 25;
    return (mip ? 1u << 31 : 0) | (uint32_t(format) << 27) | b | ((address / 8) & 0x1FFFFF);
}

int vertex_type_for(uint32_t pcw)
{
    bool tex = pcw & 8, two = pcw & 0x40, uv = pcw & 1;
    int col = (pcw >> 4) & 3;
    // Adding uv steps to the packed-coordinate twin of a type: textured, colour 2 and uv16 give 7
    // + 1 = 8. Colour 1 with two volumes has no type and gives -1.
    if (tex && !two)
        return (col == 0 ? 3 : col == 1 ? 5 : 7) + uv;
    if (tex)
        return col == 1 ? -1 : (col == 0 ? 11 : 13) + uv;
    if (!two)
        return col == 0 ? 0 : col == 1 ? 1 : 2;
    return col == 1 ? -1 : col == 0 ? 9 : 10;
}

void TaWriter::push(const uint32_t* w, int count)
{
    // Each round reads eight words, so count must be a multiple of eight.
    for (int i = 0; i < count; i += 8) {
        Param p;
        for (int k = 0; k < 8; k++)
            p[k] = w[i + k];
        params.push_back(p);
    }
}

namespace {

void put_argb(uint32_t* w, const Argb& c)
{
    w[0] = bits_of(c.a);
    w[1] = bits_of(c.r);
    w[2] = bits_of(c.g);
    w[3] = bits_of(c.b);
}

} // namespace

void TaWriter::header(const Pcw& pcw, uint32_t isp, uint32_t tsp, uint32_t tcw, Argb face, Argb face_offset,
                      uint32_t tsp1, uint32_t tcw1)
{
    uint32_t w[16] = {};
    w[0] = pcw.word(4);
    w[1] = isp;
    w[2] = tsp;
    w[3] = tcw;
    int words = 8;
    if (pcw.two) {
        w[4] = tsp1;
        w[5] = tcw1;
    }
    // Only colour 2 carries face colours. With two volumes, words 4 and 5 already hold the second
    // tsp and tcw, so the colours move to the second half and the header grows to 16 words.
    if (pcw.colour == 2) {
        if (pcw.two) {
            put_argb(w + 8, face);
            put_argb(w + 12, face);
            words = 16;
        } else if (pcw.offset && pcw.textured) {
            put_argb(w + 8, face);
            put_argb(w + 12, face_offset);
            words = 16;
        } else {
            put_argb(w + 4, face);
        }
    }
    push(w, words);
    vertex_type = vertex_type_for(w[0]);
}

void TaWriter::vertex(const Vert& v, bool end)
{
    uint32_t w[16] = {};
    w[0] = (7u << 29) | (end ? 1u << 28 : 0);
    w[1] = bits_of(v.x);
    w[2] = bits_of(v.y);
    w[3] = bits_of(v.z);
    int words = 8;
    // Types 5, 6 and 11 to 14 take 16 words, the others 8. Words a type does not set stay zero.
    switch (vertex_type) {
    case 0: w[6] = v.packed; break;
    case 1: put_argb(w + 4, v.col); break;
    case 2: w[6] = bits_of(v.intensity); break;
    case 3:
    case 11:
        w[4] = bits_of(v.u);
        w[5] = bits_of(v.v);
        w[6] = v.packed;
        w[7] = v.packed_offset;
        words = vertex_type == 11 ? 16 : 8;
        break;
    case 4:
    case 12:
        w[4] = v.uv16;
        w[6] = v.packed;
        w[7] = v.packed_offset;
        words = vertex_type == 12 ? 16 : 8;
        break;
    case 5:
    case 6:
        if (vertex_type == 5) {
            w[4] = bits_of(v.u);
            w[5] = bits_of(v.v);
        } else {
            w[4] = v.uv16;
        }
        // Two four-float colours do not fit beside the position and coordinates, so they fill the
        // second half.
        put_argb(w + 8, v.col);
        put_argb(w + 12, v.offs);
        words = 16;
        break;
    case 7:
    case 13:
        w[4] = bits_of(v.u);
        w[5] = bits_of(v.v);
        w[6] = bits_of(v.intensity);
        w[7] = bits_of(v.offset_intensity);
        words = vertex_type == 13 ? 16 : 8;
        break;
    case 8:
    case 14:
        w[4] = v.uv16;
        w[6] = bits_of(v.intensity);
        w[7] = bits_of(v.offset_intensity);
        words = vertex_type == 14 ? 16 : 8;
        break;
    case 9: w[4] = v.packed; break;
    case 10: w[4] = bits_of(v.intensity); break;
    // A header whose flags gave -1 ends up here at its first vertex.
    default: assert(false);
    }
    push(w, words);
}

void TaWriter::strip(const std::vector<Vert>& vs)
{
    // The end bit goes on the last vertex only; an empty strip writes nothing.
    for (size_t i = 0; i < vs.size(); i++)
        vertex(vs[i], i + 1 == vs.size());
}

void TaWriter::sprite_header(const Pcw& pcw, uint32_t isp, uint32_t tsp, uint32_t tcw, uint32_t base, uint32_t offset)
{
    uint32_t w[8] = {pcw.word(5), isp, tsp, tcw, base, offset, 0, 0};
    push(w, 8);
}

void TaWriter::sprite(const Vert& a, const Vert& b, const Vert& c, float dx, float dy)
{
    uint32_t w[16] = {};
    // A sprite is one complete record, so its end bit is always set.
    w[0] = (7u << 29) | (1u << 28);
    const Vert* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; k++) {
        w[1 + 3 * k] = bits_of(corners[k]->x);
        w[2 + 3 * k] = bits_of(corners[k]->y);
        w[3 + 3 * k] = bits_of(corners[k]->z);
        w[13 + k] = corners[k]->uv16;
    }
    // The fourth corner has only x and y; its depth and texture coordinates are not written.
    w[10] = bits_of(dx);
    w[11] = bits_of(dy);
    push(w, 16);
}

void TaWriter::volume_header(int list, uint32_t isp, bool volume1)
{
    uint32_t w[8] = {(4u << 29) | (uint32_t(list) << 24) | (volume1 ? 0x40u : 0), isp, 0, 0, 0, 0, 0, 0};
    push(w, 8);
}

void TaWriter::volume_triangle(const Vert& a, const Vert& b, const Vert& c)
{
    uint32_t w[16] = {};
    // Three corners fill words 1 to 9, and the end bit stays clear.
    w[0] = 7u << 29;
    const Vert* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; k++) {
        w[1 + 3 * k] = bits_of(corners[k]->x);
        w[2 + 3 * k] = bits_of(corners[k]->y);
        w[3 + 3 * k] = bits_of(corners[k]->z);
    }
    push(w, 16);
}

void TaWriter::user_clip(int x0, int y0, int x1, int y1)
{
    uint32_t w[8] = {1u << 29, 0, 0, 0, uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)};
    push(w, 8);
}

void TaWriter::end_list()
{
    // An all-zero block has type 0 in its top three bits, which marks the end of the list.
    uint32_t w[8] = {};
    push(w, 8);
}

} // namespace rendtest
