// The abstract GPU rasteriser: draws a built Scene like raster() does, into pixels or a GPU texture.
#pragma once

#include "rend/raster.h"
#include "rend/scene.h"
#include "rend/texture_cache.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct SDL_GPUDevice;

namespace orvex2::rend {

// Up to three pictures may be in flight at once. Per picture the options say
// whether draw() completes it before returning, leaves it in flight for
// collect_oldest()/collect_all(), or hands it to the raster's read-back
// thread, which completes it and then calls picture_ready with its tag.
class GpuRaster {
public:
    virtual ~GpuRaster();

    // Submits one picture. Scene positions are pixels of the width x height
    // picture; pixels receives it unless options.surface is set. False when
    // the picture could not be made: then nothing was written, nothing is in
    // flight for it and picture_ready is never called for it.
    virtual bool draw(const Scene& scene, const unsigned* regs, const unsigned char* vram, TexCache& textures,
                      unsigned* pixels, int width, int height, const RasterOptions& options) = 0;
    // Waits for the oldest picture kept in flight and completes it; nothing
    // when none is.
    virtual void collect_oldest() = 0;
    // Pictures drawn with keep_in_flight and not collected yet; pictures
    // handed to the read-back thread do not count.
    virtual uint32_t in_flight() = 0;
    // Every picture kept in flight has finished on the GPU, so collecting
    // them would not block. Waits for nothing.
    virtual bool all_done();
    // Completes every picture kept in flight, oldest first, then waits until
    // the read-back thread has completed every picture handed to it and its
    // picture_ready call has returned.
    virtual void collect_all() = 0;
    virtual bool can_hand_over();
    // The raster evaluates deferred per-vertex lighting itself.
    virtual bool can_light();
    // The raster draws on a device its creator gave it, so a texture of that
    // device can be the final target (options.surface).
    virtual bool shares_device();

    // GPU time of the last completed picture; written by whichever thread
    // completes it (the read-back thread too), read by the caller.
    std::atomic<double> gpu_ms{0};
    std::function<void(uint64_t)> picture_ready;
    uint64_t picture_tag = 0;
};

// A raster on the given device (never destroyed by the raster), or on a
// device of its own when device is null. Null when none can be made; the
// reasons go to standard error.
std::unique_ptr<GpuRaster> make_gpu_raster(SDL_GPUDevice* device);

} // namespace orvex2::rend
