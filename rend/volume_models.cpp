// The geometry unit's modifier-volume models: transformed, cut into
// triangles, projected into the Scene's volume records and keyed for smooth
// motion; and the clearing of volumes near two given points.
#include "rend/builder_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

using detail::kFnvPrime;

// Turns one model's triangle strips into projected triangles and one volume record. The vertex
// records start 32 bytes after the header, stride bytes apart: word 0 has the end-of-strip bit,
// words 1 to 3 the position. A model of fewer than three vertices still gets a record, with no
// triangles.
void SceneBuilder::add_volume_model(const uint32_t* header, int stride, unsigned count)
{
    uint32_t w0 = header[0], w1 = header[1];
    if (list == -1) {
        int32_t type = int32_t((w0 >> 24) & 7);
        if (type > 4)
            return;   // no such list: nothing to add the volume to
        list = type;
    }
    // Of the types 0 to 4 only the odd ones, 1 and 3, get past here.
    if (!(list & 1))
        return;
    const uint8_t* records = reinterpret_cast<const uint8_t*>(header) + 32;
    uint32_t first_tri = uint32_t(scene.mod_tris.size());

    thread_local std::vector<float> pos;
    pos.resize(size_t(count) * 3);
    const float* m = model_valid ? model_matrix : view;
    for (unsigned k = 0; k < count; k++) {
        const uint8_t* r = records + size_t(k) * unsigned(stride);
        float p[3] = {detail::float_at(r, 1), detail::float_at(r, 2), detail::float_at(r, 3)};
        if (m)
            detail::transform_point(m, p, &pos[3 * size_t(k)]);
        else
            std::memcpy(&pos[3 * size_t(k)], p, sizeof p);
    }

    uint64_t key = 0;
    if (cur_keys || prev_keys) {
        uint64_t h = (uint64_t(count) ^ 0x84222325CBF29CE4ull) * kFnvPrime;
        h = detail::mix(h, w0);
        h = detail::mix(h, w1);
        // Models with equal count and header words hash alike, so their running number tells them
        // apart; they match between frames only if they come in the same order.
        uint64_t o = occurrences[h]++;
        key = (h ^ o) * kFnvPrime;
    }
    if (cur_keys) {
        cur_keys->index.emplace(key, uint32_t(cur_keys->models.size()));
        // The first point's index is taken before the points go in. Each point takes six floats,
        // hence the division.
        cur_keys->models.push_back({key, uint32_t(cur_keys->points.size() / 6), count});
        for (unsigned k = 0; k < count; k++) {
            const float* p = &pos[3 * size_t(k)];
            cur_keys->points.insert(cur_keys->points.end(), {p[0], p[1], p[2], 0.0f, 0.0f, 0.0f});
        }
    }

    // Matched while it moved less than about its own size.
    const float* prev = nullptr;
    if (prev_keys && tween) {
        auto it = prev_keys->index.find(key);
        if (it != prev_keys->index.end() && it->second < prev_keys->models.size()) {
            const FrameKeys::Model& rec = prev_keys->models[it->second];
            // A different vertex count or a range past the end of the stored points leaves the
            // model unmatched, so the reads below stay in bounds.
            if (rec.count == count && (uint64_t(rec.first) + count) * 6 <= prev_keys->points.size()) {
                const float* q = prev_keys->points.data() + size_t(rec.first) * 6;
                float d = 0, lo[3], hi[3];
                for (int a = 0; a < 3; a++)
                    lo[a] = hi[a] = count ? q[a] : 0.0f;
                for (unsigned k = 0; k < count; k++)
                    for (int a = 0; a < 3; a++) {
                        float qa = q[6 * size_t(k) + a];
                        float e = pos[3 * size_t(k) + a] - qa;
                        d = std::max(d, e * e);
                        lo[a] = std::min(lo[a], qa);
                        hi[a] = std::max(hi[a], qa);
                    }
                float g = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
                // d is the largest squared move along one axis, g the longest side of the old
                // bounding box. With g = 2 the left side is 36, so d may reach 12, a move of about
                // 3.46. The small constant lets a model of no size match if it stood still.
                if (9.0f * g * g + 1e-6f >= 3.0f * d)
                    prev = q;
            }
        }
    }

    const float* pr = projection;
    unsigned start = 0;
    for (unsigned i = 0; i < count; i++) {
        // Bit 31 on the previous vertex ended its strip, so this vertex starts a new one and no
        // triangle spans the two.
        if (i > 0 && (detail::word_at(records + size_t(i - 1) * unsigned(stride), 0) >> 31))
            start = i;
        if (i - start < 2)
            continue;
        unsigned c[3] = {i - 2, i - 1, i};
        // Every second triangle of a strip runs the other way round; swapping keeps one winding. A
        // strip from vertex 0 gives (0, 1, 2), then (2, 1, 3).
        if ((i - start) & 1)
            std::swap(c[0], c[1]);
        Scene::ModTri t;
        for (int k = 0; k < 3; k++) {
            const float* p = &pos[3 * size_t(c[k])];
            // Visible points have negative z, and w is the inverse depth: z = -2 gives 0.5. Points
            // at or behind the eye get a fixed large w, which avoids dividing by zero or flipping
            // the sign.
            float w = p[2] > -0.001f ? 999.99994f : -1.0f / p[2];
            t.x[k] = pr[1] - pr[0] * p[0] * w;
            t.y[k] = pr[3] + pr[2] * p[1] * w;
            t.z[k] = w;
        }
        scene.mod_tris.push_back(t);
        if (tween) {
            auto& projections = tween->projections;
            Tween::Projection now{pr[0], pr[1], pr[2], pr[3]};
            // Consecutive triangles under the same projection share one entry.
            if (projections.empty() || std::memcmp(&projections.back(), &now, sizeof now) != 0)
                projections.push_back(now);
            Tween::ModTriMove mv;
            mv.mod_tri = int32_t(scene.mod_tris.size() - 1);
            mv.projection = uint16_t(projections.size() - 1);
            mv.matched = prev != nullptr;
            for (int k = 0; k < 3; k++)
                for (int a = 0; a < 3; a++) {
                    mv.cur[3 * k + a] = pos[3 * size_t(c[k]) + a];
                    // Without a match the previous position equals the current one, so the
                    // triangle has no motion.
                    mv.prev[3 * k + a] = prev ? prev[6 * size_t(c[k]) + a] : mv.cur[3 * k + a];
                }
            tween->mod_tri_moves.push_back(mv);
        }
    }

    uint32_t which = list == 1 ? 0 : 1;
    uint32_t isp = w1 & ~0x80000000u;
    if (!link_mv)
        isp &= ~0x18000000u;
    auto& volumes = scene.mods[which];
    volumes.push_back({isp, (w0 >> 6) & 1, first_tri, uint32_t(scene.mod_tris.size()) - first_tri});

    if (clear_volumes) {
        // A run gathers successive models up to and including one with header bit 6 set; the next
        // model then opens a new run.
        if (!(volume_continue && !volume_runs.empty())) {
            VolumeRun run;
            run.list = which;
            run.first = uint32_t(volumes.size() - 1);
            volume_runs.push_back(run);
        }
        VolumeRun& run = volume_runs.back();
        for (unsigned k = 0; k < count; k++) {
            run.sum_x += pos[3 * size_t(k)];
            run.sum_z += pos[3 * size_t(k) + 2];
        }
        run.vertices += count;
        run.end = uint32_t(scene.mods[run.list].size());
        volume_continue = !((w0 >> 6) & 1);
    }
}

// Empties the volume runs whose centre in x and z lies near clear_p1 or in a corridor leading away
// from it, then forgets the runs. Needs the run indices to still match scene.mods.
void SceneBuilder::clear_volume_runs()
{
    if (!clear_volumes || volume_runs.empty())
        return;
    auto centre = [](const VolumeRun& r, float c[2]) {
        float n = r.vertices ? float(r.vertices) : 1.0f;
        c[0] = r.sum_x / n;
        c[1] = r.sum_z / n;
    };
    auto dist2 = [](const float a[2], const float b[2]) {
        float dx = a[0] - b[0], dz = a[1] - b[1];
        return dx * dx + dz * dz;
    };

    float mean[2] = {0, 0};
    unsigned near_runs = 0;
    for (const VolumeRun& r : volume_runs) {
        float c[2];
        centre(r, c);
        // Within 5 units of either point; the distances are squared.
        if (dist2(c, clear_p1) < 25.0f || dist2(c, clear_p2) < 25.0f) {
            mean[0] += c[0];
            mean[1] += c[1];
            near_runs++;
        }
    }
    // The corridor from P1 away from the middle of the two points, towards
    // where the volumes near them lie.
    bool corridor = false;
    float d[2] = {0, 0};
    if (near_runs) {
        d[0] = mean[0] / float(near_runs) - (clear_p1[0] + clear_p2[0]) * 0.5f;
        d[1] = mean[1] / float(near_runs) - (clear_p1[1] + clear_p2[1]) * 0.5f;
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // A shorter offset gives no dependable direction, so only the circle round P1 counts then.
        if (len > 0.25f) {
            d[0] /= len;
            d[1] /= len;
            corridor = true;
        }
    }

    float r = clear_radius;
    for (const VolumeRun& run : volume_runs) {
        float c[2];
        centre(run, c);
        bool cleared = std::sqrt(dist2(c, clear_p1)) < r;
        if (!cleared && corridor) {
            float e[2] = {c[0] - clear_p1[0], c[1] - clear_p1[1]};
            float f[2] = {c[0] - clear_p2[0], c[1] - clear_p2[1]};
            float across = std::fabs(e[0] * d[1] - e[1] * d[0]);
            float across2 = std::fabs(f[0] * d[1] - f[1] * d[0]);
            // With P1 (0, 0), P2 (4, 0), direction (0, 1) and r = 2, a centre at (1, 10) is 1 off
            // P1's line and 3 off P2's, so it is cleared. The last test keeps out what lies more
            // than r behind P1; ahead there is no limit.
            cleared = across < r && across2 > across && e[0] * d[0] + e[1] * d[1] > -r;
        }
        if (!cleared)
            continue;
        auto& volumes = scene.mods[run.list];
        for (uint32_t i = run.first; i < run.end && i < volumes.size(); i++)
            volumes[i].count = 0;
    }
    volume_runs.clear();
}

} // namespace orvex2::rend
