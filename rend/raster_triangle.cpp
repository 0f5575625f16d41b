// One triangle of one pass inside one band: coverage by the chip's edge
// rule, depth test, colours, texture sampling, combining, fog, alpha test,
// blending and the writes, four pixels of a row at a time.
#include "rend/raster_job.h"
#include "rend/raster_lanes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvex2::rend {

using lanes::F4;
using lanes::I4;
using lanes::M4;

namespace {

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

// Lanes whose whole-number coordinate does not fit an int32 take the
// addressing above one by one; all others are addressed together.
M4 beyond_int32(F4 whole)
{
    return and_not(lanes::all_lanes(), float_of(bits_of(whole) & I4(0x7FFFFFFF)) < F4(2147483648.0f));
}

I4 wrap_lanes(I4 i, I4 size, bool clamp, bool flip)
{
    if (clamp)
        return lanes::min(lanes::max(i, I4(0)), size - I4(1));
    if (flip) {
        I4 twice = size + size;
        I4 m = i & (twice - I4(1));
        return select(m >= size, twice - I4(1) - m, m);
    }
    return i & (size - I4(1));
}

void pair_lanes(I4 i0, I4 size, bool clamp, bool flip, I4& a, I4& b)
{
    if (clamp) {
        M4 below = i0 < I4(0), above = i0 >= size;
        I4 last = size - I4(1);
        a = select(below, I4(0), select(above, last, i0));
        b = select(below, I4(0), select(above, last, lanes::min(i0 + I4(1), last)));
        return;
    }
    a = wrap_lanes(i0, size, false, flip);
    b = wrap_lanes(i0 + I4(1), size, false, flip);
}

// Bilinear mix of four RGBA8 texels per lane, in 256ths: each channel
// (t00 (256 - fu) + t10 fu) >> 8 across, then the same down with fv.
I4 bilinear(I4 t00, I4 t10, I4 t01, I4 t11, I4 fu, I4 fv)
{
#ifdef ORVEX2_REND_SSE2
    // Two lanes' four channels per register as 16-bit values; no product or
    // sum exceeds 255 x 256, so 16 bits hold them exactly.
    const __m128i zero = _mm_setzero_si128();
    const __m128i k256 = _mm_set1_epi16(256);
    auto spread = [](I4 f, __m128i& lo, __m128i& hi) {
        __m128i w = _mm_packs_epi32(f.v, f.v);
        w = _mm_unpacklo_epi16(w, w);
        lo = _mm_unpacklo_epi32(w, w);
        hi = _mm_unpackhi_epi32(w, w);
    };
    auto mix = [&](__m128i a, __m128i b, __m128i w) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(b, w)), 8);
    };
    __m128i u_lo, u_hi, v_lo, v_hi;
    spread(fu, u_lo, u_hi);
    spread(fv, v_lo, v_hi);
    __m128i top_lo = mix(_mm_unpacklo_epi8(t00.v, zero), _mm_unpacklo_epi8(t10.v, zero), u_lo);
    __m128i top_hi = mix(_mm_unpackhi_epi8(t00.v, zero), _mm_unpackhi_epi8(t10.v, zero), u_hi);
    __m128i bottom_lo = mix(_mm_unpacklo_epi8(t01.v, zero), _mm_unpacklo_epi8(t11.v, zero), u_lo);
    __m128i bottom_hi = mix(_mm_unpackhi_epi8(t01.v, zero), _mm_unpackhi_epi8(t11.v, zero), u_hi);
    return _mm_packus_epi16(mix(top_lo, bottom_lo, v_lo), mix(top_hi, bottom_hi, v_hi));
#else
    auto lerp = [](uint32_t a, uint32_t b, uint32_t f) { return (a * (256 - f) + b * f) >> 8; };
    I4 out;
    for (int k = 0; k < 4; k++) {
        uint32_t r = 0;
        for (int s = 0; s < 32; s += 8) {
            uint32_t top = lerp((uint32_t(t00.v[k]) >> s) & 0xFF, (uint32_t(t10.v[k]) >> s) & 0xFF, uint32_t(fu.v[k]));
            uint32_t bottom =
                lerp((uint32_t(t01.v[k]) >> s) & 0xFF, (uint32_t(t11.v[k]) >> s) & 0xFF, uint32_t(fu.v[k]));
            r |= lerp(top, bottom, uint32_t(fv.v[k])) << s;
        }
        out.v[k] = int32_t(r);
    }
    return out;
#endif
}

F4 clamp01(F4 v)
{
    // max keeps 0 for NaN, as !(v > 0) does.
    return lanes::min(lanes::max(F4(0.0f), v), F4(1.0f));
}

// A channel in [0, 1] as a byte: trunc(c x 255 + 0.5).
I4 pack01(F4 c)
{
    return to_int(c * F4(255.0f) + F4(0.5f));
}

// The channel at bit shift s of RGBA8 lanes as c / 255.
template <int kShift>
F4 channel(I4 rgba)
{
    I4 c = lanes::shift_right<kShift>(rgba);
    if constexpr (kShift < 24)
        c = c & I4(0xFF);
    return to_float(c) / F4(255.0f);
}

// Up to four values of a row, for groups that reach past the row's end.
template <typename T>
void load_part(const T* from, int n, T (&to)[4])
{
    for (int k = 0; k < 4; k++)
        to[k] = k < n ? from[k] : T{};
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
    // A crossing is finite (the corners are), and only its relation to the
    // rectangle's columns matters: held within one column of them, it rounds
    // to the same bound, and the rounding needs no library call.
    int lo = col0, hi = col1;
    double yc = yi + 0.5;
    double near = col0 - 1.0, far = col1 + 1.0;
    for (int e = 0; e < 3; e++) {
        if (a[e] != 0) {
            double xe = -(b[e] * yc + c[e]) / a[e] - 0.5;
            xe = xe < near ? near : (xe > far ? far : xe);
            int t = int(xe);
            int down = t - (xe < double(t)), up = t + (xe > double(t));
            if (a[e] > 0)
                lo = std::max(lo, inclusive[e] ? up : down + 1);
            else
                hi = std::min(hi, inclusive[e] ? down : up - 1);
        } else {
            double v = b[e] * yc + c[e];
            if (!(v > 0 || (v == 0 && inclusive[e])))
                return false;
        }
    }
    if (lo > hi)
        return false;
    x0 = lo;
    x1 = hi;
    return true;
}

F4 RasterJob::fog(F4 z) const
{
    // 128 table words cover density x z from 1 to 256: eight powers of two
    // of sixteen steps each, interpolated between a word's two bytes. With v
    // = m 2^e, m in [0.5, 1), (2m - 1) x 16 is the mantissa's fraction x 16.
    F4 v = F4(fog_density) * z;
    v = select(v >= F4(1.0f), v, F4(1.0f));
    v = select(v > F4(255.9999f), F4(255.9999f), v);
    I4 bits = bits_of(v);
    I4 e = lanes::shift_right<23>(bits) - I4(126);
    F4 a = (float_of((bits & I4(0x7FFFFF)) | I4(0x3F800000)) - F4(1.0f)) * F4(16.0f);
    F4 whole = lanes::trunc(a);
    I4 i = lanes::min(lanes::max(lanes::shift_left<4>(e - I4(1)) + to_int(whole), I4(0)), I4(127));
    F4 f = a - whole;
    int32_t at[4];
    store(i, at);
    F4 first = lanes::make(fog_table[2 * at[0]], fog_table[2 * at[1]], fog_table[2 * at[2]], fog_table[2 * at[3]]);
    F4 second = lanes::make(fog_table[2 * at[0] + 1], fog_table[2 * at[1] + 1], fog_table[2 * at[2] + 1],
                            fog_table[2 * at[3] + 1]);
    return (F4(1.0f) - f) * first + f * second;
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

// The texels of four pixels at texture coordinates (u, v); lanes outside
// `live` read some texel of the texture and are ignored by the caller.
I4 sample(const TriangleSetup& t, F4 u, F4 v, F4 q, M4 live)
{
    const RasterJob::Group& g = *t.g;
    const Texture* tex = t.tex;
    I4 level = 0;
    if (t.levels >= 2) {
        // log2 of the footprint from the float's fields, with a quadratic
        // fit of the mantissa's logarithm.
        F4 dudx = (F4(t.up.ddx) - u * F4(t.zp.ddx)) * q * F4(t.tex_w);
        F4 dvdx = (F4(t.vp.ddx) - v * F4(t.zp.ddx)) * q * F4(t.tex_h);
        F4 dudy = (F4(t.up.ddy) - u * F4(t.zp.ddy)) * q * F4(t.tex_w);
        F4 dvdy = (F4(t.vp.ddy) - v * F4(t.zp.ddy)) * q * F4(t.tex_h);
        F4 ss = lanes::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        I4 bits = bits_of(ss);
        F4 f = float_of((bits & I4(0x7FFFFF)) | I4(0x3F800000)) - F4(1.0f);
        I4 e = (lanes::shift_right<23>(bits) & I4(0xFF)) - I4(127);
        F4 lod = F4(0.5f) * (to_float(e) + (F4(1.34f) - F4(0.34f) * f) * f) + F4(g.lod_bias);
        F4 chosen = lanes::min(F4(float(t.levels - 1)), lanes::trunc(lod + F4(0.5f)));
        level = select((ss > F4(0.0f)) & (lod > F4(0.5f)), to_int(chosen), I4(0));
    }
    int32_t lv[4];
    store(level, lv);
    I4 lw, lh;
    const uint32_t* base[4];
    for (int k = 0; k < 4; k++)
        base[k] = tex->texels.data() + tex->level_offset[lv[k]];
    if (lv[0] == lv[1] && lv[0] == lv[2] && lv[0] == lv[3]) {
        lw = int32_t(tex->level_width[lv[0]]);
        lh = int32_t(tex->level_height[lv[0]]);
    } else {
        lw = lanes::make(int32_t(tex->level_width[lv[0]]), int32_t(tex->level_width[lv[1]]),
                         int32_t(tex->level_width[lv[2]]), int32_t(tex->level_width[lv[3]]));
        lh = lanes::make(int32_t(tex->level_height[lv[0]]), int32_t(tex->level_height[lv[1]]),
                         int32_t(tex->level_height[lv[2]]), int32_t(tex->level_height[lv[3]]));
    }
    // Coordinates that are not finite address as 0, as do unused lanes.
    F4 U = u * to_float(lw), V = v * to_float(lh);
    U = select(lanes::finite(U) & live, U, F4(0.0f));
    V = select(lanes::finite(V) & live, V, F4(0.0f));
    int32_t w[4], h[4];
    store(lw, w);
    store(lh, h);

    if (!g.filtered) {
        F4 fu = lanes::floor(U), fv = lanes::floor(V);
        I4 i = wrap_lanes(to_int(fu), lw, g.clamp_u, g.flip_u);
        I4 j = wrap_lanes(to_int(fv), lh, g.clamp_v, g.flip_v);
        int32_t is[4], js[4];
        store(i, is);
        store(j, js);
        int odd = lane_bits(beyond_int32(fu) | beyond_int32(fv));
        if (odd) {
            float us[4], vs[4];
            store(U, us);
            store(V, vs);
            for (int k = 0; k < 4; k++)
                if (odd >> k & 1) {
                    is[k] = wrap_index(floor_index(us[k]), w[k], g.clamp_u, g.flip_u);
                    js[k] = wrap_index(floor_index(vs[k]), h[k], g.clamp_v, g.flip_v);
                }
        }
        return lanes::make(int32_t(base[0][js[0] * w[0] + is[0]]), int32_t(base[1][js[1] * w[1] + is[1]]),
                           int32_t(base[2][js[2] * w[2] + is[2]]), int32_t(base[3][js[3] * w[3] + is[3]]));
    }

    F4 u1 = U - F4(0.5f), v1 = V - F4(0.5f);
    F4 fi = lanes::floor(u1), fj = lanes::floor(v1);
    I4 fu = to_int((u1 - fi) * F4(256.0f));
    I4 fv = to_int((v1 - fj) * F4(256.0f));
    I4 ia, ib, ja, jb;
    pair_lanes(to_int(fi), lw, g.clamp_u, g.flip_u, ia, ib);
    pair_lanes(to_int(fj), lh, g.clamp_v, g.flip_v, ja, jb);
    int32_t a0[4], a1[4], b0[4], b1[4];
    store(ia, a0);
    store(ib, a1);
    store(ja, b0);
    store(jb, b1);
    int odd = lane_bits(beyond_int32(fi) | beyond_int32(fj));
    if (odd) {
        float us[4], vs[4];
        store(u1, us);
        store(v1, vs);
        for (int k = 0; k < 4; k++)
            if (odd >> k & 1) {
                pair_index(floor_index(us[k]), w[k], g.clamp_u, g.flip_u, a0[k], a1[k]);
                pair_index(floor_index(vs[k]), h[k], g.clamp_v, g.flip_v, b0[k], b1[k]);
            }
    }
    int32_t t00[4], t10[4], t01[4], t11[4];
    for (int k = 0; k < 4; k++) {
        const uint32_t* top = base[k] + b0[k] * w[k];
        const uint32_t* bottom = base[k] + b1[k] * w[k];
        t00[k] = int32_t(top[a0[k]]);
        t10[k] = int32_t(top[a1[k]]);
        t01[k] = int32_t(bottom[a0[k]]);
        t11[k] = int32_t(bottom[a1[k]]);
    }
    return bilinear(I4::load(t00), I4::load(t10), I4::load(t01), I4::load(t11), fu, fv);
}

// Blend factors of four pixels for all four channels.
[[gnu::always_inline]] inline void blend_factors(int f, const F4 s[4], const F4 d[4], bool source, F4 out[4])
{
    switch (f) {
    case 0: out[0] = out[1] = out[2] = out[3] = F4(0.0f); return;
    case 1: out[0] = out[1] = out[2] = out[3] = F4(1.0f); return;
    case 2:
        #pragma GCC unroll 4
        for (int c = 0; c < 4; c++)
            out[c] = source ? d[c] : s[c];
        return;
    case 3:
        #pragma GCC unroll 4
        for (int c = 0; c < 4; c++)
            out[c] = F4(1.0f) - (source ? d[c] : s[c]);
        return;
    case 4: out[0] = out[1] = out[2] = out[3] = s[3]; return;
    case 5: out[0] = out[1] = out[2] = out[3] = F4(1.0f) - s[3]; return;
    case 6: out[0] = out[1] = out[2] = out[3] = d[3]; return;
    default: out[0] = out[1] = out[2] = out[3] = F4(1.0f) - d[3]; return;
    }
}

} // namespace

// The depth tests of the opaque pass by mode (never, less, equal, less or
// equal, greater, not equal, greater or equal, always); the other passes
// use greater or equal. Comparisons with NaN are false, except "not equal".
template <int kMode>
M4 depth_test(F4 z, F4 d)
{
    if constexpr (kMode == 1)
        return z < d;
    else if constexpr (kMode == 2)
        return z == d;
    else if constexpr (kMode == 3)
        return z <= d;
    else if constexpr (kMode == 4)
        return z > d;
    else if constexpr (kMode == 5)
        return z != d;
    else if constexpr (kMode == 6)
        return z >= d;
    else
        return lanes::all_lanes();
}

// What a row's pixels share: the planes' ddy dy terms and where the row lies
// in the three buffers.
struct RowTerms {
    float zy, cy[4], sy[4], uy, vy;
    unsigned* colour;
    float* depth;
    uint8_t* flags;
};

template <int kKind, bool kGouraud, bool kTextured>
void RasterJob::fill(const TriangleSetup& t)
{
    int mode = kKind == kOpaque ? t.g->depth_mode : 6;
    switch (mode) {
    case 0: return;   // never passes
    case 1: scan<kKind, kGouraud, kTextured, 1>(t); return;
    case 2: scan<kKind, kGouraud, kTextured, 2>(t); return;
    case 3: scan<kKind, kGouraud, kTextured, 3>(t); return;
    case 4: scan<kKind, kGouraud, kTextured, 4>(t); return;
    case 5: scan<kKind, kGouraud, kTextured, 5>(t); return;
    case 6: scan<kKind, kGouraud, kTextured, 6>(t); return;
    default: scan<kKind, kGouraud, kTextured, 7>(t); return;
    }
}

// The rows of one triangle, four pixels at a time: the depth test first, and
// the rest of the pipeline only for groups with a pixel that passed.
template <int kKind, bool kGouraud, bool kTextured, int kDepth>
void RasterJob::scan(const TriangleSetup& t)
{
    const Group& g = *t.g;
    const TriangleScan& s = t.s;
    const I4 lane = lanes::lane_index();
    const F4 z_dx = t.zp.ddx, z_ref = t.zp.ref;
    constexpr int kLanes = lanes::kLanes;
    RowTerms r;
    for (int y = s.row0; y <= s.row1; y++) {
        int x0, x1;
        if (!s.row_span(y, x0, x1))
            continue;
        float dy = float(y - s.row0);
        r.zy = t.zp.ddy * dy;
        if constexpr (kGouraud) {
            #pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                r.cy[c] = t.cp[c].ddy * dy;
                r.sy[c] = t.sp[c].ddy * dy;
            }
        }
        if constexpr (kTextured) {
            r.uy = t.up.ddy * dy;
            r.vy = t.vp.ddy * dy;
        }
        size_t row = size_t(y) * width;
        r.colour = colour + row;
        r.depth = depth + row;
        r.flags = flags + row;
        const F4 zy = r.zy;
        bool clip_row = g.clip_mode == 3 && y >= g.clip_y0 && y < g.clip_y1;
        // Column offsets from the rectangle's first column are small whole
        // numbers, exact as floats, so they can be stepped.
        F4 dx = to_float(I4(x0 - s.col0) + lane);
        int x = x0;
        // Groups of four wholly inside the span and the row.
        int whole_end = std::min(x1 + 1, width) - kLanes;
        if (!clip_row) {
            for (; x <= whole_end; x += kLanes, dx = dx + F4(float(kLanes))) {
                F4 Z = (z_dx * dx + z_ref) + zy;
                F4 D = F4::load(r.depth + x);
                M4 m = depth_test<kDepth>(Z, D);
                if (any(m))
                    shade<kKind, kGouraud, kTextured>(t, r, x, kLanes, true, dx, Z, D, m);
            }
        }
        for (; x <= x1; x += kLanes, dx = dx + F4(float(kLanes))) {
            int n = std::min(kLanes, x1 - x + 1);
            // A group that reaches past the row's end reads and writes only
            // its own pixels; other groups may touch the row's next pixels,
            // which this band owns, and write them back unchanged.
            bool whole = x + kLanes <= width;
            M4 m = lane < I4(n);
            if (clip_row) {
                I4 xs = I4(x) + lane;
                m = and_not(m, (xs >= I4(g.clip_x0)) & (xs < I4(g.clip_x1)));
            }
            F4 Z = (z_dx * dx + z_ref) + zy;
            F4 D;
            if (whole) {
                D = F4::load(r.depth + x);
            } else {
                float part[4];
                load_part(r.depth + x, n, part);
                D = F4::load(part);
            }
            m = m & depth_test<kDepth>(Z, D);
            if (any(m))
                shade<kKind, kGouraud, kTextured>(t, r, x, n, whole, dx, Z, D, m);
        }
    }
}

// The pipeline after the depth test for one group of four pixels at x (n of
// them in the span), m the pixels that passed so far.
template <int kKind, bool kGouraud, bool kTextured>
void RasterJob::shade(const TriangleSetup& t, const RowTerms& r, int x, int n, bool whole, F4 dx, F4 Z, F4 D, M4 m)
{
    const Group& g = *t.g;
    F4 q = F4(1.0f) / Z;
    F4 col[4], spc[4];
    if constexpr (kGouraud) {
        #pragma GCC unroll 4
        for (int c = 0; c < 4; c++) {
            col[c] = ((F4(t.cp[c].ddx) * dx + F4(t.cp[c].ref)) + F4(r.cy[c])) * q;
            spc[c] = t.want_spc ? ((F4(t.sp[c].ddx) * dx + F4(t.sp[c].ref)) + F4(r.sy[c])) * q : F4(0.0f);
        }
    } else {
        #pragma GCC unroll 4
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
        F4 u = ((F4(t.up.ddx) * dx + F4(t.up.ref)) + F4(r.uy)) * q;
        F4 v = ((F4(t.vp.ddx) * dx + F4(t.vp.ref)) + F4(r.vy)) * q;
        I4 tx = sample(t, u, v, q, m);
        F4 tc[4] = {channel<0>(tx), channel<8>(tx), channel<16>(tx), channel<24>(tx)};
        if (g.ignore_tex_alpha)
            tc[3] = 1.0f;
        switch (g.shading) {
        case 0:
            #pragma GCC unroll 4
            for (int c = 0; c < 4; c++)
                col[c] = tc[c];
            break;
        case 1:
            #pragma GCC unroll 4
            for (int c = 0; c < 3; c++)
                col[c] = tc[c] * col[c];
            col[3] = tc[3];
            break;
        case 2:
            #pragma GCC unroll 4
            for (int c = 0; c < 3; c++)
                col[c] = col[c] + (tc[c] - col[c]) * tc[3];
            break;
        default:
            #pragma GCC unroll 4
            for (int c = 0; c < 4; c++)
                col[c] = tc[c] * col[c];
            break;
        }
        if (g.offset)
            #pragma GCC unroll 4
            for (int c = 0; c < 3; c++)
                col[c] = col[c] + spc[c];
    }

    if (g.colour_clamp && clamp_active)
        #pragma GCC unroll 4
        for (int c = 0; c < 4; c++)
            col[c] = lanes::min(lanes::max(col[c], F4(clamp_min[c])), F4(clamp_max[c]));

    if (g.fog == 0) {
        F4 f = fog(Z);
        #pragma GCC unroll 4
        for (int c = 0; c < 3; c++)
            col[c] = col[c] + (F4(table_fog[c]) - col[c]) * f;
    } else if (g.fog == 1 && g.offset) {
        #pragma GCC unroll 4
        for (int c = 0; c < 3; c++)
            col[c] = col[c] + (F4(vertex_fog[c]) - col[c]) * spc[3];
    }

    if constexpr (kKind == kPunch) {
        F4 a = clamp01(col[3]);
        // a x 255 + 0.5 lies in [0.5, 256): its floor is its truncation.
        F4 stepped = to_float(to_int(a * F4(255.0f) + F4(0.5f))) / F4(255.0f);
        a = select(a < F4(1.0f), stepped, a);
        m = and_not(m, a < F4(alpha_ref));
        if (!any(m))
            return;
        col[3] = 1.0f;
    }
#pragma GCC unroll 4
    for (F4& c : col)
        c = clamp01(c);

    I4 old;
    if (whole) {
        old = I4::load(r.colour + x);
    } else {
        unsigned part[4];
        load_part(r.colour + x, n, part);
        old = I4::load(part);
    }
    I4 out;
    if (g.replace) {
        out = pack01(col[0]) | lanes::shift_left<8>(pack01(col[1])) | lanes::shift_left<16>(pack01(col[2])) |
              lanes::shift_left<24>(pack01(col[3]));
    } else {
        F4 dc[4] = {channel<0>(old), channel<8>(old), channel<16>(old), channel<24>(old)};
        F4 fs[4], fd[4];
        blend_factors(g.src_factor, col, dc, true, fs);
        blend_factors(g.dst_factor, col, dc, false, fd);
        I4 c[4];
        #pragma GCC unroll 4
        for (int k = 0; k < 4; k++)
            c[k] = pack01(clamp01(col[k] * fs[k] + dc[k] * fd[k]));
        out = c[0] | lanes::shift_left<8>(c[1]) | lanes::shift_left<16>(c[2]) | lanes::shift_left<24>(c[3]);
    }

    const bool write_depth = kKind == kPunch || (kKind == kOpaque && g.depth_write);
    int bits = lane_bits(m);
    if (whole) {
        select(m, out, old).store(r.colour + x);
        if (write_depth)
            select(m, Z, D).store(r.depth + x);
    } else {
        uint32_t o[4];
        float zs[4];
        out.store(o);
        Z.store(zs);
        #pragma GCC unroll 4
        for (int k = 0; k < n; k++)
            if (bits >> k & 1) {
                r.colour[x + k] = o[k];
                if (write_depth)
                    r.depth[x + k] = zs[k];
            }
    }
    if constexpr (kKind != kTranslucent) {
        uint8_t shadow_bit = g.shadow ? 0x80 : 0;
        #pragma GCC unroll 4
        for (int k = 0; k < n; k++)
            if (bits >> k & 1)
                r.flags[x + k] = uint8_t((r.flags[x + k] & 0x7F) | shadow_bit);
    }
}

} // namespace orvex2::rend
