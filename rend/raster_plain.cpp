// The CPU rasteriser's pixel kernel on the plain lanes, which hosts without
// SSE2 draw with; on x86 it is built too, so that tests can hold it to the
// pictures of the SSE2 and AVX2 lanes.
#include "rend/raster_kernel.h"

namespace orvex2::rend {

void draw_pixels_plain(const RasterJob& job, const TriangleSetup& t, int kind)
{
#ifdef ORVEX2_REND_SSE2
    Kernel<lanes::LanesPlain>::draw(job, t, kind);
#else
    draw_pixels_4(job, t, kind);
#endif
}

} // namespace orvex2::rend
