// The CPU rasteriser's set-up, binning into 16-row bands, band threads,
// modifier volumes and the shadow pass, and the translucent sort.
#include "rend/raster.h"

#include "rend/fp_env.h"
#include "rend/raster_job.h"
#include "rend/raster_lanes.h"
#include "rend/register_words.h"
#include "rend/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace orvex2::rend {

namespace {

// What a calling thread keeps from picture to picture, so that the drawing
// thread and a preview never share it and a steady stream of pictures
// allocates nothing: the work lists' capacity and the band workers.
struct Scratch {
    RasterJob job;
    std::vector<Scene::Tri> sort_buffer;
    std::unique_ptr<Pool> workers;
    int worker_threads = 0;
};
thread_local Scratch scratch;

// The processors this process may run on: more band threads than that only
// take turns with each other and with the emulation.
int usable_processors()
{
    static const int count = [] {
#ifdef __linux__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return std::max(CPU_COUNT(&set), 1);
#endif
        return int(std::max(std::thread::hardware_concurrency(), 1u));
    }();
    return count;
}

// The picture steps' fills and alpha, four pixels a store: the compiler
// leaves such loops one pixel at a time, and they cover every pixel.
void fill_pixels(unsigned* p, size_t n, uint32_t value)
{
    const lanes::I4 v = int32_t(value);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        v.store(p + i);
    for (; i < n; i++)
        p[i] = value;
}

void make_opaque(unsigned* p, size_t n)
{
    const lanes::I4 alpha = int32_t(0xFF000000u);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        (lanes::I4::load(p + i) | alpha).store(p + i);
    for (; i < n; i++)
        p[i] |= 0xFF000000u;
}

// The widest lanes the pixel kernel may use; only tests lower it.
std::atomic<int> lane_limit{8};

RasterJob::Group make_group(const Scene::Group& g, TexCache& textures, const unsigned char* vram, const unsigned* regs,
                            int width, int height, const RasterOptions& o)
{
    RasterJob::Group r;
    uint32_t isp = g.isp, tsp = g.tsp;
    r.texture = g.tex ? textures.lookup(g.tcw, g.tsp, vram, regs) : nullptr;
    r.textured = g.tex;
    r.offset = g.off;
    r.gouraud = g.gouraud;
    r.use_alpha = tsp & (1u << 20);
    r.ignore_tex_alpha = tsp & (1u << 19);
    r.filtered = (tsp >> 13) & 3;
    r.clamp_u = tsp & (1u << 16);
    r.clamp_v = tsp & (1u << 15);
    r.flip_u = tsp & (1u << 18);
    r.flip_v = tsp & (1u << 17);
    r.colour_clamp = tsp & (1u << 21);
    r.depth_write = !(isp & (1u << 26));
    r.shadow = g.shadow;
    r.punch_through = g.list == 4;
    r.translucent = g.list == 2;
    r.shading = int((tsp >> 6) & 3);
    r.fog = int((tsp >> 22) & 3);
    r.src_factor = int(tsp >> 29);
    r.dst_factor = int((tsp >> 26) & 7);
    r.depth_mode = int(isp >> 29);
    r.cull_mode = int((isp >> 27) & 3);
    r.lod_bias = lod_bias_of((tsp >> 8) & 0xF);
    r.replace = (tsp >> 26) == 0x08;

    uint32_t mode = (g.clip >> 28) & 3;
    r.clip_mode = mode >= 2 ? int(mode) : 0;
    int col0 = int(g.clip & 0x3F), col1 = int((g.clip >> 6) & 0x3F);
    int row0 = int((g.clip >> 12) & 0x1F), row1 = int((g.clip >> 17) & 0x1F);
    int s = o.scale;
    r.clip_x0 = s * (o.x_offset + col0 * 32);
    r.clip_x1 = s * (o.x_offset + (col1 + 1) * 32);
    r.clip_y0 = s * row0 * 32;
    r.clip_y1 = s * (row1 + 1) * 32;
    // A clip that covers the whole game area clips nothing.
    if (col0 == 0 && row0 == 0 && (col1 + 1) * 32 >= width / s - 2 * o.x_offset && (row1 + 1) * 32 >= height / s)
        r.clip_mode = 0;
    return r;
}

// Triangles that cannot be drawn are left out here: behind the eye or at
// depth 0, off the picture, or with coordinates too large (or not numbers at
// all) for the edge arithmetic. Everything is bounded as floats before it is
// turned into a band number.
bool band_range(const Scene& scene, const Scene::Tri& t, int width, int height, int count, int& first, int& last)
{
    float x[3], y[3];
    for (int k = 0; k < 3; k++) {
        const Scene::Vertex& v = scene.verts[t.v[k]];
        if (!(v.z > 0.0f) || !std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) >= 1e25f ||
            std::fabs(v.y) >= 1e25f)
            return false;
        x[k] = v.x;
        y[k] = v.y;
    }
    float min_y = std::min({y[0], y[1], y[2]}), max_y = std::max({y[0], y[1], y[2]});
    float min_x = std::min({x[0], x[1], x[2]}), max_x = std::max({x[0], x[1], x[2]});
    if (!(max_y >= 0.0f && min_y < float(height) && max_x >= 0.0f && min_x < float(width)))
        return false;
    float top = std::floor(min_y);
    first = top <= 15.0f ? 0 : int(top) / kBandRows;
    float bottom = std::ceil(std::min(max_y, float(height)));
    last = std::min(count - 1, int(bottom) / kBandRows);
    return true;
}

void bin(const Scene& scene, const std::vector<Scene::Tri>& list, int width, int height, int count,
         std::vector<std::vector<uint32_t>>& bands)
{
    for (uint32_t i = 0; i < list.size(); i++) {
        int first, last;
        if (!band_range(scene, list[i], width, height, count, first, last))
            continue;
        for (int b = first; b <= last; b++)
            bands[b].push_back(i);
    }
}

uint32_t sort_key(float depth)
{
    uint32_t f = std::bit_cast<uint32_t>(depth);
    if ((f & 0x7FFFFFFF) == 0)
        return 0x80000000u;
    return (f & 0x80000000u) ? ~f : f | 0x80000000u;
}

} // namespace

Plane attribute_plane(const double x[3], const double y[3], double area, const float a[3], const float z[3],
                      double ref_x, double ref_y)
{
    double p0 = double(a[0]) * z[0], p1 = double(a[1]) * z[1], p2 = double(a[2]) * z[2];
    double ddx = ((y[2] - y[0]) * (p1 - p0) - (y[1] - y[0]) * (p2 - p0)) / area;
    double ddy = ((x[1] - x[0]) * (p2 - p0) - (x[2] - x[0]) * (p1 - p0)) / area;
    Plane p;
    p.ddx = float(ddx);
    p.ddy = float(ddy);
    p.ref = float(p0 + ddx * (ref_x - x[0]) + ddy * (ref_y - y[0]));
    return p;
}

void sort_by_depth(std::vector<Scene::Tri>& tris, std::vector<Scene::Tri>& scratch)
{
    size_t n = tris.size();
    if (n < 2)
        return;
    scratch.resize(n);
    static constexpr int kShift[3] = {0, 11, 22};
    uint32_t hist[3][2048] = {};
    for (const auto& t : tris) {
        uint32_t k = sort_key(t.depth);
        for (int d = 0; d < 3; d++)
            hist[d][(k >> kShift[d]) & 0x7FF]++;
    }
    std::vector<Scene::Tri>* from = &tris;
    std::vector<Scene::Tri>* to = &scratch;
    for (int d = 0; d < 3; d++) {
        uint32_t* h = hist[d];
        // Every record has the same digit: this pass would change nothing.
        if (h[(sort_key((*from)[0].depth) >> kShift[d]) & 0x7FF] == n)
            continue;
        uint32_t sum = 0;
        for (int i = 0; i < 2048; i++) {
            uint32_t c = h[i];
            h[i] = sum;
            sum += c;
        }
        for (const auto& t : *from)
            (*to)[h[(sort_key(t.depth) >> kShift[d]) & 0x7FF]++] = t;
        std::swap(from, to);
    }
    if (from != &tris)
        tris.swap(scratch);
}

void raster(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures, unsigned* pixels,
            int width, int height, const RasterOptions& options)
{
    raster(scene, regs, vram, textures, pixels, width, height, options, PictureSteps{.side_right = width});
}

void raster(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures, unsigned* pixels,
            int width, int height, const RasterOptions& options, const PictureSteps& steps)
{
    if (width <= 0 || height <= 0)
        return;
    RasterOptions o = options;
    o.scale = std::max(o.scale, 1);
    Scratch& k = scratch;

    RasterJob& job = k.job;
    job.scene = &scene;
    job.regs = regs;
    float threshold = std::bit_cast<float>(reg(regs, 0x78));
    job.cull_threshold = std::isnan(threshold) ? 0.0 : double(std::fabs(threshold)) * o.scale * o.scale;
    uint32_t density = reg(regs, 0xB8);
    job.fog_density = float((density >> 8) & 0xFF) / 128.0f * std::ldexp(1.0f, int(int8_t(density & 0xFF)));
    for (int i = 0; i < 128; i++) {
        uint32_t w = reg(regs, 0x200 + 4 * i);
        job.fog_table[2 * i] = float((w >> 8) & 0xFF) / 255.0f;
        job.fog_table[2 * i + 1] = float(w & 0xFF) / 255.0f;
    }
    rgb_of(reg(regs, 0xB0), job.table_fog);
    rgb_of(reg(regs, 0xB4), job.vertex_fog);
    argb_of(reg(regs, 0xC0), job.clamp_min);
    argb_of(reg(regs, 0xBC), job.clamp_max);
    job.clamp_active = reg(regs, 0xC0) != 0 || reg(regs, 0xBC) != 0xFFFFFFFFu;
    job.alpha_ref = float(reg(regs, 0x11C) & 0xFF) / 255.0f;
    job.shadow_scale = reg(regs, 0x74) & 0xFF;
    job.colour = pixels;
    job.width = width;
    job.height = height;
    job.shadows = o.shadows;
    job.volumes = o.shadows && !scene.mods[0].empty();
    job.lanes = std::min(widest_raster_lanes(), lane_limit.load(std::memory_order_relaxed));
    job.border = o.border;
    job.steps = steps;
    job.steps.side_left = std::clamp(steps.side_left, 0, width);
    job.steps.side_right = std::clamp(steps.side_right, job.steps.side_left, width);

    // Every texture a band needs is decoded here, before any band starts.
    textures.begin_frame();
    job.groups.clear();
    for (const auto& g : scene.groups)
        job.groups.push_back(make_group(g, textures, vram, regs, width, height, o));

    job.translucent = scene.tris[2];
    sort_by_depth(job.translucent, k.sort_buffer);

    int count = (height + kBandRows - 1) / kBandRows;
    for (auto& lists : job.bands) {
        if (lists.size() < size_t(count))
            lists.resize(size_t(count));
        for (int b = 0; b < count; b++)
            lists[size_t(b)].clear();
    }
    bin(scene, scene.tris[0], width, height, count, job.bands[0]);
    bin(scene, scene.tris[4], width, height, count, job.bands[1]);
    bin(scene, job.translucent, width, height, count, job.bands[2]);

    int threads = std::min(o.threads, usable_processors());
    if (threads < 2) {
        for (int b = 0; b < count; b++)
            job.draw_band(b);
        return;
    }
    // Bands go one at a time, in order, to whichever thread asks next: the
    // caller and this thread's band workers, which wait between pictures
    // instead of being started for each one. A pool wakes all its workers,
    // so a new thread count gets a pool of its own size.
    if (!k.workers || k.worker_threads != threads) {
        k.workers.reset();
        k.workers = std::make_unique<Pool>();
        k.worker_threads = threads;
    }
    k.workers->run(threads, uint64_t(count), [&job](uint64_t first, uint64_t end) {
        for (uint64_t b = first; b < end; b++)
            job.draw_band(int(b));
    }, count);
}

void limit_raster_lanes(int lanes)
{
    lane_limit.store(lanes, std::memory_order_relaxed);
}

void RasterJob::draw_band(int index)
{
    // This thread's depth and flags for one band; their size only grows.
    thread_local std::vector<float> band_depth;
    thread_local std::vector<uint8_t> band_flags;
    thread_local std::vector<float> tile_least;
    thread_local std::vector<uint8_t> tile_marks;
    Band band;
    band.first_row = index * kBandRows;
    band.end_row = std::min(height, band.first_row + kBandRows);
    size_t rows = size_t(band.end_row - band.first_row) * width;
    if (band_depth.size() < rows) {
        band_depth.resize(rows);
        band_flags.resize(rows);
    }
    // One tile more than the columns need: a group of pixels at the last
    // column marks the tile its last lane would lie in.
    size_t tiles = size_t(width) / kTileColumns + 2;
    if (tile_least.size() < tiles) {
        tile_least.resize(tiles);
        tile_marks.resize(2 * tiles);
    }
    band.depth = band_depth.data();
    band.flags = band_flags.data();
    band.tile_least = tile_least.data();
    band.tile_written = tile_marks.data();
    band.tile_hidden = tile_marks.data() + tiles;
    std::fill(band.depth, band.depth + rows, 0.0f);
    std::fill(band.tile_least, band.tile_least + tiles, 0.0f);
    std::fill(band.tile_written, band.tile_written + tiles, uint8_t(0));
    if (volumes)
        std::fill(band.flags, band.flags + rows, uint8_t(0));
    size_t begin = size_t(band.first_row) * width, end = size_t(band.end_row) * width;
    if (steps.fill)
        fill_pixels(colour + begin, end - begin, border);
    const auto& opaque = scene->tris[0];
    for (uint32_t i : bands[0][index]) {
        const auto& t = opaque[i];
        draw_triangle(t.v[0], t.v[1], t.v[2], t.group, kOpaque, band);
    }
    const auto& punch = scene->tris[4];
    for (uint32_t i : bands[1][index]) {
        const auto& t = punch[i];
        draw_triangle(t.v[0], t.v[1], t.v[2], t.group, kPunch, band);
    }
    // Only the opaque modifier-volume list shadows; the translucent one is not used.
    if (volumes) {
        modifier_volumes(band);
        shadow_pass(band);
    }
    for (uint32_t i : bands[2][index]) {
        const auto& t = translucent[i];
        draw_triangle(t.v[0], t.v[1], t.v[2], t.group, kTranslucent, band);
    }
    if (steps.side_left > 0 || steps.side_right < width)
        for (int y = band.first_row; y < band.end_row; y++) {
            unsigned* row = colour + size_t(y) * width;
            fill_pixels(row, size_t(steps.side_left), border);
            fill_pixels(row + steps.side_right, size_t(width - steps.side_right), border);
        }
    if (steps.opaque)
        make_opaque(colour + begin, end - begin);
}

void RasterJob::modifier_volumes(const Band& band)
{
    // A volume is a run of records closed by one whose mode is 1 (inclusion)
    // or 2 (exclusion). Its surfaces toggle bit 1 where they lie in front of
    // what was drawn, so bit 1 ends up set inside; the close folds it into bit 0.
    static const float kOnes[3] = {1, 1, 1};
    const auto& tris = scene->mod_tris;
    int64_t run_first = -1;
    for (const auto& rec : scene->mods[0]) {
        if (rec.count == 0)
            continue;
        uint32_t mode = rec.isp >> 29;
        bool toggle = mode == 0 || rec.volume == 1;
        if (run_first < 0)
            run_first = rec.first;
        uint32_t cull = (rec.isp >> 27) & 3;
        bool culls = rec.isp & (1u << 28);
        for (uint32_t i = 0; i < rec.count; i++) {
            const auto& t = tris[rec.first + i];
            TriangleScan s;
            if (!s.setup(t.x, t.y, width, band.first_row, band.end_row))
                continue;
            if (culls && ((cull == 2 && s.area < 0) || (cull == 3 && s.area > 0)))
                continue;
            Plane zp = attribute_plane(s.x, s.y, s.area, kOnes, t.z, s.col0 + 0.5, s.row0 + 0.5);
            s.each_span([&](int y, int x0, int x1) {
                float dy = float(y - s.row0);
                size_t row = size_t(y - band.first_row) * width;
                const float* depth = band.depth + row;
                uint8_t* flags = band.flags + row;
                // Four pixels at a time, each lane the same float
                // expression as zp.at.
                using F4 = lanes::Lanes4::F;
                using I4 = lanes::Lanes4::I;
                const F4 ddx = zp.ddx, ref = zp.ref, zy = zp.ddy * dy;
                const I4 lane = lanes::Lanes4::lane_index();
                int x = x0;
                for (; x + 4 <= x1 + 1; x += 4) {
                    F4 dx = to_float(I4(x - s.col0) + lane);
                    int nearer = lane_bits(F4::load(depth + x) < (ddx * dx + ref) + zy);
                    if (!nearer)
                        continue;
                    uint32_t bit = uint32_t(kLaneBytes[nearer]) & 0x02020202u, f;
                    std::memcpy(&f, flags + x, 4);
                    f = toggle ? f ^ bit : f | bit;
                    std::memcpy(flags + x, &f, 4);
                }
                for (; x <= x1; x++)
                    if (depth[x] < zp.at(float(x - s.col0), dy))
                        flags[x] = toggle ? uint8_t(flags[x] ^ 2) : uint8_t(flags[x] | 2);
            });
        }
        if (mode != 1 && mode != 2)
            continue;
        uint64_t end = uint64_t(rec.first) + rec.count;
        for (uint64_t j = uint64_t(run_first); j < end; j++) {
            const auto& t = tris[j];
            TriangleScan s;
            if (!s.setup(t.x, t.y, width, band.first_row, band.end_row))
                continue;
            // Inclusion: bit 0 becomes bit 0 or bit 1. Exclusion: bit 1
            // set clears both, else bit 1 is cleared and bit 0 kept. Bit 1
            // is cleared either way. Eight flags a word: a byte's shift
            // brings its neighbour's bit 0 only into bit 7, which the
            // masks leave out.
            auto close = [mode](uint64_t v, uint64_t ones) {
                uint64_t inside = (v >> 1) & ones;
                return mode == 1 ? (v & ~(ones * 3)) | ((v | inside) & ones) : v & ~(ones * 2 | inside);
            };
            s.each_span([&](int y, int x0, int x1) {
                uint8_t* f = band.flags + size_t(y - band.first_row) * width;
                int x = x0;
                for (; x + 8 <= x1 + 1; x += 8) {
                    uint64_t v;
                    std::memcpy(&v, f + x, 8);
                    v = close(v, 0x0101010101010101ull);
                    std::memcpy(f + x, &v, 8);
                }
                for (; x <= x1; x++)
                    f[x] = uint8_t(close(f[x], 1));
            });
        }
        run_first = -1;
    }
}

void RasterJob::shadow_pass(const Band& band)
{
    // Pixels inside a volume (bit 0) whose last writer takes shadows (bit 7)
    // are darkened; eight flags are looked at together, and most groups
    // have none. The flags are not used again once the band's shadows are
    // done (the translucent pass does not read them, and the next band
    // clears them), so they are left as they are.
    unsigned* pixels = colour + size_t(band.first_row) * width;
    const uint8_t* flags = band.flags;
    size_t end = size_t(band.end_row - band.first_row) * width;
    auto darken = [&](size_t p) {
        uint32_t c = pixels[p];
        uint32_t r = ((c & 0xFF) * shadow_scale) >> 8;
        uint32_t g = (((c >> 8) & 0xFF) * shadow_scale) >> 8;
        uint32_t b = (((c >> 16) & 0xFF) * shadow_scale) >> 8;
        pixels[p] = (c & 0xFF000000u) | r | (g << 8) | (b << 16);
    };
    size_t p = 0;
    for (; p + 8 <= end; p += 8) {
        uint64_t f;
        std::memcpy(&f, flags + p, 8);
        uint64_t both = f & (f >> 7) & 0x0101010101010101ull;
        while (both) {
            int k = std::countr_zero(both) / 8;
            darken(p + size_t(k));
            both &= both - 1;
        }
    }
    for (; p < end; p++)
        if ((flags[p] & 0x81) == 0x81)
            darken(p);
}

} // namespace orvex2::rend
