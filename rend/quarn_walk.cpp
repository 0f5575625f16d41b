// The geometry unit's command stream: records, its state (projection, matrix,
// material, lights, links), light sets, and model commands turned into groups
// and batches.
#include "rend/builder_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvex2::rend {

using detail::float_at;
using detail::word_at;

namespace {

enum : uint8_t {
    kPassThrough = 0,
    kCommand = 1,
    kLinkHead = 2,
    kLinkEnd = 3,
};
// The top bit of the kind byte; the low seven bits hold the kind itself. command() answers it by
// dropping matrices, lights and materials, while projections and models are taken either way.
constexpr uint8_t kOutside = 0x80;   // the bytes did not come from the unit's own memory
// One kind byte and a 32-bit payload length, so payloads start at any byte offset.
constexpr size_t kRecordHead = 5;

// A signed 12-bit direction component: a signed byte above a nibble.
float direction_component(uint32_t byte, uint32_t nibble)
{
    // The casts and masks drop higher bits, so callers can pass a whole shifted word. Byte 0x7F
    // with nibble 0xF gives 2047 and so 1.0; byte 0xFF with nibble 0xF gives -16 + 15 = -1.
    int v = int(int8_t(uint8_t(byte))) * 16 + int(nibble & 0xF);
    return float(v) / 2047.0f;
}

// Red in bits 16-23, green 8-15, blue 0-7.
void packed_rgb(uint32_t w, float out[3])
{
    out[0] = float((w >> 16) & 0xFF) / 255.0f;
    out[1] = float((w >> 8) & 0xFF) / 255.0f;
    out[2] = float(w & 0xFF) / 255.0f;
}

// The specular exponent of one volume: (1 + m / 32) x 2^(e - 1).
float specular_power(uint32_t bits)
{
    float m = float(bits & 31);
    int e = int((bits >> 5) & 7);
    // Bits 0x50 give m = 16 and e = 2, so 1.5 x 2 = 3. The result runs from 0.5 to 126.
    return std::ldexp(1.0f + m / 32.0f, e - 1);
}

bool is_reset_value(uint32_t w)
{
    return w == 0x80 || w == 0x100 || w == 0x200 || w == 0x400 || w == 0x200000;
}

// Copies every member but the output vectors, which keep their own storage.
void copy_fields(SceneBuilder::Batch& to, const SceneBuilder::Batch& from)
{
    // An output vector added to Batch needs the same pair of moves, or the assignment below would
    // replace its contents with the source's.
    auto verts = std::move(to.out_verts);
    auto tris = std::move(to.out_tris);
    auto requests = std::move(to.out_requests);
    auto moves = std::move(to.out_moves);
    to = from;   // the source's output vectors are empty: nothing is copied
    to.out_verts = std::move(verts);
    to.out_tris = std::move(tris);
    to.out_requests = std::move(requests);
    to.out_moves = std::move(moves);
}

} // namespace

// Runs the records in order, so a model sees the state left by the commands before it. Materials,
// lights and batches are kept as pointers into data, which must stay in place until run_batches
// has finished. The pointers of an earlier walk are cleared first; projection, clip and link state
// carry over.
void SceneBuilder::walk_lists(const uint8_t* data, size_t size)
{
    detail::recycle_batches();
    model_valid = false;
    material = nullptr;
    light_global = nullptr;
    std::fill(std::begin(light_slot), std::end(light_slot), nullptr);
    lights_changed = true;

    size_t at = 0;
    while (data && size - at >= kRecordHead) {
        uint8_t kind_byte = data[at];
        uint32_t length = word_at(data + at + 1, 0);
        // Compared by subtraction so that a huge length cannot wrap. A record cut short ends the
        // walk, but what came before it still takes effect, and at never passes size.
        if (length > size - at - kRecordHead)
            break;
        const uint8_t* payload = data + at + kRecordHead;
        at += kRecordHead + length;
        bool outside = kind_byte & kOutside;
        switch (kind_byte & 0x7F) {
        case kPassThrough: {
            uint32_t words[8];
            // Parameters are 32 bytes each and a shorter tail is ignored: a length of 70 gives
            // two. The copy gives add_param aligned words.
            for (uint32_t i = 0; i + 32 <= length; i += 32) {
                std::memcpy(words, payload + i, 32);
                add_param(words);
            }
            break;
        }
        case kCommand:
            if (length >= 32)
                command(payload, length, outside);
            break;
        case kLinkHead: {
            if (length < 32)
                break;
            uint32_t w0 = word_at(payload, 0), w1 = word_at(payload, 1);
            // These fields stay in force for the models that follow, until the next head or a link
            // end. The flip is stored inverted: a clear bit 27 turns it on.
            link_mv = (w1 >> 28) & 1;
            link_flip = !((w1 >> 27) & 1);
            link_shadow = (w0 >> 7) & 1;
            link_tsp_xor = word_at(payload, 2);
            // Replaces just the mode in bits 28-29 of clip and keeps the rectangle below it; a
            // field of 2 becomes 0x20000000.
            clip = (clip & ~0x30000000u) | (((w0 >> 16) & 3) << 28);
            break;
        }
        case kLinkEnd:
            link_mv = link_flip = link_shadow = false;
            // Zero makes the exclusive-or in model_command leave the TSP words as they are. The
            // clip mode is not part of this reset.
            link_tsp_xor = 0;
            break;
        default:
            break;
        }
    }
    run_batches();
}

// The caller guarantees 32 bytes, so words 0 to 7 can be read without a check; a command that
// needs more tests length itself.
void SceneBuilder::command(const uint8_t* p, uint32_t length, bool outside)
{
    uint32_t w0 = word_at(p, 0);
    switch ((w0 >> 8) & 0xF) {
    case 3:   // projection
        for (int i = 0; i < 4; i++)
            projection[i] = float_at(p, 2 + i);
        return;
    case 4:
        // Matrices and lights share this command number, and this pair of words tells them apart.
        // A matrix reads up to word 38, hence the 160 bytes. Without a usable one, models fall
        // back to the view matrix.
        if (word_at(p, 1) == 15 && word_at(p, 2) == 127) {
            if (!outside && length >= 160)
                matrix_command(p);
            else
                model_valid = false;
            return;
        }
        {
            // A light; one from outside the unit's memory empties its slot.
            uint32_t w1 = word_at(p, 1);
            const uint8_t* record = outside ? nullptr : p;
            // Bit 4 selects the global record, otherwise the low four bits pick the slot: 0x13 is
            // global, 0x03 is slot 3.
            if (w1 & 0x10)
                light_global = record;
            else
                light_slot[w1 & 0xF] = record;
            // Decoding waits for the next model that survives culling, so a run of light commands
            // costs one light set.
            lights_changed = true;
        }
        return;
    case 5:
        material = (length >= 64 && !outside) ? p : nullptr;
        return;
    case 7:
        model_command(p, length);
        return;
    case 14:
        // The value must match exactly one of the listed single bits; 0x180, two of them together,
        // resets nothing.
        if (word_at(p, 1) != 0xFFFFFFFFu && is_reset_value(word_at(p, 3))) {
            model_valid = false;
            material = nullptr;
            light_global = nullptr;
            std::fill(std::begin(light_slot), std::end(light_slot), nullptr);
            lights_changed = true;
        }
        return;
    default:
        return;
    }
}

void SceneBuilder::matrix_command(const uint8_t* p)
{
    // The unit's x and z run the other way round from eye space.
    float m[16] = {-float_at(p, 26), float_at(p, 27), -float_at(p, 28), 0,
                   -float_at(p, 29), float_at(p, 30), -float_at(p, 31), 0,
                   -float_at(p, 32), float_at(p, 33), -float_at(p, 34), 0,
                   -float_at(p, 35), float_at(p, 36), -float_at(p, 37), 1};
    // Given row by row, kept column by column.
    float n[9] = {float_at(p, 10), float_at(p, 13), float_at(p, 16), float_at(p, 11), float_at(p, 14),
                  float_at(p, 17), float_at(p, 12), float_at(p, 15), float_at(p, 18)};
    // Matrices are column-major, so this is view times model, taking points straight to eye space.
    // Normals use the view's 3x3 part alone, since a translation must not move a direction.
    if (view) {
        const float* v = view;
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                model_matrix[4 * c + r] = v[r] * m[4 * c] + v[4 + r] * m[4 * c + 1] + v[8 + r] * m[4 * c + 2] +
                                          v[12 + r] * m[4 * c + 3];
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++)
                normal_matrix[3 * c + r] = v[r] * n[3 * c] + v[4 + r] * n[3 * c + 1] + v[8 + r] * n[3 * c + 2];
    } else {
        std::memcpy(model_matrix, m, sizeof m);
        std::memcpy(normal_matrix, n, sizeof n);
    }
    // These arrive with the matrix but are not cleared with model_valid: culling goes on using the
    // last near and far.
    near = float_at(p, 25);
    far = float_at(p, 38);
    env_base[0] = float_at(p, 9);
    env_base[1] = float_at(p, 19);
    model_valid = true;
}

// Decodes the current light records into a new set. Sets are appended, not overwritten, because
// batches that have not run yet refer to earlier ones by index. With no global record the set
// keeps its defaults and no lights.
void SceneBuilder::build_light_set()
{
    LightSet set;   // every slot directional, no attenuation, no spot
    if (const uint8_t* g = light_global) {
        uint32_t g1 = word_at(g, 1), g2 = word_at(g, 2), g5 = word_at(g, 5);
        packed_rgb(word_at(g, 3), set.ambient_base);
        packed_rgb(word_at(g, 4), set.ambient_offs);
        packed_rgb(word_at(g, 6), set.ambient_base1);
        packed_rgb(word_at(g, 7), set.ambient_offs1);
        set.ambient_base_mat = (g1 >> 5) & 1;
        set.ambient_offs_mat = (g1 >> 6) & 1;
        set.ambient_base_mat1 = (g1 >> 7) & 1;
        set.ambient_offs_mat1 = (g1 >> 8) & 1;
        set.overflow = (g1 >> 9) & 1;
        // Low halves enable diffuse and high halves specular, g2 for the first volume and g5 for
        // the second. With g2 = 0x00020001 and g5 = 0, light 0 is diffuse, light 1 is specular and
        // both are taken.
        uint32_t enabled = (g2 | (g2 >> 16) | g5 | (g5 >> 16)) & 0xFFFF;
        for (int j = 0; j < 16; j++) {
            const uint8_t* r = light_slot[j];
            if (!((enabled >> j) & 1) || !r)
                continue;
            uint32_t r0 = word_at(r, 0), r1 = word_at(r, 1), r2 = word_at(r, 2);
            // Lights are packed, so an index in the set is not the slot number; enabled slots
            // without a record are skipped.
            LightSet::Light& l = set.lights[set.count++];
            l.colour[0] = float(r1 >> 24) / 255.0f;
            l.colour[1] = float((r1 >> 16) & 0xFF) / 255.0f;
            l.colour[2] = float((r1 >> 8) & 0xFF) / 255.0f;
            l.routing = (r2 >> 24) & 0xF;
            l.diffuse = (g2 >> j) & 1;
            l.diffuse1 = (g5 >> j) & 1;
            l.specular = (g2 >> (16 + j)) & 1;
            l.specular1 = (g5 >> (16 + j)) & 1;

            float x = direction_component(r2 >> 16, r0 >> 16);
            float y = direction_component(r2 >> 8, r0 >> 4);
            float z = direction_component(r2, r0);
            // The stored direction is reversed, then turned into eye space if there is a view.
            // spot_dir keeps its length as decoded, while direction is normalised.
            float s[3] = {-x, -y, -z};
            if (view) {
                float t[3];
                detail::rotate(view, s, t);
                std::memcpy(s, t, sizeof s);
            }
            std::memcpy(l.spot_dir, s, sizeof s);
            std::memcpy(l.direction, s, sizeof s);
            detail::normalise(l.direction);

            float position[3] = {float_at(r, 3), float_at(r, 4), float_at(r, 5)};
            uint32_t r6 = word_at(r, 6), r7 = word_at(r, 7);
            bool at_origin = position[0] == 0.0f && position[1] == 0.0f && position[2] == 0.0f;
            // Bit 20 marks a directional light outright. Otherwise a light with zero position,
            // attenuation and spot words also counts as directional, and anything else is
            // positional. The first case takes its diffuse mode from the bits that the other two
            // use for the specular mode.
            if ((r0 >> 20) & 1) {
                l.directional = 1;
                l.dmode = (r2 >> 28) & 3;
                l.smode = 0;
            } else if (at_origin && r6 == 0 && r7 == 0) {
                l.directional = 1;
                l.dmode = (r1 >> 5) & 7;
                l.smode = (r2 >> 28) & 3;
            } else {
                l.directional = 0;
                if (view)
                    detail::transform_point(view, position, l.position);
                else
                    std::memcpy(l.position, position, sizeof position);
                l.dmode = (r1 >> 5) & 7;
                l.smode = (r2 >> 28) & 3;
                // Each word packs two floats cut to their upper 16 bits, the low half first:
                // 0x3F803F00 gives 0.5 and then 1.0.
                l.atten[0] = std::bit_cast<float>(r6 << 16);
                l.atten[1] = std::bit_cast<float>(r6 & 0xFFFF0000u);
                l.spot[0] = std::bit_cast<float>(r7 << 16);
                l.spot[1] = std::bit_cast<float>(r7 & 0xFFFF0000u);
                l.atten_linear = (r2 >> 31) & 1;
            }
        }
    }
    light_sets.push_back(set);
    light_set = int32_t(light_sets.size() - 1);
    lights_changed = false;
}

// Turns one model into a group and one or more batches. Each early return comes before the group
// is pushed, so a rejected model leaves no group behind.
void SceneBuilder::model_command(const uint8_t* p, uint32_t length)
{
    uint32_t w0 = word_at(p, 0), w1 = word_at(p, 1), w2 = word_at(p, 2), w3 = word_at(p, 3);
    uint32_t w4 = word_at(p, 4), w5 = word_at(p, 5);
    uint32_t format = word_at(p, 6), count = word_at(p, 7);
    uint32_t stride = detail::vertex_stride(format);
    // 64-bit: a huge count times the stride must not wrap past the check.
    if (stride == 0 || count == 0 || uint64_t(length) < 32 + uint64_t(count) * stride)
        return;
    const uint8_t* records = p + 32;

    // Word 0 of a vertex holds flags and words 1 to 3 the position. A NaN in the first vertex
    // stays in the bounds, as comparisons with it fail, and is caught by the isnan test below;
    // later NaNs are passed over.
    float lo[3], hi[3];
    for (int a = 0; a < 3; a++)
        lo[a] = hi[a] = float_at(records, 1 + a);
    for (uint32_t k = 1; k < count; k++) {
        const uint8_t* r = records + size_t(k) * stride;
        for (int a = 0; a < 3; a++) {
            float v = float_at(r, 1 + a);
            lo[a] = v < lo[a] ? v : lo[a];
            hi[a] = v > hi[a] ? v : hi[a];
        }
    }
    float centre[3], half[3];
    for (int a = 0; a < 3; a++) {
        centre[a] = (lo[a] + hi[a]) * 0.5f;
        half[a] = (hi[a] - lo[a]) * 0.5f;
    }

    // Small models near the first point are hidden.
    if (clear_volumes && model_valid) {
        // Distance is measured in x and z alone. With radius 10, a largest side of 4 and a centre
        // 6 and 7 away, 85 < 100 hides the model.
        float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        if (clear_radius > extent) {
            float c[3];
            detail::transform_point(model_matrix, centre, c);
            float dx = c[0] - clear_p1[0], dz = c[2] - clear_p1[1];
            if (dx * dx + dz * dz < clear_radius * clear_radius)
                return;
        }
    }

    int32_t list_type = list != -1 ? list : int32_t((w0 >> 24) & 7);
    if ((format == 2 || format == 10) && (list_type & 1)) {
        // The volume path reads whole words: give it an aligned copy.
        thread_local std::vector<uint32_t> aligned;
        // The same size was checked against length above, so the copy stays inside the record.
        size_t bytes = 32 + size_t(count) * stride;
        aligned.resize(bytes / 4);
        std::memcpy(aligned.data(), p, bytes);
        add_volume_model(aligned.data(), int(stride), count);
        return;
    }

    detail::ModelKeys keys;
    if (cur_keys || prev_keys)
        keys = detail::model_keys(*this, p, count, format);

    const float* m = model_valid ? model_matrix : view;
    float zc, ze;
    if (m) {
        // The third row of the matrix gives the box centre's eye z, and the absolute values give
        // its half depth, so the box need not be transformed corner by corner.
        zc = m[2] * centre[0] + m[6] * centre[1] + m[10] * centre[2] + m[14];
        ze = std::fabs(m[2] * half[0]) + std::fabs(m[6] * half[1]) + std::fabs(m[10] * half[2]);
    } else {
        zc = centre[2];
        ze = half[2];
    }
    // The eye looks down -z. With near = 1, a centre at 0 and half depth 0.5, the
    // nothing-beyond-near test -0.5 > -1 culls the model; a centre at -2 with half depth 2 is kept
    // and crosses the plane. The far test applies only without a view.
    if (zc - ze > -near || std::isnan(zc) || (!view && zc + ze < -far)) {
        culled++;
        return;
    }
    bool near_cross = zc + ze > -near;

    if (lights_changed)
        build_light_set();

    uint32_t tsp0 = w2, tsp1 = w4;
    float power[2] = {0, 0};
    uint8_t env0 = 0, env1 = 0, unlit = 0, mat_b10 = 0;
    float mat_col0[4] = {}, mat_col1[4] = {};
    uint32_t mat_flags = 0;
    if (material) {
        uint32_t m1 = word_at(material, 1), m2 = word_at(material, 2);
        power[0] = specular_power(m1);
        power[1] = specular_power(m1 >> 8);
        env0 = (m2 >> 11) & 1;
        env1 = (m2 >> 12) & 1;
        unlit = (m2 >> 9) & 1;
        mat_b10 = (m2 >> 10) & 1;
        detail::unpack_argb(word_at(material, 3), mat_col0);
        detail::unpack_argb(word_at(material, 4), mat_col1);
        mat_flags = m2;
        // Environment mapping: textured, no offset colour, and the TSP's
        // bits 19-20 set to 1 and 0.
        if (env0)
            tsp0 = (tsp0 & 0xFFE7FFFFu) | 0x00100000u;
        // Bit 20 ends up set and bit 19 clear, which make_group in raster.cpp reads as use_alpha
        // on and ignore_tex_alpha off.
        if (env1)
            tsp1 = (tsp1 & 0xFFE7FFFFu) | 0x00100000u;
    }
    bool forced = env0 || env1;

    // Bit 27 of isp is the low bit of the cull mode, so toggling it swaps modes 2 and 3. A
    // mirroring projection and a link flip each toggle it, and together they cancel out.
    Scene::Group g;
    bool mirrored = std::signbit(projection[0]) != std::signbit(projection[2]);
    g.isp = w1 ^ (mirrored ? 0x08000000u : 0) ^ (link_flip ? 0x08000000u : 0);
    g.tsp = tsp0 ^ link_tsp_xor;
    g.tcw = w3;
    g.shadow = uint8_t(((w0 >> 7) & 1) ^ (link_shadow ? 1 : 0));
    g.two = uint8_t(g.shadow && ((w0 >> 6) & 1));
    // The second volume's words count only for a shadowed group that asks for them; otherwise they
    // are all ones and its material values are cleared.
    if (g.two) {
        g.tsp1 = tsp1 ^ link_tsp_xor;
        g.tcw1 = w5;
    } else {
        g.tsp1 = g.tcw1 = 0xFFFFFFFFu;
        power[1] = 0;
        mat_b10 = 0;
    }
    bool has_uv = format == 10 || format == 74 || format == 266;
    if (format == 266) {
        g.tex = 1;
        g.off = 1;
    } else {
        g.tex = (format == 10 || format == 74) ? uint8_t((w0 >> 3) & 1) : 0;
        g.off = uint8_t((w0 >> 2) & 1);
    }
    // Environment mapping overrides the command's own texture and offset bits, even for format
    // 266.
    if (forced) {
        g.tex = 1;
        g.off = 0;
    }
    g.gouraud = uint8_t((w0 >> 1) & 1);
    g.clip = clip;
    g.quarn = 1;

    if (list == -1)
        list = 0;
    // Leaves 0, 2 and 4, which raster.cpp draws as opaque, translucent and punch-through.
    if ((list & 1) || list > 4)
        return;
    g.list = uint8_t(list);

    int64_t points = -1;
    const float* prev_points = nullptr;
    if (cur_keys || (prev_keys && tween))
        detail::register_and_match(*this, keys, p, records, stride, count, m, points, prev_points);

    uint16_t projection_index = 0;
    // Compared bit for bit with the last entry alone: the sequence A, A, B, A stores A, B, A and
    // gives indices 0, 0, 1, 2.
    if (tween) {
        auto& list_of = tween->projections;
        Tween::Projection now{projection[0], projection[1], projection[2], projection[3]};
        if (list_of.empty() || std::memcmp(&list_of.back(), &now, sizeof now) != 0)
            list_of.push_back(now);
        projection_index = uint16_t(list_of.size() - 1);
    }

    scene.groups.push_back(g);
    models++;

    auto& batches = detail::thread_batches();
    size_t first = batches.size();
    {
        // The state is copied into the batch because later commands will have changed it by the
        // time run_batches runs.
        Batch& b = detail::new_batch();
        b.src = records;
        b.stride = stride;
        b.count = count;
        b.format = format;
        b.has_uv = has_uv;
        b.has_colour = format == 66 || format == 74;
        b.near_cross = near_cross;
        b.bump = g.tex && ((g.tcw >> 27) & 7) == 4;
        b.env_any = forced;
        b.env0 = env0;
        b.env1 = env1;
        b.unlit = unlit;
        b.mat_b10 = mat_b10;
        b.model_valid = model_valid;
        b.has_matrix = m != nullptr;
        b.has_view = view != nullptr;
        b.has_material = material != nullptr;
        b.two = g.two;
        b.tex = g.tex;
        b.tween = tween != nullptr;
        b.power[0] = power[0];
        b.power[1] = power[1];
        if (m)
            std::memcpy(b.matrix, m, sizeof b.matrix);
        std::memcpy(b.normal_matrix, normal_matrix, sizeof b.normal_matrix);
        if (view)
            std::memcpy(b.view, view, sizeof b.view);
        b.env_base[0] = env_base[0];
        b.env_base[1] = env_base[1];
        b.near = near;
        std::memcpy(b.projection, projection, sizeof b.projection);
        std::memcpy(b.mat_col0, mat_col0, sizeof mat_col0);
        std::memcpy(b.mat_col1, mat_col1, sizeof mat_col1);
        b.mat_flags = mat_flags;
        b.light_set = light_set;
        b.group = uint32_t(scene.groups.size() - 1);
        b.projection_index = projection_index;
        b.list = uint32_t(list);
        b.prev_points = prev_points;
        b.points = points;
        b.tri_base = scene.tris[list].size();
    }

    // A large model becomes slices of at least 2048 vertices cut at strip
    // ends, so that the pool can share it out.
    if (count <= 4096)
        return;
    // Strips of 1500 vertices and a count of 4500 give slices of 3000 and 1500: the first strip
    // end comes too early, and the last slice takes whatever remains, however short.
    uint32_t start = 0;
    for (uint32_t k = 0; k < count; k++) {
        bool strip_end = word_at(records + size_t(k) * stride, 0) >> 31;
        if (!((strip_end && k + 1 - start >= 2048) || k + 1 == count))
            continue;
        // The first slice reuses the batch filled above. Later ones are looked up by index after
        // new_batch, then copy it and replace their range.
        size_t at = first;
        if (start != 0) {
            detail::new_batch();
            at = batches.size() - 1;
            copy_fields(batches[at], batches[first]);
        }
        Batch& s = batches[at];
        s.src = records + size_t(start) * stride;
        s.count = k + 1 - start;
        // Both point stores hold six floats a vertex, so a slice starting at vertex 3000 begins
        // 18000 floats in.
        s.prev_points = prev_points ? prev_points + size_t(start) * 6 : nullptr;
        s.points = points != -1 ? points + int64_t(start) * 6 : -1;
        start = k + 1;
    }
}

} // namespace orvex2::rend
