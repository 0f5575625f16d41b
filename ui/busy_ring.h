// The busy ring: a spinning arc, a quarter of a turn missing, with softly
// edged rims and faded ends; it turns once a second.
#pragma once

#include <SDL2/SDL_render.h>

#include <cstdint>
#include <vector>

struct BusyRingMesh {
    std::vector<SDL_Vertex> vertices;  // 388
    std::vector<int> indices;          // 576 triangles
};

// The ring around (centre_x, centre_y) out to `outer`, `band` wide, at the
// time `ms` (milliseconds of any steady clock).
BusyRingMesh busy_ring_mesh(float centre_x, float centre_y, float outer, float band, std::uint64_t ms);
void draw_busy_ring(SDL_Renderer* renderer, float centre_x, float centre_y, float outer, float band,
                    std::uint64_t ms);
