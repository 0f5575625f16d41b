// The CPU rasteriser: draws a built Scene into RGBA8 pixels by the graphics chip's rules.
#pragma once

#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <cstdint>
#include <vector>

namespace orvex2::rend {

// The options of one picture, shared by the CPU and the GPU rasteriser.
struct RasterOptions {
    int32_t threads = 1;          // band threads; below 2 the caller draws every band
    uint8_t shadows = 1;          // apply modifier volumes and the shadow pass
    int32_t x_offset = 0;         // game columns added left (and right) of the 640
    int32_t scale = 1;            // output pixels per game pixel
    int32_t supersample = 1;      // GPU only
    uint32_t border = 0xFF000000; // border colour as a pixel
    uint8_t force_opaque = 0;     // GPU only
    uint8_t fill_sides = 0;       // GPU only
    uint8_t keep_in_flight = 0;   // GPU only
    uint8_t hand_over = 0;        // GPU only
    void* surface = nullptr;      // GPU only: an SDL GPU texture
};

// Draws scene over what pixels already holds (width x height words, rows top
// to bottom). Vertex and modifier-volume positions are pixels of this picture;
// the groups' clip words are still in game tiles. regs is the frame's 32 KB
// register block, vram the 16 MB video RAM. Returns with every band thread joined.
void raster(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures, unsigned* pixels,
            int width, int height, const RasterOptions& options);

// What the frame drawing does around the raster of a picture for the screen,
// done by the band threads band by band while the rows are at hand: the
// picture filled with options.border before drawing, the border again over
// the side columns [0, side_left) and [side_right, width) after it, and
// alpha 255 in every pixel at the end.
struct PictureSteps {
    bool fill = false;
    int side_left = 0;    // 0 and width: no side columns
    int side_right = 0;
    bool opaque = false;
};

// As raster above, with those steps around the drawing.
void raster(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures, unsigned* pixels,
            int width, int height, const RasterOptions& options, const PictureSteps& steps);

// Stable radix sort of translucent triangles by ascending depth (far first);
// scratch is the second buffer.
void sort_by_depth(std::vector<Scene::Tri>& tris, std::vector<Scene::Tri>& scratch);

// An attribute interpolated over a triangle: its value at the reference pixel
// centre and its change per pixel in x and y.
struct Plane {
    float ddx = 0;
    float ddy = 0;
    float ref = 0;
    // The value at (dx, dy) pixels from the reference centre.
    float at(float dx, float dy) const { return ddx * dx + ref + ddy * dy; }
};

// The plane of a perspective-weighted attribute (a_k z_k at the corners),
// worked out in double precision; area is the doubled signed area.
Plane attribute_plane(const double x[3], const double y[3], double area, const float a[3], const float z[3],
                      double ref_x, double ref_y);

} // namespace orvex2::rend
