// The reference scenes' frame makers and the list of them.
#include "tests/rend/support/reference_frames.h"

#include "tests/rend/support/frame_builders.h"

namespace rendtest {

namespace {

using orvex2::rend::Scene;

void quad(TaWriter& ta, float x0, float y0, float x1, float y1, float z, Vert corner[4])
{
    float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; k++) {
        Vert v = corner[k];
        v.x = xs[k];
        v.y = ys[k];
        v.z = z;
        ta.vertex(v, k == 3);
    }
}

void quad(TaWriter& ta, float x0, float y0, float x1, float y1, float z, Vert all = {})
{
    Vert c[4] = {all, all, all, all};
    float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) {
        c[k].u = us[k];
        c[k].v = vs[k];
        c[k].uv16 = (us[k] ? 0x3F800000u : 0) | (vs[k] ? 0x3F80u : 0);
    }
    quad(ta, x0, y0, x1, y1, z, c);
}

Vert packed(uint32_t argb)
{
    Vert v;
    v.packed = argb;
    return v;
}

// 8 x 8 565 checker of two colours, twiddled.
void checker565(Vram& vram, uint32_t address, uint16_t a, uint16_t b, uint32_t size = 8)
{
    std::vector<uint16_t> t(size * size);
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++)
            t[y * size + x] = ((x / 2 + y / 2) & 1) ? b : a;
    vram.twiddled16(address, size, size, t);
}

// Every vertex type, one cell each; textured cells go through the four shading modes.
void vertex_types(ReferenceFrame& f)
{
    checker565(f.vram, 0x1000, enc565(255, 255, 255), enc565(96, 96, 160));
    static const int colour_type[15] = {0, 1, 2, 0, 0, 1, 1, 2, 2, 0, 2, 0, 0, 2, 2};
    uint32_t corner_colours[4] = {0xFFFF2020u, 0xFF20FF20u, 0xFF2020FFu, 0xFFFFFFFFu};
    float intensities[4] = {1.0f, 0.75f, 0.5f, 0.25f};
    int shading = 0;
    for (int t = 0; t < 15; t++) {
        Pcw p;
        p.textured = (t >= 3 && t <= 8) || t >= 11;
        p.two = t >= 9;
        p.colour = colour_type[t];
        p.uv16 = t == 4 || t == 6 || t == 8 || t == 12 || t == 14;
        p.offset = p.textured && (t & 1);
        p.gouraud = t != 0;
        Tsp tsp;
        tsp.shading = p.textured ? (shading++ & 3) : 1;
        tsp.use_alpha = false;
        uint32_t tcw = p.textured ? tcw_word(0x1000, 1) : 0;
        f.ta.header(p, isp_word(7), tsp.word(), tcw, Argb{1, 1.0f, 0.6f, 0.2f}, Argb{1, 0.2f, 0.2f, 0.6f},
                    tsp.word(), tcw);
        Vert c[4];
        float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; k++) {
            uint32_t argb = corner_colours[k];
            c[k].packed = argb;
            c[k].packed_offset = 0x00303030u;
            c[k].col = {1, float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255, float(argb & 0xFF) / 255};
            c[k].offs = {1, 0.1f, 0.1f, 0.3f};
            c[k].intensity = intensities[k];
            c[k].offset_intensity = 0.5f;
            c[k].u = us[k];
            c[k].v = vs[k];
            c[k].uv16 = (us[k] ? 0x3F800000u : 0) | (vs[k] ? 0x3F80u : 0);
        }
        float x = float(32 * (t % 5) + 2), y = float(40 * (t / 5) + 2);
        quad(f.ta, x, y, x + 28, y + 36, 1.0f, c);
    }
    f.ta.end_list();
}

// Ten textures, one per cell: every pixel format, twiddled, linear and
// stride layouts, palettes, VQ and a minified mipmap.
void texture_formats(ReferenceFrame& f)
{
    auto& v = f.vram;
    f.regs.texture_stride(1);
    f.regs.palette_format(3);
    for (int i = 0; i < 16; i++)
        f.regs.palette(16 + i, 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | 0x40);
    for (int i = 0; i < 256; i++)
        f.regs.palette(256 + i, 0xFF000000u | uint32_t(i) << 16 | uint32_t(i ^ 0x55) << 8 | uint32_t(255 - i));
    std::vector<uint16_t> t(64);
    // 1555: red opaque and green transparent checker.
    for (int i = 0; i < 64; i++)
        t[i] = ((i % 8 / 2 + i / 16) & 1) ? 0x03E0 : 0xFC00;
    v.twiddled16(0x10000, 8, 8, t);
    // 565 linear gradient, 16 x 8.
    std::vector<uint16_t> lin(128);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            lin[y * 16 + x] = enc565(x * 16, y * 32, 128);
    v.linear16(0x11000, 16, 16, 8, lin);
    // 4444 stride texture (pitch 32 texels), 16 x 8.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            lin[y * 16 + x] = enc4444(255 - x * 16, 128, y * 32, 255);
    v.linear16(0x12000, 32, 16, 8, lin);
    // YUV: bars of (Y 100, U 200, Y 50, V 60) and grey.
    uint16_t pair[2], grey[2];
    yuv_pair(100, 200, 50, 60, pair);
    yuv_pair(180, 128, 220, 128, grey);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x += 2) {
            const uint16_t* p = (y < 4) ? pair : grey;
            t[y * 8 + x] = p[0];
            t[y * 8 + x + 1] = p[1];
        }
    v.twiddled16(0x13000, 8, 8, t);
    // Format 4: grey ramp in the low byte.
    for (int i = 0; i < 64; i++)
        t[i] = uint16_t(0xAB00 | (i * 4));
    v.twiddled16(0x14000, 8, 8, t);
    // 4-bit and 8-bit palettes.
    std::vector<uint8_t> idx(64);
    for (int i = 0; i < 64; i++)
        idx[i] = uint8_t((i % 8 + i / 8) & 15);
    v.pal4(0x15000, 8, 8, idx);
    for (int i = 0; i < 64; i++)
        idx[i] = uint8_t(i * 4);
    v.pal8(0x16000, 8, 8, idx);
    // VQ: four codes of flat colours in a 2 x 2 block pattern.
    std::vector<uint16_t> book(1024, 0);
    uint16_t flat[4] = {enc565(255, 0, 0), enc565(0, 255, 0), enc565(0, 0, 255),
                        enc565(255, 255, 0)};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 4; k++)
            book[c * 4 + k] = flat[c];
    book[4 * 4 + 0] = book[4 * 4 + 3] = enc565(255, 255, 255);
    book[4 * 4 + 1] = book[4 * 4 + 2] = enc565(0, 0, 0);
    std::vector<uint8_t> codes(16);
    for (int i = 0; i < 16; i++)
        codes[i] = uint8_t((i % 4 + i / 4) % 5);
    v.vq(0x17000, book, 8, 8, codes);
    // Mipmapped 565, 32 x 32: each level a checker of its own hue.
    std::vector<std::vector<uint16_t>> levels;
    for (uint32_t s = 32, k = 0; s >= 1; s /= 2, k++) {
        std::vector<uint16_t> l(s * s);
        for (uint32_t y = 0; y < s; y++)
            for (uint32_t x = 0; x < s; x++)
                l[y * s + x] = ((x + y) & 1) ? enc565(40 * k, 255 - 40 * k, 80) : enc565(255, 255, 255);
        levels.push_back(l);
    }
    v.mip16(0x20000, 32, levels);
    // The same 1555 texture read linear with the stride register: 1555 decoded as format 7.
    v.linear16(0x18000, 8, 8, 8, std::vector<uint16_t>(t.size(), 0x801F));

    struct Cell {
        uint32_t tcw;
        int u_size, v_size;
        int filter;
    } cells[10] = {
        {tcw_word(0x10000, 0), 0, 0, 0},          {tcw_word(0x11000, 1, false), 1, 0, 0},
        {tcw_word(0x12000, 2, false, false, false, true), 1, 0, 0},
        {tcw_word(0x13000, 3), 0, 0, 0},          {tcw_word(0x14000, 4), 0, 0, 0},
        {tcw_palette(0x15000, 5, 1), 0, 0, 0},    {tcw_palette(0x16000, 6, 1), 0, 0, 0},
        {tcw_word(0x17000, 1, true, false, true), 0, 0, 0},
        {tcw_word(0x20000, 1, true, true), 2, 2, 1}, {tcw_word(0x18000, 7, false), 0, 0, 0},
    };
    for (int i = 0; i < 10; i++) {
        Pcw p;
        p.textured = true;
        p.gouraud = false;
        Tsp tsp;
        tsp.shading = 0;
        tsp.u_size = cells[i].u_size;
        tsp.v_size = cells[i].v_size;
        tsp.filter = cells[i].filter;
        f.ta.header(p, isp_word(7), tsp.word(), cells[i].tcw);
        float x = float(32 * (i % 5)), y = float(60 * (i / 5));
        quad(f.ta, x + 2, y + 2, x + 30, y + 58, 1.0f, packed(0xFFFFFFFF));
        if (i == 8)
            quad(f.ta, x + 4, y + 4, x + 12, y + 12, 1.0f, packed(0xFFFFFFFF));   // 32 texels on 8 pixels: level 2
    }
    f.ta.end_list();
}

// A floor receding into table fog, and a band of vertex fog above it.
void fog_ramp(ReferenceFrame& f)
{
    checker565(f.vram, 0x1000, enc565(230, 200, 120), enc565(60, 140, 60));
    f.regs.fog_density(128, 6);   // 64: density x z from 4.6 far to 64 near
    for (int i = 0; i < 128; i++)
        f.regs.fog_entry(i, uint8_t(255 - 2 * i), uint8_t(254 - 2 * i));
    f.regs.fog_colours(0x8090C0, 0x00FF00);
    Pcw p;
    p.textured = true;
    Tsp tsp;
    tsp.fog = 0;
    tsp.shading = 1;
    tsp.filter = 1;
    f.ta.header(p, isp_word(7), tsp.word(), tcw_word(0x1000, 1));
    Vert c[4];
    float us[4] = {0, 8, 0, 8};
    float vs[4] = {0, 0, 8, 8};
    // The far edge is 1/14 of the near one and so is its z: a flat floor in perspective.
    float zs[4] = {1.0f / 14, 1.0f / 14, 1.0f, 1.0f};
    float xs[4] = {60, 100, -200, 360};
    float ys[4] = {40, 40, 120, 120};
    for (int k = 0; k < 4; k++) {
        // Perspective: u and v are per vertex, z is 1/w.
        c[k].x = xs[k];
        c[k].y = ys[k];
        c[k].z = zs[k];
        c[k].u = us[k];
        c[k].v = vs[k];
        c[k].packed = 0xFFFFFFFF;
        f.ta.vertex(c[k], k == 3);
    }
    // Vertex fog by the offset alpha, from none at the left to full at the
    // right, on a white texture (only textured vertices carry an offset colour).
    f.vram.twiddled16(0x5000, 8, 8, std::vector<uint16_t>(64, 0xFFFF));
    Pcw q;
    q.textured = true;
    q.offset = true;
    q.colour = 1;
    Tsp vt;
    vt.fog = 1;
    f.ta.header(q, isp_word(7), vt.word(), tcw_word(0x5000, 1));
    Vert band[4];
    for (int k = 0; k < 4; k++) {
        band[k].col = {1, 1, 1, 1};
        band[k].offs = {k & 1 ? 1.0f : 0.0f, 0, 0, 0};
    }
    quad(f.ta, 0, 4, 160, 30, 1.0f, band);
    Vert half;
    half.col = {1, 1, 1, 1};
    half.offs = {0.5f, 0, 0, 0};
    Vert halfs[4] = {half, half, half, half};
    quad(f.ta, 70, 32, 90, 38, 1.0f, halfs);
    f.ta.end_list();
}

// Alpha-blended triangles submitted out of depth order over an opaque checker.
void translucent_sort(ReferenceFrame& f)
{
    Pcw p;
    p.gouraud = false;
    Tsp opaque;
    f.ta.header(p, isp_word(7), opaque.word(), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            quad(f.ta, float(x * 32), float(y * 30), float(x * 32 + 32), float(y * 30 + 30), 0.01f,
                 packed(((x + y) & 1) ? 0xFF303030u : 0xFFFFFFFFu));
    f.ta.end_list();
    Tsp blend;
    blend.src = 4;
    blend.dst = 5;
    blend.use_alpha = true;
    struct Tri {
        float z;
        uint32_t argb;
        float x[3], y[3];
    } tris[] = {
        {0.6f, 0x99FF0000u, {20, 120, 20}, {10, 30, 110}},     // red, near
        {0.2f, 0x990000FFu, {60, 150, 150}, {20, 10, 110}},    // blue, far
        {0.4f, 0x9900FF00u, {40, 140, 70}, {100, 90, 5}},      // green, middle
        {0.8f, 0x66FFFF00u, {0, 64, 0}, {64, 64, 120}},        // yellow, nearest
    };
    for (const auto& t : tris) {
        f.ta.header(Pcw{.list = 2, .gouraud = false}, isp_word(7), blend.word(), 0);
        for (int k = 0; k < 3; k++) {
            Vert v = packed(t.argb);
            v.x = t.x[k];
            v.y = t.y[k];
            v.z = t.z;
            f.ta.vertex(v, k == 2);
        }
    }
    f.ta.end_list();
}

// A shadow-receiving floor and block, a block that receives none, an
// inclusion volume across all of them and an exclusion volume inside it.
void modifier_volumes(ReferenceFrame& f)
{
    f.regs.shadow(0x60);
    Pcw floor;
    floor.shadow = true;
    floor.gouraud = false;
    f.ta.header(floor, isp_word(6), Tsp{}.word(), 0);
    quad(f.ta, 0, 0, 160, 120, 0.2f, packed(0xFFC8B4A0u));
    f.ta.header(floor, isp_word(6), Tsp{}.word(), 0);
    quad(f.ta, 20, 20, 60, 60, 0.5f, packed(0xFF4060E0u));
    Pcw plain;
    plain.gouraud = false;
    f.ta.header(plain, isp_word(6), Tsp{}.word(), 0);
    quad(f.ta, 100, 20, 140, 100, 0.5f, packed(0xFFE04040u));
    f.ta.end_list();
    // A wedge from the left towards the lower right: near face in front of
    // everything, far face behind the floor.
    auto face = [&f](float z) {
        Vert a{10, 10, z}, b{150, 70, z}, c{10, 110, z};
        f.ta.volume_triangle(a, b, c);
    };
    f.ta.volume_header(1, 0);
    face(0.9f);
    f.ta.volume_header(1, 1u << 29);
    face(0.1f);
    // An exclusion box at the middle.
    auto box = [&f](float z) {
        Vert a{30, 50, z}, b{80, 50, z}, c{30, 80, z}, d{80, 80, z};
        f.ta.volume_triangle(a, b, c);
        f.ta.volume_triangle(c, b, d);
    };
    f.ta.volume_header(1, 0);
    box(0.95f);
    f.ta.volume_header(1, 2u << 29);
    box(0.05f);
    f.ta.end_list();
}

// The same textured picture four times: inside one clip, outside another,
// a whole-screen clip, and none.
void user_clip(ReferenceFrame& f)
{
    checker565(f.vram, 0x1000, enc565(250, 250, 250), enc565(200, 60, 60));
    Pcw back;
    back.colour = 0;
    f.ta.header(back, isp_word(7), Tsp{}.word(), 0);
    Vert c[4] = {packed(0xFF202060u), packed(0xFF206020u), packed(0xFF602020u), packed(0xFF606060u)};
    quad(f.ta, 0, 0, 160, 120, 0.1f, c);
    f.ta.user_clip(1, 1, 2, 2);
    Pcw tex;
    tex.textured = true;
    tex.clip_mode = 2;
    Tsp t;
    t.shading = 0;
    f.ta.header(tex, isp_word(7), t.word(), tcw_word(0x1000, 1));
    quad(f.ta, 0, 0, 160, 120, 0.5f, packed(0xFFFFFFFF));
    f.ta.end_list();
    f.ta.user_clip(3, 0, 4, 0);
    Pcw trans;
    trans.list = 2;
    trans.clip_mode = 3;
    trans.gouraud = false;
    Tsp half;
    half.src = 4;
    half.dst = 5;
    half.use_alpha = true;
    f.ta.header(trans, isp_word(7), half.word(), 0);
    quad(f.ta, 90, 0, 160, 40, 0.6f, packed(0x80FFFF00u));
    f.ta.end_list();
}

// Sprites: textured with alpha, flipped, clamped, and a plain coloured one.
void sprites(ReferenceFrame& f)
{
    std::vector<uint16_t> t(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool ring = (x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) < 12;
            t[y * 8 + x] = enc4444(x * 32, y * 32, 255, ring ? 255 : 0);
        }
    f.vram.twiddled16(0x2000, 8, 8, t);
    struct Sprite {
        float x0, y0, x1, y1;
        int list;
        bool textured;
        Tsp tsp;
        uint32_t base;
        float u1;
    } list[] = {
        {0, 0, 160, 120, 0, false, Tsp{}, 0xFF305070u, 1},
        {8, 8, 56, 56, 2, true, Tsp{.src = 4, .dst = 5, .use_alpha = true, .shading = 0}, 0xFFFFFFFFu, 1},
        {64, 8, 112, 56, 2, true, Tsp{.src = 4, .dst = 5, .use_alpha = true, .flip_u = true, .shading = 0},
         0xFFFFFFFFu, 2},
        {112, 8, 160, 56, 0, true, Tsp{.clamp_u = true, .clamp_v = true, .shading = 1}, 0xFFFF8040u, 2},
        {20, 70, 140, 110, 0, false, Tsp{}, 0xFFE0C020u, 1},
    };
    int last_list = 0;
    for (const auto& s : list) {
        if (s.list != last_list) {
            f.ta.end_list();
            last_list = s.list;
        }
        Pcw p;
        p.list = s.list;
        p.textured = s.textured;
        p.gouraud = false;
        f.ta.sprite_header(p, isp_word(7), s.tsp.word(), tcw_word(0x2000, 2), s.base, 0);
        Vert a, b, c;
        a.x = s.x0, a.y = s.y0, a.z = 0.5f, a.uv16 = 0;
        b.x = s.x1, b.y = s.y0, b.z = 0.5f;
        c.x = s.x1, c.y = s.y1, c.z = 0.5f;
        uint32_t u = bits_of(s.u1) & 0xFFFF0000u, v = bits_of(s.u1) >> 16;
        b.uv16 = u;
        c.uv16 = u | v;
        f.ta.sprite(a, b, c, s.x0, s.y1);
    }
    f.ta.end_list();
}

// A background plane as frame drawing adds it: one group whose two
// triangles lead the opaque list, wider than the picture, depth always.
void background_plane(ReferenceFrame& f)
{
    Pcw p;
    p.gouraud = false;
    f.ta.header(p, isp_word(6), Tsp{}.word(), 0);
    quad(f.ta, 30, 30, 130, 90, 0.5f, packed(0xFFF0F0F0u));
    f.ta.header(p, isp_word(6), Tsp{}.word(), 0);
    quad(f.ta, 50, 10, 110, 110, 1e-12f, packed(0xFF00FF00u));   // behind the plane: hidden
    f.ta.end_list();
    f.edit = [](Scene& s) {
        uint32_t g = uint32_t(s.groups.size());
        s.groups.push_back({(7u << 29), Tsp{}.word(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        uint32_t b = uint32_t(s.verts.size());
        float z = 1e-11f;
        float xs[4] = {-64, 224, -64, 224}, ys[4] = {0, 0, 120, 120};
        for (int k = 0; k < 4; k++)
            s.verts.push_back({xs[k], ys[k], z, 0, 0, {0.2f, 0.3f, 0.5f, 1}, {0, 0, 0, 0}});
        auto& opaque = s.tris[0];
        opaque.insert(opaque.begin(), {{{b + 2, b + 1, b + 3}, g, z}});
        opaque.insert(opaque.begin(), {{{b, b + 1, b + 2}, g, z}});
    };
}

// Punch-through texels with holes over a gradient, and an alpha ramp that
// the alpha test cuts at the reference.
void punch_through(ReferenceFrame& f)
{
    f.regs.alpha_ref(0x80);
    Pcw back;
    f.ta.header(back, isp_word(7), Tsp{}.word(), 0);
    Vert c[4] = {packed(0xFF000080u), packed(0xFF008000u), packed(0xFF800000u), packed(0xFF808080u)};
    quad(f.ta, 0, 0, 160, 120, 0.1f, c);
    f.ta.end_list();
    std::vector<uint16_t> t(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            t[y * 8 + x] = enc1555(255, x * 32, y * 32, ((x ^ y) & 2) == 0);
    f.vram.twiddled16(0x3000, 8, 8, t);
    Pcw tex;
    tex.list = 4;
    tex.textured = true;
    Tsp tt;
    tt.src = 4;
    tt.dst = 5;
    tt.use_alpha = true;
    tt.shading = 0;
    f.ta.header(tex, isp_word(6), tt.word(), tcw_word(0x3000, 0));
    quad(f.ta, 10, 10, 90, 90, 0.5f, packed(0xFFFFFFFF));
    Pcw ramp;
    ramp.list = 4;
    ramp.colour = 1;
    Tsp rt;
    rt.src = 4;
    rt.dst = 5;
    rt.use_alpha = true;
    f.ta.header(ramp, isp_word(6), rt.word(), 0);
    Vert r[4];
    for (int k = 0; k < 4; k++)
        r[k].col = {k & 1 ? 1.0f : 0.0f, 1, 1, 1};
    quad(f.ta, 100, 10, 150, 110, 0.5f, r);
    f.ta.end_list();
}

// Every pair of blend factors, one cell each, over a gradient.
void blend_factors(ReferenceFrame& f)
{
    Pcw back;
    f.ta.header(back, isp_word(7), Tsp{}.word(), 0);
    Vert c[4] = {packed(0xFFFFFFFFu), packed(0xFF0000FFu), packed(0x80FF0000u), packed(0x0000FF00u)};
    quad(f.ta, 0, 0, 160, 120, 0.1f, c);
    f.ta.end_list();
    Pcw p;
    p.list = 2;
    p.colour = 1;
    p.gouraud = false;
    for (int src = 0; src < 8; src++)
        for (int dst = 0; dst < 8; dst++) {
            Tsp t;
            t.src = src;
            t.dst = dst;
            t.use_alpha = true;
            f.ta.header(p, isp_word(7), t.word(), 0);
            Vert v;
            v.col = {0.6f, 0.8f, 0.4f, 0.2f};
            float x = float(dst * 20), y = float(src * 15);
            quad(f.ta, x + 1, y + 1, x + 19, y + 14, 0.5f, v);
        }
    f.ta.end_list();
}

} // namespace

const std::vector<ReferenceScene>& reference_scenes()
{
    static const std::vector<ReferenceScene> all = {
        {"vertex_types", vertex_types},   {"texture_formats", texture_formats},
        {"fog_ramp", fog_ramp},           {"translucent_sort", translucent_sort},
        {"modifier_volumes", modifier_volumes}, {"user_clip", user_clip},
        {"sprites", sprites},             {"background_plane", background_plane},
        {"punch_through", punch_through}, {"blend_factors", blend_factors},
    };
    return all;
}

} // namespace rendtest
