// The builder's life on its thread, and the decoding of the tile accelerator's
// parameters: headers, vertices, sprites, modifier volumes, user clips and
// list ends, and strips into triangles.
#include "rend/scene_builder.h"

#include <bit>
#include <cmath>
#include <utility>

namespace orvex2::rend {

namespace {

// Containers a builder gives back when it ends, so that the next build on the
// same thread starts with their capacity.
struct SpareSet {
    std::vector<uint32_t> strip;
    std::unordered_map<uint64_t, const float*> seen;
    std::unordered_map<uint64_t, uint32_t> occurrences;
    std::vector<LightSet> light_sets;
    std::vector<LightRequest> requests;
    std::vector<SceneBuilder::VolumeRun> volume_runs;
};

// Builders alive together on one thread each take their own set; beyond kMax spares, a finished
// builder's containers are simply freed.
struct SpareStock {
    static constexpr size_t kMax = 4;
    std::vector<SpareSet> sets;
};

// One stock per thread means that builders take and return sets without a lock.
thread_local SpareStock spare_stock;

float as_float(uint32_t w)
{
    return std::bit_cast<float>(w);
}

// Packed ARGB: alpha 24-31, red 16-23, green 8-15, blue 0-7.
void unpack(uint32_t argb, float out[4])
{
    // Dividing by 255 maps 0xFF to exactly 1.0; the word 0xFF804020 gives about 0.502, 0.251,
    // 0.125 and alpha 1.
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

float clamp_channel(float v)
{
    // NaN counts as full, and the negated test below also turns negative zero into plain zero.
    if (std::isnan(v))
        return 1.0f;
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Floating colours arrive as alpha, red, green, blue.
void floating(const uint32_t* w, float out[4])
{
    out[0] = clamp_channel(as_float(w[1]));
    out[1] = clamp_channel(as_float(w[2]));
    out[2] = clamp_channel(as_float(w[3]));
    out[3] = clamp_channel(as_float(w[0]));
}

// The chip keeps 8 bits of intensity and multiplies by i/256, so full
// intensity never quite reaches the face colour.
void intensity(const float face[4], uint32_t word, float out[4])
{
    // An x of 0.5 gives floor(127.5) = 127, so i is 127/256, about 0.496. Anything from 1 up, or
    // NaN, gives 255/256. Alpha is passed on unscaled.
    float x = as_float(word);
    float i;
    if (std::isnan(x) || x >= 1.0f)
        i = 255.0f / 256.0f;
    else if (!(x > 0.0f))
        i = 0.0f;
    else
        i = std::floor(x * 255.0f) / 256.0f;
    out[0] = face[0] * i;
    out[1] = face[1] * i;
    out[2] = face[2] * i;
    out[3] = face[3];
}

// u in the high half, v in the low half, each the upper half of a float.
void uv16(uint32_t word, float& u, float& v)
{
    // The missing low mantissa bits become zero: 0x3F003E80 yields u = 0.5 (0x3F000000) and v =
    // 0.25 (0x3E800000).
    u = as_float(word & 0xFFFF0000u);
    v = as_float(word << 16);
}

void zero(float c[4])
{
    c[0] = c[1] = c[2] = c[3] = 0.0f;
}

} // namespace

// Bits 3, 6, 4-5 and 0 of the control word select texture, two volumes, colour kind and 16-bit
// coordinates. For example 0x39 is textured, colour kind 3, 16-bit: 7 + 1 = type 8. Returns -1 for
// two volumes with floating colour, a pairing that has no vertex type.
int ta_vertex_type(uint32_t pcw)
{
    bool textured = pcw & 8;
    bool two = pcw & 0x40;
    int colour = (pcw >> 4) & 3;
    int uv16 = pcw & 1;
    if (textured) {
        if (!two) {
            static const int base[4] = {3, 5, 7, 7};
            return base[colour] + uv16;
        }
        static const int base[4] = {11, -1, 13, 13};
        // The -1 is tested before uv16 is added, or it would turn into the valid type 0.
        return base[colour] < 0 ? -1 : base[colour] + uv16;
    }
    if (!two) {
        static const int types[4] = {0, 1, 2, 2};
        return types[colour];
    }
    static const int types[4] = {9, -1, 10, 10};
    return types[colour];
}

SceneBuilder::SceneBuilder(Scene& scene_, float* projection_)
    : scene(scene_), projection(projection_), start_projection{579.41119f, -320.0f, -579.41119f, -240.0f}
{
    // A null projection is allowed: the builder then works on its own start values, and the caller
    // gets no projection back.
    if (!projection)
        projection = start_projection;
    auto& stock = spare_stock.sets;
    if (!stock.empty()) {
        SpareSet& set = stock.back();
        strip = std::move(set.strip);
        seen = std::move(set.seen);
        occurrences = std::move(set.occurrences);
        light_sets = std::move(set.light_sets);
        requests = std::move(set.requests);
        volume_runs = std::move(set.volume_runs);
        stock.pop_back();
        strip.clear();
        seen.clear();
        occurrences.clear();
        light_sets.clear();
        requests.clear();
        volume_runs.clear();
    }
}

SceneBuilder::~SceneBuilder()
{
    auto& stock = spare_stock.sets;
    // The containers are emptied before they are stored, so no pointer held in seen outlasts the
    // build it belongs to.
    if (stock.size() < SpareStock::kMax) {
        strip.clear();
        seen.clear();
        occurrences.clear();
        light_sets.clear();
        requests.clear();
        volume_runs.clear();
        stock.push_back(SpareSet{std::move(strip), std::move(seen), std::move(occurrences), std::move(light_sets),
                                 std::move(requests), std::move(volume_runs)});
    }
}

void SceneBuilder::add_param(const uint32_t* w)
{
    // A 64-byte parameter arrives as two 32-byte halves. The second half has no control word, so
    // it must be joined to the first before any type bits are looked at.
    if (pending_kind != 0) {
        for (int i = 0; i < 8; i++)
            pending[8 + i] = w[i];
        int kind = pending_kind;
        // Reset before the dispatch, so the next 32 bytes are read as a new parameter.
        pending_kind = 0;
        switch (kind) {
        case 1: header(pending); break;
        case 2: vertex(pending); break;
        case 3: sprite_vertex(pending); break;
        case 4: volume_vertex(pending); break;
        }
        return;
    }

    uint32_t pcw = w[0];
    switch (pcw >> 29) {
    case 0:   // end of list
        // The strip goes out first because flush_strip needs the group that is reset next. With
        // list at -1, the next header chooses the list again.
        flush_strip();
        list = -1;
        group = -1;
        modvol = -1;
        vertex_type = 0;
        sprite_mode = modvol_mode = false;
        return;
    case 1:   // user tile clip; the strip under way goes on
        // Bits 28-31 survive because the clip mode comes from headers. Columns 0 to 19 and rows 0
        // to 14 pack to 0x1C04C0. A group copies clip when it is made, so a change here reaches
        // only later groups.
        clip = (clip & 0xF0000000u) | (w[4] & 0x3F) | ((w[6] << 6) & 0xFC0) | ((w[5] << 12) & 0x1F000) |
               ((w[7] << 17) & 0x3E0000);
        return;
    case 4: {
        bool ignored;
        start_list_header(pcw, ignored);
        if (ignored)
            return;
        // Odd lists hold modifier volumes, which get a ModVolume entry instead of a group. It
        // starts at the current end of mod_tris with a count of 0, which volume_vertex raises.
        if (list & 1) {
            auto& vols = scene.mods[list == 1 ? 0 : 1];
            vols.push_back({w[1], (pcw >> 6) & 1, uint32_t(scene.mod_tris.size()), 0});
            modvol = int32_t(vols.size() - 1);
            modvol_mode = true;
            sprite_mode = false;
            return;
        }
        // With no group, the vertices that follow add nothing to the scene.
        if (ta_vertex_type(pcw) < 0) {
            group = -1;
            return;
        }
        // Only colour kind 2 carries a face colour. Together with two volumes, or with both
        // texture and offset colour, it no longer fits in 32 bytes, so the header waits for its
        // second half.
        bool intensity_new = ((pcw >> 4) & 3) == 2;
        if (intensity_new && ((pcw & 0x40) || (pcw & 0xC) == 0xC)) {
            for (int i = 0; i < 8; i++)
                pending[i] = w[i];
            pending_kind = 1;
            return;
        }
        header(w);
        return;
    }
    case 5: {
        bool ignored;
        start_list_header(pcw, ignored);
        if (ignored)
            return;
        // A sprite's colours come in its header alone; they are kept here and unpacked for each
        // sprite_vertex.
        sprite_col = w[4];
        sprite_spc = w[5];
        // Sprite corners come in the opposite winding (see sprite_vertex), so
        // the low bit of the culling mode is turned round here.
        scene.groups.push_back({w[1] ^ 0x08000000u, w[2], w[3], 0, 0, clip, uint8_t(list), uint8_t((pcw >> 3) & 1),
                                uint8_t((pcw >> 2) & 1), uint8_t((pcw >> 1) & 1), uint8_t((pcw >> 7) & 1), 0, 0});
        group = int32_t(scene.groups.size() - 1);
        ta_groups++;
        sprite_mode = true;
        modvol_mode = false;
        return;
    }
    case 7: {
        // Volume and sprite vertices are gathered even when their handler will drop them, since
        // their second half would otherwise be taken for a control word. Of the polygon types, 5,
        // 6 and 11 upwards take 64 bytes.
        int kind = 0;
        if (modvol_mode)
            kind = 4;
        else if (sprite_mode)
            kind = 3;
        else if (group < 0)
            return;
        else if (vertex_type == 5 || vertex_type == 6 || vertex_type >= 11)
            kind = 2;
        if (kind == 0) {
            vertex(w);
            return;
        }
        for (int i = 0; i < 8; i++)
            pending[i] = w[i];
        pending_kind = kind;
        return;
    }
    default:  // object list set and reserved types mean nothing here
        return;
    }
}

void SceneBuilder::start_list_header(uint32_t pcw, bool& ignored)
{
    // Must come before the caller makes its new group, because the triangles are tagged with the
    // current one.
    flush_strip();
    clip = (clip & ~0x30000000u) | (((pcw >> 16) & 3) << 28);
    ignored = false;
    // The list type counts only in the first header after a list end; later headers stay in the
    // open list whatever their type bits say. Types 5 to 7 open nothing.
    if (list == -1) {
        int type = (pcw >> 24) & 7;
        if (type > 4) {
            ignored = true;
            return;
        }
        list = type;
    }
}

void SceneBuilder::header(const uint32_t* p)
{
    uint32_t pcw = p[0];
    vertex_type = ta_vertex_type(pcw);
    // Colour kind 3 skips this block, so its vertices reuse the face colours left by an earlier
    // header.
    if (((pcw >> 4) & 3) == 2) {
        if (pcw & 0x40) {
            floating(p + 8, face_col);   // volume 1's face colour at p[12] is not used
        } else if ((pcw & 0xC) != 0xC) {
            floating(p + 4, face_col);
        } else {
            // This is the 64-byte form: base face colour in words 8-11, offset face colour in
            // 12-15.
            floating(p + 8, face_col);
            floating(p + 12, face_spc);
        }
    }
    bool two = pcw & 0x40;
    // In a one-volume header words 4 and 5 may be part of a face colour, so the second volume's
    // fields are set to zero instead of copied.
    scene.groups.push_back({p[1], p[2], p[3], two ? p[4] : 0u, two ? p[5] : 0u, clip, uint8_t(list),
                            uint8_t((pcw >> 3) & 1), uint8_t((pcw >> 2) & 1), uint8_t((pcw >> 1) & 1),
                            uint8_t((pcw >> 7) & 1), uint8_t(two), 0});
    group = int32_t(scene.groups.size() - 1);
    ta_groups++;
    sprite_mode = modvol_mode = false;
}

void SceneBuilder::vertex(const uint32_t* p)
{
    Scene::Vertex v;
    v.x = as_float(p[1]);
    v.y = as_float(p[2]);
    v.z = as_float(p[3]);
    v.u = v.v = 0.0f;
    // Untextured types carry no offset colour and keep this zero.
    zero(v.spc);
    switch (vertex_type) {
    case 0: unpack(p[6], v.col); break;
    case 1: floating(p + 4, v.col); break;
    case 2: intensity(face_col, p[6], v.col); break;
    // Types 11 to 14 share the code of their one-volume forms: only the first volume's words are
    // used, and words 8 to 15 are not read.
    case 3:
    case 11:
        v.u = as_float(p[4]);
        v.v = as_float(p[5]);
        unpack(p[6], v.col);
        unpack(p[7], v.spc);
        break;
    case 4:
    case 12:
        uv16(p[4], v.u, v.v);
        unpack(p[6], v.col);
        unpack(p[7], v.spc);
        break;
    case 5:
        v.u = as_float(p[4]);
        v.v = as_float(p[5]);
        floating(p + 8, v.col);
        floating(p + 12, v.spc);
        break;
    case 6:
        uv16(p[4], v.u, v.v);
        floating(p + 8, v.col);
        floating(p + 12, v.spc);
        break;
    case 7:
    case 13:
        v.u = as_float(p[4]);
        v.v = as_float(p[5]);
        intensity(face_col, p[6], v.col);
        intensity(face_spc, p[7], v.spc);
        break;
    case 8:
    case 14:
        uv16(p[4], v.u, v.v);
        intensity(face_col, p[6], v.col);
        intensity(face_spc, p[7], v.spc);
        break;
    case 9: unpack(p[4], v.col); break;
    case 10: intensity(face_col, p[4], v.col); break;
    default: return;
    }
    add_vertex(v);
    // Bit 28 marks the last vertex of a strip, so it is tested after the vertex has joined. The
    // group stays open for further strips.
    if (p[0] & 0x10000000u)
        flush_strip();
}

void SceneBuilder::add_vertex(const Scene::Vertex& v)
{
    // The index is taken before the push, while the size still equals the new vertex's position.
    strip.push_back(uint32_t(scene.verts.size()));
    scene.verts.push_back(v);
}

void SceneBuilder::sprite_vertex(const uint32_t* p)
{
    if (group < 0)
        return;
    struct Corner {
        float x, y, z, u, v;
    } a, b, c, d;
    a = {as_float(p[1]), as_float(p[2]), as_float(p[3]), 0, 0};
    b = {as_float(p[4]), as_float(p[5]), as_float(p[6]), 0, 0};
    c = {as_float(p[7]), as_float(p[8]), as_float(p[9]), 0, 0};
    d = {as_float(p[10]), as_float(p[11]), 0, 0, 0};
    uv16(p[13], a.u, a.v);
    uv16(p[14], b.u, b.v);
    uv16(p[15], c.u, c.v);

    // D has no z or texture coordinates of its own: it lies on the plane of A, B, C.
    float det = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    // Solves D = A + tb(B - A) + tc(C - A) in x and y. For A(0,0), B(10,0), C(10,10), D(0,10), det
    // is -100, tc is 1 and tb is -1, so D.z = A.z - B.z + C.z. When the corners lie on one line
    // det is 0, and tc becomes 0 instead of a division by zero.
    float tc = det != 0.0f ? ((b.y - a.y) * (d.x - a.x) - (d.y - a.y) * (b.x - a.x)) / det : 0.0f;
    float tb;
    // Divides by whichever component of the edge A-B is not zero; if A and B coincide, tb is 0.
    if (b.x != a.x)
        tb = ((d.x - a.x) - (c.x - a.x) * tc) / (b.x - a.x);
    else if (b.y != a.y)
        tb = ((d.y - a.y) - (c.y - a.y) * tc) / (b.y - a.y);
    else
        tb = 0.0f;
    d.z = a.z + (b.z - a.z) * tb + (c.z - a.z) * tc;
    d.u = a.u + (b.u - a.u) * tb + (c.u - a.u) * tc;
    d.v = a.v + (b.v - a.v) * tb + (c.v - a.v) * tc;

    float col[4], spc[4];
    unpack(sprite_col, col);
    unpack(sprite_spc, spc);
    strip.clear();
    for (const Corner* k : {&d, &c, &a, &b}) {
        Scene::Vertex v{k->x, k->y, k->z, k->u, k->v, {col[0], col[1], col[2], col[3]},
                        {spc[0], spc[1], spc[2], spc[3]}};
        add_vertex(v);
    }
    flush_strip();   // D-C-A and A-C-B
}

void SceneBuilder::volume_vertex(const uint32_t* p)
{
    if (modvol < 0 || list < 0)
        return;
    Scene::ModTri t;
    for (int k = 0; k < 3; k++) {
        // Nine floats follow the control word, corner by corner, so corner 2 sits in words 7 to 9
        // and runs over into the second half.
        t.x[k] = as_float(p[1 + 3 * k]);
        t.y[k] = as_float(p[2 + 3 * k]);
        t.z[k] = as_float(p[3 + 3 * k]);
    }
    scene.mod_tris.push_back(t);
    // Triangles are appended in order, so first and count describe one unbroken run for the
    // volume.
    scene.mods[list == 1 ? 0 : 1][modvol].count++;
}

void SceneBuilder::flush_strip()
{
    if (group >= 0 && strip.size() >= 3) {
        int l = scene.groups[group].list;
        if (!(l & 1) && l <= 4) {
            auto& out = scene.tris[l];
            for (size_t i = 0; i + 2 < strip.size(); i++) {
                uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
                // Every second triangle of a strip is wound the other way; the swap evens this
                // out. Vertices 0 to 3 give (0,1,2) and (2,1,3).
                if (i & 1)
                    std::swap(a, b);
                // Compares indices, not positions: separate vertices at the same point still make
                // a triangle.
                if (a == b || b == c || a == c)
                    continue;
                float depth = tri_depth(scene.verts[a].z, scene.verts[b].z, scene.verts[c].z);
                out.push_back({{a, b, c}, uint32_t(group), depth});
            }
        }
    }
    // Emptied even when nothing was emitted, so leftover vertices cannot join the next strip; they
    // do stay in scene.verts.
    strip.clear();
}

} // namespace orvex2::rend
