// Per-vertex lighting as the geometry unit does it, the GPU's copy of the
// light sets, and where a build lights its vertices: at once on the CPU, or
// later from the inputs kept in the Scene.
#include "rend/builder_detail.h"
#include "rend/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

// Turns the material colours of a build's vertices into lit colours. SceneBuilder::finish saves
// what the tween needs and then calls light_requests, which either runs light() on each evaluated
// request at once or, with defer_lighting set, stores the inputs and light sets in the Scene.
// Scene::apply_lighting later runs light() on those stored inputs. Because light() replaces the
// material colours it reads, a vertex must go through it only once.
std::atomic<bool> soft_highlights{false};
// Added to by the thread that calls light_requests, so it is the elapsed time of a pooled run and
// not the sum over its workers.
thread_local double light_ms = 0;

namespace {

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// NaN becomes 0.
float clamp01(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// Bright channels roll towards white instead of clipping.
float soft01(float x)
{
    if (!(x > 0.8f))
        return x > 0.0f ? x : 0.0f;
    // The curve meets the straight part at 0.8 with the same slope and nears 1 without a visible
    // step: 1.0 gives about 0.93.
    return 0.8f + 0.2f * (1.0f - std::exp(-(x - 0.8f) / 0.2f));
}

// An attenuation or spot factor: between 0 and 1 it dims the light, at 0 or
// below (or NaN) it puts it out, from 1 up it leaves it.
void scale_light(float lc[3], float k)
{
    if (k > 0.0f && k < 1.0f) {
        lc[0] *= k;
        lc[1] *= k;
        lc[2] *= k;
    } else if (!(k > 0.0f)) {
        lc[0] = lc[1] = lc[2] = 0.0f;
    }
}

void add_offset(Scene::Vertex& v)
{
    // Alpha is added too, and the sum is not clamped: two lit channels of 1 give 2.
    for (int c = 0; c < 4; c++)
        v.col[c] += v.spc[c];
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    auto t = std::chrono::steady_clock::now() - t0;
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count()) / 1e6;
}

} // namespace

// Sums all lights into a base and an offset colour, adds the ambient terms, moves overflow across
// and clamps last. Lights may subtract, so clamping any earlier would change the result.
void light(const LightSet& set, float col[4], float spc[4], const float pos[3], const float normal[3], float power)
{
    const float mb[4] = {col[0], col[1], col[2], col[3]};
    const float mo[4] = {spc[0], spc[1], spc[2], spc[3]};
    bool soft = soft_highlights.load(std::memory_order_relaxed);
    float shine = soft ? 0.5f : 1.0f;

    float len = detail::length3(pos);
    float v[3] = {pos[0], pos[1], pos[2]};
    // A vertex exactly at the eye keeps a zero view vector instead of dividing by 0.
    if (len > 0.0f) {
        v[0] = pos[0] / len;
        v[1] = pos[1] / len;
        v[2] = pos[2] / len;
    }
    const float* n = normal;
    float vn = dot(v, n);
    // The view direction mirrored at the normal; the specular term compares it with the direction
    // to the light.
    float r[3] = {v[0] - 2.0f * vn * n[0], v[1] - 2.0f * vn * n[1], v[2] - 2.0f * vn * n[2]};

    float base[3] = {0, 0, 0}, offs[3] = {0, 0, 0}, base_alpha = 0, offs_alpha = 0;
    int count = std::clamp(set.count, 0, 16);
    for (int i = 0; i < count; i++) {
        const LightSet::Light& l = set.lights[i];
        if (!l.diffuse && !l.specular)
            continue;
        float lc[3] = {l.colour[0], l.colour[1], l.colour[2]};
        float dir[3];
        if (l.directional) {
            std::memcpy(dir, l.direction, sizeof dir);
        } else {
            float t[3] = {l.position[0] - pos[0], l.position[1] - pos[1], l.position[2] - pos[2]};
            float d = detail::length3(t);
            if (d > 0.0f) {
                dir[0] = t[0] / d;
                dir[1] = t[1] / d;
                dir[2] = t[2] / d;
            } else {
                std::memcpy(dir, t, sizeof dir);
            }
            // The neutral pair {1, 0} must skip the formula: at distance 0 the second form would
            // compute 0 / 0, and scale_light would put the light out for the NaN.
            if (!(l.atten[0] == 1.0f && l.atten[1] == 0.0f))
                scale_light(lc, l.atten_linear ? l.atten[0] + l.atten[1] * d : l.atten[0] + l.atten[1] / d);
            // dir points from the vertex to the light, and spot_dir is compared with it as it
            // stands. With spot {1, -4} and a cosine of 0.9 the factor is 1 - 4 * 0.1 = 0.6.
            if (!(l.spot[0] == 1.0f && l.spot[1] == 0.0f))
                scale_light(lc, l.spot[0] + l.spot[1] * (1.0f - std::fmax(0.0f, dot(l.spot_dir, dir))));
        }
        // Each light counts double, so a colour of 0.5 facing the normal squarely already gives
        // the full material colour.
        float sgn = (l.routing & 8) ? -2.0f : 2.0f;

        if (l.diffuse) {
            float nl = dot(n, dir);
            // Mode 0 lights the facing side, mode 1 both sides, and other modes ignore the angle.
            float f = l.dmode == 0 ? sgn * std::fmax(0.0f, nl) : l.dmode == 1 ? sgn * std::fabs(nl) : sgn;
            // An alpha light uses its first colour channel alone, and the material alpha is added
            // after the loop instead of multiplied in.
            if (l.routing & 4) {
                base_alpha += lc[0] * f;
            } else {
                float* to = (l.routing & 2) ? offs : base;
                for (int c = 0; c < 3; c++)
                    to[c] += lc[c] * f * mb[c];
            }
        }
        if (l.specular) {
            float f = sgn;
            if (l.smode <= 1) {
                float rl = dot(r, dir);
                float g = l.smode == 0 ? std::fmax(0.0f, rl) : std::fabs(rl);
                // clamp01 also catches what pow can return for odd exponents: 0 to a negative
                // power is infinite and becomes 1.
                f = sgn * clamp01(std::pow(g, power));
            }
            if (l.routing & 4) {
                offs_alpha += lc[0] * f;
            } else if (l.routing & 1) {
                for (int c = 0; c < 3; c++)
                    offs[c] += lc[c] * f * shine * mo[c];
            } else {
                for (int c = 0; c < 3; c++)
                    base[c] += lc[c] * f * mo[c];
            }
        }
    }

    // Ambient is added even when no light contributes; its flags choose whether the material
    // colour scales it.
    for (int c = 0; c < 3; c++) {
        base[c] += set.ambient_base_mat ? set.ambient_base[c] * mb[c] : set.ambient_base[c];
        offs[c] += set.ambient_offs_mat ? set.ambient_offs[c] * mo[c] : set.ambient_offs[c];
    }
    for (int c = 0; c < 3; c++) {
        col[c] = base[c];
        spc[c] = offs[c];
    }
    col[3] = mb[3] + base_alpha;
    spc[3] = mo[3] + offs_alpha;

    // Must come before the clamp, which would discard the excess: a base of 1.3 adds 0.3 to the
    // offset, or 0.15 with soft highlights. Alpha is not halved.
    if (set.overflow) {
        for (int c = 0; c < 3; c++)
            spc[c] += std::fmax(col[c] - 1.0f, 0.0f) * shine;
        spc[3] += std::fmax(col[3] - 1.0f, 0.0f);
    }
    for (int c = 0; c < 3; c++)
        col[c] = soft ? soft01(col[c]) : clamp01(col[c]);
    col[3] = clamp01(col[3]);
    for (int c = 0; c < 4; c++)
        spc[c] = clamp01(spc[c]);
}

void pack_gpu_lights(const LightSet& set, float out[kGpuLightFloats])
{
    // Clears the unused light slots and header gaps, so equal sets pack to equal floats.
    std::fill(out, out + kGpuLightFloats, 0.0f);
    out[1] = set.overflow ? 1.0f : 0.0f;
    out[2] = set.ambient_base_mat ? 1.0f : 0.0f;
    out[3] = set.ambient_offs_mat ? 1.0f : 0.0f;
    std::memcpy(out + 4, set.ambient_base, 3 * sizeof(float));
    std::memcpy(out + 8, set.ambient_offs, 3 * sizeof(float));
    int n = 0;
    int count = std::clamp(set.count, 0, 16);
    for (int i = 0; i < count; i++) {
        const LightSet::Light& l = set.lights[i];
        if (!l.diffuse && !l.specular)
            continue;
        // n counts contributing lights only, so skipped ones leave no gap: if lights 0 and 2
        // contribute, they land at 16 and 36.
        float* o = out + 16 + 20 * n++;
        std::memcpy(o, l.colour, 3 * sizeof(float));
        o[3] = float(l.routing);
        std::memcpy(o + 4, l.direction, 3 * sizeof(float));
        o[7] = float(l.dmode);
        std::memcpy(o + 8, l.position, 3 * sizeof(float));
        o[11] = float(l.smode);
        std::memcpy(o + 12, l.spot_dir, 3 * sizeof(float));
        // A directional light with both diffuse and specular packs as 1 + 2 + 4 = 7.
        o[15] = float((l.directional ? 1 : 0) | (l.diffuse ? 2 : 0) | (l.specular ? 4 : 0) | (l.atten_linear ? 8 : 0));
        o[16] = l.atten[0];
        o[17] = l.atten[1];
        o[18] = l.spot[0];
        o[19] = l.spot[1];
    }
    out[0] = float(n);
}

void Scene::apply_lighting()
{
    if (!defer_lighting)
        return;
    size_t n = std::min(vert_lights.size(), verts.size());
    for (size_t i = 0; i < n; i++) {
        const VertLight& l = vert_lights[i];
        // Tested before the top bit is masked off, since -1 has that bit set as well. A test for
        // negative values would be wrong: set 5 with its offset kept apart is 0x80000005.
        if (l.light_set == -1)
            continue;
        uint32_t set = uint32_t(l.light_set) & 0x7FFFFFFFu;
        if (set >= light_sets.size())
            continue;
        Vertex& v = verts[i];
        light(light_sets[set], v.col, v.spc, l.pos, l.normal, l.power);
        if (!(uint32_t(l.light_set) & 0x80000000u))
            add_offset(v);
    }
    // Makes a second call do nothing; otherwise lit colours would be taken for material and lit
    // again.
    defer_lighting = false;
    vert_lights.clear();
}

void SceneBuilder::finish()
{
    clear_volume_runs();
    // Copied before light_requests, which overwrites the vertex colours and empties requests.
    // unlit[j] holds the material colours for requests[j].
    if (tween) {
        tween->steady = steady;
        tween->moved = moved;
        tween->light_sets = light_sets;
        tween->requests = requests;
        tween->unlit.resize(requests.size());
        for (size_t j = 0; j < requests.size(); j++) {
            const Scene::Vertex& v = scene.verts[requests[j].vertex];
            Tween::Colours& c = tween->unlit[j];
            std::memcpy(c.col, v.col, sizeof c.col);
            std::memcpy(c.spc, v.spc, sizeof c.spc);
        }
    }
    light_requests();
}

void SceneBuilder::light_requests()
{
    if (requests.empty())
        return;
    auto t0 = std::chrono::steady_clock::now();
    if (scene.defer_lighting) {
        // The Scene may already hold sets, so indices are shifted: after 3 earlier sets, set 1
        // becomes 4. gpu_lights and light_sets must grow together, as one index serves both.
        size_t first_set = scene.gpu_lights.size() / kGpuLightFloats;
        for (const LightSet& set : light_sets) {
            size_t at = scene.gpu_lights.size();
            scene.gpu_lights.resize(at + kGpuLightFloats);
            pack_gpu_lights(set, scene.gpu_lights.data() + at);
            scene.light_sets.push_back(set);
        }
        // Earlier entries stay; new vertices start at -1, so those without a request are left
        // alone later.
        scene.vert_lights.resize(scene.verts.size(), Scene::VertLight{{0, 0, 0}, {0, 0, 0}, -1, 0});
        for (const LightRequest& q : requests) {
            bool lit = !q.unlit && q.light_set < light_sets.size();
            if (lit) {
                Scene::VertLight& l = scene.vert_lights[q.vertex];
                std::memcpy(l.pos, q.pos, sizeof l.pos);
                std::memcpy(l.normal, q.normal, sizeof l.normal);
                l.light_set = int32_t(uint32_t(first_set + q.light_set) | (q.keep_spc ? 0x80000000u : 0));
                l.power = q.power;
            } else if (!q.keep_spc) {
                // Done now because apply_lighting skips vertices marked -1.
                add_offset(scene.verts[q.vertex]);
            }
        }
    } else {
        auto one = [this](const LightRequest& q) {
            Scene::Vertex& v = scene.verts[q.vertex];
            if (!q.unlit && q.light_set < light_sets.size())
                light(light_sets[q.light_set], v.col, v.spc, q.pos, q.normal, q.power);
            if (!q.keep_spc)
                add_offset(v);
        };
        size_t n = requests.size();
        // One thread per 2048 requests, up to 4: 6000 requests use 2, and fewer than 4096 run
        // right here without the pool.
        int threads = int(std::min<size_t>(4, n / 2048));
        if (threads <= 1) {
            for (const LightRequest& q : requests)
                one(q);
        } else {
            // Ranges write to scene.verts without locks, so no two requests may name the same
            // vertex.
            Pool::Job job = [&](unsigned long long begin, unsigned long long end) {
                for (unsigned long long i = begin; i < end; i++)
                    one(requests[size_t(i)]);
            };
            thread_pool().run(threads, n, job);
        }
    }
    requests.clear();
    light_ms += ms_since(t0);
}

} // namespace orvex2::rend
