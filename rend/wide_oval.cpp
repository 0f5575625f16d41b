// The title's see-through layer with a darkening oval: its analysis and the side pictures made to continue it.
#include "rend/wide_detail.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace orvex2::rend::wide {

namespace {

// These are the 64-bit FNV-1a offset basis and prime. title_oval starts its scene key from the
// basis and fold multiplies by the prime.
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr int kW = 640, kH = 480;
// Each ring is 2 units of oval distance wide, so 600 rings reach 1200 units. Anything farther is
// counted in the last ring.
constexpr int kRings = 600;

// Mixes a whole 64-bit value in one step instead of byte by byte. The result depends on order, so
// the same tiles drawn in another sequence give a different key.
void fold(uint64_t& h, int64_t value)
{
    h = (h ^ uint64_t(value)) * kFnvPrime;
}

// NaN and infinity become 0 because llround has no specified result for them. Rounding also lets
// tiny vertex jitter usually leave the key unchanged.
int64_t rounded(float v)
{
    return std::isfinite(v) ? int64_t(std::llround(double(v))) : 0;
}

// One see-through layer: the groups that share exactly one depth. cells is a 40 x 30 grid of
// 16-unit squares holding 1 where a group covers the square, and groups holds each group index
// once, in drawing order.
struct Layer {
    float depth;
    std::vector<uint8_t> cells;
    std::vector<uint32_t> groups;
};

struct Oval {
    double cx = 320, cy = 240, tilt = 0, k = 1;
    // Takes pixel indexes, which may lie outside the screen, and measures from the pixel's centre.
    // The offset is turned by tilt and its second axis multiplied by k, so points of equal
    // distance form an ellipse. With k = 2, a point 50 units out along the second axis counts as
    // 100, the same as one 100 units out along the first.
    double distance(double x, double y) const
    {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        double c = std::cos(tilt), s = std::sin(tilt);
        double u = c * dx + s * dy, v = k * (c * dy - s * dx);
        return std::sqrt(u * u + v * v);
    }
};

struct Point {
    double x, y;
};

// How far the points are from lying on one oval: the spread of their
// distances relative to the mean (0 for a perfect fit).
double score(const std::vector<Point>& pts, double cx, double cy, double tilt, double k)
{
    double c = std::cos(tilt), s = std::sin(tilt), sum = 0, sum2 = 0;
    for (const Point& p : pts) {
        double dx = p.x - cx, dy = p.y - cy;
        double u = c * dx + s * dy, v = k * (c * dy - s * dx);
        double r2 = u * u + v * v;
        sum += std::sqrt(r2);
        sum2 += r2;
    }
    double n = double(pts.size()), mean = sum / n;
    // Rounding can push the variance slightly below zero, which would make the root NaN, hence the
    // max. Dividing by the mean makes small and large ovals comparable: distances 90 and 110 have
    // mean 100 and mean square 10100, so the score is 10 / 100 = 0.1. An empty list would give 0 /
    // 0; analyse asks for at least 40 points before it gets here.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / std::max(mean, 0.000001);
}

// Tries every pair on a fixed grid with the centre held still: 90 tilts in steps of 2 degrees and
// 61 values of k from 1 to 4. Values of k below 1 are not needed, since swapping the axes is the
// same as turning by 90 degrees. On a tie the earlier candidate stays.
void search_shape(const std::vector<Point>& pts, Oval& o)
{
    double best = 0;
    bool first = true;
    double cx = o.cx, cy = o.cy;
    for (int i = 0; i < 90; i++)
        for (int j = 0; j <= 60; j++) {
            double a = i * std::numbers::pi / 90, k = 1 + 0.05 * j;
            double sc = score(pts, cx, cy, a, k);
            if (first || sc < best) {
                first = false;
                best = sc;
                o.tilt = a;
                o.k = k;
            }
        }
}

// The screen composited on the CPU with its summed areas, for the analysis.
struct Analysis {
    std::vector<float> rgb;   // kW x kH x 3, 0..255
    // Entry (x, y) holds the sum of the pixels above and to the left of it, not including row y or
    // column x. Row 0 and column 0 therefore stay zero, and box_sum needs no special case at the
    // border.
    std::vector<double> sat;  // (kW + 1) x (kH + 1) x 3

    // Sums any box from four lookups, whatever its size. x1 and y1 are exclusive, and nothing is
    // range-checked, so callers must keep x within 0..640 and y within 0..480.
    double box_sum(int ch, int x0, int y0, int x1, int y1) const
    {
        auto at = [&](int x, int y) { return sat[(size_t(y) * (kW + 1) + x) * 3 + ch]; };
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    }
    // Per-channel means over columns [x0, x1) and rows [y0, y1).
    void box_mean(int x0, int y0, int x1, int y1, float out[3]) const
    {
        double area = double(x1 - x0) * (y1 - y0);
        for (int ch = 0; ch < 3; ch++)
            out[ch] = area > 0 ? float(box_sum(ch, x0, y0, x1, y1) / area) : 0.0f;
    }
    // Brightness averaged over a 13 x 13 box, which smooths the grain before levels are compared.
    // The box is cut at the screen's border and divided by its real area, so a corner pixel uses 7
    // x 7 pixels without darkening.
    float grey(int x, int y) const
    {
        float m[3];
        box_mean(std::max(x - 6, 0), std::max(y - 6, 0), std::min(x + 7, kW), std::min(y + 7, kH), m);
        return (m[0] + m[1] + m[2]) / 3.0f;
    }
    const float* px(int x, int y) const { return &rgb[(size_t(y) * kW + x) * 3]; }
};

// Unsigned overflow wraps by definition, so a seed gives the same value on every run and platform.
uint32_t noise_hash(uint32_t s)
{
    uint32_t a = s ^ (s >> 13);
    return a * 1274126177u;
}

float H(uint32_t s)
{
    uint32_t b = noise_hash(s);
    // Folds the upper half into the lower 16 bits and maps 0..65535 to -1..1: 0 gives -1 and 65535
    // gives 2 - 1 = 1.
    return float((((b >> 16) ^ b) & 0xFFFF) / 32767.5) - 1.0f;
}

// The grain laid over a made side: fine noise plus noise on a 3-pixel lattice.
float noise(uint32_t seed, int i, int y)
{
    // Column 4 lies in lattice cell 1, a third of the way along. The split needs i and y to be
    // non-negative, because integer division rounds towards zero.
    int ix = i / 3, iy = y / 3;
    float fx = float(i) / 3.0f - float(ix), fy = float(y) / 3.0f - float(iy);
    auto L = [&](int p, int q) { return H(seed + uint32_t(p) * 374761393u + uint32_t(q) * 668265263u); };
    // The offset to the seed keeps the fine noise from repeating the lattice values at equal
    // coordinates. It wraps for seed 0, which unsigned arithmetic allows.
    float fine = H(seed - 1452111551u + uint32_t(y) * 668265263u + uint32_t(i) * 374761393u);
    float coarse = (1 - fy) * ((1 - fx) * L(ix, iy) + fx * L(ix + 1, iy)) +
                   fy * ((1 - fx) * L(ix, iy + 1) + fx * L(ix + 1, iy + 1));
    // Both parts lie within -1..1, so the result stays within -1.7..1.7 before the caller scales
    // it.
    return 0.8f * fine + 0.9f * coarse;
}

// Picks the smallest of four power-of-two widths that holds one side band, up to 1024. Width 1138
// has a side of 249 and gets 256; at 1154 the side is 257 and needs 512. A side over 1024 does not
// fit, and title_oval turns it away beforehand.
uint32_t tile_size(uint32_t width)
{
    if (width >= 1666)
        return 1024;
    if (width >= 1154)
        return 512;
    if (width >= 898)
        return 256;
    return 128;
}

// The grain of one band of the screen's edge (columns given), against the 7 x 7 mean.
double grain(const Analysis& a, int first_column)
{
    // Root mean square of each sample's difference from its surroundings, over 220 rows and 19
    // columns, which is the 4180 in the divisor. Every second pixel is read. The three channels
    // are averaged before squaring, so colour noise that cancels out adds nothing.
    double sum = 0;
    for (int y = 20; y <= 458; y += 2)
        for (int n = 0; n < 19; n++) {
            int x = first_column + 2 * n;
            float m[3];
            a.box_mean(std::max(x - 3, 0), std::max(y - 3, 0), std::min(x + 4, kW), std::min(y + 4, kH), m);
            const float* p = a.px(x, y);
            double q = ((p[0] - m[0]) + (p[1] - m[1]) + (p[2] - m[2])) / 3.0;
            sum += q * q;
        }
    return std::sqrt(sum / 4180.0);
}

struct Rings {
    float colour[kRings][3];
};

// Builds one side picture, left for s = 0 and right for s = 1. The rings give each pixel a first
// colour, blurring ties that to the screen's own edge colours, and grain goes on last so the blur
// cannot remove it. The result replaces the made texture kept under kMadeLeft + s.
void make_side(Frame& f, const Analysis& a, const Oval& o, const Rings& rings, int s, float amplitude)
{
    int w = f.side;
    std::vector<float> img(size_t(w) * kH * 3), tmp(img.size());
    auto I = [&](std::vector<float>& v, int i, int y) { return &v[(size_t(y) * w + i) * 3]; };
    for (int y = 0; y < kH; y++)
        for (int i = 0; i < w; i++) {
            // Continues the screen's own column numbers: on the left the last column is x = -1,
            // next to screen column 0, and on the right the first is x = 640.
            int x = s == 0 ? -w + i : 640 + i;
            // Rows in the top and bottom 12 reuse the nearest row inside, since the rings were
            // measured from rows 12 to 467 only.
            double d = o.distance(x, std::clamp(y, 12, 467));
            int ring = std::min(int(d / 2), kRings - 1);
            std::copy(rings.colour[ring], rings.colour[ring] + 3, I(img, i, y));
        }
    float strip[kH][3];
    int edge_col = s == 0 ? 0 : 639;
    for (int y = 0; y < kH; y++) {
        // Averages up to seven rows of the outermost screen column, so a single grainy pixel does
        // not draw a streak. Near the top and bottom no row may remain, and the r1 >= r0 test
        // below then avoids dividing by zero or a negative count.
        int r0 = std::max(y - 3, 12), r1 = std::min(y + 3, 467);
        double sum[3] = {0, 0, 0};
        for (int r = r0; r <= r1; r++)
            for (int ch = 0; ch < 3; ch++)
                sum[ch] += a.px(edge_col, r)[ch];
        for (int ch = 0; ch < 3; ch++)
            strip[y][ch] = r1 >= r0 ? float(sum[ch] / (r1 - r0 + 1)) : 0.0f;
    }
    int inner = s == 0 ? w - 1 : 0;
    // Three rounds of a 13-wide box blur come close to a Gaussian. Each round goes across into tmp
    // and then down back into img, so no pass reads values it has already overwritten.
    for (int round = 0; round < 3; round++) {
        for (int y = 0; y < kH; y++)
            for (int i = 0; i < w; i++) {
                // The window shrinks at the border and the sum is divided by the real count, so
                // the rim does not darken.
                int i0 = std::max(i - 6, 0), i1 = std::min(i + 6, w - 1);
                for (int ch = 0; ch < 3; ch++) {
                    float sum = 0;
                    for (int j = i0; j <= i1; j++)
                        sum += I(img, j, y)[ch];
                    I(tmp, i, y)[ch] = sum / float(i1 - i0 + 1);
                }
            }
        for (int y = 0; y < kH; y++)
            for (int i = 0; i < w; i++) {
                int y0 = std::max(y - 6, 0), y1 = std::min(y + 6, kH - 1);
                for (int ch = 0; ch < 3; ch++) {
                    float sum = 0;
                    for (int r = y0; r <= y1; r++)
                        sum += I(tmp, i, r)[ch];
                    I(img, i, y)[ch] = sum / float(y1 - y0 + 1);
                }
            }
        // Puts the true edge colours back after every round. Without this the blur would wash them
        // out, while with it the next round carries them further into the side.
        for (int y = 0; y < kH; y++)
            std::copy(strip[y], strip[y] + 3, I(img, inner, y));
    }

    uint32_t tile = tile_size(f.width);
    Texture& t = f.in.textures->made[kMadeLeft + uint32_t(s)];
    t.width = t.level_width[0] = tile;
    t.height = t.level_height[0] = 512;
    t.levels = 1;
    t.level_offset[0] = 0;
    t.texels.assign(size_t(tile) * 512, 0xFF000000u);
    // Every remade picture takes a new number from the shared counter, so a changed texture can be
    // told from the one it replaces.
    t.serial = ++f.in.keep->made_serial;
    // Separate seeds keep the two sides from showing the same grain pattern.
    uint32_t seed = s == 0 ? 0u : 2246822519u;
    // Stores channel 0 in the lowest byte with full alpha, the same byte order that analyse reads.
    // Clamping comes before the cast, because converting a negative float to an unsigned integer
    // is undefined.
    auto pack = [](const float c[3]) {
        uint32_t p = 0xFF000000u;
        for (int ch = 0; ch < 3; ch++) {
            float v = std::clamp(std::round(c[ch]), 0.0f, 255.0f);
            p |= uint32_t(v) << (8 * ch);
        }
        return p;
    };
    for (int y = 0; y < kH; y++) {
        uint32_t* row = &t.texels[size_t(y) * tile];
        if (y < 12 || y >= 468) {
            // The bar rows continue as one flat colour, read two pixels inside the screen's edge,
            // without grain or blending.
            uint32_t p = pack(a.px(s == 0 ? 2 : 637, y));
            std::fill(row, row + w, p);
        } else {
            for (int i = 0; i < w; i++) {
                // e counts pixels away from the screen, whichever side is made. Over 48 pixels the
                // colour passes from the edge strip to the blurred picture: at e = 12, tt is 0.25
                // and the strip still has three quarters of the weight. One grain value serves all
                // three channels, so the grain has no tint.
                int e = s == 0 ? w - 1 - i : i;
                float tt = std::min(float(e) / 48.0f, 1.0f);
                float n = amplitude * noise(seed, i, y);
                float c[3];
                for (int ch = 0; ch < 3; ch++)
                    c[ch] = n + (1 - tt) * strip[y][ch] + tt * I(img, i, y)[ch];
                row[i] = pack(c);
            }
        }
        // Repeats the last picture column through the unused width, so filtering at the picture's
        // border does not mix in a foreign colour. The rows below 480 are filled for the same
        // reason.
        std::fill(row + w, row + tile, row[w - 1]);
    }
    for (int y = kH; y < 512; y++)
        std::copy(&t.texels[size_t(kH - 1) * tile], &t.texels[size_t(kH) * tile], &t.texels[size_t(y) * tile]);
}

// Composites the layer, decides whether it is a vignette and, when it is,
// fits its oval and makes both side textures. False when it is none.
bool analyse(Frame& f, const Layer& layer, const float plane[3], const std::vector<const Texture*>& tex)
{
    const Scene& s = f.scene;
    auto a = std::make_unique<Analysis>();
    a->rgb.resize(size_t(kW) * kH * 3);
    for (size_t i = 0; i < size_t(kW) * kH; i++)
        for (int ch = 0; ch < 3; ch++)
            a->rgb[i * 3 + ch] = 255.0f * plane[ch];
    // tex runs parallel to layer.groups. The groups are blended in that order over the plane's
    // colour.
    for (size_t gi = 0; gi < layer.groups.size(); gi++) {
        const Texture& t = *tex[gi];
        for (const Scene::Tri& tri : s.tris[2]) {
            if (tri.group != layer.groups[gi])
                continue;
            const Scene::Vertex &A = s.verts[tri.v[0]], &B = s.verts[tri.v[1]], &C = s.verts[tri.v[2]];
            float D = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
            // Written as a negated comparison so that a NaN area is skipped together with a
            // degenerate one.
            if (!(std::fabs(D) >= 0.001f))
                continue;
            float mnx = std::min({A.x, B.x, C.x}), mxx = std::max({A.x, B.x, C.x});
            float mny = std::min({A.y, B.y, C.y}), mxy = std::max({A.y, B.y, C.y});
            int x0 = int(std::max(std::floor(mnx), 0.0f)), x1 = int(std::min(std::ceil(mxx), float(kW)));
            int y0 = int(std::max(std::floor(mny), 0.0f)), y1 = int(std::min(std::ceil(mxy), float(kH)));
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    float dx = float(x) + 0.5f - A.x, dy = float(y) + 0.5f - A.y;
                    // The weights are divided by the signed area, so triangles of either winding
                    // work. The small negative tolerance below keeps pixel centres on an edge from
                    // being lost to rounding.
                    float wb = ((C.y - A.y) * dx - (C.x - A.x) * dy) / D;
                    float wc = ((B.x - A.x) * dy - (B.y - A.y) * dx) / D;
                    float wa = 1 - wb - wc;
                    if (wa < -0.0001f || wb < -0.0001f || wc < -0.0001f)
                        continue;
                    float u = wa * A.u + wb * B.u + wc * C.u, v = wa * A.v + wb * B.v + wc * C.v;
                    int col = std::clamp(int(std::floor(u * float(t.width))), 0, int(t.width) - 1);
                    int row = std::clamp(int(std::floor(v * float(t.height))), 0, int(t.height) - 1);
                    size_t at = t.level_offset[0] + size_t(col) + size_t(t.width) * size_t(row);
                    if (at >= t.texels.size())
                        continue;
                    uint32_t p = t.texels[at];
                    float al = float(p >> 24) / 255.0f;
                    float* c = &a->rgb[(size_t(y) * kW + x) * 3];
                    // Ordinary alpha blending, tinted by the first vertex's colour for the whole
                    // triangle. A black texel with alpha byte 51 has al = 0.2 and takes a white
                    // 255 down to 204.
                    for (int ch = 0; ch < 3; ch++)
                        c[ch] = (1 - al) * c[ch] + al * float(p >> (8 * ch) & 0xFF) * A.col[ch];
                }
        }
    }
    a->sat.assign(size_t(kW + 1) * (kH + 1) * 3, 0.0);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            for (int ch = 0; ch < 3; ch++) {
                auto at = [&](int xx, int yy) -> double& { return a->sat[(size_t(yy) * (kW + 1) + xx) * 3 + ch]; };
                // Adds the sums to the left and above, then removes the part counted twice. This
                // needs rows from the top and columns from the left, so that all three earlier
                // entries are complete.
                at(x + 1, y + 1) = a->px(x, y)[ch] + at(x, y + 1) + at(x + 1, y) - at(x, y);
            }

    double middle = 0, edges = 0;
    // Samples 18 rows at the middle column and at two columns 8 pixels in from either edge.
    for (int y = 60; y <= 400; y += 20) {
        middle += a->grey(320, y);
        edges += (a->grey(8, y) + a->grey(631, y)) / 2.0f;
    }
    middle /= 18;
    edges /= 18;
    // The middle must be bright and clearly brighter than the edges: 230 against 190 passes, while
    // 230 against 205 does not.
    bool vignette = middle >= 200 && middle - edges >= 30;
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: big see-through tiles over the screen: middle %.0f, edges %.0f%s\n", middle, edges,
                     vignette ? ", a vignette" : "");
    if (!vignette)
        return false;

    std::vector<float> b(size_t(kW) * kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            b[size_t(y) * kW + x] = a->grey(x, y);
    auto B = [&](int x, int y) { return double(b[size_t(y) * kW + x]); };
    // The oval's outline is taken where the smoothed brightness crosses halfway between middle and
    // edges. A negative product means two neighbours lie on opposite sides of that level, and the
    // point is put on the border between them. The scan across finds the steep parts of the
    // outline and the scan down finds the flat ones.
    double t = (middle + edges) / 2;
    std::vector<Point> pts;
    for (int y = 12; y <= 466; y += 2)
        for (int x = 8; x <= 630; x++)
            if ((B(x, y) - t) * (B(x + 1, y) - t) < 0)
                pts.push_back({x + 1.0, y + 0.5});
    for (int x = 8; x <= 630; x += 2)
        for (int y = 12; y <= 466; y++)
            if ((B(x, y) - t) * (B(x, y + 1) - t) < 0)
                pts.push_back({x + 0.5, y + 1.0});

    double sw = 0, sx = 0, sy = 0, span = std::max(middle - edges, 1.0);
    for (int y = 12; y <= 467; y++)
        for (int x = 0; x < kW; x++) {
            // Squaring favours the bright middle in the centre estimate: a pixel halfway between
            // the two levels weighs only 0.25.
            double w = std::clamp((B(x, y) - edges) / span, 0.0, 1.0);
            w *= w;
            sw += w;
            sx += w * x;
            sy += w * y;
        }
    Oval o;
    if (sw > 0) {
        o.cx = sx / sw;
        o.cy = sy / sw;
    }
    // With too few crossings the oval stays a circle around the centre of brightness.
    if (pts.size() >= 40) {
        double cx0 = o.cx, cy0 = o.cy;
        search_shape(pts, o);
        double best = 0;
        bool first = true;
        double bx = cx0, by = cy0;
        // Tries 651 centres on a 6-pixel grid, up to 90 across and 60 down from the centre of
        // brightness, with the shape held still. The shape is searched again afterwards because
        // the first search fitted it to the old centre.
        for (int dy = -60; dy <= 60; dy += 6)
            for (int dx = -90; dx <= 90; dx += 6) {
                double sc = score(pts, cx0 + dx, cy0 + dy, o.tilt, o.k);
                if (first || sc < best) {
                    first = false;
                    best = sc;
                    bx = cx0 + dx;
                    by = cy0 + dy;
                }
            }
        o.cx = bx;
        o.cy = by;
        search_shape(pts, o);
    }

    auto sums = std::make_unique<double[]>(kRings * 3);
    std::vector<uint32_t> counts(kRings, 0);
    for (int y = 12; y <= 467; y++)
        for (int x = 0; x < kW; x++) {
            float m[3];
            // The vertical bounds need no clamp, since y runs from 12 to 467 and the box stays
            // within rows 8 to 471.
            a->box_mean(std::max(x - 4, 0), y - 4, std::min(x + 5, kW), y + 5, m);
            int ring = std::min(int(o.distance(x, y) / 2), kRings - 1);
            for (int ch = 0; ch < 3; ch++)
                sums[ring * 3 + ch] += m[ch];
            counts[ring]++;
        }
    // The outermost ring with at least 20 pixels. Rings beyond it have too few samples to trust
    // and take over its averaged colour.
    int outer = 0;
    for (int k = 0; k < kRings; k++)
        if (counts[k] >= 20)
            outer = k;
    auto rings = std::make_unique<Rings>();
    for (int k = 0; k < kRings; k++) {
        int j = std::min(outer, k);
        double sum[3] = {0, 0, 0}, n = 0;
        // Averages up to nine neighbouring rings. Sums and counts are added separately, so a ring
        // weighs as much as it has pixels; if all are empty, the edge grey stands in.
        for (int r = std::max(j - 4, 0); r <= std::min(outer, j + 4); r++) {
            for (int ch = 0; ch < 3; ch++)
                sum[ch] += sums[r * 3 + ch];
            n += counts[r];
        }
        for (int ch = 0; ch < 3; ch++)
            rings->colour[k][ch] = n > 0 ? float(sum[ch] / n) : float(edges);
    }
    // The profile never brightens outwards.
    for (int k = 0; k + 1 < kRings; k++) {
        // Ring k is already settled when ring k + 1 is compared with it, so a copied colour
        // carries on outwards: sums of 300, 280, 290, 285 become 300, 280, 280, 280. All three
        // channels are copied together, which avoids mixing the tints of two rings.
        float* in = rings->colour[k];
        float* out = rings->colour[k + 1];
        if (out[0] + out[1] + out[2] > in[0] + in[1] + in[2])
            std::copy(in, in + 3, out);
    }
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: the oval: centre %.0f,%.0f, tilt %.0f, height/width %.2f, %zu crossings, grey %.0f\n",
                     o.cx, o.cy, o.tilt * 57.3, 1 / o.k, pts.size(), double(rings->colour[kRings - 1][0]));

    // Uses the quieter of the two edge bands, so detail in one of them does not make both sides
    // too grainy.
    float amplitude = float(0.8 * std::min(grain(*a, 2), grain(*a, 601)));
    make_side(f, *a, o, *rings, 0, amplitude);
    make_side(f, *a, o, *rings, 1, amplitude);
    return true;
}

void add_tiles(Frame& f, const Layer& layer)
{
    Scene& s = f.scene;
    // Claims the layer's vertices for the oval. Vertices that an earlier step has already marked
    // keep their mark.
    for (const Scene::Tri& t : s.tris[2])
        if (std::find(layer.groups.begin(), layer.groups.end(), t.group) != layer.groups.end())
            for (uint32_t vi : t.v)
                if (f.work.vmark[vi] == kUntouched)
                    f.work.vmark[vi] = kOval;
    uint32_t first = layer.groups[0];
    const Scene::Tri* tpl = nullptr;
    // This search finds a triangle, because title_oval collected the layer's groups from this same
    // list.
    for (const Scene::Tri& t : s.tris[2])
        if (t.group == first) {
            tpl = &t;
            break;
        }
    const Scene::Vertex &A = s.verts[tpl->v[0]], &B = s.verts[tpl->v[1]], &C = s.verts[tpl->v[2]];
    // The sign gives the winding of the layer's own tiles, which the new ones copy below. It and
    // the depth are read before any vertex or triangle is added, since growing those arrays can
    // leave A, B, C and tpl dangling.
    float o = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    float depth = tpl->depth;
    uint32_t tile = tile_size(f.width);
    uint32_t k = 1;
    // Finds k with 8 << k equal to the tile width: 128 gives 4 and 1024 gives 7. It goes into bits
    // 3 to 5 of tsp, which the mask below has cleared.
    while (8u << k < tile)
        k++;
    float w = float(f.side), ur = w / float(tile);
    for (int side = 0; side < 2; side++) {
        // A copy, because add_group appends to the same array and may move it.
        Scene::Group g = s.groups[first];
        g.tcw = kMadeLeft + uint32_t(side);
        g.list = 2;
        g.off = 0;
        g.tsp = (g.tsp & 0x03F07FC0u) | (k * 8) | 0x20098006u;
        float xl = side == 0 ? -w : 640, xr = side == 0 ? 0 : 640 + w;
        uint32_t gi = f.add_group(g, Box{xl, xr, 0, 480});
        // Only the picture part of the texture is shown: side / tile across and 480 / 512 = 0.9375
        // down.
        const float corners[4][4] = {{xl, 0, 0, 0}, {xr, 0, ur, 0}, {xl, 480, 0, 0.9375f}, {xr, 480, ur, 0.9375f}};
        uint32_t m = 0;
        for (int c = 0; c < 4; c++) {
            Scene::Vertex v{};
            v.x = corners[c][0];
            v.y = corners[c][1];
            v.z = layer.depth;
            v.u = corners[c][2];
            v.v = corners[c][3];
            // White leaves the texture's colours as they are, since analyse has already worked the
            // layer's tint into them.
            std::fill(v.col, v.col + 4, 1.0f);
            uint32_t i = f.add_vertex(v, kOval);
            if (c == 0)
                m = i;
        }
        if (o > 0) {
            s.tris[2].push_back({{m, m + 1, m + 2}, gi, depth});
            s.tris[2].push_back({{m + 1, m + 3, m + 2}, gi, depth});
        } else {
            s.tris[2].push_back({{m, m + 2, m + 1}, gi, depth});
            s.tris[2].push_back({{m + 1, m + 2, m + 3}, gi, depth});
        }
    }
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: the title's oval carried into made sides (%zu tiles)\n", layer.groups.size());
    f.oval_carried = true;
}

} // namespace

// Finds a see-through layer that covers the whole screen, fits its oval and adds the two side
// tiles. Fitting is costly, so its outcome is remembered under a key made from everything it
// depends on. While the key stays the same, only the tiles are added again.
void title_oval(Frame& f)
{
    Scene& s = f.scene;
    // The made texture is one tile wide; wider sides than the largest tile are left alone.
    if (f.side < 1 || uint32_t(f.side) > tile_size(f.width))
        return;
    // Kept between calls to save allocations. Only the first used entries belong to this call; the
    // rest are left over and are reset when taken.
    static thread_local std::vector<Layer> layers;
    size_t used = 0;
    for (const Scene::Tri& t : s.tris[2]) {
        uint32_t g = t.group;
        const Box& b = f.box(g);
        if (!f.is2d(g) || !f.textured(g) || f.additive(g) || !(b.w() >= 100.0f && b.h() >= 200.0f))
            continue;
        float z = s.verts[t.v[0]].z;
        Layer* layer = nullptr;
        for (size_t i = 0; i < used; i++)
            if (layers[i].depth == z)
                layer = &layers[i];
        if (!layer) {
            if (used == layers.size())
                layers.emplace_back();
            layer = &layers[used++];
            layer->depth = z;
            layer->cells.assign(1200, 0);
            layer->groups.clear();
        }
        if (std::find(layer->groups.begin(), layer->groups.end(), g) == layer->groups.end())
            layer->groups.push_back(g);
        // Marks a cell only if the group's box covers it completely, with half a unit of slack. A
        // box starting at 0.4 still covers column 0, while one starting at 1 begins with column 1.
        int r0 = std::max(int(std::ceil((b.y0 - 0.5f) / 16.0f)), 0);
        int r1 = std::min(int(std::floor((b.y1 + 0.5f) / 16.0f)), 30);
        int c0 = std::max(int(std::ceil((b.x0 - 0.5f) / 16.0f)), 0);
        int c1 = std::min(int(std::floor((b.x1 + 0.5f) / 16.0f)), 40);
        for (int r = r0; r < r1; r++)
            for (int c = c0; c < c1; c++)
                layer->cells[r * 40 + c] = 1;
    }
    const Layer* chosen = nullptr;
    // Takes the first layer that fills all 1200 cells with at most 8 groups.
    for (size_t i = 0; i < used && !chosen; i++)
        if (layers[i].groups.size() <= 8 && std::count(layers[i].cells.begin(), layers[i].cells.end(), 1) == 1200)
            chosen = &layers[i];
    if (!chosen)
        return;

    float plane[3] = {1, 1, 1};
    if (f.has_plane())
        for (const Scene::Tri& t : s.tris[0])
            if (t.group == f.in.plane) {
                std::copy(s.verts[t.v[0]].col, s.verts[t.v[0]].col + 3, plane);
                break;
            }

    std::vector<const Texture*> tex;
    // The key covers the side width, texture contents, vertex positions, texture coordinates,
    // colours and the plane's colour. Anything new that analyse comes to depend on must be folded
    // in too, or old side pictures would be reused.
    uint64_t h = uint64_t(int64_t(f.side)) ^ kFnvBasis;
    for (uint32_t g : chosen->groups) {
        const Scene::Group& grp = s.groups[g];
        const Texture* t = f.in.textures->lookup(grp.tcw, grp.tsp, f.in.vram, f.in.regs);
        // Leaves without storing a key, so the next call tries again once the texture is
        // available.
        if (!t || t->texels.empty() || t->width == 0 || t->height == 0)
            return;
        tex.push_back(t);
        fold(h, int64_t(t->content_hash));
        for (const Scene::Tri& tri : s.tris[2]) {
            if (tri.group != g)
                continue;
            for (uint32_t vi : tri.v) {
                const Scene::Vertex& v = s.verts[vi];
                for (float value : {v.x, v.y, 1024 * v.u, 1024 * v.v, 64 * v.col[0], 64 * v.col[1], 64 * v.col[2]})
                    fold(h, rounded(value));
            }
        }
    }
    // Only near-white backgrounds are handled.
    if (!(plane[0] + plane[1] + plane[2] >= 2.4f))
        return;
    for (float c : plane)
        fold(h, int64_t(255 * c));

    WideKeep& keep = *f.in.keep;
    // Remembers the last scene found not to be a vignette, which saves repeating the analysis on
    // every call.
    if (h == keep.no_vignette_key)
        return;
    auto& made = f.in.textures->made;
    // The key alone is not enough: if either made texture has gone from the store, both are made
    // again.
    bool have = made.count(kMadeLeft) && made.count(kMadeRight);
    if (h != keep.made_key || !have) {
        if (!analyse(f, *chosen, plane, tex)) {
            keep.no_vignette_key = h;
            return;
        }
        keep.made_key = h;
    }
    add_tiles(f, *chosen);
}

} // namespace orvex2::rend::wide
