// One triangle of one pass inside one band: its set-up, and coverage by the
// chip's edge rule, row by row; the pixels are the kernel's (raster_kernel.h).
#include "rend/raster_job.h"
#include "rend/raster_kernel.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <bit>
#include <cmath>
#include <limits>

namespace orvex2::rend {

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
        inverse_a[e] = a[e] != 0 ? 1.0 / a[e] : 0.0;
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

template <class Bound>
bool TriangleScan::edges(double yc, Bound bound) const
{
#pragma GCC unroll 3
    for (int e = 0; e < 3; e++) {
        double n = -(b[e] * yc + c[e]);
        if (a[e] == 0) {
            // A horizontal edge keeps the row whole when its value at the
            // row's centre line, -n, is positive, or zero on an inclusive
            // edge; else it empties the row.
            if (!(n < 0 || (n == 0 && inclusive[e])))
                return false;
        } else if (!bound(e, n)) {
            return false;
        }
    }
    return true;
}

namespace {

bool columns(double lo, double hi, int& x0, int& x1)
{
    if (!(lo <= hi))
        return false;
    x0 = int(lo);
    x1 = int(hi);
    return true;
}

} // namespace

bool TriangleScan::span_at(double yc, int& x0, int& x1) const
{
    // Each edge's crossing is first estimated with the edge's reciprocal.
    // Where the estimate lies clear of whole numbers it rounds as the
    // quotient does (their difference is far below the margin for any
    // crossing near the rectangle); there ceil is floor + 1, so whether the
    // edge is inclusive does not matter either. Only a crossing close to a
    // whole column takes the division and the edge rule (exact_span).
    // Estimates are held within a column and a half of the rectangle first:
    // outside it they make the same bound. Floors come from adding and
    // taking away 1.5 x 2^52, which leaves a whole number within one of the
    // value in any rounding mode.
    constexpr double kWhole = 6755399441055744.0;
    constexpr double kMargin = 0x1p-16;
    const double low = col0 - 2.5, high = col1 + 2.5;
    double lo = col0, hi = col1;
    bool exact = false;
    bool open = edges(yc, [&](int e, double n) {
        double guess = std::min(std::max(n * inverse_a[e] - 0.5, low), high);
        double whole = (guess + kWhole) - kWhole;
        double down = guess < whole ? whole - 1.0 : whole;
        double fraction = guess - down;
        if (!(fraction > kMargin && fraction < 1.0 - kMargin)) {
            exact = true;
            return false;
        }
        if (a[e] > 0)
            lo = std::max(lo, down + 1.0);
        else
            hi = std::min(hi, down);
        return true;
    });
    if (exact)
        return exact_span(yc, x0, x1);
    return open && columns(lo, hi, x0, x1);
}

void TriangleScan::row_spans(int first[kBandRows], int last[kBandRows]) const
{
    assert(row1 - row0 < kBandRows);
    auto none = [&](int i) {
        first[i] = 1;
        last[i] = 0;
    };
#ifdef ORVEX2_REND_SSE2
    // span_at's estimate for two rows at once, with the horizontal edges'
    // verdict as a mask; a row with a crossing close to a whole column goes
    // the careful way alone.
    const __m128d sign = _mm_set1_pd(-0.0), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    const __m128d whole_shift = _mm_set1_pd(6755399441055744.0);
    const __m128d margin = _mm_set1_pd(0x1p-16), top = _mm_set1_pd(1.0 - 0x1p-16);
    const __m128d low = _mm_set1_pd(col0 - 2.5), high = _mm_set1_pd(col1 + 2.5);
    for (int y = row0; y <= row1; y += 2) {
        __m128d yc = _mm_set_pd(y + 1.5, y + 0.5);
        __m128d lo = _mm_set1_pd(col0), hi = _mm_set1_pd(col1);
        __m128d odd = _mm_setzero_pd(), shut = _mm_setzero_pd();
        for (int e = 0; e < 3; e++) {
            __m128d n = _mm_xor_pd(sign, _mm_add_pd(_mm_mul_pd(_mm_set1_pd(b[e]), yc), _mm_set1_pd(c[e])));
            if (a[e] == 0) {
                __m128d keeps = _mm_cmplt_pd(n, _mm_setzero_pd());
                if (inclusive[e])
                    keeps = _mm_or_pd(keeps, _mm_cmpeq_pd(n, _mm_setzero_pd()));
                shut = _mm_or_pd(shut, _mm_andnot_pd(keeps, _mm_castsi128_pd(_mm_set1_epi32(-1))));
                continue;
            }
            __m128d guess = _mm_sub_pd(_mm_mul_pd(n, _mm_set1_pd(inverse_a[e])), half);
            guess = _mm_min_pd(_mm_max_pd(guess, low), high);
            __m128d whole = _mm_sub_pd(_mm_add_pd(guess, whole_shift), whole_shift);
            __m128d down = _mm_sub_pd(whole, _mm_and_pd(_mm_cmplt_pd(guess, whole), one));
            __m128d fraction = _mm_sub_pd(guess, down);
            __m128d clear = _mm_and_pd(_mm_cmpgt_pd(fraction, margin), _mm_cmplt_pd(fraction, top));
            odd = _mm_or_pd(odd, _mm_andnot_pd(clear, _mm_castsi128_pd(_mm_set1_epi32(-1))));
            if (a[e] > 0)
                lo = _mm_max_pd(lo, _mm_add_pd(down, one));
            else
                hi = _mm_min_pd(hi, down);
        }
        int shut_rows = _mm_movemask_pd(shut), odd_rows = _mm_movemask_pd(odd);
        int empty_rows = _mm_movemask_pd(_mm_cmpgt_pd(lo, hi));
        __m128i lo_int = _mm_cvttpd_epi32(lo), hi_int = _mm_cvttpd_epi32(hi);
        int los[4], his[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(los), lo_int);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(his), hi_int);
        for (int k = 0; k < 2 && y + k <= row1; k++) {
            int i = y + k - row0;
            if (shut_rows >> k & 1)
                none(i);
            else if (odd_rows >> k & 1) {
                if (!exact_span(y + k + 0.5, first[i], last[i]))
                    none(i);
            } else if (empty_rows >> k & 1)
                none(i);
            else {
                first[i] = los[k];
                last[i] = his[k];
            }
        }
    }
#else
    for (int y = row0; y <= row1; y++)
        if (!span_at(y + 0.5, first[y - row0], last[y - row0]))
            none(y - row0);
#endif
}

bool TriangleScan::exact_span(double yc, int& x0, int& x1) const
{
    // The crossing x_e = -(b yc + c) / a - 0.5 bounds the row: from the left
    // at ceil(x_e) for an inclusive edge, else floor(x_e) + 1; from the
    // right at floor(x_e), else ceil(x_e) - 1. Held within one column of the
    // rectangle, it rounds to the same bound without a library call.
    double lo = col0, hi = col1;
    const double near = col0 - 1.0, far = col1 + 1.0;
    bool open = edges(yc, [&](int e, double n) {
        double xe = n / a[e] - 0.5;
        xe = xe < near ? near : (xe > far ? far : xe);
        int t = int(xe);
        int down = t - (xe < double(t)), up = t + (xe > double(t));
        if (a[e] > 0)
            lo = std::max(lo, double(inclusive[e] ? up : down + 1));
        else
            hi = std::min(hi, double(inclusive[e] ? down : up - 1));
        return true;
    });
    return open && columns(lo, hi, x0, x1);
}

namespace {

// The least depth of the tile's pixels, leaving out those that are not numbers.
float least_depth(const Band& band, int tile, int width)
{
    using lanes::F4;
    int x0 = tile * kTileColumns, x1 = std::min(width, x0 + kTileColumns);
    const float inf = std::numeric_limits<float>::infinity();
    // min keeps its first argument when the second is not a number. Four
    // running minima keep the loads from waiting for each other.
    F4 a = inf, b = inf, c = inf, d = inf;
    float least = inf;
    for (int y = 0; y < band.end_row - band.first_row; y++) {
        const float* row = band.depth + size_t(y) * width;
        int x = x0;
        for (; x + 16 <= x1; x += 16) {
            a = min(a, F4::load(row + x));
            b = min(b, F4::load(row + x + 4));
            c = min(c, F4::load(row + x + 8));
            d = min(d, F4::load(row + x + 12));
        }
        for (; x + 4 <= x1; x += 4)
            a = min(a, F4::load(row + x));
        for (; x < x1; x++)
            least = row[x] < least ? row[x] : least;
    }
    float parts[4];
    store(min(min(a, b), min(c, d)), parts);
    for (float v : parts)
        least = v < least ? v : least;
    return least;
}

} // namespace

int RasterJob::find_hidden_tiles(const TriangleSetup& t, int kind, const Band& band) const
{
    const TriangleScan& s = t.s;
    // The kernel's depth at a pixel, ((ddx dx + ref) + ddy dy) in floats,
    // lies within a few roundings of the exact plane; the margin is far
    // above them. Bounds that are huge or not numbers hide nothing, since
    // a depth may be infinite.
    const double ddx = t.zp.ddx, ddy = t.zp.ddy, ref = t.zp.ref;
    const double rows = s.row1 - s.row0;
    const double margin =
        0x1p-20 * (std::fabs(ddx) * (s.col1 - s.col0) + std::fabs(ref) + std::fabs(ddy) * rows) + 1e-37;
    const double down = std::max(0.0, ddy * rows);
    const bool strict = t.g->depth_mode == 4 && kind == kOpaque;
    bool open = false, shut = false;
    for (int tile = s.col0 / kTileColumns, last = s.col1 / kTileColumns; tile <= last; tile++) {
        double dx0 = std::max(s.col0, tile * kTileColumns) - s.col0;
        double dx1 = std::min(s.col1, tile * kTileColumns + kTileColumns - 1) - s.col0;
        double highest = ref + std::max(ddx * dx0, ddx * dx1) + down + margin;
        bool hidden = false;
        if (highest < 1e38) {
            if (band.tile_written[tile]) {
                band.tile_least[tile] = least_depth(band, tile, width);
                band.tile_written[tile] = 0;
            }
            double least = band.tile_least[tile];
            hidden = strict ? highest <= least : highest < least;
        }
        band.tile_hidden[tile] = hidden;
        open |= !hidden;
        shut |= hidden;
    }
    return !open ? kAllHidden : shut ? kSomeHidden : kNoneHidden;
}

// What one triangle's pixels share is set up here, once per band it touches.
void RasterJob::draw_triangle(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t group, int kind, const Band& band)
{
    const Scene::Vertex* v[3] = {&scene->verts[i0], &scene->verts[i1], &scene->verts[i2]};
    TriangleSetup t;
    const Group& g = groups[group];
    t.g = &g;
    t.band = &band;
    TriangleScan& s = t.s;
    float xs[3] = {v[0]->x, v[1]->x, v[2]->x};
    float ys[3] = {v[0]->y, v[1]->y, v[2]->y};
    if (!s.setup(xs, ys, width, band.first_row, band.end_row))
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
    // Greater and greater-or-equal tests (the opaque pass's usual ones, and
    // the other passes') fail everywhere in a tile whose least depth is
    // above the triangle's highest there.
    t.hidden = nullptr;
    if (kind != kOpaque || g.depth_mode == 4 || g.depth_mode == 6) {
        int hidden = find_hidden_tiles(t, kind, band);
        if (hidden == kAllHidden)
            return;
        if (hidden == kSomeHidden)
            t.hidden = band.tile_hidden;
    }
    t.tex = g.textured ? g.texture : nullptr;
    if (t.tex) {
        float us[3] = {v[0]->u, v[1]->u, v[2]->u};
        float vs[3] = {v[0]->v, v[1]->v, v[2]->v};
        t.up = attribute_plane(s.x, s.y, s.area, us, z, rx, ry);
        t.vp = attribute_plane(s.x, s.y, s.area, vs, z, rx, ry);
        t.texels = t.tex->texels.data();
        t.levels = g.filtered ? t.tex->levels : 1;
        t.width_shift = std::has_single_bit(t.tex->width) ? std::countr_zero(t.tex->width) : -1;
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

    if (lanes == 8)
        draw_pixels_8(*this, t, kind);
    else if (lanes == 0)
        draw_pixels_plain(*this, t, kind);
    else
        draw_pixels_4(*this, t, kind);
}

void draw_pixels_4(const RasterJob& job, const TriangleSetup& t, int kind)
{
    Kernel<lanes::Lanes4>::draw(job, t, kind);
}

} // namespace orvex2::rend
