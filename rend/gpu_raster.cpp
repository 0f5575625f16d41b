// The GPU rasteriser's base defaults.
#include "rend/gpu_raster.h"

namespace orvex2::rend {

GpuRaster::~GpuRaster() = default;

bool GpuRaster::all_done()
{
    return true;
}

bool GpuRaster::can_hand_over()
{
    return true;
}

bool GpuRaster::can_light()
{
    return false;
}

bool GpuRaster::shares_device()
{
    return false;
}

} // namespace orvex2::rend
