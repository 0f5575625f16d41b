// The geometry unit's models as batches: each transformed, triangulated,
// clipped at the near plane and projected into its own buffers, in parallel
// when there are many, then merged into the Scene in the frame's order.
#include "rend/builder_detail.h"
#include "rend/worker_pool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orvex2::rend {

using detail::float_at;
using detail::word_at;

namespace {

// Batches are filled through new_batch, then run_batches works in two passes. In the first,
// BatchBody turns each batch's source records into vertices, triangles, light requests and moves,
// all numbered from zero within that batch, so batches can run side by side. A serial step then
// sums the output sizes into placements and makes room in the Scene, and the second pass copies
// each batch into its own range and rebases its vertex indices. Finally the emptied output vectors
// go back to a stock, so that later batches reuse their memory.
struct OutputSet {
    std::vector<Scene::Vertex> verts;
    std::vector<Scene::Tri> tris;
    std::vector<LightRequest> requests;
    std::vector<Tween::VertexMove> moves;
};

// Both belong to one thread, so batches must be added and run on the same thread.
thread_local std::vector<SceneBuilder::Batch> batch_list;
thread_local std::vector<OutputSet> output_stock;

// One vertex on its way through a batch: eye-space position and unit
// normal, texture coordinates, base and offset colour.
struct Work {
    float pos[3];
    float normal[3];
    float u, v;
    float col[4];
    float spc[4];
};
// clip blends a Work as 16 floats in a row starting at `pos`, so a new field must be a float and
// both counts must grow with it.
static_assert(sizeof(Work) == 16 * sizeof(float));

// A corner that the near-plane clipper made: its record, the normal before it
// was normalised again, and where between which two input vertices it lies.
struct Corner {
    Work w;
    float raw_normal[3];
    uint32_t a, b;
    float t;
};

// The negated test also sends NaN to 0.
float clamp01(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// Working memory reused from batch to batch on each thread. `cache` maps an input vertex to its
// output index, or -1 while it has none; four corners suffice because one plane cuts a triangle
// into at most a quad.
struct BatchScratch {
    std::vector<Work> work;
    std::vector<uint32_t> strips;
    std::vector<int64_t> cache;
    Corner corners[4];
};
thread_local BatchScratch scratch;

// Works on one batch at a time using the thread's scratch, so two bodies must not be interleaved
// on one thread. `points` may be null; otherwise it needs room for six floats per input vertex.
class BatchBody {
public:
    BatchBody(SceneBuilder::Batch& b, float* points) : b(b), points(points) {}

    void run()
    {
        BatchScratch& s = scratch;
        s.work.resize(b.count);
        for (uint32_t k = 0; k < b.count; k++)
            prepare(k, s.work[k]);
        build_strips(s.strips);
        s.cache.assign(b.count, -1);
        const std::vector<uint32_t>& list = s.strips;
        // Written as i + 3 <= size so that a list shorter than three doesn't wrap around below
        // zero.
        for (size_t i = 0; i + 3 <= list.size(); i++) {
            uint32_t c0 = list[i], c1 = list[i + 1], c2 = list[i + 2];
            // Every second triangle of a strip winds the other way; swapping its first two corners
            // gives them all the same winding.
            if (i & 1)
                std::swap(c0, c1);
            // Windows with a repeated corner are the joins that build_strips puts in, not
            // geometry.
            if (c0 == c1 || c1 == c2 || c0 == c2)
                continue;
            const Work* wk[3] = {&s.work[c0], &s.work[c1], &s.work[c2]};
            bool front[3];
            int in_front = 0;
            for (int k = 0; k < 3; k++) {
                front[k] = distance(*wk[k]) >= 0.0f;
                in_front += front[k];
            }
            // Without `near_cross` the distances are ignored and the triangle goes through whole.
            // With it, a triangle with no corner in front is dropped.
            if (!b.near_cross || in_front == 3) {
                // The order of these calls fixes the order of new vertices: a first triangle 0, 1,
                // 2 stores input vertex 2 at output index 0.
                uint32_t v2 = cached(c2), v1 = cached(c1), v0 = cached(c0);
                triangle(v0, v1, v2);
            } else if (in_front > 0) {
                clip({c0, c1, c2}, front);
            }
        }
    }

private:
    SceneBuilder::Batch& b;
    float* points;

    // Eye space looks down negative z: with near at 1, a point at z = -5 gives 4, and a negative
    // result lies before the plane.
    float distance(const Work& w) const { return -w.pos[2] - b.near; }

    void prepare(uint32_t k, Work& w) const
    {
        const uint8_t* r = b.src + size_t(k) * b.stride;
        uint32_t cw = word_at(r, 0);
        float p[3] = {float_at(r, 1), float_at(r, 2), float_at(r, 3)};
        if (b.has_matrix)
            detail::transform_point(b.matrix, p, w.pos);
        else
            std::memcpy(w.pos, p, sizeof p);

        // The low three bytes of word 0 are a signed normal: 127 becomes 1.0. The scale needn't be
        // exact, as the result is normalised below.
        float n[3] = {float(int8_t(cw & 0xFF)) / 127.0f, float(int8_t((cw >> 8) & 0xFF)) / 127.0f,
                      float(int8_t((cw >> 16) & 0xFF)) / 127.0f};
        if (b.model_valid)
            detail::times3(b.normal_matrix, n, w.normal);
        else if (b.has_view)
            detail::rotate(b.view, n, w.normal);
        else
            std::memcpy(w.normal, n, sizeof n);
        detail::normalise(w.normal);

        // Stored before any clipping and indexed by input vertex, in the same layout of position
        // then normal that emit reads from `prev_points`.
        if (points) {
            float* out = points + size_t(k) * 6;
            std::memcpy(out, w.pos, 3 * sizeof(float));
            std::memcpy(out + 3, w.normal, 3 * sizeof(float));
        }

        if (b.env_any) {
            w.u = b.env_base[0];
            w.v = b.env_base[1];
        } else if (b.has_uv) {
            w.u = float_at(r, 4);
            w.v = float_at(r, 5);
        } else {
            w.u = w.v = 0.0f;
        }

        w.col[0] = w.col[1] = w.col[2] = w.col[3] = 1.0f;
        w.spc[0] = w.spc[1] = w.spc[2] = w.spc[3] = 0.0f;
        // Format 66 has its colour right after the position; the others have it after two more
        // words.
        if (b.has_colour)
            detail::unpack_argb(word_at(r, b.format == 66 ? 4 : 6), w.col);
        // Comes after the vertex colour because a material colour replaces it.
        if (b.has_material) {
            if (b.mat_flags & 1)
                std::memcpy(w.col, b.mat_col0, sizeof w.col);
            if (b.mat_flags & 2)
                std::memcpy(w.spc, b.mat_col1, sizeof w.spc);
        }
        // The unit normal's x and y, from -1 to 1, are mapped to 0 to 1 and shifted by the base: x
        // = 0.6 with a base of 0.1 gives 0.3 + 0.1 + 0.5 = 0.9. This must follow the normalising
        // above.
        if (b.env0) {
            w.u = clamp01(w.normal[0] * 0.5f + w.u + 0.5f);
            w.v = clamp01(w.normal[1] * 0.5f + w.v + 0.5f);
        }
    }

    // Strips and fans as one list of corners for alternating windows: every
    // strip starts at an even position, and a fan step on vertex k of a strip
    // that started at s gives the window (s, k - 1, k).
    void build_strips(std::vector<uint32_t>& list) const
    {
        list.clear();
        uint32_t start = 0;
        for (uint32_t k = 0; k < b.count; k++) {
            // Bit 31 of a record marks the last vertex of its strip, so the one after it starts a
            // new strip.
            bool starts = k == 0 || (word_at(b.src + size_t(k - 1) * b.stride, 0) >> 31);
            uint32_t cw = word_at(b.src + size_t(k) * b.stride, 0);
            if (starts) {
                start = k;
                // Repeats the old end and the new start, so that the windows across the join are
                // degenerate. Strips 0-2 and 3-5 become 0 1 2 2 3 3 3 4 5: the padding puts the
                // new strip at position 6, an even one.
                if (!list.empty()) {
                    list.push_back(k - 1);
                    list.push_back(k);
                    if (list.size() & 1)
                        list.push_back(k);
                }
            } else if (((cw >> 29) & 3) == 2) {
                // With start 0 and the list 0 1 2, a fan step on vertex 3 gives 0 1 2 2 0 0 0 2 3.
                // The only new window without a repeat is (0, 2, 3) at position 6, where no swap
                // takes place.
                list.push_back(k - 1);
                list.push_back(start);
                if (list.size() & 1)
                    list.push_back(start);
                list.push_back(start);
                list.push_back(k - 1);
            }
            list.push_back(k);
        }
    }

    // Emits an input vertex on first use and shares it afterwards. Passing k twice with t = 0
    // makes its move start from exactly the stored point k.
    uint32_t cached(uint32_t k)
    {
        int64_t& slot = scratch.cache[k];
        if (slot < 0) {
            const Work& w = scratch.work[k];
            slot = emit(w, w.normal, k, k, 0.0f);
        }
        return uint32_t(slot);
    }

    void triangle(uint32_t v0, uint32_t v1, uint32_t v2)
    {
        // Batches of the other lists still leave their vertices, light requests and moves, but no
        // triangles.
        if (b.list != 0 && b.list != 2 && b.list != 4)
            return;
        const auto& v = b.out_verts;
        b.out_tris.push_back({{v0, v1, v2}, b.group, tri_depth(v[v0].z, v[v1].z, v[v2].z)});
    }

    // Walks the three edges in order, keeping each corner in front and adding a point where an
    // edge crosses the plane. One corner in front gives three points, two give four, and the
    // winding is kept.
    void clip(std::array<uint32_t, 3> c, const bool front[3])
    {
        Corner* out = scratch.corners;
        int n = 0;
        for (int e = 0; e < 3; e++) {
            uint32_t p = c[e], q = c[(e + 1) % 3];
            const Work& wp = scratch.work[p];
            const Work& wq = scratch.work[q];
            bool fp = front[e], fq = front[(e + 1) % 3];
            if (fp) {
                Corner& o = out[n++];
                o.w = wp;
                std::memcpy(o.raw_normal, wp.normal, sizeof o.raw_normal);
                o.a = o.b = p;
                o.t = 0.0f;
            }
            if (fp != fq) {
                float dp = distance(wp), dq = distance(wq);
                // The ends lie on opposite sides, so the divisor isn't zero. Distances of 3 and -1
                // give t = 0.75, three quarters of the way from p to q.
                float t = dp / (dp - dq);
                Corner& o = out[n++];
                const float* fpp = &wp.pos[0];
                const float* fqq = &wq.pos[0];
                float* fo = &o.w.pos[0];
                for (int i = 0; i < 16; i++)
                    fo[i] = fpp[i] + (fqq[i] - fpp[i]) * t;
                // The blended normal is kept at its unnormalised length for the move, since emit
                // blends the previous normals in the same plain way.
                std::memcpy(o.raw_normal, o.w.normal, sizeof o.raw_normal);
                detail::normalise(o.w.normal);
                o.a = p;
                o.b = q;
                o.t = t;
            }
        }
        if (n < 3)
            return;
        uint32_t base = uint32_t(b.out_verts.size());
        // These bypass the cache and are appended one after another, so the corners sit at base,
        // base + 1 and so on.
        for (int i = 0; i < n; i++)
            emit(out[i].w, out[i].raw_normal, out[i].a, out[i].b, out[i].t);
        triangle(base, base + 1, base + 2);
        if (n == 4)
            triangle(base, base + 2, base + 3);
    }

    // One Scene vertex from a work record, with its light request and move.
    uint32_t emit(const Work& w, const float move_normal[3], uint32_t a, uint32_t c, float t)
    {
        uint32_t index = uint32_t(b.out_verts.size());
        // One over the depth, positive in front of the eye: z = -4 gives 0.25. It scales x and y
        // and is itself the stored z, so nearer points have larger values.
        float inv = -1.0f / w.pos[2];
        const float* pr = b.projection;
        Scene::Vertex v;
        v.x = pr[1] - pr[0] * w.pos[0] * inv;
        v.y = pr[3] + pr[2] * w.pos[1] * inv;
        v.z = inv;
        v.u = w.u;
        v.v = w.v;
        std::memcpy(v.col, w.col, sizeof v.col);
        std::memcpy(v.spc, w.spc, sizeof v.spc);
        b.out_verts.push_back(v);

        if (!b.bump) {
            LightRequest q;
            q.vertex = index;
            q.light_set = uint32_t(b.light_set);
            std::memcpy(q.pos, w.pos, sizeof q.pos);
            std::memcpy(q.normal, w.normal, sizeof q.normal);
            q.power = b.power[0];
            q.unlit = b.unlit;
            q.keep_spc = b.tex;
            b.out_requests.push_back(q);
        }

        if (b.tween) {
            Tween::VertexMove m;
            m.vertex = index;
            m.projection = b.projection_index;
            m.matched = b.prev_points != nullptr;
            m.env = b.env0;
            m.env_base[0] = b.env_base[0];
            m.env_base[1] = b.env_base[1];
            std::memcpy(m.cur_pos, w.pos, sizeof m.cur_pos);
            std::memcpy(m.cur_normal, move_normal, sizeof m.cur_normal);
            // Repeats the cut on the earlier points with the same ends and t, so a clipped corner
            // is matched with the same spot on the old edge. `prev_points` must cover every input
            // vertex of the batch.
            if (b.prev_points) {
                const float* pa = b.prev_points + size_t(a) * 6;
                const float* pc = b.prev_points + size_t(c) * 6;
                for (int i = 0; i < 3; i++) {
                    m.prev_pos[i] = pa[i] + (pc[i] - pa[i]) * t;
                    m.prev_normal[i] = pa[3 + i] + (pc[3 + i] - pa[3 + i]) * t;
                }
            } else {
                // With no earlier points the move starts where it ends, so the vertex stands
                // still.
                std::memcpy(m.prev_pos, m.cur_pos, sizeof m.prev_pos);
                std::memcpy(m.prev_normal, m.cur_normal, sizeof m.prev_normal);
            }
            float facing = m.prev_normal[0] * m.cur_normal[0] + m.prev_normal[1] * m.cur_normal[1] +
                           m.prev_normal[2] * m.cur_normal[2];
            // Normals at a right angle or more apart are not blended, since a mix of opposite ones
            // can shrink to nothing; the current one serves for both ends.
            if (!(facing > 0.0f))
                std::memcpy(m.prev_normal, m.cur_normal, sizeof m.prev_normal);
            b.out_moves.push_back(m);
        }
        return index;
    }
};

// Where one batch's outputs go in the merged Scene.
struct Placement {
    // Start offsets in the merged arrays. `tris` counts within the batch's own list and already
    // includes the triangles that earlier batches insert there.
    uint64_t verts;
    uint64_t requests;
    uint64_t moves;
    uint64_t tris;
};
thread_local std::vector<Placement> placements;

constexpr size_t kSerialBatches = 15;

template <class F>
void for_each_batch(size_t n, const F& f)
{
    if (n <= kSerialBatches) {
        for (size_t i = 0; i < n; i++)
            f(i);
        return;
    }
    Pool::Job job = [&f](unsigned long long begin, unsigned long long end) {
        for (unsigned long long i = begin; i < end; i++)
            f(size_t(i));
    };
    // The last argument is a quarter of the batch count, at most 64: 16 batches give 4, 400 give
    // 64. Callers read the results straight afterwards, so run must not return before all the work
    // is done.
    thread_pool().run(4, n, job, int(std::min<size_t>(64, n / 4)));
}

} // namespace

namespace detail {

std::vector<SceneBuilder::Batch>& thread_batches()
{
    return batch_list;
}

// Clearing a vector keeps its capacity, which is what makes the stock worth having.
void recycle_batches()
{
    for (SceneBuilder::Batch& b : batch_list) {
        OutputSet set{std::move(b.out_verts), std::move(b.out_tris), std::move(b.out_requests),
                      std::move(b.out_moves)};
        set.verts.clear();
        set.tris.clear();
        set.requests.clear();
        set.moves.clear();
        output_stock.push_back(std::move(set));
    }
    batch_list.clear();
}

// The reference holds only until the next call, because growing the list may move the batches.
SceneBuilder::Batch& new_batch()
{
    SceneBuilder::Batch& b = batch_list.emplace_back();
    if (!output_stock.empty()) {
        OutputSet& set = output_stock.back();
        b.out_verts = std::move(set.verts);
        b.out_tris = std::move(set.tris);
        b.out_requests = std::move(set.requests);
        b.out_moves = std::move(set.moves);
        output_stock.pop_back();
    }
    return b;
}

} // namespace detail

void SceneBuilder::run_batch(Batch& b) const
{
    float* points = nullptr;
    // A negative offset means that the batch records no points. The array must already have its
    // full size, since batches write into it at the same time.
    if (b.points >= 0 && cur_keys)
        points = cur_keys->points.data() + b.points;
    BatchBody(b, points).run();
}

void SceneBuilder::run_batches()
{
    auto& batches = batch_list;
    size_t n = batches.size();
    if (n == 0)
        return;
    for_each_batch(n, [&](size_t i) { run_batch(batches[i]); });

    // Thread-local storage is named here, on the calling thread: the merge
    // below runs on the pool's threads too.
    auto& places = placements;
    places.resize(n);
    uint64_t verts = scene.verts.size();
    uint64_t reqs = requests.size();
    uint64_t moves = tween ? tween->vertex_moves.size() : 0;
    uint64_t new_tris[5] = {};
    // Running sums give each batch its own range, in list order and whatever thread ran it.
    for (size_t i = 0; i < n; i++) {
        const Batch& b = batches[i];
        Placement& p = places[i];
        p.verts = verts;
        p.requests = reqs;
        p.moves = moves;
        // Insertion places count the triangles from before the merge. Batches at 10 with 4
        // triangles and at 20 with 3, in one list, start at 10 and 24.
        p.tris = std::min<uint64_t>(b.tri_base, scene.tris[b.list].size()) + new_tris[b.list];
        verts += b.out_verts.size();
        reqs += b.out_requests.size();
        if (tween)
            moves += b.out_moves.size();
        new_tris[b.list] += b.out_tris.size();
    }
    // All arrays reach their final size before the parallel copy, so no thread can move them under
    // another.
    scene.verts.resize(verts);
    requests.resize(reqs);
    if (tween)
        tween->vertex_moves.resize(moves);

    // Open the gaps: an old triangle moves up by the new triangles of every
    // batch that inserts at or before its place. A list's batches come in
    // the order of their insertion points, since the walk only appends.
    for (uint32_t l = 0; l < 5; l++) {
        if (new_tris[l] == 0)
            continue;
        auto& tris = scene.tris[l];
        size_t old = tris.size();
        tris.resize(old + new_tris[l]);
        // Works from the end, so that no triangle is overwritten before it has moved. With 30 old
        // triangles and the batches above, 29 goes to 36, 19 to 23, and those below 10 stay put.
        uint64_t shift = new_tris[l];
        size_t bi = n;
        for (size_t j = old; j-- > 0;) {
            while (bi > 0 && (batches[bi - 1].list != l || batches[bi - 1].tri_base > j)) {
                if (batches[bi - 1].list == l)
                    shift -= batches[bi - 1].out_tris.size();
                bi--;
            }
            // Everything below the first insertion point is already in place.
            if (shift == 0)
                break;
            tris[j + shift] = tris[j];
        }
    }

    Tween* tw = tween;
    for_each_batch(n, [&](size_t i) {
        const Batch& b = batches[i];
        const Placement& p = places[i];
        uint32_t base = uint32_t(p.verts);
        std::copy(b.out_verts.begin(), b.out_verts.end(), scene.verts.begin() + ptrdiff_t(p.verts));
        LightRequest* rq = requests.data() + p.requests;
        for (const LightRequest& q : b.out_requests) {
            *rq = q;
            // emit numbered the vertices from zero within the batch; adding the batch's start
            // makes them Scene indices. Moves and triangles need the same step.
            rq->vertex += base;
            rq++;
        }
        if (tw) {
            Tween::VertexMove* mv = tw->vertex_moves.data() + p.moves;
            for (const Tween::VertexMove& m : b.out_moves) {
                *mv = m;
                mv->vertex += base;
                mv++;
            }
        }
        Scene::Tri* t = scene.tris[b.list].data() + p.tris;
        for (const Scene::Tri& src : b.out_tris) {
            *t = src;
            t->v[0] += base;
            t->v[1] += base;
            t->v[2] += base;
            t++;
        }
    });

    // Only after the copy, since this empties the outputs and the batch list.
    detail::recycle_batches();
}

} // namespace orvex2::rend
