// Frames the game renders into video RAM: drawn at their own size, converted to the frame
// buffer's pixel format and kept as records that the texture cache lays over video RAM.
#include "rend/fp_env.h"
#include "rend/raster.h"
#include "rend/register_words.h"
#include "rend/renderer.h"
#include "rend/renderer_state.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex2::rend {

namespace {

constexpr uint64_t kVramSize = 0x1000000;

bool env_present(const char* name)
{
    return std::getenv(name) != nullptr;
}

// Set to a value whose leading decimal number is not 0.
bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::strtol(v, nullptr, 10) != 0;
}

bool rtt_wait()
{
    static const bool on = env_on("ZK4_RTT_WAIT");
    return on;
}

bool rtt_log()
{
    static const bool on = env_present("ZK4_RTTLOG");
    return on;
}

bool rtt_debug()
{
    static const bool on = env_present("ZK4_RTTDBG");
    return on;
}

uint64_t picture_hash(const std::vector<uint32_t>& pixels)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.data());
    size_t n = pixels.size() * 4;
    uint64_t h = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w;
        h *= 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// An RGBA8 pixel (red in the low byte) in the frame buffer's 16-bit format.
uint16_t to_frame_buffer(uint32_t px, uint32_t format)
{
    uint32_t r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF, a = px >> 24;
    switch (format & 7) {
    case 1: return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case 2: return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
    case 3: {
        uint32_t top = a >= ((format >> 16) & 0xFF) ? 0x8000u : 0u;
        return uint16_t(top | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    }
    default: return uint16_t((format & 0x8000u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    }
}

void age_one(RttRecord& r)
{
    if (r.age < INT32_MAX)
        r.age++;
}

void lay_over(Renderer::State& s)
{
    s.textures.overlays.clear();
    for (const RttRecord& r : s.rtts)
        s.textures.overlays.push_back({r.address, &r.picture});
}

} // namespace

void Renderer::draw_to_texture(const unsigned* regs, const unsigned char* vram)
{
    State& s = *state;
    track_rtts(false);

    uint32_t tiles = reg(regs, 0x13C);
    int32_t columns = int32_t(tiles & 0x3F) + 1, rows = int32_t((tiles >> 16) & 0xF) + 1;
    int32_t last_column = int32_t((reg(regs, 0x68) >> 16) & 0x7FF);
    int32_t last_row = int32_t((reg(regs, 0x6C) >> 16) & 0x7FF);
    int32_t w = std::min(32 * columns, last_column + 1);
    int32_t h = std::min(32 * rows, last_row + 1);
    uint32_t address = reg(regs, 0x60) & 0xFFFFFF;
    if (rtt_debug())
        std::fprintf(stderr, "rtt %dx%d at %06X\n", w, h, address);
    uint32_t stride_units = reg(regs, 0x4C) & 0x1FF;
    int32_t stride = stride_units ? int32_t(stride_units * 8) : 2 * w;
    uint64_t end = uint64_t(address) + uint64_t(stride) * uint64_t(h - 1) + uint64_t(2 * w);
    if (end > kVramSize)
        return;

    s.rtt_width = w;
    s.rtt_height = h;
    s.rtt_address = address;
    s.rtt_stride = stride;
    s.rtt_pixels.assign(size_t(w) * size_t(h), 0xFF000000u);

    bool on_gpu = use_gpu && s.gpu;
    RasterOptions o;
    o.threads = threads;
    o.shadows = shadows;
    o.keep_in_flight = on_gpu && keep_in_flight;

    s.rtt_format = reg(regs, 0x48);
    s.rtt_picture.assign(vram + address, vram + end);
    s.rtt_under = s.rtt_picture;
    s.rtt_age = 0;

    if (on_gpu) {
        // A picture that was not made leaves no record: textures read video RAM.
        if (!s.gpu->draw(s.scene, regs, vram, s.textures, s.rtt_pixels.data(), w, h, o))
            return;
        s.rtt_pending = true;
        s.rtt_after = 0;
        if (!keep_in_flight)
            read_back();
        return;
    }
    s.scene.apply_lighting();
    raster(s.scene, regs, vram, s.textures, s.rtt_pixels.data(), w, h, o);
    s.rtt_pending = true;
    read_back();
}

void Renderer::track_rtts(bool before_picture)
{
    State& s = *state;
    bool pending = s.rtt_pending;

    // An older picture of the same target and size can stand in while the
    // new one is still on the GPU; when the GPU is done, completing costs nothing.
    bool defer = false;
    if (pending && before_picture && !rtt_wait() && use_gpu && s.gpu && !s.gpu->all_done())
        for (const RttRecord& r : s.rtts)
            if (r.address == s.rtt_address && r.picture.size() == s.rtt_picture.size())
                defer = true;
    if (!defer)
        read_back();

    // A record lives while the video RAM under it holds what it held when the
    // picture was drawn; a few changed bytes are forgiven for two frames,
    // since games touch the edges of their targets.
    if (s.vram) {
        for (size_t i = 0; i < s.rtts.size();) {
            RttRecord& r = s.rtts[i];
            size_t n = r.picture.size();
            if (uint64_t(r.address) + n > kVramSize) {
                s.rtts.erase(s.rtts.begin() + ptrdiff_t(i));
                continue;
            }
            const unsigned char* now = s.vram + r.address;
            if (r.under.size() == n && std::memcmp(now, r.under.data(), n) == 0) {
                i++;
                continue;
            }
            size_t m = std::min(r.under.size(), n);
            size_t differ = 0, first = 0;
            for (size_t k = 0; k < m; k++)
                if (now[k] != r.under[k]) {
                    if (differ == 0)
                        first = k;
                    differ++;
                }
            bool keep = m > 0 && r.age <= 2 && 16 * differ < m;
            if (rtt_log())
                std::fprintf(stderr,
                             "rttlog: video RAM under the render to a texture at %06X changed: %zu of %zu bytes, "
                             "first at +%zX, %u frame(s) after it was drawn (blend %.2f): %s\n",
                             r.address, differ, m, first, unsigned(r.age), double(fraction),
                             keep ? "kept" : "dropped");
            if (keep)
                i++;
            else
                s.rtts.erase(s.rtts.begin() + ptrdiff_t(i));
        }
    }

    // In-betweens and renders to a texture are not frames of their own.
    if (!rtt_frame && !(fraction < 1.0f))
        for (RttRecord& r : s.rtts)
            age_one(r);

    lay_over(s);

    if (rtt_log() && !rtt_frame) {
        if (s.rtts.size() < s.overlays_logged)
            std::fprintf(stderr,
                         "rttlog: a picture (blend %.2f) drawn with %zu render(s) to a texture laid over, the one "
                         "before with %zu%s\n",
                         double(fraction), s.rtts.size(), size_t(s.overlays_logged),
                         pending ? "" : " (none was waiting to be finished)");
        s.overlays_logged = s.rtts.size();
    }
}

void Renderer::read_back()
{
    State& s = *state;
    if (!s.rtt_pending)
        return;
    s.rtt_pending = false;

    if (s.gpu) {
        uint32_t flying = s.gpu->in_flight();
        if (rtt_log() && flying >= 2)
            std::fprintf(stderr,
                         "rttlog: %d of the GPU's in flight as a render to a texture is finished: the oldest taken "
                         "may not be it\n",
                         int(flying));
        // Everything drawn up to the pending picture completes; the pictures
        // drawn after it may stay in flight. A pending picture was always
        // drawn on the GPU (the CPU path completes at once), so this waits
        // even when the owner has since turned the GPU off.
        uint32_t keep = uint32_t(std::max(s.rtt_after, 0));
        while (flying > keep) {
            s.gpu->collect_oldest();
            uint32_t left = s.gpu->in_flight();
            if (left >= flying)
                break;
            flying = left;
        }
    }
    s.rtt_after = 0;

    if (rtt_debug())
        std::fprintf(stderr, "rtt image %016llx\n", static_cast<unsigned long long>(picture_hash(s.rtt_pixels)));

    int32_t w = s.rtt_width, h = s.rtt_height;
    for (int32_t i = 0; i < h; i++)
        for (int32_t j = 0; j < w; j++) {
            uint16_t v = to_frame_buffer(s.rtt_pixels[size_t(i) * size_t(w) + size_t(j)], s.rtt_format);
            size_t at = size_t(2 * j) + size_t(i) * size_t(s.rtt_stride);
            s.rtt_picture[at] = uint8_t(v);
            s.rtt_picture[at + 1] = uint8_t(v >> 8);
        }

    uint64_t from = s.rtt_address, to = from + s.rtt_picture.size();
    std::erase_if(s.rtts, [&](const RttRecord& r) {
        return uint64_t(r.address) < to && from < uint64_t(r.address) + r.picture.size();
    });
    s.rtts.push_back({s.rtt_address, std::move(s.rtt_picture), std::move(s.rtt_under), s.rtt_age});
    s.rtt_picture.clear();
    s.rtt_under.clear();
    // The texture cache holds pointers into the records; they moved.
    lay_over(s);
}

} // namespace orvex2::rend
