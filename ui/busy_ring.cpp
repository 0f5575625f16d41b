/*
 * Builds a triangle mesh for the ring from the clock alone, keeping no state between frames, and
 * hands it to SDL in one call. Each of 97 steps along the arc places four vertices from the inner
 * rim to the outer one. Neighbouring steps are joined into three bands, of which the outer two
 * fade to nothing.
 */
#include "ui/busy_ring.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979f;
}

BusyRingMesh busy_ring_mesh(float cx, float cy, float outer, float band, std::uint64_t ms)
{
    constexpr int kSteps = 96;
    // The remainder is taken before the conversion, so large clock values lose no precision: 1250
    // ms gives 0.25, a quarter turn.
    const float t = static_cast<float>(ms % 1000) / 1000.0f;
    const float radii[4] = {outer - band - 0.75f, outer - band + 0.75f, outer - 0.75f, outer + 0.75f};
    BusyRingMesh mesh;
    mesh.vertices.reserve(4 * (kSteps + 1));
    for (int i = 0; i <= kSteps; ++i) {
        const float g = static_cast<float>(i) / kSteps;
        const float angle = 4.712389f * g + t * 2 * kPi;
        // Both ends fade over a twentieth of the arc: g = 0.025 gives 0.5, and 0.05 already gives
        // 1.
        const float edge = std::min(20.0f * std::min(g, 1 - g), 1.0f);
        for (int r = 0; r < 4; ++r) {
            const float alpha = (r == 0 || r == 3) ? 0.0f : edge;
            SDL_Vertex v{};
            v.position = {cx + radii[r] * std::cos(angle), cy + radii[r] * std::sin(angle)};
            v.color = {242, 209, 75, static_cast<Uint8>(std::lround(alpha * 255))};
            mesh.vertices.push_back(v);
        }
    }
    mesh.indices.reserve(kSteps * 3 * 6);
    for (int i = 0; i < kSteps; ++i) {
        for (int b = 0; b < 3; ++b) {
            const int v = 4 * i + b;
            mesh.indices.insert(mesh.indices.end(), {v, v + 4, v + 5, v, v + 5, v + 1});
        }
    }
    return mesh;
}

void draw_busy_ring(SDL_Renderer* renderer, float cx, float cy, float outer, float band, std::uint64_t ms)
{
    const BusyRingMesh mesh = busy_ring_mesh(cx, cy, outer, band, ms);
    // Geometry without a texture uses the renderer's blend mode; without blending the faded
    // vertices would draw solid. The mode stays set afterwards.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, nullptr, mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                       mesh.indices.data(), static_cast<int>(mesh.indices.size()));
}
