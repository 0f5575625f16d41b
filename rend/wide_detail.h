// The wide-screen stage's per-frame working records, shared by its passes.
#pragma once

#include "rend/scene.h"
#include "rend/texture_cache.h"
#include "rend/wide_screen.h"

#include <cstdint>
#include <vector>

namespace orvex2::rend::wide {

// The lists in the order every pass visits them: opaque, punch-through, translucent.
constexpr int kLists[3] = {0, 4, 2};

struct Box {
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    bool exists() const { return x0 < 1e29f; }
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    bool full_width() const { return x0 <= 0.5f && x1 >= 639.5f; }
    bool left_edge() const { return x0 <= 0.5f; }
    bool right_edge() const { return x1 >= 639.5f; }
};

enum Mark : uint8_t {
    kUntouched = 0,
    kMoved = 1,      // moved by the 2D pass or added by a side fill
    kStretched = 2,  // stretched as 3D
    kBackdrop = 3,
    kOval = 4,       // the title's oval layer or a made side tile
};

// Kept per thread with its capacity, so a steady stream of frames allocates nothing.
struct Work {
    std::vector<Box> boxes;
    std::vector<uint8_t> strip;
    std::vector<uint8_t> vmark;
    std::vector<uint8_t> seen;
    std::vector<uint32_t> pieces;
    std::vector<uint32_t> chain;
    float cover[1200];
};

struct Frame {
    Scene& scene;
    Work& work;
    const WideInputs& in;
    const WideSwitches& sw;
    uint32_t width = 640;
    int32_t side = 0;

    int cover2d = 0;
    float picture_depth = 1e30f;
    bool see_through = false;
    bool full_cover = false;
    bool oval_carried = false;
    bool fill = false;
    bool edge_panel = false;
    bool card_mode = false;
    bool carried = false;
    bool edges_carried = false;

    bool is2d(uint32_t g) const { return scene.groups[g].quarn == 0; }
    bool textured(uint32_t g) const { return scene.groups[g].tex == 1; }
    bool additive(uint32_t g) const { return ((scene.groups[g].tsp >> 26) & 7) == 1; }
    bool see_through_group(uint32_t g) const { return scene.groups[g].list == 2 && additive(g); }
    bool has_plane() const { return in.plane < scene.groups.size(); }
    Box& box(uint32_t g) { return work.boxes[g]; }

    // Appends keeping the per-group and per-vertex records in step.
    uint32_t add_group(const Scene::Group& g, const Box& b = {});
    uint32_t add_vertex(const Scene::Vertex& v, uint8_t mark);
    // A rectangle as the side fills draw it: corners (left, top), (right,
    // top), (left, bottom), (right, bottom), triangles (m, m+1, m+2) and (m+2, m+1, m+3)
    // at the end of the translucent list.
    void add_side_quad(uint32_t group, const Scene::Vertex& like, float x0, float y0, float x1, float y1, float z,
                       float depth);
};

// The shared colour-fill group: a copy drawn translucent with source ONE, destination ZERO.
uint32_t fill_tsp(uint32_t tsp);

// The title's oval and its made sides (step 8).
void title_oval(Frame& f);
// Fill, edge panels, card tiles and card sides (step 9); true in card mode.
void edge_panels(Frame& f);

} // namespace orvex2::rend::wide
