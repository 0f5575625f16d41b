// One triangle of one pass inside one band: coverage by the chip's edge
// rule, depth test, colours, texture sampling, combining, fog, alpha test,
// blending and the writes.
#include "rend/raster_job.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvex2::rend {

namespace {

float clamp01(float v)
{
    if (!(v > 0.0f))
        return 0.0f;   // NaN too
    return v < 1.0f ? v : 1.0f;
}

uint32_t pack(float c)
{
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    return uint32_t(c * 255.0f + 0.5f);
}

// floor(v) as an integer for texel addressing. Beyond 2^40 a float has no
// low bits left, so bounding it there keeps every wrap and flip result.
int64_t floor_index(float v)
{
    float f = std::floor(v);
    if (!(f == f))
        return 0;
    f = std::clamp(f, -1099511627776.0f, 1099511627776.0f);
    return int64_t(f);
}

int wrap_index(int64_t i, int size, bool clamp, bool flip)
{
    if (clamp)
        return int(std::clamp<int64_t>(i, 0, size - 1));
    if (flip) {
        int m = int(i & (2 * size - 1));
        return m >= size ? 2 * size - 1 - m : m;
    }
    return int(i & (size - 1));
}

// The pair of columns (or rows) a bilinear sample mixes. Clamping keeps both
// on the edge texel outside the texture.
void pair_index(int64_t i0, int size, bool clamp, bool flip, int& a, int& b)
{
    if (clamp) {
        if (i0 < 0) {
            a = b = 0;
        } else if (i0 >= size) {
            a = b = size - 1;
        } else {
            a = int(i0);
            b = std::min(int(i0) + 1, size - 1);
        }
        return;
    }
    a = wrap_index(i0, size, false, flip);
    b = wrap_index(i0 + 1, size, false, flip);
}

uint32_t lerp_channel(uint32_t a, uint32_t b, uint32_t f)
{
    return (a * (256 - f) + b * f) >> 8;
}

uint32_t bilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fu, uint32_t fv)
{
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t top = lerp_channel((t00 >> s) & 0xFF, (t10 >> s) & 0xFF, fu);
        uint32_t bottom = lerp_channel((t01 >> s) & 0xFF, (t11 >> s) & 0xFF, fu);
        out |= lerp_channel(top, bottom, fv) << s;
    }
    return out;
}

// c / 255 for every byte value, the same floats the division gives.
struct ByteFloats {
    float v[256];
    ByteFloats()
    {
        for (int i = 0; i < 256; i++)
            v[i] = float(i) / 255.0f;
    }
};
const ByteFloats byte_floats;

float safe_coordinate(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

bool TriangleScan::setup(const float xs[3], const float ys[3], int width, int first_row, int end_row)
{
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k]))
            return false;
        x[k] = xs[k];
        y[k] = ys[k];
    }
    area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0.0 || std::isnan(area))
        return false;

    // Bounded as doubles before they become ints.
    double top = std::max(double(first_row), std::ceil(std::min({y[0], y[1], y[2]}) - 0.5));
    double bottom = std::min(double(end_row - 1), std::floor(std::max({y[0], y[1], y[2]}) - 0.5));
    double left = std::max(0.0, std::ceil(std::min({x[0], x[1], x[2]}) - 0.5));
    double right = std::min(double(width - 1), std::floor(std::max({x[0], x[1], x[2]}) - 0.5));
    if (top > bottom || left > right)
        return false;
    row0 = int(top);
    row1 = int(bottom);
    col0 = int(left);
    col1 = int(right);

    // Corners in the order that makes the inside positive. The constant term
    // comes from the edge's upper (then left) end, so two triangles sharing
    // an edge compute exactly opposite values along it.
    int order[3] = {0, 1, 2};
    if (area < 0)
        std::swap(order[1], order[2]);
    for (int e = 0; e < 3; e++) {
        int p = order[e], q = order[(e + 1) % 3];
        a[e] = y[p] - y[q];
        b[e] = x[q] - x[p];
        int s = (y[p] < y[q] || (y[p] == y[q] && x[p] <= x[q])) ? p : q;
        c[e] = -(a[e] * x[s] + b[e] * y[s]);
        inclusive[e] = a[e] > 0 || (a[e] == 0 && b[e] < 0);
    }
    return true;
}

bool TriangleScan::clip(int x0, int y0, int x1, int y1)
{
    col0 = std::max(col0, x0);
    col1 = std::min(col1, x1 - 1);
    row0 = std::max(row0, y0);
    row1 = std::min(row1, y1 - 1);
    return col0 <= col1 && row0 <= row1;
}

bool TriangleScan::row_span(int yi, int& x0, int& x1) const
{
    double lo = col0, hi = col1;
    double yc = yi + 0.5;
    for (int e = 0; e < 3; e++) {
        if (a[e] != 0) {
            double xe = -(b[e] * yc + c[e]) / a[e] - 0.5;
            if (a[e] > 0)
                lo = std::max(lo, inclusive[e] ? std::ceil(xe) : std::floor(xe) + 1);
            else
                hi = std::min(hi, inclusive[e] ? std::floor(xe) : std::ceil(xe) - 1);
        } else {
            double v = b[e] * yc + c[e];
            if (!(v > 0 || (v == 0 && inclusive[e])))
                return false;
        }
    }
    if (!(lo <= hi))
        return false;
    x0 = int(lo);
    x1 = int(hi);
    return true;
}

float RasterJob::fog(float z) const
{
    // 128 table words cover density x z from 1 to 256: eight powers of two
    // of sixteen steps each, interpolated between a word's two bytes. With v
    // = m 2^e, m in [0.5, 1), (2m - 1) x 16 is the mantissa's fraction x 16.
    float v = fog_density * z;
    if (!(v >= 1.0f))
        v = 1.0f;
    if (v > 255.9999f)
        v = 255.9999f;
    uint32_t bits = std::bit_cast<uint32_t>(v);
    int e = int(bits >> 23) - 126;
    float a = (std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f) * 16.0f;
    float whole = std::trunc(a);
    int i = std::clamp((e - 1) * 16 + int(whole), 0, 127);
    float f = a - whole;
    return (1.0f - f) * fog_table[2 * i] + f * fog_table[2 * i + 1];
}

// What one triangle's pixels share.
struct TriangleSetup {
    const RasterJob::Group* g;
    TriangleScan s;
    Plane zp, up, vp;
    Plane cp[4], sp[4];
    float base[4], offs[4];
    bool want_spc;
    const Texture* tex;
    uint32_t levels;
    float tex_w, tex_h;
};

void RasterJob::draw_triangle(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t group, int kind, int first_row,
                              int end_row)
{
    const Scene::Vertex* v[3] = {&scene->verts[i0], &scene->verts[i1], &scene->verts[i2]};
    TriangleSetup t;
    const Group& g = groups[group];
    t.g = &g;
    TriangleScan& s = t.s;
    float xs[3] = {v[0]->x, v[1]->x, v[2]->x};
    float ys[3] = {v[0]->y, v[1]->y, v[2]->y};
    if (!s.setup(xs, ys, width, first_row, end_row))
        return;
    if (g.cull_mode != 0) {
        if (std::fabs(s.area) < cull_threshold)
            return;
        if ((g.cull_mode == 2 && !(s.area > 0)) || (g.cull_mode == 3 && !(s.area < 0)))
            return;
    }
    if (g.clip_mode == 2 && !s.clip(g.clip_x0, g.clip_y0, g.clip_x1, g.clip_y1))
        return;

    // Planes are referred to the centre of the rectangle's first pixel.
    double rx = s.col0 + 0.5, ry = s.row0 + 0.5;
    static const float kOnes[3] = {1, 1, 1};
    float z[3] = {v[0]->z, v[1]->z, v[2]->z};
    t.zp = attribute_plane(s.x, s.y, s.area, kOnes, z, rx, ry);
    t.tex = g.textured ? g.texture : nullptr;
    if (t.tex) {
        float us[3] = {v[0]->u, v[1]->u, v[2]->u};
        float vs[3] = {v[0]->v, v[1]->v, v[2]->v};
        t.up = attribute_plane(s.x, s.y, s.area, us, z, rx, ry);
        t.vp = attribute_plane(s.x, s.y, s.area, vs, z, rx, ry);
        t.levels = g.filtered ? t.tex->levels : 1;
        t.tex_w = float(t.tex->width);
        t.tex_h = float(t.tex->height);
    }
    t.want_spc = g.offset || g.fog == 1;
    for (int c = 0; c < 4; c++) {
        if (g.gouraud) {
            float a[3] = {v[0]->col[c], v[1]->col[c], v[2]->col[c]};
            t.cp[c] = attribute_plane(s.x, s.y, s.area, a, z, rx, ry);
            if (t.want_spc) {
                float o[3] = {v[0]->spc[c], v[1]->spc[c], v[2]->spc[c]};
                t.sp[c] = attribute_plane(s.x, s.y, s.area, o, z, rx, ry);
            }
        } else {
            // Flat shading takes the third corner's colours.
            t.base[c] = v[2]->col[c];
            t.offs[c] = t.want_spc ? v[2]->spc[c] : 0.0f;
        }
    }

    bool tex = t.tex != nullptr;
    switch (kind * 4 + (g.gouraud ? 2 : 0) + (tex ? 1 : 0)) {
    case 0: fill<kOpaque, false, false>(t); break;
    case 1: fill<kOpaque, false, true>(t); break;
    case 2: fill<kOpaque, true, false>(t); break;
    case 3: fill<kOpaque, true, true>(t); break;
    case 4: fill<kPunch, false, false>(t); break;
    case 5: fill<kPunch, false, true>(t); break;
    case 6: fill<kPunch, true, false>(t); break;
    case 7: fill<kPunch, true, true>(t); break;
    case 8: fill<kTranslucent, false, false>(t); break;
    case 9: fill<kTranslucent, false, true>(t); break;
    case 10: fill<kTranslucent, true, false>(t); break;
    default: fill<kTranslucent, true, true>(t); break;
    }
}

namespace {

// Blend factors of one pixel for all four channels.
[[gnu::always_inline]] inline void blend_factors(int f, const float s[4], const float d[4], bool source, float out[4])
{
    switch (f) {
    case 0: out[0] = out[1] = out[2] = out[3] = 0.0f; return;
    case 1: out[0] = out[1] = out[2] = out[3] = 1.0f; return;
    case 2:
        for (int c = 0; c < 4; c++)
            out[c] = source ? d[c] : s[c];
        return;
    case 3:
        for (int c = 0; c < 4; c++)
            out[c] = 1.0f - (source ? d[c] : s[c]);
        return;
    case 4: out[0] = out[1] = out[2] = out[3] = s[3]; return;
    case 5: out[0] = out[1] = out[2] = out[3] = 1.0f - s[3]; return;
    case 6: out[0] = out[1] = out[2] = out[3] = d[3]; return;
    default: out[0] = out[1] = out[2] = out[3] = 1.0f - d[3]; return;
    }
}

} // namespace

// The pixels of one triangle. The arithmetic is exactly that of the chip's
// description: a plane's value is (ddx dx + ref) + ddy dy, so only the
// row's ddy dy is taken out of the loop.
template <int kKind, bool kGouraud, bool kTextured>
void RasterJob::fill(const TriangleSetup& t)
{
    const Group& g = *t.g;
    const TriangleScan& s = t.s;
    const Texture* tex = t.tex;
    const bool want_spc = t.want_spc;
    for (int y = s.row0; y <= s.row1; y++) {
        int x0, x1;
        if (!s.row_span(y, x0, x1))
            continue;
        float dy = float(y - s.row0);
        bool clip_row = g.clip_mode == 3 && y >= g.clip_y0 && y < g.clip_y1;
        float zy = t.zp.ddy * dy;
        float cy[4] = {}, sy[4] = {}, uy = 0, vy = 0;
        if constexpr (kGouraud) {
            for (int c = 0; c < 4; c++) {
                cy[c] = t.cp[c].ddy * dy;
                sy[c] = t.sp[c].ddy * dy;
            }
        }
        if constexpr (kTextured) {
            uy = t.up.ddy * dy;
            vy = t.vp.ddy * dy;
        }
        size_t row = size_t(y) * width;
        for (int x = x0; x <= x1; x++) {
            if (clip_row && x >= g.clip_x0 && x < g.clip_x1)
                continue;
            float dx = float(x - s.col0);
            size_t p = row + x;
            float Z = (t.zp.ddx * dx + t.zp.ref) + zy;
            float D = depth[p];
            bool pass;
            if constexpr (kKind == kOpaque) {
                switch (g.depth_mode) {
                case 0: pass = false; break;
                case 1: pass = Z < D; break;
                case 2: pass = Z == D; break;
                case 3: pass = Z <= D; break;
                case 4: pass = Z > D; break;
                case 5: pass = Z != D; break;
                case 6: pass = Z >= D; break;
                default: pass = true; break;
                }
            } else {
                pass = Z >= D;
            }
            if (!pass)
                continue;

            float q = 1.0f / Z;
            float col[4], spc[4];
            if constexpr (kGouraud) {
                for (int c = 0; c < 4; c++) {
                    col[c] = ((t.cp[c].ddx * dx + t.cp[c].ref) + cy[c]) * q;
                    spc[c] = want_spc ? ((t.sp[c].ddx * dx + t.sp[c].ref) + sy[c]) * q : 0.0f;
                }
            } else {
                for (int c = 0; c < 4; c++) {
                    col[c] = t.base[c];
                    spc[c] = t.offs[c];
                }
            }
            if (!g.use_alpha)
                col[3] = 1.0f;
            if (g.fog == 3) {
                col[0] = table_fog[0];
                col[1] = table_fog[1];
                col[2] = table_fog[2];
                col[3] = fog(Z);
            }

            if constexpr (kTextured) {
                float u = ((t.up.ddx * dx + t.up.ref) + uy) * q;
                float vv = ((t.vp.ddx * dx + t.vp.ref) + vy) * q;
                uint32_t level = 0;
                if (t.levels >= 2) {
                    float dudx = (t.up.ddx - u * t.zp.ddx) * q * t.tex_w;
                    float dvdx = (t.vp.ddx - vv * t.zp.ddx) * q * t.tex_h;
                    float dudy = (t.up.ddy - u * t.zp.ddy) * q * t.tex_w;
                    float dvdy = (t.vp.ddy - vv * t.zp.ddy) * q * t.tex_h;
                    float ss = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
                    if (ss > 0.0f) {
                        // log2 of the footprint from the float's fields, with a
                        // quadratic fit of the mantissa's logarithm.
                        uint32_t bits = std::bit_cast<uint32_t>(ss);
                        float f = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
                        int e = int((bits >> 23) & 0xFF) - 127;
                        float lod = 0.5f * (float(e) + (1.34f - 0.34f * f) * f) + g.lod_bias;
                        if (lod > 0.5f)
                            level = uint32_t(std::min<float>(float(t.levels - 1), std::trunc(lod + 0.5f)));
                    }
                }
                int lw = int(tex->level_width[level]), lh = int(tex->level_height[level]);
                const uint32_t* texels = tex->texels.data() + tex->level_offset[level];
                float U = safe_coordinate(u * float(lw)), V = safe_coordinate(vv * float(lh));
                uint32_t tx;
                if (!g.filtered) {
                    int i = wrap_index(floor_index(U), lw, g.clamp_u, g.flip_u);
                    int j = wrap_index(floor_index(V), lh, g.clamp_v, g.flip_v);
                    tx = texels[j * lw + i];
                } else {
                    float u1 = U - 0.5f, v1 = V - 0.5f;
                    float fi = std::floor(u1), fj = std::floor(v1);
                    uint32_t fu = uint32_t(std::trunc((u1 - fi) * 256.0f));
                    uint32_t fv = uint32_t(std::trunc((v1 - fj) * 256.0f));
                    int ia, ib, ja, jb;
                    pair_index(floor_index(u1), lw, g.clamp_u, g.flip_u, ia, ib);
                    pair_index(floor_index(v1), lh, g.clamp_v, g.flip_v, ja, jb);
                    tx = bilinear(texels[ja * lw + ia], texels[ja * lw + ib], texels[jb * lw + ia],
                                  texels[jb * lw + ib], fu, fv);
                }
                const float* b = byte_floats.v;
                float tc[4] = {b[tx & 0xFF], b[(tx >> 8) & 0xFF], b[(tx >> 16) & 0xFF], b[tx >> 24]};
                if (g.ignore_tex_alpha)
                    tc[3] = 1.0f;
                switch (g.shading) {
                case 0:
                    col[0] = tc[0];
                    col[1] = tc[1];
                    col[2] = tc[2];
                    col[3] = tc[3];
                    break;
                case 1:
                    col[0] = tc[0] * col[0];
                    col[1] = tc[1] * col[1];
                    col[2] = tc[2] * col[2];
                    col[3] = tc[3];
                    break;
                case 2:
                    for (int c = 0; c < 3; c++)
                        col[c] = col[c] + (tc[c] - col[c]) * tc[3];
                    break;
                default:
                    col[0] = tc[0] * col[0];
                    col[1] = tc[1] * col[1];
                    col[2] = tc[2] * col[2];
                    col[3] = tc[3] * col[3];
                    break;
                }
                if (g.offset) {
                    col[0] += spc[0];
                    col[1] += spc[1];
                    col[2] += spc[2];
                }
            }

            if (g.colour_clamp && clamp_active)
                for (int c = 0; c < 4; c++)
                    col[c] = std::min(std::max(col[c], clamp_min[c]), clamp_max[c]);

            if (g.fog == 0) {
                float f = fog(Z);
                for (int c = 0; c < 3; c++)
                    col[c] = col[c] + (table_fog[c] - col[c]) * f;
            } else if (g.fog == 1 && g.offset) {
                for (int c = 0; c < 3; c++)
                    col[c] = col[c] + (vertex_fog[c] - col[c]) * spc[3];
            }

            if constexpr (kKind == kPunch) {
                float a = clamp01(col[3]);
                if (a < 1.0f)
                    a = std::floor(a * 255.0f + 0.5f) / 255.0f;
                if (a < alpha_ref)
                    continue;
                col[3] = 1.0f;
            }
            for (float& c : col)
                c = clamp01(c);

            if (g.replace) {
                colour[p] = pack(col[0]) | pack(col[1]) << 8 | pack(col[2]) << 16 | pack(col[3]) << 24;
            } else {
                uint32_t d = colour[p];
                const float* b = byte_floats.v;
                float dc[4] = {b[d & 0xFF], b[(d >> 8) & 0xFF], b[(d >> 16) & 0xFF], b[d >> 24]};
                float fs[4], fd[4];
                blend_factors(g.src_factor, col, dc, true, fs);
                blend_factors(g.dst_factor, col, dc, false, fd);
                uint32_t out = 0;
                for (int c = 0; c < 4; c++)
                    out |= pack(col[c] * fs[c] + dc[c] * fd[c]) << (8 * c);
                colour[p] = out;
            }

            if constexpr (kKind != kTranslucent) {
                if (kKind == kPunch || g.depth_write)
                    depth[p] = Z;
                flags[p] = uint8_t((flags[p] & 0x7F) | (g.shadow ? 0x80 : 0));
            }
        }
    }
}

} // namespace orvex2::rend
