// Captured frames for renderer tests.
#include "tests/rend/support/frame_maker.h"

#include "rend/gpu_raster.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace rendtest {

// Supplies renderer tests with ready input: frames holding registers and parameters, a background
// polygon in parameter memory, and streams for one triangle or one textured square. make_frame
// copies the caller's register block and parameters, so both must be complete before the call;
// later changes to them do not reach the frame. set_params swaps the parameters of an existing
// frame and leaves its registers alone.
void set_params(orvex2::Ta::Frame& frame, const std::vector<Param>& params)
{
    // The size is carried in bytes because the frame's element type may differ from Param. The
    // bytes must divide evenly by the entry size, or the copy would overrun the resized vector.
    size_t bytes = params.size() * sizeof(Param);
    using Entry = std::remove_reference_t<decltype(*frame.params.data())>;
    frame.params.resize(bytes / sizeof(Entry));
    // An empty vector may return a null data(), which memcpy must not get even for zero bytes.
    if (bytes)
        std::memcpy(frame.params.data(), params.data(), bytes);
}

std::unique_ptr<orvex2::Ta::Frame> make_frame(const Regs& regs, const std::vector<Param>& params)
{
    auto frame = std::make_unique<orvex2::Ta::Frame>();
    static_assert(sizeof(frame->regs) == 32768);
    std::memcpy(frame->regs.data(), regs.data(), sizeof(frame->regs));
    set_params(*frame, params);
    return frame;
}

void flat_background(Regs& regs, Vram& vram, uint32_t argb, uint32_t tsp, float depth)
{
    // A byte offset; the register call takes words, 0x400 / 4 = 0x100.
    constexpr uint32_t kAt = 0x400;
    regs.background(kAt / 4, 0, 1, false, depth);   // x, y, z and a colour
    uint32_t isp = 1u << 23;   // Gouraud, untextured
    // Three header words, then three vertices of four words each: 15 in all.
    std::vector<uint32_t> words = {isp, tsp, 0};
    for (int k = 0; k < 3; k++)
        words.insert(words.end(), {0, 0, std::bit_cast<uint32_t>(1.0f), argb});
    vram.put_params(kAt, words);
}

std::vector<Param> flat_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t argb, float z)
{
    TaWriter ta;
    ta.header(Pcw{}, isp_word(7), Tsp{}.word());
    Vert v;
    v.packed = argb;
    v.z = z;
    // Depth and colour are set before v is copied, so the three corners share them.
    std::vector<Vert> corners(3, v);
    corners[0].x = x0;
    corners[0].y = y0;
    corners[1].x = x1;
    corners[1].y = y1;
    corners[2].x = x2;
    corners[2].y = y2;
    ta.strip(corners);
    ta.end_list();
    return ta.params;
}

void textured_square(TaWriter& ta, uint32_t texture_address)
{
    Tsp tsp;
    tsp.shading = 0;
    tsp.u_size = tsp.v_size = 2;
    Pcw pcw;
    pcw.textured = true;
    ta.header(pcw, isp_word(7), tsp.word(), tcw_word(texture_address, 1, false));
    std::vector<Vert> quad(4);
    const float xs[4] = {100, 200, 100, 200}, ys[4] = {100, 100, 200, 200};
    for (int k = 0; k < 4; k++) {
        quad[k].x = xs[k];
        quad[k].y = ys[k];
        // Bit 0 of k means right and bit 1 bottom: k = 2 is (100, 200) with u = 0, v = 1.
        quad[k].u = k & 1 ? 1.0f : 0.0f;
        quad[k].v = k & 2 ? 1.0f : 0.0f;
    }
    ta.strip(quad);
    ta.end_list();
}

bool gpu_raster_available()
{
    static const bool available = orvex2::rend::make_gpu_raster(nullptr) != nullptr;
    return available;
}

} // namespace rendtest
