// Scenes for the wide-screen stage's tests.
#include "tests/rend/support/wide_scene.h"

#include "rend/fp_env.h"

#include <filesystem>

namespace rendtest {

using orvex2::rend::Scene;

// The stage's inputs point at this object's own textures, keep and switches, so a scene has to
// stay where it was built; a copy's inputs would still lead to the source object.
WideScene::WideScene()
{
    switches.log = stderr;
    in.regs = regs.data();
    in.vram = vram.data();
    in.textures = &textures;
    in.keep = &keep;
    in.switches = &switches;
}

uint32_t WideScene::group(int list, uint32_t tcw, uint32_t tsp, bool quarn)
{
    GroupSpec g;
    g.list = list;
    g.tex = tcw != 0;
    g.tcw = tcw;
    g.tsp = tsp;
    uint32_t i = m.group(g);
    m.scene.groups[i].quarn = quarn ? 1 : 0;
    return i;
}

uint32_t WideScene::texture(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
{
    // The key doubles as the control word to pass to group or add_plane.
    uint32_t key = next_texture++;
    orvex2::rend::Texture& t = textures.made[key];
    t.width = t.level_width[0] = w;
    t.height = t.level_height[0] = h;
    t.levels = 1;
    t.texels.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            t.texels[size_t(y) * w + x] = texel(x, y);
    // Serials are unique in the process, as the cache's own are: analyses
    // kept by serial must never see another scene's texture under one.
    static uint64_t serials = 0x7000000000000000ull;
    t.serial = ++serials;
    // Using the serial as the hash makes two textures with identical texels count as different
    // content.
    t.content_hash = t.serial;
    return key;
}

uint32_t WideScene::flat_texture(uint32_t rgba_word, uint32_t w, uint32_t h)
{
    return texture(w, h, [=](uint32_t, uint32_t) { return rgba_word; });
}

uint32_t WideScene::add_plane(Colour c, uint32_t tcw, float z)
{
    GroupSpec g;
    g.isp = 7u << 29;
    g.tex = tcw != 0;
    g.tcw = tcw;
    plane = m.group(g);
    Scene& s = m.scene;
    uint32_t b = uint32_t(s.verts.size());
    // The plane reaches 256 columns past each side of the 640, and 256 / 640 = 0.4, so u runs from
    // -0.4 to 1.4 and is 0 and 1 at the screen's edges.
    float h = tcw ? 0.4f : 0.0f;
    m.vertex(-256, 0, z, c, -h, 0);
    m.vertex(896, 0, z, c, 1 + h, 0);
    m.vertex(-256, 480, z, c, -h, 1);
    m.vertex(896, 480, z, c, 1 + h, 1);
    auto& opaque = s.tris[0];
    // The second triangle starts at b + 2 so that both wind the same way.
    opaque.insert(opaque.begin(), {{{b, b + 1, b + 2}, plane, z}, {{b + 2, b + 1, b + 3}, plane, z}});
    return plane;
}

orvex2::rend::WideResult WideScene::run(int shape)
{
    in.shape = shape;
    // With no plane the index is the group count, one past the last group, so it matches none.
    in.plane = plane == 0xFFFFFFFFu ? uint32_t(m.scene.groups.size()) : plane;
    return orvex2::rend::run_wide_stage(m.scene, in);
}

Picture WideScene::draw(const orvex2::rend::WideResult& r, uint32_t fill)
{
    orvex2::rend::RasterOptions o;
    o.x_offset = r.side;
    // Stays in force until the function returns, so the raster call runs under it.
    orvex2::rend::ScopedFpMode mode;
    Picture p;
    p.width = int(r.width);
    p.height = 480;
    p.pixels.assign(size_t(p.width) * 480, fill);
    orvex2::rend::raster(m.scene, regs.data(), vram.data(), textures, p.pixels.data(), p.width, 480, o);
    return p;
}

void keep_picture(const std::string& dir, const std::string& name, const Picture& p)
{
    std::filesystem::path d = std::filesystem::path(dir) / "tests" / "rend" / "wide";
    std::filesystem::create_directories(d);
    write_png((d / (name + ".png")).string(), p);
}

} // namespace rendtest
