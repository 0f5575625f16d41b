// The CPU rasteriser's pixel kernel, written once over a lane set L (four
// SSE2 lanes, or eight AVX2 lanes in a unit of its own): depth test, colours,
// texture sampling, combining, fog, alpha test, blending and the writes for
// the pixels of one row, L::kLanes at a time. Each lane computes exactly
// what the same expression computes on one float, so every lane set draws
// the same picture.
//
// Only the units that instantiate the kernel include this header; the one
// for 256-bit lanes includes it where its functions are compiled for those.
#pragma once

#include "rend/raster_job.h"
#include "rend/raster_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvex2::rend {

template <class L>
struct Kernel {
    using F = typename L::F;
    using I = typename L::I;
    using M = typename L::M;
    static constexpr int kLanes = L::kLanes;
    using Group = RasterJob::Group;

    // What a row's pixels share: the planes' ddy dy terms and where the row
    // lies in the three buffers.
    struct RowTerms {
        float zy, cy[4], sy[4], uy, vy;
        unsigned* colour;
        float* depth;
        uint8_t* flags;
    };

    // Rounding of lanes that std::trunc and std::floor give, for every
    // float: values of 2^23 and beyond (and NaN) are whole already and pass
    // through, and the sign of a zero is kept.
    static F trunc(F a)
    {
        if constexpr (requires { L::trunc(a); })
            return L::trunc(a);
        const I sign = int32_t(0x80000000u);
        F magnitude = float_of(bits_of(a) & I(0x7FFFFFFF));
        F whole = float_of(bits_of(to_float(to_int(a))) | (bits_of(a) & sign));
        return select(magnitude < F(8388608.0f), whole, a);
    }

    static F floor(F a)
    {
        if constexpr (requires { L::floor(a); })
            return L::floor(a);
        F t = trunc(a);
        return select(t > a, t - F(1.0f), t);
    }

    // std::isfinite per lane.
    static M finite(F a)
    {
        return float_of(bits_of(a) & I(0x7FFFFFFF)) < F(std::numeric_limits<float>::infinity());
    }

    // floor(v) as an integer for texel addressing. Beyond 2^40 a float has no
    // low bits left, so bounding it there keeps every wrap and flip result.
    static int64_t floor_index(float v)
    {
        float f = std::floor(v);
        if (!(f == f))
            return 0;
        f = std::clamp(f, -1099511627776.0f, 1099511627776.0f);
        return int64_t(f);
    }

    static int wrap_index(int64_t i, int size, bool clamp, bool flip)
    {
        if (clamp)
            return int(std::clamp<int64_t>(i, 0, size - 1));
        if (flip) {
            int m = int(i & (2 * size - 1));
            return m >= size ? 2 * size - 1 - m : m;
        }
        return int(i & (size - 1));
    }

    // The pair of columns (or rows) a bilinear sample mixes. Clamping keeps
    // both on the edge texel outside the texture.
    static void pair_index(int64_t i0, int size, bool clamp, bool flip, int& a, int& b)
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
    static M beyond_int32(F whole)
    {
        return and_not(L::all(), float_of(bits_of(whole) & I(0x7FFFFFFF)) < F(2147483648.0f));
    }

    static I wrap_lanes(I i, I size, bool clamp, bool flip)
    {
        if (clamp)
            return min(max(i, I(0)), size - I(1));
        if (flip) {
            I twice = size + size;
            I m = i & (twice - I(1));
            return select(m >= size, twice - I(1) - m, m);
        }
        return i & (size - I(1));
    }

    static void pair_lanes(I i0, I size, bool clamp, bool flip, I& a, I& b)
    {
        if (clamp) {
            M below = i0 < I(0), above = i0 >= size;
            I last = size - I(1);
            a = select(below, I(0), select(above, last, i0));
            b = select(below, I(0), select(above, last, min(i0 + I(1), last)));
            return;
        }
        a = wrap_lanes(i0, size, false, flip);
        b = wrap_lanes(i0 + I(1), size, false, flip);
    }

    static F clamp01(F v)
    {
        // max keeps 0 for NaN, as !(v > 0) does.
        return min(max(F(0.0f), v), F(1.0f));
    }

    // A channel in [0, 1] as a byte: trunc(c x 255 + 0.5).
    static I pack01(F c) { return to_int(c * F(255.0f) + F(0.5f)); }

    // The channel at bit shift s of RGBA8 lanes as c / 255.
    template <int kShift>
    static F channel(I rgba)
    {
        I c = shift_right<kShift>(rgba);
        if constexpr (kShift < 24)
            c = c & I(0xFF);
        return to_float(c) / F(255.0f);
    }

    // The first n values from p, zeros after them; p[n] and on are not read.
    template <typename V, typename T>
    static V load_first(const T* p, int n)
    {
        T part[kLanes] = {};
        for (int k = 0; k < n; k++)
            part[k] = p[k];
        return V::load(part);
    }

    static F fog(const RasterJob& job, F z)
    {
        // 128 table words cover density x z from 1 to 256: eight powers of
        // two of sixteen steps each, interpolated between a word's two bytes.
        // With v = m 2^e, m in [0.5, 1), (2m - 1) x 16 is the mantissa's
        // fraction x 16.
        F v = F(job.fog_density) * z;
        v = select(v >= F(1.0f), v, F(1.0f));
        v = select(v > F(255.9999f), F(255.9999f), v);
        I bits = bits_of(v);
        I e = shift_right<23>(bits) - I(126);
        F a = (float_of((bits & I(0x7FFFFF)) | I(0x3F800000)) - F(1.0f)) * F(16.0f);
        F whole = trunc(a);
        I i = min(max(shift_left<4>(e - I(1)) + to_int(whole), I(0)), I(127));
        F f = a - whole;
        I first = i + i;
        return (F(1.0f) - f) * L::gather(job.fog_table, first) + f * L::gather(job.fog_table, first + I(1));
    }

    // The texels of the pixels at texture coordinates (u, v); lanes outside
    // `live` read some texel of the texture and are ignored by the caller.
    static I sample(const TriangleSetup& t, F u, F v, F q, M live)
    {
        const Group& g = *t.g;
        const Texture* tex = t.tex;
        I lw, lh, first;
        bool uniform = t.levels < 2;
        if (uniform) {
            lw = int32_t(tex->level_width[0]);
            lh = int32_t(tex->level_height[0]);
            first = 0;
        } else {
            // log2 of the footprint from the float's fields, with a quadratic
            // fit of the mantissa's logarithm.
            F dudx = (F(t.up.ddx) - u * F(t.zp.ddx)) * q * F(t.tex_w);
            F dvdx = (F(t.vp.ddx) - v * F(t.zp.ddx)) * q * F(t.tex_h);
            F dudy = (F(t.up.ddy) - u * F(t.zp.ddy)) * q * F(t.tex_w);
            F dvdy = (F(t.vp.ddy) - v * F(t.zp.ddy)) * q * F(t.tex_h);
            F ss = max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
            I bits = bits_of(ss);
            F f = float_of((bits & I(0x7FFFFF)) | I(0x3F800000)) - F(1.0f);
            I e = (shift_right<23>(bits) & I(0xFF)) - I(127);
            F lod = F(0.5f) * (to_float(e) + (F(1.34f) - F(0.34f) * f) * f) + F(g.lod_bias);
            F chosen = min(F(float(t.levels - 1)), trunc(lod + F(0.5f)));
            I level = select((ss > F(0.0f)) & (lod > F(0.5f)), to_int(chosen), I(0));
            lw = L::gather(tex->level_width, level);
            lh = L::gather(tex->level_height, level);
            first = L::gather(tex->level_offset, level);
        }
        // Coordinates that are not finite address as 0. Unused lanes take
        // 1, whose bilinear pair is two neighbouring columns when the
        // level has them, as most lanes' pairs are.
        F U = u * to_float(lw), V = v * to_float(lh);
        U = select(live, select(finite(U), U, F(0.0f)), F(1.0f));
        V = select(live, select(finite(V), V, F(0.0f)), F(1.0f));
        // Level widths are powers of two, but a texture the renderer made
        // itself may have any width.
        bool shift = uniform && t.width_shift >= 0;
        auto row_start = [&](I j) { return first + (shift ? L::shift_left(j, t.width_shift) : L::multiply(j, lw)); };

        if (!g.filtered) {
            F fu = floor(U), fv = floor(V);
            I i = wrap_lanes(to_int(fu), lw, g.clamp_u, g.flip_u);
            I j = wrap_lanes(to_int(fv), lh, g.clamp_v, g.flip_v);
            I at = row_start(j) + i;
            if (int odd = lane_bits(beyond_int32(fu) | beyond_int32(fv))) {
                int32_t ats[kLanes], w[kLanes], h[kLanes], starts[kLanes];
                float us[kLanes], vs[kLanes];
                store(at, ats);
                store(lw, w);
                store(lh, h);
                store(first, starts);
                store(U, us);
                store(V, vs);
                for (int k = 0; k < kLanes; k++)
                    if (odd >> k & 1)
                        ats[k] = starts[k] + wrap_index(floor_index(vs[k]), h[k], g.clamp_v, g.flip_v) * w[k] +
                                 wrap_index(floor_index(us[k]), w[k], g.clamp_u, g.flip_u);
                at = I::load(ats);
            }
            return L::gather(t.texels, at);
        }

        F u1 = U - F(0.5f), v1 = V - F(0.5f);
        F fi = floor(u1), fj = floor(v1);
        I fu = to_int((u1 - fi) * F(256.0f));
        I fv = to_int((v1 - fj) * F(256.0f));
        I ia, ib, ja, jb;
        pair_lanes(to_int(fi), lw, g.clamp_u, g.flip_u, ia, ib);
        pair_lanes(to_int(fj), lh, g.clamp_v, g.flip_v, ja, jb);
        I top = row_start(ja), bottom = row_start(jb);
        int odd = lane_bits(beyond_int32(fi) | beyond_int32(fj));
        // Where every pair is two neighbouring columns, each row's pair is
        // one 64-bit load.
        if (odd == 0 && lane_bits(ib == ia + I(1)) == (1 << kLanes) - 1) {
            I t00, t10, t01, t11;
            L::gather_pairs(t.texels, top + ia, t00, t10);
            L::gather_pairs(t.texels, bottom + ia, t01, t11);
            return L::bilinear(t00, t10, t01, t11, fu, fv);
        }
        I at00 = top + ia, at10 = top + ib, at01 = bottom + ia, at11 = bottom + ib;
        if (odd) {
            int32_t a00[kLanes], a10[kLanes], a01[kLanes], a11[kLanes], w[kLanes], h[kLanes], starts[kLanes];
            float us[kLanes], vs[kLanes];
            store(at00, a00);
            store(at10, a10);
            store(at01, a01);
            store(at11, a11);
            store(lw, w);
            store(lh, h);
            store(first, starts);
            store(u1, us);
            store(v1, vs);
            for (int k = 0; k < kLanes; k++)
                if (odd >> k & 1) {
                    int c0, c1, r0, r1;
                    pair_index(floor_index(us[k]), w[k], g.clamp_u, g.flip_u, c0, c1);
                    pair_index(floor_index(vs[k]), h[k], g.clamp_v, g.flip_v, r0, r1);
                    a00[k] = starts[k] + r0 * w[k] + c0;
                    a10[k] = starts[k] + r0 * w[k] + c1;
                    a01[k] = starts[k] + r1 * w[k] + c0;
                    a11[k] = starts[k] + r1 * w[k] + c1;
                }
            at00 = I::load(a00);
            at10 = I::load(a10);
            at01 = I::load(a01);
            at11 = I::load(a11);
        }
        return L::bilinear(L::gather(t.texels, at00), L::gather(t.texels, at10), L::gather(t.texels, at01),
                           L::gather(t.texels, at11), fu, fv);
    }

    // Blend factors of the pixels for all four channels.
    [[gnu::always_inline]] static inline void blend_factors(int f, const F s[4], const F d[4], bool source, F out[4])
    {
        switch (f) {
        case 0: out[0] = out[1] = out[2] = out[3] = F(0.0f); return;
        case 1: out[0] = out[1] = out[2] = out[3] = F(1.0f); return;
        case 2:
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++)
                out[c] = source ? d[c] : s[c];
            return;
        case 3:
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++)
                out[c] = F(1.0f) - (source ? d[c] : s[c]);
            return;
        case 4: out[0] = out[1] = out[2] = out[3] = s[3]; return;
        case 5: out[0] = out[1] = out[2] = out[3] = F(1.0f) - s[3]; return;
        case 6: out[0] = out[1] = out[2] = out[3] = d[3]; return;
        default: out[0] = out[1] = out[2] = out[3] = F(1.0f) - d[3]; return;
        }
    }

    // The depth tests of the opaque pass by mode (never, less, equal, less
    // or equal, greater, not equal, greater or equal, always); the other
    // passes use greater or equal. Comparisons with NaN are false, except
    // "not equal".
    template <int kMode>
    static M depth_test(F z, F d)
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
            return L::all();
    }

    static void draw(const RasterJob& job, const TriangleSetup& t, int kind)
    {
        constexpr int kOpaque = RasterJob::kOpaque, kPunch = RasterJob::kPunch, kTranslucent = RasterJob::kTranslucent;
        bool tex = t.tex != nullptr;
        switch (kind * 4 + (t.g->gouraud ? 2 : 0) + (tex ? 1 : 0)) {
        case 0: fill<kOpaque, false, false>(job, t); break;
        case 1: fill<kOpaque, false, true>(job, t); break;
        case 2: fill<kOpaque, true, false>(job, t); break;
        case 3: fill<kOpaque, true, true>(job, t); break;
        case 4: fill<kPunch, false, false>(job, t); break;
        case 5: fill<kPunch, false, true>(job, t); break;
        case 6: fill<kPunch, true, false>(job, t); break;
        case 7: fill<kPunch, true, true>(job, t); break;
        case 8: fill<kTranslucent, false, false>(job, t); break;
        case 9: fill<kTranslucent, false, true>(job, t); break;
        case 10: fill<kTranslucent, true, false>(job, t); break;
        default: fill<kTranslucent, true, true>(job, t); break;
        }
    }

    template <int kKind, bool kGouraud, bool kTextured>
    static void fill(const RasterJob& job, const TriangleSetup& t)
    {
        int mode = kKind == RasterJob::kOpaque ? t.g->depth_mode : 6;
        switch (mode) {
        case 0: return;   // never passes
        case 1: scan<kKind, kGouraud, kTextured, 1>(job, t); return;
        case 2: scan<kKind, kGouraud, kTextured, 2>(job, t); return;
        case 3: scan<kKind, kGouraud, kTextured, 3>(job, t); return;
        case 4: scan<kKind, kGouraud, kTextured, 4>(job, t); return;
        case 5: scan<kKind, kGouraud, kTextured, 5>(job, t); return;
        case 6: scan<kKind, kGouraud, kTextured, 6>(job, t); return;
        default: scan<kKind, kGouraud, kTextured, 7>(job, t); return;
        }
    }

    // The rows of one triangle: the depth test first, and the rest of the
    // pipeline only for groups with a pixel that passed.
    template <int kKind, bool kGouraud, bool kTextured, int kDepth>
    static void scan(const RasterJob& job, const TriangleSetup& t)
    {
        const Group& g = *t.g;
        const TriangleScan& s = t.s;
        const I lane = L::lane_index();
        const F z_dx = t.zp.ddx, z_ref = t.zp.ref;
        const int width = job.width;
        RowTerms r;
        s.each_span([&](int y, int x0, int x1) {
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
            size_t in_band = size_t(y - t.band->first_row) * width;
            r.colour = job.colour + size_t(y) * width;
            r.depth = t.band->depth + in_band;
            r.flags = t.band->flags + in_band;
            bool clip_row = g.clip_mode == 3 && y >= g.clip_y0 && y < g.clip_y1;
            // The pixels x0 to x1 of the row.
            auto run = [&, z_dx, z_ref, zy = F(r.zy)](int x0, int x1) [[gnu::always_inline]] {
                // Column offsets from the rectangle's first column are small
                // whole numbers, exact as floats, so they can be stepped.
                F dx = to_float(I(x0 - s.col0) + lane);
                int x = x0;
                // Groups wholly inside the span and the row.
                int whole_end = std::min(x1 + 1, width) - kLanes;
                if (!clip_row) {
                    for (; x <= whole_end; x += kLanes, dx = dx + F(float(kLanes))) {
                        F Z = (z_dx * dx + z_ref) + zy;
                        F D = F::load(r.depth + x);
                        M m = depth_test<kDepth>(Z, D);
                        if (any(m))
                            shade<kKind, kGouraud, kTextured>(job, t, r, x, kLanes, true, dx, Z, D, m);
                    }
                }
                for (; x <= x1; x += kLanes, dx = dx + F(float(kLanes))) {
                    int n = std::min(kLanes, x1 - x + 1);
                    // A group that reaches past the row's end reads and
                    // writes only its own pixels; other groups may touch the
                    // row's next pixels, which this band owns, and write
                    // them back unchanged.
                    bool whole = x + kLanes <= width;
                    M m = lane < I(n);
                    if (clip_row) {
                        I xs = I(x) + lane;
                        m = and_not(m, (xs >= I(g.clip_x0)) & (xs < I(g.clip_x1)));
                    }
                    F Z = (z_dx * dx + z_ref) + zy;
                    F D = whole ? F::load(r.depth + x) : load_first<F>(r.depth + x, n);
                    m = m & depth_test<kDepth>(Z, D);
                    if (any(m))
                        shade<kKind, kGouraud, kTextured>(job, t, r, x, n, whole, dx, Z, D, m);
                }
            };
            if (!t.hidden) {
                run(x0, x1);
                return;
            }
            // The runs of tiles where the triangle may show.
            for (int x = x0; x <= x1;) {
                int tile = x / kTileColumns;
                if (t.hidden[tile]) {
                    x = (tile + 1) * kTileColumns;
                    continue;
                }
                int end = tile;
                while ((end + 1) * kTileColumns <= x1 && !t.hidden[end + 1])
                    end++;
                int last = std::min(x1, (end + 1) * kTileColumns - 1);
                run(x, last);
                x = last + 1;
            }
        });
    }

    // The pipeline after the depth test for the pixels at x (n of them in
    // the span), m the pixels that passed so far. Inside the row's loop, so
    // that the lanes stay in registers rather than going through memory as
    // arguments.
    template <int kKind, bool kGouraud, bool kTextured>
    [[gnu::always_inline]] static inline void shade(const RasterJob& job, const TriangleSetup& t, const RowTerms& r,
                                                    int x, int n, bool whole, F dx, F Z, F D, M m)
    {
        constexpr int kOpaque = RasterJob::kOpaque, kPunch = RasterJob::kPunch, kTranslucent = RasterJob::kTranslucent;
        const Group& g = *t.g;
        F q = F(1.0f) / Z;
        F col[4], spc[4];
        if constexpr (kGouraud) {
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                col[c] = ((F(t.cp[c].ddx) * dx + F(t.cp[c].ref)) + F(r.cy[c])) * q;
                spc[c] = t.want_spc ? ((F(t.sp[c].ddx) * dx + F(t.sp[c].ref)) + F(r.sy[c])) * q : F(0.0f);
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
            col[0] = job.table_fog[0];
            col[1] = job.table_fog[1];
            col[2] = job.table_fog[2];
            col[3] = fog(job, Z);
        }

        if constexpr (kTextured) {
            F u = ((F(t.up.ddx) * dx + F(t.up.ref)) + F(r.uy)) * q;
            F v = ((F(t.vp.ddx) * dx + F(t.vp.ref)) + F(r.vy)) * q;
            I tx = sample(t, u, v, q, m);
            F tc[4] = {channel<0>(tx), channel<8>(tx), channel<16>(tx), channel<24>(tx)};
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
            if (g.offset) {
#pragma GCC unroll 4
                for (int c = 0; c < 3; c++)
                    col[c] = col[c] + spc[c];
            }
        }

        if (g.colour_clamp && job.clamp_active) {
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++)
                col[c] = min(max(col[c], F(job.clamp_min[c])), F(job.clamp_max[c]));
        }

        if (g.fog == 0) {
            F f = fog(job, Z);
#pragma GCC unroll 4
            for (int c = 0; c < 3; c++)
                col[c] = col[c] + (F(job.table_fog[c]) - col[c]) * f;
        } else if (g.fog == 1 && g.offset) {
#pragma GCC unroll 4
            for (int c = 0; c < 3; c++)
                col[c] = col[c] + (F(job.vertex_fog[c]) - col[c]) * spc[3];
        }

        if constexpr (kKind == kPunch) {
            F a = clamp01(col[3]);
            // a x 255 + 0.5 lies in [0.5, 256): its floor is its truncation.
            F stepped = to_float(to_int(a * F(255.0f) + F(0.5f))) / F(255.0f);
            a = select(a < F(1.0f), stepped, a);
            m = and_not(m, a < F(job.alpha_ref));
            if (!any(m))
                return;
            col[3] = 1.0f;
        }
#pragma GCC unroll 4
        for (F& c : col)
            c = clamp01(c);

        // A replacing group reads the stored pixels only to keep those that
        // failed; where every pixel passed it does not read them at all.
        int bits = lane_bits(m);
        const bool every = whole && bits == (1 << kLanes) - 1;
        I old, out;
        if (g.replace) {
            if (whole && !every)
                old = I::load(r.colour + x);
            out = pack01(col[0]) | shift_left<8>(pack01(col[1])) | shift_left<16>(pack01(col[2])) |
                  shift_left<24>(pack01(col[3]));
        } else {
            old = whole ? I::load(r.colour + x) : load_first<I>(r.colour + x, n);
            F dc[4] = {channel<0>(old), channel<8>(old), channel<16>(old), channel<24>(old)};
            F fs[4], fd[4];
            blend_factors(g.src_factor, col, dc, true, fs);
            blend_factors(g.dst_factor, col, dc, false, fd);
            I c[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++)
                c[k] = pack01(clamp01(col[k] * fs[k] + dc[k] * fd[k]));
            out = c[0] | shift_left<8>(c[1]) | shift_left<16>(c[2]) | shift_left<24>(c[3]);
        }

        const bool write_depth = kKind == kPunch || (kKind == kOpaque && g.depth_write);
        if (write_depth) {
            t.band->tile_written[unsigned(x) / kTileColumns] = 1;
            t.band->tile_written[unsigned(x + kLanes - 1) / kTileColumns] = 1;
        }
        if (every) {
            out.store(r.colour + x);
            if (write_depth)
                Z.store(r.depth + x);
        } else if (whole) {
            select(m, out, old).store(r.colour + x);
            if (write_depth)
                select(m, Z, D).store(r.depth + x);
        } else {
            uint32_t o[kLanes];
            float zs[kLanes];
            out.store(o);
            Z.store(zs);
            for (int k = 0; k < n; k++)
                if (bits >> k & 1) {
                    r.colour[x + k] = o[k];
                    if (write_depth)
                        r.depth[x + k] = zs[k];
                }
        }
        // Bit 7 of a pixel's flags keeps whether its last writer takes
        // shadows; only the shadow pass reads it.
        if constexpr (kKind != kTranslucent) {
            if (job.volumes) {
                if (whole) {
                    using Bytes = std::conditional_t<kLanes == 8, uint64_t, uint32_t>;
                    const Bytes high = Bytes(0x8080808080808080ull);
                    Bytes lanes = Bytes(kLaneBytes[bits]), f;
                    std::memcpy(&f, r.flags + x, sizeof f);
                    f = (f & ~(lanes & high)) | (g.shadow ? lanes & high : 0);
                    std::memcpy(r.flags + x, &f, sizeof f);
                } else {
                    uint8_t shadow_bit = g.shadow ? 0x80 : 0;
                    for (int k = 0; k < n; k++)
                        if (bits >> k & 1)
                            r.flags[x + k] = uint8_t((r.flags[x + k] & 0x7F) | shadow_bit);
                }
            }
        }
    }
};

} // namespace orvex2::rend
