// The wide-screen stage: picture width, screen-space polygons and cover, backdrops, the
// card of 3D figures, the 3D stretch and shift, plane sides, overlay hiding and the pick dump.
#include "rend/wide_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvex2::rend {

using wide::Box;
using wide::kLists;

namespace {

// Being set is what counts, so an empty value or "0" also switches the option on.
bool env_set(const char* name)
{
    return std::getenv(name) != nullptr;
}

// The game's own 4:3 ratio as the game stores it; wider game ratios stretch.
constexpr float kFourThirds = 1.3333334f;

// Scales about the middle of the 640-wide screen: with a factor of 1.5, 0 moves to -160 and 640 to
// 800.
void stretch_x(float& x, float factor)
{
    x = 320.0f + factor * (x - 320.0f);
}

// The game's widened 3D view: every 3D triangle's vertices and the geometry
// unit's modifier volumes, about the screen's middle, each vertex once.
void stretch_3d(Scene& scene, std::vector<uint8_t>& vmark, float factor, size_t first_mod)
{
    for (int l : kLists)
        for (const Scene::Tri& t : scene.tris[l]) {
            if (scene.groups[t.group].quarn != 1)
                continue;
            // Triangles can share vertices, and the mark keeps a shared one from being stretched
            // twice.
            for (uint32_t vi : t.v)
                if (vmark[vi] != wide::kStretched) {
                    vmark[vi] = wide::kStretched;
                    stretch_x(scene.verts[vi].x, factor);
                }
        }
    // Modifier triangles hold their own x values instead of vertex indexes, so they need no marks.
    // Those before first_mod are left alone.
    for (size_t i = first_mod; i < scene.mod_tris.size(); i++)
        for (float& x : scene.mod_tris[i].x)
            stretch_x(x, factor);
}

// Joins all triangles of each 2D group into one box. find_strips and pass_2d read these boxes, so
// this must run first. The boxes are not updated when vertices move later, so full-width tests
// keep judging the original 4:3 positions.
void compute_boxes(wide::Frame& f)
{
    Scene& s = f.scene;
    f.work.boxes.assign(s.groups.size(), Box{});
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            if (!f.is2d(t.group))
                continue;
            Box& b = f.box(t.group);
            for (uint32_t vi : t.v) {
                const Scene::Vertex& v = s.verts[vi];
                b.x0 = std::min(b.x0, v.x);
                b.x1 = std::max(b.x1, v.x);
                b.y0 = std::min(b.y0, v.y);
                b.y1 = std::max(b.y1, v.y);
            }
        }
}

bool same_row(const Box& a, const Box& b)
{
    return std::fabs(a.y0 - b.y0) <= 0.5f && std::fabs(a.y1 - b.y1) <= 0.5f;
}

// A picture strip drawn as pieces side by side: a row at most 80 high that
// crosses the whole screen in at most two textured pieces, with the other
// pieces of that row inside the screen.
void find_strips(wide::Frame& f)
{
    wide::Work& w = f.work;
    w.pieces.clear();
    for (uint32_t g = 0; g < f.scene.groups.size(); g++) {
        const Box& b = w.boxes[g];
        if (f.is2d(g) && f.textured(g) && b.exists() && b.h() <= 80.0f && b.w() >= 16.0f)
            w.pieces.push_back(g);
    }
    for (uint32_t c : w.pieces) {
        // A chain starts at a piece touching the left edge that does not cross the whole screen
        // alone.
        const Box& bc = w.boxes[c];
        if (!(bc.x0 <= 0.5f && bc.x1 < 639.5f))
            continue;
        w.chain.assign(1, c);
        float edge = bc.x1;
        // Extends the row to the right, allowing a gap of half a unit: pieces 0..320 and 320..640
        // form a chain of two. Each piece added must move the edge further right, so the loop
        // ends.
        while (edge < 639.5f) {
            bool grew = false;
            for (uint32_t d : w.pieces) {
                const Box& bd = w.boxes[d];
                if (same_row(bc, bd) && bd.x0 <= edge + 0.5f && bd.x1 > edge) {
                    w.chain.push_back(d);
                    edge = bd.x1;
                    grew = true;
                }
            }
            if (!grew)
                break;
        }
        if (edge < 639.5f || w.chain.size() > 2)
            continue;
        // The other pieces of the row join after the limit of two has been checked. They stretch
        // along with the strip, so whatever is drawn on it keeps its relative place.
        for (uint32_t d : w.pieces) {
            const Box& bd = w.boxes[d];
            if (same_row(bc, bd) && bd.x0 >= -0.5f && bd.x1 <= 640.5f &&
                std::find(w.chain.begin(), w.chain.end(), d) == w.chain.end())
                w.chain.push_back(d);
        }
        for (uint32_t d : w.chain) {
            w.strip[d] = 1;
            if (f.sw.debug) {
                const Box& bd = w.boxes[d];
                std::fprintf(f.sw.log, "ws: a strip in pieces: %zu, x %.0f..%.0f, y %.0f..%.0f\n", size_t(d), bd.x0,
                             bd.x1, bd.y0, bd.y1);
            }
        }
    }
}

// Adds a large textured picture's box to the 16 x 16 cells it overlaps.
void add_cover(float* cover, const Box& b)
{
    // Taking off 0.01 keeps a box that ends exactly on a cell border out of the next cell: 16
    // becomes 15.99 and stays in cell 0.
    int r0 = std::max(int(b.y0 / 16.0f), 0), r1 = std::min(int((b.y1 - 0.01f) / 16.0f), 29);
    int c0 = std::max(int(b.x0 / 16.0f), 0), c1 = std::min(int((b.x1 - 0.01f) / 16.0f), 39);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            float w = std::min(b.x1, 16.0f * c + 16.0f) - std::max(b.x0, 16.0f * c);
            float h = std::min(b.y1, 16.0f * r + 16.0f) - std::max(b.y0, 16.0f * r);
            // Areas add up, so several pictures can fill a cell together, and overlapping ones
            // count more than once.
            if (w > 0 && h > 0)
                cover[r * 40 + c] += w * h;
        }
}

// Strips stretch, full-width bars and fades reach the new edges, everything
// else keeps its 4:3 place; the cover, picture depth and see-through result.
void pass_2d(wide::Frame& f)
{
    // Needs the boxes from compute_boxes and a strip flag for every group. One walk over the
    // triangles both gathers what the later steps ask about and moves the vertices.
    Scene& s = f.scene;
    wide::Work& w = f.work;
    w.seen.assign(s.groups.size(), 0);
    std::fill(std::begin(w.cover), std::end(w.cover), 0.0f);
    float stretch = float(640 + 2 * f.side) / 640.0f;
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            uint32_t g = t.group;
            if (!f.is2d(g))
                continue;
            const Box& b = w.boxes[g];
            bool tex = f.textured(g);
            // A group's box is counted once, at its first triangle; otherwise a picture of many
            // triangles would add its area again for each one.
            if (!w.seen[g]) {
                w.seen[g] = 1;
                // See-through pictures add nothing to the cover or the picture depth, because what
                // lies behind them still shows.
                if (tex && f.see_through_group(g)) {
                    if (!f.see_through && b.full_width() && b.h() > 240.0f)
                        f.see_through = true;
                } else if (tex && b.w() >= 16.0f && b.h() >= 16.0f) {
                    f.picture_depth = std::min(f.picture_depth, s.verts[t.v[0]].z);
                    add_cover(w.cover, b);
                }
            }
            enum { kKeep, kStretch, kPull } how = kKeep;
            if (w.strip[g])
                how = kStretch;
            else if (b.full_width() && (!tex || b.h() <= 240.0f))
                how = kPull;
            if (how == kKeep)
                continue;
            for (uint32_t vi : t.v) {
                if (w.vmark[vi] != wide::kUntouched)
                    continue;
                // The mark is set even if x then stays put, so no later triangle sharing this
                // vertex treats it differently.
                w.vmark[vi] = wide::kMoved;
                float& x = s.verts[vi].x;
                if (how == kStretch)
                    stretch_x(x, stretch);
                else if (x <= 0.5f)
                    x = float(-f.side);
                else if (x >= 639.5f)
                    x = float(640 + f.side);
            }
        }
    if (f.sw.debug >= 2)
        for (uint32_t g = 0; g < s.groups.size(); g++) {
            const Box& b = w.boxes[g];
            if (b.exists())
                std::fprintf(f.sw.log, "ws: 2D poly %zu list %d tex %d x %.1f..%.1f y %.1f..%.1f\n", size_t(g),
                             int(s.groups[g].list), int(s.groups[g].tex), b.x0, b.x1, b.y0, b.y1);
        }
    // A cell counts as covered from 192 of its 256 units, which is three quarters.
    f.cover2d = int(std::count_if(std::begin(w.cover), std::end(w.cover), [](float a) { return a >= 192.0f; }));
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: 2D cover %d of 1200 cells; background plane %s\n", f.cover2d,
                     f.has_plane() && s.groups[f.in.plane].tex ? "textured" : "untextured");
}

// What is known of all textured 2D tiles at one depth. Bit c of columns is set when a tile spans
// the 16-unit column c, and big marks a depth holding one large picture.
struct Layer {
    float depth;
    uint64_t columns;
    bool big;
};

// The lowest 40 bits, one for each of the 640 / 16 columns.
constexpr uint64_t kAllColumns = 0xFFFFFFFFFFull;

// A backdrop: a full row of textured tiles at one depth behind every layer
// that is not full; it is widened to the picture width. Returns the count.
int widen_backdrops(wide::Frame& f)
{
    static thread_local std::vector<Layer> layers;
    layers.clear();
    Scene& s = f.scene;
    // Finds the entry of exactly this depth or adds an empty one. The reference lasts only until
    // the next call, which may grow the vector.
    auto layer_of = [&](float z) -> Layer& {
        for (Layer& l : layers)
            if (l.depth == z)
                return l;
        layers.push_back({z, 0, false});
        return layers.back();
    };
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            uint32_t g = t.group;
            const Box& b = f.box(g);
            if (!f.is2d(g) || !f.textured(g) || !(b.w() >= 16.0f))
                continue;
            Layer& layer = layer_of(s.verts[t.v[0]].z);
            int c0 = std::max(int(std::ceil((b.x0 - 0.5f) / 16.0f)), 0);
            int c1 = std::min(int(std::floor((b.x1 + 0.5f) / 16.0f)), 40);
            for (int c = c0; c < c1; c++)
                layer.columns |= 1ull << c;
            if (b.w() >= 480.0f && b.h() >= 360.0f)
                layer.big = true;
        }
    // Larger z is nearer here. The limit is the farthest depth whose layer is not a plain full row
    // of tiles, and only what lies behind it is widened. With full rows at 0.1 and 0.5 and a
    // partial layer at 0.3, only 0.1 qualifies.
    float limit = 1e30f;
    for (const Layer& l : layers)
        if (l.columns != kAllColumns || l.big)
            limit = std::min(limit, l.depth);
    int widened = 0;
    float factor = float(f.width) / 640.0f;
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            if (!f.is2d(t.group))
                continue;
            float z = s.verts[t.v[0]].z;
            if (!(z < limit))
                continue;
            // Untextured or narrow pieces may have a depth not recorded above. They get an empty
            // entry, which fails the full-row test and leaves them in place.
            const Layer& layer = layer_of(z);
            if (layer.columns != kAllColumns || layer.big)
                continue;
            widened++;
            for (uint32_t vi : t.v)
                if (f.work.vmark[vi] == wide::kUntouched) {
                    f.work.vmark[vi] = wide::kBackdrop;
                    stretch_x(s.verts[vi].x, factor);
                }
        }
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: backdrop %d triangles widened (%zu depths)\n", widened, layers.size());
    return widened;
}

// The first opaque triangle of the background plane, or null.
const Scene::Tri* plane_tri(const Scene& s, uint32_t plane)
{
    for (const Scene::Tri& t : s.tris[0])
        if (t.group == plane)
            return &t;
    return nullptr;
}

// Dark 3D figures on a strongly coloured untextured background between bars:
// the background's colour continues into both side bands, in front of everything.
void card_of_figures(wide::Frame& f)
{
    Scene& s = f.scene;
    if (!f.has_plane() || s.groups[f.in.plane].tex)
        return;
    const Scene::Tri* pt = plane_tri(s, f.in.plane);
    if (!pt)
        return;
    // A copy, since add_side_quad appends vertices and could move the array that a reference
    // points into.
    const Scene::Vertex pv = s.verts[pt->v[0]];
    float nearest = -1e30f;
    bool any3d = false, dark = true;
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            bool is3d = s.groups[t.group].quarn == 1;
            any3d |= is3d;
            for (uint32_t vi : t.v) {
                const Scene::Vertex& v = s.verts[vi];
                // The greatest z over all triangles, 2D ones included, so that the side bands can
                // stand in front of everything.
                nearest = std::max(nearest, v.z);
                if (is3d && !(v.col[0] <= 0.12f && v.col[1] <= 0.12f && v.col[2] <= 0.12f))
                    dark = false;
            }
        }
    float hi = std::max({pv.col[0], pv.col[1], pv.col[2]});
    float lo = std::min({pv.col[0], pv.col[1], pv.col[2]});
    // Asks for a bright and clearly tinted background: 0.9, 0.3, 0.2 passes, while white fails
    // because its channels do not differ.
    if (!(hi >= 0.7f && hi - lo >= 0.47f && any3d && dark))
        return;
    // The bands run between the bars: with bars at 0..48 and 432..480 they cover 48..432. Only
    // flat full-width groups drawn before the plane count as bars.
    float top = 0, bottom = 480;
    for (uint32_t g = 0; g < f.in.plane; g++) {
        const Box& b = f.box(g);
        if (!f.is2d(g) || !b.exists() || !b.full_width() || b.h() > 80.0f)
            continue;
        if (b.y0 <= 0.5f)
            top = std::max(top, b.y1);
        else if (b.y1 >= 479.5f)
            bottom = std::min(bottom, b.y0);
    }
    Scene::Group g = s.groups[f.in.plane];
    g.list = 2;
    g.shadow = 0;
    g.tsp = wide::fill_tsp(g.tsp);
    uint32_t gi = f.add_group(g);
    float side = float(f.side);
    f.add_side_quad(gi, pv, -side, top, 0, bottom, nearest, nearest);
    f.add_side_quad(gi, pv, 640, top, 640 + side, bottom, nearest, nearest);
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: a card of 3D figures: its sides %.2f %.2f %.2f, y %.0f..%.0f\n", pv.col[0],
                     pv.col[1], pv.col[2], top, bottom);
}

// The widest picture drawn: the custom ratio comes from the settings, and a
// wild one must not overflow the picture's size.
constexpr uint32_t kMaxWidth = 16384;

} // namespace

namespace wide {

// Keeps the low 26 bits and replaces the top six. The addition cannot carry, because those bits
// have just been cleared.
uint32_t fill_tsp(uint32_t tsp)
{
    return (tsp & 0x03FFFFFFu) + 0x20000000u;
}

// Boxes, strip flags and seen flags are indexed by group, so each must grow with the group list. A
// group added straight to the scene would put them out of step.
uint32_t Frame::add_group(const Scene::Group& g, const Box& b)
{
    scene.groups.push_back(g);
    work.boxes.push_back(b);
    work.strip.push_back(0);
    work.seen.push_back(1);
    return uint32_t(scene.groups.size() - 1);
}

// Keeps the marks in step with the vertices, and the lights too when the scene has any. Adding may
// move the vertex array, so references into it must not be used afterwards.
uint32_t Frame::add_vertex(const Scene::Vertex& v, uint8_t mark)
{
    scene.verts.push_back(v);
    work.vmark.push_back(mark);
    if (!scene.vert_lights.empty())
        scene.vert_lights.push_back({{0, 0, 0}, {0, 0, 0}, -1, 0});
    return uint32_t(scene.verts.size() - 1);
}

// like is read again for every corner while vertices are being appended, so it must not refer into
// scene.verts; card_of_figures passes a copy. z goes to the vertices and depth to the two
// triangles.
void Frame::add_side_quad(uint32_t group, const Scene::Vertex& like, float x0, float y0, float x1, float y1, float z,
                          float depth)
{
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    uint32_t m = 0;
    for (int k = 0; k < 4; k++) {
        Scene::Vertex v = like;
        v.x = corners[k][0];
        v.y = corners[k][1];
        v.z = z;
        uint32_t i = add_vertex(v, kMoved);
        if (k == 0)
            m = i;
    }
    scene.tris[2].push_back({{m, m + 1, m + 2}, group, depth});
    scene.tris[2].push_back({{m + 2, m + 1, m + 3}, group, depth});
}

} // namespace wide

const WideSwitches& wide_switches()
{
    // The environment is read once, at the first call; changes made later have no effect.
    static const WideSwitches switches = [] {
        WideSwitches w;
        w.no_rows = env_set("ZK4_WS_NOROWS");
        w.no_backdrop = env_set("ZK4_WS_NOBACKDROP");
        w.no_oval = env_set("ZK4_WS_NOOVAL");
        w.no_flat = env_set("ZK4_WS_NOFLAT");
        w.no_edge = env_set("ZK4_WS_NOEDGE");
        w.no_card = env_set("ZK4_WS_NOCARD");
        w.rims = env_set("ZK4_WS_RIMS");
        w.no_smear = env_set("ZK4_WS_NOSMEAR");
        w.black_sides = env_set("ZK4_WS_BLACK_SIDES");
        if (const char* d = std::getenv("ZK4_WSDBG"))
            w.debug = std::max(1, std::atoi(d));
        if (const char* p = std::getenv("ZK4_PICK")) {
            w.pick = true;
            // Pick mode is on even if the text does not parse; coordinates that could not be read
            // keep their defaults.
            std::sscanf(p, "%f,%f", &w.pick_x, &w.pick_y);
        }
        return w;
    }();
    return switches;
}

PictureWidth picture_width(int shape, float custom_ratio)
{
    PictureWidth p;
    switch (shape) {
    case 1: p.width = 768; break;
    case 2: p.width = 854; break;
    case 3: p.width = 1138; break;
    case 4: {
        // A custom ratio narrower than 4:3 (or no number at all) draws 4:3.
        float w = custom_ratio * 480.0f;
        // The negated test also catches NaN, for which every comparison is false.
        if (!(w >= 640.0f))
            p.width = 640;
        else
            p.width = uint32_t(std::min(std::lround(w), long(kMaxWidth))) & ~1u;
        break;
    }
    default: p.width = 640; break;
    }
    p.side = int32_t(p.width - 640) / 2;
    return p;
}

// Removes textured 2D groups drawn before the plane unless they span the full width. Without any
// 3D group nothing is removed, since the 2D is then the picture itself.
void hide_overlay(Scene& scene, uint32_t plane, bool hud_force, bool has_matrix)
{
    bool any3d = std::any_of(scene.groups.begin(), scene.groups.end(), [](const Scene::Group& g) { return g.quarn == 1; });
    if (!any3d)
        return;
    // Two values per group, its smallest and largest x. They start inverted, so a group without
    // triangles never looks full-width.
    static thread_local std::vector<float> xr;
    xr.assign(scene.groups.size() * 2, 0);
    for (size_t g = 0; g < scene.groups.size(); g++) {
        xr[2 * g] = 1e30f;
        xr[2 * g + 1] = -1e30f;
    }
    for (const auto& list : scene.tris)
        for (const Scene::Tri& t : list)
            for (uint32_t vi : t.v) {
                float x = scene.verts[vi].x;
                xr[2 * t.group] = std::min(xr[2 * t.group], x);
                xr[2 * t.group + 1] = std::max(xr[2 * t.group + 1], x);
            }
    // Judges by group, so all triangles of a group stay or go together. The extents were gathered
    // beforehand and do not change while triangles are being removed.
    auto candidate = [&](const Scene::Tri& t) {
        const Scene::Group& g = scene.groups[t.group];
        return t.group < plane && g.quarn == 0 && g.tex == 1 &&
               !(xr[2 * t.group] <= 0.5f && xr[2 * t.group + 1] >= 639.5f);
    };
    uint8_t grid[1200] = {};
    // Positions off the screen are clamped into the border cells.
    auto cell = [](float v, int cells) { return std::clamp(int(v / 16.0f), 0, cells - 1); };
    for (const auto& list : scene.tris)
        for (const Scene::Tri& t : list) {
            if (!candidate(t))
                continue;
            float y0 = 1e30f, y1 = -1e30f;
            for (uint32_t vi : t.v) {
                y0 = std::min(y0, scene.verts[vi].y);
                y1 = std::max(y1, scene.verts[vi].y);
            }
            int r0 = cell(y0, 30), r1 = cell(y1, 30);
            int c0 = cell(xr[2 * t.group], 40), c1 = cell(xr[2 * t.group + 1], 40);
            for (int r = r0; r <= r1; r++)
                for (int c = c0; c <= c1; c++)
                    grid[r * 40 + c] = 1;
        }
    // From 480 of the 1200 cells, or 40 percent, the pieces are taken for part of the picture and
    // kept. hud_force or has_matrix skips this check.
    if (!hud_force && !has_matrix && std::count(std::begin(grid), std::end(grid), 1) >= 480)
        return;
    // Only triangles go. Groups and vertices stay, so the indexes held elsewhere remain valid.
    for (auto& list : scene.tris)
        list.erase(std::remove_if(list.begin(), list.end(), candidate), list.end());
}

void pick_dump(const Scene& s, float px, float py, FILE* out)
{
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l]) {
            const Scene::Vertex &A = s.verts[t.v[0]], &B = s.verts[t.v[1]], &C = s.verts[t.v[2]];
            float D = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
            if (D == 0)
                continue;
            // Dividing by the signed area makes the test work for either winding. Points on an
            // edge count as inside, so neighbouring triangles may both be listed.
            float wa = ((C.y - py) * (B.x - px) - (C.x - px) * (B.y - py)) / D;
            float wb = ((C.x - px) * (A.y - py) - (C.y - py) * (A.x - px)) / D;
            float wc = 1 - wa - wb;
            if (!(wa >= 0 && wb >= 0 && wc >= 0))
                continue;
            const Scene::Group& g = s.groups[t.group];
            std::fprintf(out,
                         "pick list %d poly %u quarn %d tex %d off %d tcw %08x tsp %08x isp %08x tcw1 %08x tsp1 %08x "
                         "two %d z %.4g uv (%.3f %.3f) (%.3f %.3f) (%.3f %.3f) col %.2f %.2f %.2f %.2f spc %.2f %.2f "
                         "%.2f %.2f\n",
                         l, t.group, int(g.quarn), int(g.tex), int(g.off), g.tcw, g.tsp, g.isp, g.tcw1, g.tsp1,
                         int(g.two), double(wa * A.z + wb * B.z + wc * C.z), A.u, A.v, B.u, B.v, C.u, C.v, A.col[0],
                         A.col[1], A.col[2], A.col[3], A.spc[0], A.spc[1], A.spc[2], A.spc[3]);
            std::fprintf(out, "     verts (%.6g %.6g %.6g) (%.6g %.6g %.6g) (%.6g %.6g %.6g)\n", A.x, A.y, A.z, B.x,
                         B.y, B.z, C.x, C.y, C.z);
            std::fprintf(out, "     spc b %.3f %.3f %.3f c %.3f %.3f %.3f, col b %.3f %.3f %.3f c %.3f %.3f %.3f\n",
                         B.spc[0], B.spc[1], B.spc[2], C.spc[0], C.spc[1], C.spc[2], B.col[0], B.col[1], B.col[2],
                         C.col[0], C.col[1], C.col[2]);
        }
}

// Fits one scene to the chosen picture width. Until the shift at the end, every step works in 4:3
// coordinates with x = 0 at the old left edge and the new areas at negative x and beyond 640. The
// vertex marks carry from step to step which vertices have already been handled.
WideResult run_wide_stage(Scene& scene, const WideInputs& in)
{
    static const WideSwitches kNone;
    const WideSwitches& sw = in.switches ? *in.switches : kNone;
    if (in.hide_hud || in.has_matrix)
        hide_overlay(scene, in.plane, in.hud_force, in.has_matrix);

    PictureWidth pw = picture_width(in.shape, in.custom_ratio);
    WideResult res;
    res.width = pw.width;
    res.side = pw.side;

    static thread_local wide::Work work;
    wide::Frame f{scene, work, in, sw};
    f.width = pw.width;
    f.side = pw.side;
    // The marks start afresh for each scene and after overlay hiding. From here on, new vertices
    // must come through Frame::add_vertex to keep the two arrays the same length.
    work.vmark.assign(scene.verts.size(), wide::kUntouched);

    // At 4:3 there are no sides, so only the game's own wide view needs stretching. The threshold
    // lies just above 4:3, so rounding in the stored ratio does not trigger it.
    if (pw.width == 640) {
        if (in.game_wide && in.game_ratio > 1.3334334f)
            stretch_3d(scene, work.vmark, in.game_ratio / kFourThirds, in.first_quarn_mod);
    } else {
        compute_boxes(f);
        // Needed even when find_strips is switched off, because pass_2d reads a flag for every
        // group.
        work.strip.assign(scene.groups.size(), 0);
        if (!sw.no_rows)
            find_strips(f);
        pass_2d(f);
        // Backdrops are looked for from 90 percent cover. A widened one already reaches into the
        // sides, so the picture no longer counts as a full 4:3 cover that leaves them empty.
        if (f.cover2d >= 1080) {
            f.full_cover = f.cover2d == 1200;
            if (!sw.no_backdrop && widen_backdrops(f) > 0)
                f.full_cover = false;
        }
        if (!sw.no_oval)
            wide::title_oval(f);
        wide::edge_panels(f);
        if (!f.card_mode && !sw.no_card)
            card_of_figures(f);
        if (in.game_wide) {
            // Without a positive game ratio the picture shape's ratio is used. A ratio of
            // 1.7777778 stretches x by about 1.333.
            float ratio = in.game_ratio > 0 ? in.game_ratio : in.shape_ratio;
            stretch_3d(scene, work.vmark, ratio / kFourThirds, in.first_quarn_mod);
        }
        // Moves the origin to the left edge of the wide picture: at width 854, x = -107 becomes 0
        // and 747 becomes 854. This must come last, as the steps above compare against 0, 320 and
        // 640.
        float side = float(pw.side);
        for (Scene::Vertex& v : scene.verts)
            v.x += side;
        for (Scene::ModTri& t : scene.mod_tris)
            for (float& x : t.x)
                x += side;
    }
    // Runs after the shift, so the pick point is measured from the left edge of the wide picture.
    if (sw.pick)
        pick_dump(scene, sw.pick_x, sw.pick_y, sw.log);

    res.edges_carried = f.edges_carried;
    res.full_cover = f.full_cover;
    res.carried = f.carried;
    res.picture_depth = f.picture_depth;
    return res;
}

// Shows the background plane in both side bands when a 4:3 picture covers the screen and nothing
// else reaches the sides. Returns true only if the bands were added, which decide_fill_sides then
// takes into account. s scales picture units to the scene's coordinates.
bool add_plane_sides(Scene& scene, uint32_t plane, const WideResult& wide, int s, const WideSwitches& switches)
{
    if (wide.width <= 640 || !wide.full_cover || wide.carried || !(wide.picture_depth < 1e29f) ||
        plane >= scene.groups.size() || switches.black_sides)
        return false;
    const Scene::Tri* pt = plane_tri(scene, plane);
    if (!pt)
        return false;
    // Copies, because corner appends to scene.verts and would leave references dangling.
    const Scene::Vertex A = scene.verts[pt->v[0]], B = scene.verts[pt->v[1]], C = scene.verts[pt->v[2]];
    float D = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
    if (!(std::fabs(D) > 0.001f))
        return false;
    Scene::Group g = scene.groups[plane];
    g.list = 2;
    g.shadow = 0;
    g.tsp = wide::fill_tsp(g.tsp);
    scene.groups.push_back(g);
    uint32_t gi = uint32_t(scene.groups.size() - 1);
    // Slightly less than the picture's depth, which puts the bands just behind it, as larger z is
    // nearer.
    float z = wide.picture_depth * 0.99999f;
    float sc = float(s), side = float(wide.side);
    auto corner = [&](float px, float py) {
        // Continues the plane's texture and colours linearly beyond its triangle, so weights
        // outside 0..1 are expected. For corners at (0, 0), (640, 0) and (0, 480), the point
        // (1280, 0) gets wb = 2 and wa = -1.
        float dx = px - A.x, dy = py - A.y;
        float wb = ((C.y - A.y) * dx - (C.x - A.x) * dy) / D;
        float wc = ((B.x - A.x) * dy - (B.y - A.y) * dx) / D;
        float wa = 1 - wb - wc;
        Scene::Vertex v;
        v.x = px;
        v.y = py;
        v.z = z;
        auto mix = [&](float a, float b, float c) { return wa * a + wb * b + wc * c; };
        v.u = mix(A.u, B.u, C.u);
        v.v = mix(A.v, B.v, C.v);
        for (int k = 0; k < 4; k++) {
            v.col[k] = mix(A.col[k], B.col[k], C.col[k]);
            v.spc[k] = mix(A.spc[k], B.spc[k], C.spc[k]);
        }
        scene.verts.push_back(v);
        if (!scene.vert_lights.empty())
            scene.vert_lights.push_back({{0, 0, 0}, {0, 0, 0}, -1, 0});
    };
    // These positions already include the shift by side. With a side of 107 and s = 2 the bands
    // are 0..214 and 1494..1708.
    const float bands[2][2] = {{0, side * sc}, {(640 + side) * sc, (640 + 2 * side) * sc}};
    for (const auto& band : bands) {
        uint32_t m = uint32_t(scene.verts.size());
        corner(band[0], 0);
        corner(band[1], 0);
        corner(band[0], 480 * sc);
        corner(band[1], 480 * sc);
        scene.tris[2].push_back({{m, m + 1, m + 2}, gi, z});
        scene.tris[2].push_back({{m + 2, m + 1, m + 3}, gi, z});
    }
    if (switches.debug)
        std::fprintf(switches.log,
                     "ws: sides show the background plane (picture depth %g; plane %08X %08X, colour %.2f %.2f %.2f "
                     "%.2f)\n",
                     double(wide.picture_depth), scene.groups[plane].isp, g.tsp, A.col[0], A.col[1], A.col[2],
                     A.col[3]);
    return true;
}

// Tells whether the side bands are to be filled. A full 4:3 cover that nothing carries outwards
// needs it; otherwise the horizontal clip decides.
bool decide_fill_sides(const WideResult& wide, bool plane_sides_added, uint32_t x_clip)
{
    if (wide.width <= 640)
        return false;
    if (wide.full_cover && !wide.carried && !plane_sides_added)
        return true;
    // The low 11 bits hold the clip's first column and bits 16 to 26 its last. No fill is asked
    // for when the clip spans at least 0 to 639: 0x027F0000 gives false, while 0x027E0000 ends at
    // 638 and gives true.
    if ((x_clip & 0x7FF) == 0)
        return ((x_clip >> 16) & 0x7FF) < 639;
    return true;
}

} // namespace orvex2::rend
