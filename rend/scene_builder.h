// Builds a Scene from the tile accelerator's 32-byte parameters and the
// geometry unit's command stream, and places in-between pictures of it.
#pragma once

#include "rend/light_set.h"
#include "rend/lighting.h"
#include "rend/scene.h"
#include "rend/smooth_motion.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvex2::rend {

// The tile accelerator's vertex parameter type (0-14) for a polygon header's
// parameter control word, or -1 for a combination that has none. It is the
// board's own table; the renderer keeps a copy so that it needs no board type.
int ta_vertex_type(uint32_t pcw);

// One build on one thread: construct it over a Scene, feed every parameter in
// submission order, walk the geometry unit's stream, finish, then let it go.
// Input never makes it fail: what has no meaning is dropped.
class SceneBuilder {
public:
    // One lit vertex, evaluated by finish (or later, from the Scene).
    using LightRequest = rend::LightRequest;

    // One geometry-unit model, or one slice of a large one, for run_batches.
    struct Batch {
        const uint8_t* src = nullptr;   // first vertex record, in the stream
        uint32_t stride = 0;
        uint32_t count = 0;
        uint32_t format = 0;
        uint8_t has_uv = 0;
        uint8_t has_colour = 0;
        uint8_t near_cross = 0;
        uint8_t bump = 0;
        uint8_t env_any = 0;
        uint8_t env0 = 0;
        uint8_t env1 = 0;
        uint8_t unlit = 0;
        uint8_t mat_b10 = 0;
        uint8_t model_valid = 0;
        uint8_t has_matrix = 0;
        uint8_t has_view = 0;
        uint8_t has_material = 0;
        uint8_t two = 0;
        uint8_t tex = 0;
        uint8_t tween = 0;
        float power[2] = {};
        float matrix[16] = {};
        float normal_matrix[9] = {};
        float view[16] = {};
        float env_base[2] = {};
        float near = 0;
        float projection[4] = {};
        float mat_col0[4] = {};
        float mat_col1[4] = {};
        uint32_t mat_flags = 0;
        int32_t light_set = -1;
        uint32_t group = 0;
        uint16_t projection_index = 0;
        uint32_t list = 0;
        const float* prev_points = nullptr;
        int64_t points = -1;
        uint64_t tri_base = 0;
        std::vector<Scene::Vertex> out_verts;
        std::vector<Scene::Tri> out_tris;
        std::vector<LightRequest> out_requests;
        std::vector<Tween::VertexMove> out_moves;
    };

    // Consecutive modifier-volume models, for clearing volumes near points.
    struct VolumeRun {
        float sum_x = 0;
        float sum_z = 0;
        uint32_t vertices = 0;
        uint32_t list = 0;    // 0 opaque, 1 translucent modifier-volume list
        uint32_t first = 0;   // first volume in mods[list]
        uint32_t end = 0;     // one past the last
    };

    SceneBuilder(Scene& scene, float* projection);
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // One 32-byte parameter as eight little-endian words.
    void add_param(const uint32_t* words);
    // The frame's geometry-unit record stream; once, after the last add_param.
    void walk_lists(const uint8_t* data, size_t size);
    // Transforms, clips and triangulates the gathered models into the Scene,
    // with a light request per lit vertex.
    void run_batches();
    // One modifier-volume model command: its head, then count records of
    // stride bytes from 32 bytes after it.
    void add_volume_model(const uint32_t* header, int stride, unsigned count);
    // Volume clearing, the in-between record and the lighting; once, last.
    void finish();
    // The picture at fraction between the previous frame (0) and src (1),
    // where src was built with tween recorded. out may be src.
    static void between(const Scene& src, const Tween& tween, float fraction, Scene& out);

    Scene& scene;
    float* projection;   // the geometry unit's screen projection: fx, cx, fy, cy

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

    // The geometry unit's state during the walk.
    float model_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float normal_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool model_valid = false;
    const float* view = nullptr;   // the frame's camera matrix, column-major, or none
    float near = 0.001f;
    float far = 100000.0f;
    float env_base[2] = {};
    const uint8_t* material = nullptr;      // payloads in the stream, or none
    const uint8_t* light_global = nullptr;
    const uint8_t* light_slot[16] = {};
    bool lights_changed = true;
    int32_t light_set = -1;
    bool link_flip = false;
    bool link_mv = false;
    bool link_shadow = false;
    uint32_t link_tsp_xor = 0;
    bool clear_volumes = false;
    float clear_p1[2] = {};
    float clear_radius = 0;
    float clear_p2[2] = {};
    FrameKeys* cur_keys = nullptr;
    const FrameKeys* prev_keys = nullptr;
    Tween* tween = nullptr;
    uint64_t models = 0;
    uint64_t culled = 0;

    // Model keys and matching against the previous frame.
    std::unordered_map<uint64_t, uint32_t> occurrences;
    std::unordered_map<uint64_t, const float*> seen;
    uint64_t steady = 0;
    uint64_t moved = 0;

    std::vector<LightSet> light_sets;
    std::vector<LightRequest> requests;
    std::vector<VolumeRun> volume_runs;
    bool volume_continue = false;

private:
    void header(const uint32_t* p);
    void vertex(const uint32_t* p);
    void sprite_vertex(const uint32_t* p);
    void volume_vertex(const uint32_t* p);
    void flush_strip();
    void start_list_header(uint32_t pcw, bool& ignored);
    void add_vertex(const Scene::Vertex& v);

    void command(const uint8_t* payload, uint32_t length, bool outside);
    void matrix_command(const uint8_t* payload);
    void model_command(const uint8_t* payload, uint32_t length);
    void build_light_set();
    void run_batch(Batch& b) const;
    void clear_volume_runs();
    void light_requests();

    float start_projection[4];   // used when the caller gives no projection record
};

} // namespace orvex2::rend
