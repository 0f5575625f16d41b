// Edge panels carried out to the new picture edges, the player card's tiles and its side fills.
#include "rend/wide_detail.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace orvex2::rend::wide {

namespace {

// What a texture is, as far as a card goes; computed once per set of texels.
struct Verdict {
    // Set when one strong colour rules the texture; dominant and colour are filled in only then.
    bool card = false;
    // Number of texels in the fullest colour bin, used to pick the leading tile.
    uint32_t dominant = 0;
    // Mean red, green and blue of that bin, from 0 to 255.
    float colour[3] = {0, 0, 0};
    // Set when under one percent of the texels are both opaque and bright.
    bool dark = false;
};

// Sorts the bright, opaque texels of level 0 into coarse colour bins, takes the fullest bin as the
// main colour, then measures in a second pass how well the whole texture agrees with it.
Verdict judge(const Texture& t)
{
    Verdict v;
    uint32_t w = t.level_width[0], h = t.level_height[0];
    size_t count = size_t(w) * h;
    // Texels that end short of the level's size are counted only as far as they go.
    if (t.texels.size() < t.level_offset[0] + count)
        count = t.texels.size() > t.level_offset[0] ? t.texels.size() - t.level_offset[0] : 0;
    const uint32_t* px = t.texels.data() + t.level_offset[0];
    static thread_local std::vector<uint32_t> bins;
    bins.assign(4096, 0);
    size_t opaque = 0;
    // The top four bits of each channel form the bin number: red 0xE0, green 0x30, blue 0x20 gives
    // 0x23E.
    auto bin_of = [](uint32_t p) { return (p >> 4 & 0xF) | (p >> 8 & 0xF0) | ((p >> 20 & 0xF) << 8); };
    for (size_t i = 0; i < count; i++) {
        uint32_t p = px[i];
        uint32_t r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF, a = p >> 24;
        if (a < 128 || std::max({r, g, b}) < 64)
            continue;
        bins[bin_of(p)]++;
        opaque++;
    }
    uint32_t best = 0;
    // Bin 0 can be skipped as a rival: a counted texel has a channel of at least 64, so it never
    // lands there. Ties go to the lower bin.
    for (uint32_t k = 1; k < 4096; k++)
        if (bins[k] > bins[best])
            best = k;
    // The middle of the bin in each channel, so a top nibble of 14 gives 232.
    uint32_t centre[3] = {(best & 0xF) * 16 + 8, (best >> 4 & 0xF) * 16 + 8, (best >> 8 & 0xF) * 16 + 8};
    size_t fitting = 0;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < count; i++) {
        uint32_t p = px[i];
        uint32_t c[3] = {p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF};
        if (p >> 24 < 128) {
            fitting++;
            continue;
        }
        bool fits = true;
        for (int k = 0; k < 3; k++)
            if (centre[k] < 64 && c[k] >= 64)
                fits = false;
        fitting += fits;
        // The same tests as in the first pass, so the sum covers exactly the dominant texels it is
        // divided by.
        if (std::max({c[0], c[1], c[2]}) >= 64 && bin_of(p) == best)
            for (int k = 0; k < 3; k++)
                sum[k] += c[k];
    }
    uint32_t dominant = bins[best];
    float mean[3] = {0, 0, 0};
    if (dominant)
        for (int k = 0; k < 3; k++)
            mean[k] = float(sum[k] / dominant);
    float spread = std::max({mean[0], mean[1], mean[2]}) - std::min({mean[0], mean[1], mean[2]});
    // A 64 by 64 texture needs 3973 fitting texels. The spread between the strongest and weakest
    // channel rules out greys and pale colours.
    if (opaque >= 256 && dominant >= opaque / 2 && fitting >= count * 97 / 100 && spread >= 120.0f) {
        v.card = true;
        v.dominant = dominant;
        std::copy(mean, mean + 3, v.colour);
    }
    // Integer division: below 100 texels the limit is 0 and nothing counts as dark.
    v.dark = opaque < count / 100;
    return v;
}

// Gives the cached verdict for a group's texture, or null if it has no texels. The pointer lasts
// only until a later call empties the cache, so use it before asking again.
const Verdict* verdict_of(Frame& f, uint32_t g)
{
    static thread_local std::unordered_map<uint64_t, Verdict> cache;
    const Scene::Group& grp = f.scene.groups[g];
    const Texture* t = f.in.textures->lookup(grp.tcw, grp.tsp, f.in.vram, f.in.regs);
    if (!t || t->texels.empty())
        return nullptr;
    // New texels bring a new serial, so an old verdict is never taken for changed contents.
    auto it = cache.find(t->serial);
    if (it != cache.end())
        return &it->second;
    if (cache.size() > 256)
        cache.clear();
    return &cache.emplace(t->serial, judge(*t)).first->second;
}

// True for exactly one edge: a full-width box and one clear of both edges fail alike.
bool touches_one_edge(const Box& b)
{
    return b.left_edge() != b.right_edge();
}

// One run over the frame's panels. The vectors are borrowed from edge_panels; analyse_cards must
// come first, as it sizes marks and settles card mode and colour for carry and card_sides.
struct EdgePass {
    Frame& f;
    // One flag per group, so a group whose triangles come in several runs is treated only at its
    // first.
    std::vector<uint8_t>& done;
    // Per group: 0 for none, 1 for a card tile, 2 for a dark piece.
    std::vector<uint8_t>& marks;
    // Distinct vertices from the end of the run being treated.
    std::vector<uint32_t>& gathered;
    float card[3] = {0, 0, 0};
    int panels = 0;

    // Side 0 is left, 1 right. The panel's edge may lie up to 16 pixels outside the 640-wide
    // screen or half a pixel inside it.
    bool general(const Box& b, int side) const
    {
        return side == 0 ? (b.x0 >= -16.0f && b.x0 <= 0.5f) : (b.x1 >= 639.5f && b.x1 <= 656.0f);
    }

    // A bottom rim in front of a tall panel on the same side belongs to it
    // and is not carried on its own.
    bool rim_in_front(uint32_t g, const Scene::Tri& first, int side) const
    {
        const Scene& s = f.scene;
        const Box& b = f.work.boxes[g];
        // A rim sits at the bottom: from row 400 or lower down to below the screen.
        if (!(b.y1 >= 496.0f && b.y0 >= 400.0f))
            return false;
        float depth = s.verts[first.v[0]].z;
        for (int l : kLists)
            for (const Scene::Tri& t : s.tris[l]) {
                uint32_t h = t.group;
                if (h == g || h >= f.work.boxes.size() || !f.is2d(h) || !f.textured(h))
                    continue;
                const Box& o = f.work.boxes[h];
                // A larger z is nearer, so only panels behind the rim can own it.
                if (!general(o, side) || !(s.verts[t.v[0]].z < depth))
                    continue;
                // A rim from row 410 and a panel from 100 to 480 share 70 visible rows, enough to
                // belong together. From row 430 they would share 50, too few.
                if ((o.y1 > 480.0f && o.y0 < b.y0) || std::min(o.y1, 480.0f) - std::max(o.y0, b.y0) >= 64.0f)
                    return true;
            }
        return false;
    }

    // Many strong jumps along a smeared edge mean a picture: the presenter
    // blurs the side bands rather than show streaks.
    void picture_check(uint32_t g, int side, const Scene::Vertex& P, const Scene::Vertex& Q)
    {
        const Scene::Group& grp = f.scene.groups[g];
        const Texture* t = f.in.textures->lookup(grp.tcw, grp.tsp, f.in.vram, f.in.regs);
        uint32_t lw = t ? t->level_width[0] : 0, lh = t ? t->level_height[0] : 0;
        if (!t || t->texels.empty() || lw == 0 || lh == 0 ||
            t->texels.size() < t->level_offset[0] + size_t(lw) * lh)
            return;
        int grey[32];
        for (int k = 0; k < 32; k++) {
            // Sample centres, so neither end of the edge is read exactly.
            float tt = (float(k) + 0.5f) / 32.0f;
            float u = P.u + tt * (Q.u - P.u), v = P.v + tt * (Q.v - P.v);
            int c = std::clamp(int(u * float(lw)), 0, int(lw) - 1);
            int r = std::clamp(int(v * float(lh)), 0, int(lh) - 1);
            uint32_t p = t->texels[t->level_offset[0] + uint32_t(c) + lw * uint32_t(r)];
            // Weighted brightness from 0 to 2550; a step of 200 is thus about 8 percent of the
            // range.
            grey[k] = 3 * int(p & 0xFF) + 6 * int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF);
        }
        int jumps = 0;
        for (int k = 0; k < 31; k++)
            jumps += std::abs(grey[k + 1] - grey[k]) >= 200;
        // Few jumps mean a plain edge; more than 22 of the 31 steps does not count as a picture
        // either.
        bool picture = jumps >= 8 && jumps <= 22;
        if (picture)
            f.edges_carried = true;
        if (f.sw.debug) {
            const Box& b = f.work.boxes[g];
            std::fprintf(f.sw.log,
                         "ws: carried edge of poly %u side %d: %d jumps of %d%s; x %.0f..%.0f y %.0f..%.0f tex %ux%u "
                         "list %d\n",
                         g, side, jumps, 31, picture ? " (a picture: blurred sides)" : "", b.x0, b.x1, b.y0, b.y1,
                         t->width, t->height, int(grp.list));
        }
    }

    // Adds the quad from the panel's edge at e to the picture edge, repeating
    // the panel's edge column of texels.
    void carry(uint32_t g, const Scene::Tri& last, int side, float e, std::vector<Scene::Tri>& out)
    {
        Scene& s = f.scene;
        uint32_t edge[2];
        int n = 0;
        for (uint32_t vi : gathered)
            if (std::fabs(s.verts[vi].x - e) <= 0.5f && f.work.vmark[vi] == kUntouched) {
                if (n < 2)
                    edge[n] = vi;
                n++;
            }
        // n keeps counting past two, so an edge with extra vertices is refused as well as one with
        // too few.
        if (n != 2 || !(std::fabs(s.verts[edge[0]].y - s.verts[edge[1]].y) >= 2.0f))
            return;
        uint32_t far[2];
        for (int k = 0; k < 2; k++) {
            float ey = s.verts[edge[k]].y, best = -1;
            // Looks for the vertex in the same row farthest from the edge; the pair shows how the
            // texture runs across the panel. Less than one pixel apart would make the step below
            // meaningless.
            far[k] = edge[k];
            for (uint32_t vi : gathered) {
                const Scene::Vertex& v = s.verts[vi];
                float d = std::fabs(v.x - e);
                if (std::fabs(v.y - ey) < 0.5f && d > best) {
                    best = d;
                    far[k] = vi;
                }
            }
            if (!(best >= 1.0f))
                return;
        }
        float out_x = side == 0 ? float(-f.side) : float(640 + f.side);
        Scene::Vertex made[4];
        for (int k = 0; k < 2; k++) {
            Scene::Vertex v = s.verts[edge[k]];
            const Scene::Vertex& fv = s.verts[far[k]];
            // Half a texel column inside the edge, so the smear repeats the
            // panel's own last column and not what lies beyond it.
            float a = 0.5f / std::fabs(fv.x - e);
            // The step is half a screen pixel: on a panel 256 wide, u from 0 to 1 starts at about
            // 0.002.
            v.u += (fv.u - v.u) * a;
            v.v += (fv.v - v.v) * a;
            // Both copies keep the same texture coordinates, so nothing changes across the strip.
            // Even entries lie on the panel, odd ones at the picture edge.
            made[2 * k] = v;
            made[2 * k + 1] = v;
            made[2 * k + 1].x = out_x;
        }
        // In card mode a marked panel continues as plain colour instead of smeared texels.
        bool flat = f.card_mode && marks[g] != 0;
        if (!f.edges_carried && !flat && f.work.boxes[g].h() >= 40.0f && !f.sw.no_smear)
            picture_check(g, side, made[0], made[2]);
        uint32_t group = g;
        if (flat) {
            Scene::Group c = s.groups[g];
            c.tex = 0;
            c.off = 0;
            group = f.add_group(c, f.work.boxes[g]);
            for (Scene::Vertex& v : made)
                for (int k = 0; k < 3; k++)
                    v.col[k] *= card[k] / 255.0f;
        }
        uint32_t P = f.add_vertex(made[0], kMoved), P2 = f.add_vertex(made[1], kMoved);
        uint32_t Q = f.add_vertex(made[2], kMoved), Q2 = f.add_vertex(made[3], kMoved);
        // References are taken only after all four vertices are in, because adding one may move
        // the vertex array.
        const Scene::Vertex &p = s.verts[P], &p2 = s.verts[P2], &q = s.verts[Q];
        float a = (q.x - p.x) * (p2.y - p.y) - (p2.x - p.x) * (q.y - p.y);
        const Scene::Vertex &v0 = s.verts[last.v[0]], &v1 = s.verts[last.v[1]], &v2 = s.verts[last.v[2]];
        float b = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
        // a is the winding of (P, Q, P2), b that of the panel's last triangle. Where the signs
        // differ the other order is used, so the strip faces the same way as the panel.
        if ((a > 0) != (b > 0)) {
            out.push_back({{P, P2, Q}, group, last.depth});
            out.push_back({{P2, Q2, Q}, group, last.depth});
        } else {
            out.push_back({{P, Q, P2}, group, last.depth});
            out.push_back({{P2, Q, Q2}, group, last.depth});
        }
        panels++;
    }

    // Decides whether the group, whose run is list[first] to list[last], is carried out on either
    // side. Strips go to out right behind the panel's own triangles, so they keep its place in the
    // drawing order.
    void treat(uint32_t g, const std::vector<Scene::Tri>& list, size_t first, size_t last,
               std::vector<Scene::Tri>& out)
    {
        // A copy, since carry can add a group and the boxes may then move in memory.
        const Box b = f.work.boxes[g];
        if (!f.is2d(g) || !f.textured(g) || !(b.h() >= 4.0f))
            return;
        // A tall additive layer across the full width is carried even when the screen is not
        // filled by 2D.
        bool big_see = f.see_through_group(g) && b.full_width() && b.h() > 240.0f;
        if (!f.fill && !big_see)
            return;
        gathered.clear();
        // Walks backwards from the last triangle. The limit is tested before each triangle, so up
        // to 12 vertices can be gathered.
        for (size_t k = last + 1; k-- > first;) {
            if (gathered.size() >= 10)
                break;
            for (uint32_t vi : list[k].v)
                if (std::find(gathered.begin(), gathered.end(), vi) == gathered.end())
                    gathered.push_back(vi);
        }
        for (int side = 0; side < 2; side++) {
            bool gen = general(b, side);
            // Such a layer may already reach beyond the general range; it is carried on while it
            // stops short of the new picture edge.
            bool wide_glow = big_see && (side == 0 ? b.x0 > float(-f.side) : b.x1 < float(640 + f.side));
            if (!gen && !wide_glow)
                continue;
            if (f.fill && gen && !big_see && !f.sw.rims && rim_in_front(g, list[first], side))
                continue;
            carry(g, list[last], side, side == 0 ? b.x0 : b.x1, out);
        }
    }

    // Marks the card's tiles and dark pieces among panels touching one edge, and takes the card
    // colour from the tile with the most dominant texels.
    void analyse_cards()
    {
        size_t groups = f.scene.groups.size();
        // Sized before the early return because later steps rely on one mark per group.
        marks.assign(groups, 0);
        if (f.sw.no_card)
            return;
        int candidates = 0, tiles = 0;
        uint32_t best = 0;
        for (uint32_t g = 0; g < groups; g++) {
            const Box& b = f.work.boxes[g];
            if (!f.is2d(g) || !f.textured(g) || !b.exists() || !(b.h() >= 40.0f) || !touches_one_edge(b))
                continue;
            const Verdict* v = verdict_of(f, g);
            if (!v)
                continue;
            // Dark pieces are marked but not counted as candidates, so they neither make nor
            // prevent a card.
            if (v->dark) {
                marks[g] = 2;
                continue;
            }
            candidates++;
            if (v->card) {
                marks[g] = 1;
                tiles++;
                if (tiles == 1 || v->dominant > best) {
                    best = v->dominant;
                    std::copy(v->colour, v->colour + 3, card);
                }
            }
        }
        // One ordinary panel is enough to call it off: three tiles among four candidates is no
        // card, and the marks are wiped below.
        f.card_mode = tiles > 0 && tiles == candidates;
        if (f.sw.debug && f.card_mode)
            std::fprintf(f.sw.log, "ws: card dark pieces %d\n", int(std::count(marks.begin(), marks.end(), 2)));
        if (f.sw.debug && tiles > 0)
            std::fprintf(f.sw.log, "ws: card tiles %d of %d on the edges, colour %.0f %.0f %.0f%s\n", tiles,
                         candidates, card[0], card[1], card[2], f.card_mode ? "" : " (not a card)");
        if (!f.card_mode)
            std::fill(marks.begin(), marks.end(), 0);
    }

    // The card fills both side bands in its colour between its top and bottom.
    void card_sides()
    {
        Scene& s = f.scene;
        float top = 1e30f, bottom = -1e30f, nearest = -1e30f;
        uint32_t near_v = 0, near_g = 0;
        bool any = false;
        for (int l : kLists)
            for (const Scene::Tri& t : s.tris[l]) {
                // Flat strips added by carry have group numbers past the end of marks and are
                // passed over.
                if (t.group >= marks.size() || marks[t.group] == 0)
                    continue;
                const Box& b = f.work.boxes[t.group];
                top = std::min(top, b.y0);
                bottom = std::max(bottom, b.y1);
                for (uint32_t vi : t.v)
                    if (!any || s.verts[vi].z > nearest) {
                        any = true;
                        nearest = s.verts[vi].z;
                        near_v = vi;
                        near_g = t.group;
                    }
            }
        if (!any)
            return;
        Scene::Group g = s.groups[near_g];
        g.list = 2;
        g.tex = 0;
        g.off = 0;
        // Source ONE with destination ZERO makes the fill replace what is behind it instead of
        // blending.
        g.tsp = fill_tsp(g.tsp);
        uint32_t gi = f.add_group(g);
        Scene::Vertex like = s.verts[near_v];
        like.u = like.v = 0;
        for (int k = 0; k < 3; k++)
            like.col[k] = card[k] / 255.0f;
        like.col[3] = 1;
        // Limits the fill to the visible rows, 0 to 480.
        float y0 = std::max(top, 0.0f), y1 = std::min(bottom, 480.0f), side = float(f.side);
        f.add_side_quad(gi, like, -side, y0, 0, y1, nearest, nearest);
        f.add_side_quad(gi, like, 640, y0, 640 + side, y1, nearest, nearest);
    }
};

// Looks at triangles rather than groups, so a group that draws nothing does not count.
bool has_3d_triangle(const Scene& s)
{
    for (int l : kLists)
        for (const Scene::Tri& t : s.tris[l])
            if (s.groups[t.group].quarn == 1)
                return true;
    return false;
}

} // namespace

// Settles whether the 2D layer fills the screen, then rebuilds each list with the carried strips
// inserted. It reads cover2d, see_through, oval_carried and the boxes, so the steps that set them
// must have run.
void edge_panels(Frame& f)
{
    Scene& s = f.scene;
    bool textured_plane = f.has_plane() && s.groups[f.in.plane].tex;
    if (has_3d_triangle(s) || textured_plane)
        f.fill = f.cover2d >= 1080;
    else
        f.fill = f.cover2d >= 1080 || (f.cover2d >= 960 && !f.sw.no_flat);
    for (uint32_t g = 0; g < s.groups.size() && !f.edge_panel; g++) {
        const Box& b = f.work.boxes[g];
        f.edge_panel = f.is2d(g) && f.textured(g) && b.exists() && b.h() >= 40.0f && touches_one_edge(b);
    }
    f.carried = false;
    if (f.sw.no_edge || !(f.fill || f.edge_panel || f.see_through))
        return;

    static thread_local std::vector<uint8_t> done, marks;
    static thread_local std::vector<uint32_t> gathered;
    static thread_local std::vector<Scene::Tri> rebuilt;
    EdgePass pass{f, done, marks, gathered};
    pass.analyse_cards();
    // Groups added while carrying lie past this size, so they are never treated themselves.
    done.assign(s.groups.size(), 0);
    for (int l : kLists) {
        const std::vector<Scene::Tri>& list = s.tris[l];
        rebuilt.clear();
        size_t run = 0;
        // Copies the list triangle by triangle and acts at the end of each run of one group. The
        // source stays unchanged during the walk, since treat and rim_in_front still read it.
        for (size_t i = 0; i < list.size(); i++) {
            rebuilt.push_back(list[i]);
            uint32_t g = list[i].group;
            if (i + 1 < list.size() && list[i + 1].group == g)
                continue;
            if (g < done.size() && !done[g]) {
                done[g] = 1;
                pass.treat(g, list, run, i, rebuilt);
            }
            run = i + 1;
        }
        s.tris[l].swap(rebuilt);
    }
    if (f.sw.debug)
        std::fprintf(f.sw.log, "ws: %d edge panels carried to the edge\n", pass.panels);
    f.carried = pass.panels > 0 || f.oval_carried;
    // Done after the lists are rebuilt, so the card's side fills come behind the strips in the
    // translucent list.
    if (f.card_mode)
        pass.card_sides();
}

} // namespace orvex2::rend::wide
