// The preview's camera, written into the game's own camera record before
// every shown field, and the dump of its pictures.
#include "customise/preview/preview_impl.h"
#include "game/edition.h"
#include "game/game_ram.h"
#include "game/patches.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zk4preview {

namespace {

constexpr float kTan22_5 = 0.41421357f;
constexpr float kPi = 3.14159265358979f;
constexpr uint16_t kNop = 0x0009;
constexpr uint32_t kSearchEnd = 0x3FFFF8;
constexpr uint32_t kSearchEvery = 600;

// The field-of-view call's remembered place and the calls since, per
// edition slot (cartridge and disc of one edition, and the other edition).
// Both previews may run the step at once; a stale place is tested again.
std::atomic<uint32_t> fov_place[3];
// Counts only the calls made while no place is known, because patch_fov_call tests the place
// first.
std::atomic<uint32_t> fov_calls[3];

// Reads a little-endian halfword without a bounds check; callers must make sure that at + 1 lies
// inside the memory.
uint16_t half(const std::vector<uint8_t>& ram, uint32_t at) { return static_cast<uint16_t>(ram[at] | (ram[at + 1] << 8)); }

} // namespace

CameraOutput camera_for(const CameraInput& in)
{
    float b[3] = {-1.0f, 4.0f, 0.0f};
    float cx = 1.0f, cz = 0.0f, l = 2.0f;
    if (in.positions) {
        std::copy(in.side0, in.side0 + 3, b);
        float dx = in.side1[0] - in.side0[0], dz = in.side1[2] - in.side0[2];
        float d = std::sqrt(dx * dx + dz * dz);
        // Closer than 0.1 the direction between the fighters is unreliable, and at 0 it would
        // divide by zero, so the default axis and spacing stay.
        if (d >= 0.1f) {
            cx = dx / d;
            cz = dz / d;
            l = d;
        }
    }
    float theta = in.yaw * kPi / 180.0f;
    float s = std::sin(theta), c = std::cos(theta);
    float dist = in.distance, h = in.height;
    // The pan as a sideways offset at the target's distance.
    float q = -in.pan * dist * kTan22_5 * in.aspect;

    // At yaw 0 the camera stands square to the line between the fighters; at 90 it stands on that
    // line, on side 1's side. The offset q moves eye and target alike, so panning shifts the view
    // without turning it.
    CameraOutput out;
    float t;
    if (in.fixed_view) {
        t = kTan22_5;
        out.view_scale = 1.0f;
    } else {
        // Close up, the view widens a little so that the fighter still fits;
        // the picture box crops it back by the view scale.
        t = 0.24f / std::max(0.5f, dist) + kTan22_5;
        // At distance 3.6, t is 0.24 / 3.6 + 0.4142 = 0.4809, which gives a field of view of about
        // 51.4 degrees and a view scale of 0.861. The fixed view stays at 45 degrees and 1.
        out.view_scale = kTan22_5 / t;
    }
    float k = in.lift;
    out.fov = 2.0f * std::atan(t) * 180.0f / kPi;

    float u = s * dist + q * c, v = c * dist - s * q;
    out.eye[0] = b[0] + u * cx - v * cz;
    out.eye[1] = b[1] + k + h;
    out.eye[2] = b[2] + u * cz + v * cx;
    out.target[0] = b[0] + q * c * cx + s * q * cz;
    out.target[1] = b[1] + k;
    out.target[2] = b[2] + q * c * cz - s * q * cx;
    // Both fighters as seen from the camera: sideways first, then depth, negative in front. At yaw
    // 0 without pan, side 1 is at (l, -dist) and side 0 at (0, -dist).
    out.other[0] = c * l - q;
    out.other[1] = s * l - dist;
    out.own[0] = -q;
    out.own[1] = -dist;
    return out;
}

bool is_fov_call(const std::vector<uint8_t>& ram, uint32_t at)
{
    // The pattern reaches from 6 bytes before `at` to 9 after it, so both ends are checked before
    // anything is read. The sum is taken in 64 bits so that a large `at` cannot wrap.
    if (at < 6 || (at & 1) || uint64_t{at} + 10 > ram.size())
        return false;
    uint16_t h0 = half(ram, at);
    // The halfword at `at` may also be kNop, so a place that is already patched still matches and
    // is not dropped as stale.
    return (half(ram, at - 6) & 0xFF0F) == 0x6603 && half(ram, at - 4) == 0xF4CC &&
           (half(ram, at - 2) & 0xFF00) == 0xD100 && (h0 == 0x410B || h0 == kNop) && half(ram, at + 2) == kNop &&
           half(ram, at + 4) == 0xF19D && half(ram, at + 6) == 0xF0DC && half(ram, at + 8) == 0xF011;
}

uint32_t find_fov_call(const std::vector<uint8_t>& ram)
{
    // The last candidate still has 10 bytes from its start. With less than 10 bytes of memory the
    // end is 0 and the loop does not run. A result of 0 can mean "not found", as the search starts
    // at 6.
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(kSearchEnd, ram.size() >= 10 ? ram.size() - 9 : 0));
    for (uint32_t at = 6; at < end; at += 2) {
        // The rarest halfword first.
        if (ram[at + 4] != 0x9D || ram[at + 5] != 0xF1)
            continue;
        if (is_fov_call(ram, at))
            return at;
    }
    return 0;
}

void patch_fov_call(orvex2::Board& board, int slot)
{
    const std::vector<uint8_t>& ram = board.system_ram;
    uint32_t at = fov_place[slot].load();
    if (at && !is_fov_call(ram, at)) {
        at = 0;
        fov_place[slot] = 0;
    }
    // A full search is slow, so it runs on the first call and then on every 600th call without a
    // known place. fetch_add keeps the count right when both previews get here together.
    if (!at && fov_calls[slot].fetch_add(1) % kSearchEvery == 0) {
        at = find_fov_call(ram);
        fov_place[slot] = at;
    }
    // Written only when the call is there, so memory that is already patched is left alone, while
    // a call that the game has put back is replaced again.
    if (at && half(ram, at) != kNop)
        orvex2::game_ram::write16(board, at, kNop);
}

void Preview::Impl::aim_camera()
{
    CameraInput in;
    orvex2::Position p0, p1;
    if (orvex2::fighter_position(*board, 0, p0) && orvex2::fighter_position(*board, 1, p1)) {
        in.positions = true;
        in.side0[0] = p0.x;
        in.side0[1] = p0.y;
        in.side0[2] = p0.z;
        in.side1[0] = p1.x;
        in.side1[1] = p1.y;
        in.side1[2] = p1.z;
    }
    in.yaw = camera.yaw.load();
    in.distance = camera.distance.load();
    in.height = camera.height.load();
    in.pan = camera.pan.load();
    in.aspect = orvex2::shape_aspect(camera.shape.load());
    in.fixed_view = edition.fixed_view;
    in.lift = edition.lift;
    CameraOutput out = camera_for(in);
    camera.view_scale = out.view_scale;

    if (edition.fov_slot >= 0)
        patch_fov_call(*board, edition.fov_slot);
    if (edition.camera_record) {
        // Eye twice, then the target, then the target again one unit lower: 12 floats, which fill
        // the 48 bytes below exactly.
        const float record[12] = {out.eye[0],    out.eye[1],    out.eye[2],    out.eye[0],
                                  out.eye[1],    out.eye[2],    out.target[0], out.target[1],
                                  out.target[2], out.target[0], out.target[1] - 1.0f, out.target[2]};
        uint8_t bytes[48];
        std::memcpy(bytes, record, sizeof bytes);
        orvex2::game_ram::write_bytes(*board, edition.camera_record, bytes, sizeof bytes);
        uint8_t fov[4];
        std::memcpy(fov, &out.fov, 4);
        orvex2::game_ram::write_bytes(*board, edition.camera_record + 76, fov, 4);
        orvex2::game_ram::write_bytes(*board, edition.camera_record + 84, fov, 4);
    }
    renderer.clear_volumes = hide_other;
    renderer.clear_p1[0] = out.other[0];
    renderer.clear_p1[1] = out.other[1];
    renderer.clear_radius = 1.0f;
    renderer.clear_p2[0] = out.own[0];
    renderer.clear_p2[1] = out.own[1];
}

bool write_ppm(const std::string& path, const uint32_t* pixels, int width, int height)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(std::max(width, 0)) * 3);
    for (int y = 0; y < height; ++y) {
        // The row offset is worked out in size_t so that a large picture does not overflow int.
        // Red is in the low byte, and the top byte is dropped.
        const uint32_t* p = pixels + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(p[x]);
            row[3 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p[x] >> 16);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    return true;
}

void Preview::Impl::dump_picture(int i, int n)
{
    char name[64];
    // The name brings its own slash, so dump_folder needs none at its end. Count 12 with i = 1 and
    // n = 2 gives "/p000012_1of2.ppm"; the count goes up even if the file cannot be written.
    std::snprintf(name, sizeof name, "/p%06u_%dof%d.ppm", dump_count++, i, n);
    write_ppm(dump_folder + name, renderer.pixels.data(), static_cast<int>(renderer.width),
              static_cast<int>(renderer.height));
}

} // namespace zk4preview
