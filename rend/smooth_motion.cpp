// In-between pictures: the new frame's Scene with its matched vertices and
// volume corners moved back towards where they were in the previous frame,
// projected again and lit again from their unlit colours.
#include "rend/builder_detail.h"
#include "rend/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

namespace {

// Blends stored eye-space positions and normals between two frames, projects them afresh and
// relights them. The vertex pass writes each usable move's place into a scratch buffer and records
// in a table which move placed each output vertex; lighting finds its positions through that
// table, so it has to come second. Triangle depths follow the vertex pass because they depend on
// the new z. With deferred lighting, the new places go into the vertex light records instead of
// being lit here.
constexpr uint32_t kNoMove = 0xFFFFFFFFu;

float clamp01(float x)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

struct BetweenScratch {
    std::vector<uint32_t> table;   // per output vertex: its move, or none
    std::vector<float> placed;     // per move: position and normal at the fraction
};
thread_local BetweenScratch between_scratch;

} // namespace

void SceneBuilder::between(const Scene& src, const Tween& tween, float f, Scene& out)
{
    // When out is src the copy is skipped and the Scene is overwritten in place; this works for
    // one fraction after another because moved places come from tween, not from out.
    if (&out != &src) {
        out.verts = src.verts;
        out.groups = src.groups;
        for (int l = 0; l < 5; l++)
            out.tris[l] = src.tris[l];
        out.mod_tris = src.mod_tris;
        out.mods[0] = src.mods[0];
        out.mods[1] = src.mods[1];
        out.vert_lights = src.vert_lights;
        out.gpu_lights = src.gpu_lights;
        out.light_sets = src.light_sets;
        out.defer_lighting = src.defer_lighting;
    }
    // NaN as well as 1 or more: the new frame as it is.
    if (!(f < 1.0f))
        return;

    BetweenScratch& s = between_scratch;
    // The table is reset on each call but placed is not: a skipped move's slot holds leftovers, so
    // placed may be read only through the table.
    s.table.assign(out.verts.size(), kNoMove);
    s.placed.resize(tween.vertex_moves.size() * 6);
    const auto& projections = tween.projections;

    for (size_t i = 0; i < tween.vertex_moves.size(); i++) {
        const Tween::VertexMove& m = tween.vertex_moves[i];
        if (!m.matched || m.vertex >= out.verts.size() || m.projection >= projections.size())
            continue;
        float* p = &s.placed[6 * i];
        float* n = p + 3;
        for (int a = 0; a < 3; a++) {
            p[a] = m.prev_pos[a] + (m.cur_pos[a] - m.prev_pos[a]) * f;
            n[a] = m.prev_normal[a] + (m.cur_normal[a] - m.prev_normal[a]) * f;
        }
        // A blend of two unit normals can be shorter than 1: halfway between (1, 0, 0) and (0, 1,
        // 0) it is about 0.71 long.
        detail::normalise(n);
        s.table[m.vertex] = uint32_t(i);
        const Tween::Projection& pr = projections[m.projection];
        // Points in front of the eye have negative z, so z = -4 gives w = 0.25. Nearer than
        // 0.0001, or behind the eye, w stays at 10000 instead of growing without bound or changing
        // sign.
        float w = p[2] > -0.0001f ? 10000.0f : -1.0f / p[2];
        Scene::Vertex& v = out.verts[m.vertex];
        v.x = pr.cx - pr.fx * p[0] * w;
        v.y = pr.cy + pr.fy * p[1] * w;
        v.z = w;
        if (m.env) {
            v.u = clamp01(n[0] * 0.5f + m.env_base[0] + 0.5f);
            v.v = clamp01(n[1] * 0.5f + m.env_base[1] + 0.5f);
        }
    }

    for (const Tween::ModTriMove& m : tween.mod_tri_moves) {
        if (!m.matched || m.mod_tri < 0 || size_t(m.mod_tri) >= out.mod_tris.size() ||
            m.projection >= projections.size())
            continue;
        const Tween::Projection& pr = projections[m.projection];
        Scene::ModTri& t = out.mod_tris[size_t(m.mod_tri)];
        for (int k = 0; k < 3; k++) {
            float p[3];
            for (int a = 0; a < 3; a++)
                p[a] = m.prev[3 * k + a] + (m.cur[3 * k + a] - m.prev[3 * k + a]) * f;
            float w = -1.0f / std::min(p[2], -0.001f);
            t.x[k] = pr.cx - pr.fx * p[0] * w;
            t.y[k] = pr.cy + pr.fy * p[1] * w;
            t.z[k] = w;
        }
    }

    auto t0 = std::chrono::steady_clock::now();
    if (src.defer_lighting) {
        for (size_t i = 0; i < tween.vertex_moves.size(); i++) {
            const Tween::VertexMove& m = tween.vertex_moves[i];
            // If two moves name one vertex, the table holds the later one; this test also drops
            // moves the first pass skipped.
            if (m.vertex >= out.vert_lights.size() || s.table.size() <= m.vertex || s.table[m.vertex] != i)
                continue;
            Scene::VertLight& l = out.vert_lights[m.vertex];
            if (l.light_set == -1)
                continue;
            std::memcpy(l.pos, &s.placed[6 * i], sizeof l.pos);
            std::memcpy(l.normal, &s.placed[6 * i + 3], sizeof l.normal);
        }
    } else {
        size_t n = std::min(tween.requests.size(), tween.unlit.size());
        auto one = [&](size_t j) {
            const LightRequest& q = tween.requests[j];
            // A vertex without a usable move keeps the lit colours it already has.
            if (q.vertex >= s.table.size() || s.table[q.vertex] == kNoMove)
                return;
            const float* moved = &s.placed[6 * size_t(s.table[q.vertex])];
            Scene::Vertex& v = out.verts[q.vertex];
            // Start again from the unlit colours, or light already in v would be counted twice.
            std::memcpy(v.col, tween.unlit[j].col, sizeof v.col);
            std::memcpy(v.spc, tween.unlit[j].spc, sizeof v.spc);
            if (!q.unlit && q.light_set < tween.light_sets.size())
                light(tween.light_sets[q.light_set], v.col, v.spc, moved, moved + 3, q.power);
            if (!q.keep_spc)
                for (int c = 0; c < 4; c++)
                    v.col[c] += v.spc[c];
        };
        // Two threads need at least 4096 requests and four need 8192. Workers must use the
        // captured s, since naming between_scratch on their own thread would reach a different
        // instance.
        int threads = int(std::min<size_t>(4, n / 2048));
        if (threads <= 1) {
            for (size_t j = 0; j < n; j++)
                one(j);
        } else {
            Pool::Job job = [&](unsigned long long begin, unsigned long long end) {
                for (unsigned long long j = begin; j < end; j++)
                    one(size_t(j));
            };
            thread_pool().run(threads, n, job);
        }
    }

    for (auto& list : out.tris)
        for (Scene::Tri& t : list)
            t.depth = tri_depth(out.verts[t.v[0]].z, out.verts[t.v[1]].z, out.verts[t.v[2]].z);

    auto t = std::chrono::steady_clock::now() - t0;
    light_ms += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count()) / 1e6;
}

} // namespace orvex2::rend
