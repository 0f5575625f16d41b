// The per-picture work state of the CPU rasteriser, shared by its band threads.
#pragma once

#include "rend/raster.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvex2::rend {

// The picture is drawn in bands of this many rows.
inline constexpr int kBandRows = 16;

// A band's depth is also followed per tile of this many columns (and all
// the band's rows), so that a triangle lying behind everything drawn in a
// tile skips the tile without testing its pixels.
inline constexpr int kTileColumns = 32;

// The depth and flags of one band's rows, kept by the thread that draws it:
// nothing reads them once the band is done, so a band thread reuses one
// small pair of buffers that stays in its cache rather than walking buffers
// the size of the picture.
struct Band {
    int first_row, end_row;
    float* depth;      // row first_row first, width floats a row
    uint8_t* flags;
    // Per tile: the least depth in it (depths that are not numbers fail
    // every test that can skip, so they are left out), valid unless a
    // depth was written there since; and whether the triangle being drawn
    // can pass nowhere in the tile.
    float* tile_least;
    uint8_t* tile_written;
    uint8_t* tile_hidden;
};

struct TriangleSetup;

class RasterJob {
public:
    struct Group {
        const Texture* texture = nullptr;
        bool textured, offset, gouraud;
        bool use_alpha, ignore_tex_alpha, filtered;
        bool clamp_u, clamp_v, flip_u, flip_v;
        bool colour_clamp, depth_write, shadow;
        bool punch_through, translucent, replace;
        int shading, fog, src_factor, dst_factor, depth_mode, cull_mode;
        float lod_bias;
        int clip_mode;   // 0 none, 2 draw inside, 3 draw outside
        int clip_x0, clip_y0, clip_x1, clip_y1;
    };

    enum Kind { kOpaque = 0, kPunch = 1, kTranslucent = 2 };

    const Scene* scene;
    const unsigned* regs;
    std::vector<Group> groups;
    float fog_density;
    float fog_table[256];
    float table_fog[3];
    float vertex_fog[3];
    float clamp_min[4];
    float clamp_max[4];
    bool clamp_active;
    float alpha_ref;
    uint32_t shadow_scale;   // shadow intensity x 256
    double cull_threshold;
    unsigned* colour;
    int width;
    int height;
    bool shadows;
    bool volumes;            // shadows on and opaque modifier volumes present: the flags are used
    int lanes;               // pixels per step of the pixel kernel: 4, or 8 where the machine has them; 0 the plain four
    uint32_t border;
    PictureSteps steps;
    std::vector<std::vector<uint32_t>> bands[3];
    std::vector<Scene::Tri> translucent;

    void draw_band(int band);
    void draw_triangle(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t group, int kind, const Band& band);

private:
    void modifier_volumes(const Band& band);
    void shadow_pass(const Band& band);
    // Marks in band.tile_hidden the tiles of the triangle's rectangle where
    // none of its pixels can pass the depth test, and says whether that is
    // none, some or all of them.
    enum Hidden { kNoneHidden, kSomeHidden, kAllHidden };
    int find_hidden_tiles(const TriangleSetup& t, int kind, const Band& band) const;
};

// Coverage of one triangle inside rows [first_row, end_row) by the chip's
// edge rule: the pixel rectangle, and the covered columns of each row.
struct TriangleScan {
    double x[3], y[3];
    double area;
    int col0, col1, row0, row1;   // pixel rectangle, inclusive
    double a[3], b[3], c[3];
    double inverse_a[3];
    bool inclusive[3];

    // Sets everything up; false for a degenerate or non-finite triangle or an
    // empty rectangle. The rectangle may be narrowed afterwards with clip().
    bool setup(const float xs[3], const float ys[3], int width, int first_row, int end_row);
    bool clip(int x0, int y0, int x1, int y1);   // exclusive x1, y1
    // The covered columns of every row of the rectangle, which lies in one
    // band: first[i] to last[i] for row row0 + i, first above last where
    // none. Rows do not wait for each other, so they overlap in the
    // processor.
    void row_spans(int first[kBandRows], int last[kBandRows]) const;
    // Calls span(y, x0, x1) for every row with covered pixels, top to bottom.
    template <class Span>
    void each_span(Span span) const
    {
        int first[kBandRows], last[kBandRows];
        row_spans(first, last);
        for (int y = row0; y <= row1; y++)
            if (first[y - row0] <= last[y - row0])
                span(y, first[y - row0], last[y - row0]);
    }

private:
    // The covered columns of the row whose pixel centres lie at yc,
    // inclusive; false when none.
    [[gnu::always_inline]] inline bool span_at(double yc, int& x0, int& x1) const;
    bool exact_span(double yc, int& x0, int& x1) const;
    // Calls bound(e, n) for each edge that is not horizontal, n = -(b yc +
    // c) at the row's centre line yc, after the horizontal edges have had
    // their say; false when an edge empties the row or bound stops.
    template <class Bound>
    [[gnu::always_inline]] inline bool edges(double yc, Bound bound) const;
};

// What one triangle's pixels share: its coverage, its planes and its texture.
struct TriangleSetup {
    const RasterJob::Group* g;
    const Band* band;
    TriangleScan s;
    Plane zp, up, vp;
    Plane cp[4], sp[4];
    float base[4], offs[4];
    bool want_spc;
    const uint8_t* hidden;   // per tile, or null: the tiles whose pixels all fail the depth test
    const Texture* tex;
    const uint32_t* texels;
    uint32_t levels;
    int width_shift;   // log2 of the texture's width, -1 when that is not a power of two
    float tex_w, tex_h;
};

// For each set of up to eight lanes (bit k for lane k), 0xFF in byte k of
// every lane in the set.
inline constexpr auto kLaneBytes = [] {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            if (b >> k & 1)
                t[b] |= uint64_t(0xFF) << (8 * k);
    return t;
}();

// The pixel kernel: every pixel of one set-up triangle in the given pass,
// four at a time, or eight on machines with 256-bit lanes; the plain one is
// the four-lane kernel of hosts without SSE2.
void draw_pixels_4(const RasterJob& job, const TriangleSetup& t, int kind);
void draw_pixels_8(const RasterJob& job, const TriangleSetup& t, int kind);
void draw_pixels_plain(const RasterJob& job, const TriangleSetup& t, int kind);

// 8 where this machine runs 256-bit lanes, else 4. Pictures are the same
// bits whichever is used.
int widest_raster_lanes();

// Draws with at most this many lanes (4 or 8) from now on, or with the
// plain lanes for 0; for tests that compare the kernels on one machine.
void limit_raster_lanes(int lanes);

} // namespace orvex2::rend
