// The floating-point mode the renderer computes in, set for a scope and restored after it.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ORVEX2_REND_MXCSR 1
#else
#include <cfenv>
#endif

namespace orvex2::rend {

// Pictures must come out bit for bit the same on every thread and machine, so
// the renderer rounds to nearest, keeps denormals (no flush-to-zero, no
// denormals-are-zero) and masks every exception, whatever its caller had.
class ScopedFpMode {
public:
    ScopedFpMode()
    {
#ifdef ORVEX2_REND_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr(kRenderMode);
#else
        fegetenv(&saved);
        fesetround(FE_TONEAREST);
#endif
    }
    ~ScopedFpMode()
    {
#ifdef ORVEX2_REND_MXCSR
        _mm_setcsr(saved);
#else
        fesetenv(&saved);
#endif
    }
    ScopedFpMode(const ScopedFpMode&) = delete;
    ScopedFpMode& operator=(const ScopedFpMode&) = delete;

#ifdef ORVEX2_REND_MXCSR
    // All six exceptions masked, round to nearest, FTZ and DAZ clear.
    static constexpr uint32_t kRenderMode = 0x1F80;
#endif

private:
#ifdef ORVEX2_REND_MXCSR
    uint32_t saved;
#else
    fenv_t saved;
#endif
};

// The calling thread's mode as a word that another thread can adopt, so that
// helper threads compute exactly like the thread that asked for the work.
inline uint32_t current_fp_mode()
{
#ifdef ORVEX2_REND_MXCSR
    return _mm_getcsr();
#else
    return uint32_t(fegetround());
#endif
}

inline void adopt_fp_mode(uint32_t mode)
{
#ifdef ORVEX2_REND_MXCSR
    _mm_setcsr(mode);
#else
    fesetround(int(mode));
#endif
}

} // namespace orvex2::rend
