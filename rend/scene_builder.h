// Builds a Scene from the tile accelerator's 32-byte parameters.
#pragma once

#include "rend/scene.h"

#include <cstdint>
#include <vector>

namespace orvex2::rend {

// The tile accelerator's vertex parameter type (0-14) for a polygon header's
// parameter control word, or -1 for a combination that has none. It is the
// board's own table; the renderer keeps a copy so that it needs no board type.
int ta_vertex_type(uint32_t pcw);

// One build on one thread: construct it over a Scene, feed every parameter in
// submission order, then let it go. Input never makes it fail: what has no
// meaning is dropped.
class SceneBuilder {
public:
    SceneBuilder(Scene& scene, float* projection);
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // One 32-byte parameter as eight little-endian words.
    void add_param(const uint32_t* words);

    Scene& scene;
    float* projection;   // the geometry unit's screen projection, four floats

    int32_t list = -1;
    int32_t group = -1;
    int32_t vertex_type = 0;
    bool sprite_mode = false;
    bool modvol_mode = false;
    uint32_t clip = 0x001C09C0;   // columns 0-39, rows 0-14, no user clip
    float face_col[4] = {1, 1, 1, 1};
    float face_spc[4] = {1, 1, 1, 1};
    uint32_t sprite_col = 0;
    uint32_t sprite_spc = 0;
    std::vector<uint32_t> strip;
    uint32_t pending[16] = {};
    int32_t pending_kind = 0;      // 0 none, 1 header, 2 vertex, 3 sprite vertex, 4 volume vertex
    int32_t modvol = -1;
    uint64_t ta_groups = 0;

    // Geometry-unit state that the command-stream walk uses; set up here so a
    // build starts from the same values whichever input comes first.
    float near = 0.001f;
    float far = 100000.0f;
    int32_t light_set = -1;
    bool lights_changed = true;
    uint64_t models = 0;
    uint64_t culled = 0;

private:
    void header(const uint32_t* p);
    void vertex(const uint32_t* p);
    void sprite_vertex(const uint32_t* p);
    void volume_vertex(const uint32_t* p);
    void flush_strip();
    void start_list_header(uint32_t pcw, bool& ignored);
    void add_vertex(const Scene::Vertex& v);
};

} // namespace orvex2::rend
