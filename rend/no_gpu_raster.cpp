// make_gpu_raster for a build without a GPU rasteriser: there is never one, and it says so.
#include "rend/gpu_raster.h"

#include <cstdio>

namespace orvex2::rend {

std::unique_ptr<GpuRaster> make_gpu_raster(SDL_GPUDevice*)
{
    std::fprintf(stderr, "sdl gpu: this build has no GPU rasteriser\n");
    return nullptr;
}

} // namespace orvex2::rend
