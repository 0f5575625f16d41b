// Direct scene records for rasteriser tests.
#include "tests/rend/support/scene_maker.h"

namespace rendtest {

using orvex2::rend::Scene;

// Appends groups, vertices, triangles and volume records straight to one Scene. Each record is
// found by its index in the arrays, so a group and its vertices must be added before tri joins
// them. Volume faces collect in one shared array, and a volume record claims a run of them.
uint32_t SceneMaker::group(const GroupSpec& g)
{
    scene.groups.push_back({g.isp, g.tsp, g.tcw, 0, 0, g.clip, uint8_t(g.list), uint8_t(g.tex), uint8_t(g.off),
                            uint8_t(g.gouraud), uint8_t(g.shadow), 0, 0});
    return uint32_t(scene.groups.size() - 1);
}

uint32_t SceneMaker::vertex(float x, float y, float z, Colour col, float u, float v, Colour spc)
{
    scene.verts.push_back({x, y, z, u, v, {col.r, col.g, col.b, col.a}, {spc.r, spc.g, spc.b, spc.a}});
    return uint32_t(scene.verts.size() - 1);
}

void SceneMaker::tri(uint32_t a, uint32_t b, uint32_t c, uint32_t g)
{
    // The group picks the list, so callers never name it again and the two cannot disagree.
    int list = scene.groups[g].list;
    float depth = orvex2::rend::tri_depth(scene.verts[a].z, scene.verts[b].z, scene.verts[c].z);
    scene.tris[list].push_back({{a, b, c}, g, depth});
}

void SceneMaker::rect(uint32_t g, float x0, float y0, float x1, float y1, float z, Colour col, float u0, float v0,
                      float u1, float v1, Colour spc)
{
    uint32_t a = vertex(x0, y0, z, col, u0, v0, spc);
    uint32_t b = vertex(x1, y0, z, col, u1, v0, spc);
    uint32_t c = vertex(x0, y1, z, col, u0, v1, spc);
    uint32_t d = vertex(x1, y1, z, col, u1, v1, spc);
    tri(a, b, c, g);
    // Taking c, b, d keeps the same winding as a, b, c, so culling treats both halves alike.
    tri(c, b, d, g);
}

void SceneMaker::volume_face(float x0, float y0, float x1, float y1, float z)
{
    scene.mod_tris.push_back({{x0, x1, x0}, {y0, y0, y1}, {z, z, z}});
    scene.mod_tris.push_back({{x0, x1, x1}, {y1, y0, y1}, {z, z, z}});
}

void SceneMaker::volume_record(uint32_t isp, uint32_t volume, uint32_t first)
{
    // The count is whatever was added since first, so push the faces before the record. A box in
    // an empty scene gives first 0 and count 4.
    scene.mods[0].push_back({isp, volume, first, uint32_t(scene.mod_tris.size()) - first});
}

void SceneMaker::volume_box(uint32_t isp, uint32_t volume, float x0, float y0, float x1, float y1, float z_front,
                            float z_back)
{
    uint32_t first = uint32_t(scene.mod_tris.size());
    volume_face(x0, y0, x1, y1, z_front);
    volume_face(x0, y0, x1, y1, z_back);
    volume_record(isp, volume, first);
}

} // namespace rendtest
