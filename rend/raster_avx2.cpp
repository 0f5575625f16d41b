// The CPU rasteriser's pixel kernel on eight AVX2 lanes, for machines that
// have them (chosen at run time; the x86-64 baseline is SSE2). Only the
// functions defined below the target switch are compiled for AVX2: the
// standard library's and the rest of the program's code stay baseline.
#include "rend/raster_job.h"
#include "rend/raster_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ORVEX2_REND_PLAIN_LANES)
// With this defined, the eight-lane types and kernel below are compiled; without it, the last
// branch supplies draw_pixels_8 and widest_raster_lanes from four lanes, so callers link on either
// kind of build.
#define ORVEX2_REND_AVX2 1
#endif

#ifdef ORVEX2_REND_AVX2

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace orvex2::rend::lanes {

// The implicit constructors let operators return raw intrinsics and let the kernel assign a plain
// float to all lanes. Default construction leaves the lanes unset. Loads and stores are the
// unaligned kind because a run of pixels can start at any column.
struct F8 {
    __m256 v;
    F8() = default;
    F8(__m256 x) : v(x) {}
    F8(float x) : v(_mm256_set1_ps(x)) {}
    static F8 load(const float* p) { return _mm256_loadu_ps(p); }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
};

// load and store take void pointers because the kernel passes both int32_t and uint32_t arrays.
struct I8 {
    __m256i v;
    I8() = default;
    I8(__m256i x) : v(x) {}
    I8(int32_t x) : v(_mm256_set1_epi32(x)) {}
    static I8 load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    void store(void* p) const { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
};

// A comparison result: each lane is all ones or all zeros. Integer comparisons are cast to this
// type too, so float and integer conditions combine with & and |.
struct M8 {
    __m256 v;
    M8() = default;
    M8(__m256 x) : v(x) {}
};

inline F8 operator+(F8 a, F8 b) { return _mm256_add_ps(a.v, b.v); }
inline F8 operator-(F8 a, F8 b) { return _mm256_sub_ps(a.v, b.v); }
inline F8 operator*(F8 a, F8 b) { return _mm256_mul_ps(a.v, b.v); }
inline F8 operator/(F8 a, F8 b) { return _mm256_div_ps(a.v, b.v); }
// As std::min and std::max, like the four-lane ones.
inline F8 min(F8 a, F8 b) { return _mm256_min_ps(b.v, a.v); }
// The operands are swapped because the instruction returns its second one when either is NaN. So
// max(0, NaN) gives 0 here, which clamp01 relies on; swapping the arguments would let the NaN
// through.
inline F8 max(F8 a, F8 b) { return _mm256_max_ps(b.v, a.v); }

// The ordered predicates (OQ) are false when either side is NaN, as in C++.
inline M8 operator<(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ); }
inline M8 operator<=(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ); }
inline M8 operator>(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ); }
inline M8 operator>=(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ); }
inline M8 operator==(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ); }
// Unordered, so NaN != x is true, matching the scalar operator.
inline M8 operator!=(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ); }

inline M8 operator&(M8 a, M8 b) { return _mm256_and_ps(a.v, b.v); }
inline M8 operator|(M8 a, M8 b) { return _mm256_or_ps(a.v, b.v); }
// Gives a & ~b. The intrinsic complements its first operand, hence the swapped order.
inline M8 and_not(M8 a, M8 b) { return _mm256_andnot_ps(b.v, a.v); }
// Bit k is the top bit of lane k, so a full group gives 255. The kernel compares against that and
// indexes kLaneBytes with it.
inline int lane_bits(M8 m) { return _mm256_movemask_ps(m.v); }
inline bool any(M8 m) { return lane_bits(m) != 0; }

// Takes a where m is set and b elsewhere; blendv picks its second operand for set lanes.
inline F8 select(M8 m, F8 a, F8 b) { return _mm256_blendv_ps(b.v, a.v, m.v); }
inline I8 select(M8 m, I8 a, I8 b)
{
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b.v), _mm256_castsi256_ps(a.v), m.v));
}

inline I8 operator+(I8 a, I8 b) { return _mm256_add_epi32(a.v, b.v); }
inline I8 operator-(I8 a, I8 b) { return _mm256_sub_epi32(a.v, b.v); }
inline I8 operator&(I8 a, I8 b) { return _mm256_and_si256(a.v, b.v); }
inline I8 operator|(I8 a, I8 b) { return _mm256_or_si256(a.v, b.v); }
template <int kShift> inline I8 shift_left(I8 a) { return _mm256_slli_epi32(a.v, kShift); }
// Shifts in zeros, not the sign. The kernel's channel<24> does no masking and depends on this:
// 0xFF000000 must become 255, not -1.
template <int kShift> inline I8 shift_right(I8 a) { return _mm256_srli_epi32(a.v, kShift); }
inline M8 operator>(I8 a, I8 b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(a.v, b.v)); }
inline M8 operator<(I8 a, I8 b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(b.v, a.v)); }
// AVX2 has no integer >=, so this tests max(a, b) == a, which holds exactly when a is not below b.
inline M8 operator>=(I8 a, I8 b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epi32(a.v, b.v), a.v)); }
inline M8 operator==(I8 a, I8 b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v)); }
inline I8 min(I8 a, I8 b) { return _mm256_min_epi32(a.v, b.v); }
inline I8 max(I8 a, I8 b) { return _mm256_max_epi32(a.v, b.v); }

inline F8 to_float(I8 a) { return _mm256_cvtepi32_ps(a.v); }
// Truncates toward zero. NaN and values outside int32 become 0x80000000, which is why the sampler
// readdresses such coordinates one by one.
inline I8 to_int(F8 a) { return _mm256_cvttps_epi32(a.v); }
// Reinterprets the bits without converting: 1.0f becomes 0x3F800000.
inline I8 bits_of(F8 a) { return _mm256_castps_si256(a.v); }
inline F8 float_of(I8 a) { return _mm256_castsi256_ps(a.v); }

inline void store(F8 a, float out[8]) { _mm256_storeu_ps(out, a.v); }
inline void store(I8 a, int32_t out[8]) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a.v); }

// The lane set handed to Kernel. Its trunc and floor are optional members: the kernel detects them
// and otherwise falls back to its own versions.
struct Lanes8 {
    static constexpr int kLanes = 8;
    using F = F8;
    using I = I8;
    using M = M8;

    static I lane_index() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static M all() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    // The scale of 4 makes the index count 32-bit elements. All eight lanes are read, even those
    // the caller will ignore, so each index must lie inside the array.
    static I gather(const uint32_t* base, I index)
    {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index.v, 4);
    }
    static F gather(const float* base, I index) { return _mm256_i32gather_ps(base, index.v, 4); }
    // base[index] and base[index + 1] per lane: one 64-bit load for each,
    // paired so that one shuffle per half puts the lanes in order.
    static void gather_pairs(const uint32_t* base, I index, I& first, I& second)
    {
        // The aligned store below faults unless this array is on a 32-byte boundary.
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index.v);
        auto pair = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[k])); };
        // Holds pairs 0 and 1 in the low half and 4 and 5 in the high half; odd holds 2, 3 and 6,
        // 7.
        __m256 even = _mm256_castsi256_ps(_mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(pair(0), pair(1))), _mm_unpacklo_epi64(pair(4), pair(5)), 1));
        __m256 odd = _mm256_castsi256_ps(_mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(pair(2), pair(3))), _mm_unpacklo_epi64(pair(6), pair(7)), 1));
        // Within each half this takes words 0 and 2 of even, then of odd, giving lanes 0 1 2 3 and
        // 4 5 6 7. The next shuffle does the same with words 1 and 3.
        first = _mm256_castps_si256(_mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0)));
        second = _mm256_castps_si256(_mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    static I multiply(I a, I b) { return _mm256_mullo_epi32(a.v, b.v); }
    // std::trunc and std::floor, one instruction each.
    static F trunc(F a) { return _mm256_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static F floor(F a) { return _mm256_round_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    // For a count known only at run time, such as the texture's width_shift; the template above
    // needs a constant.
    static I shift_left(I a, int count) { return _mm256_sll_epi32(a.v, _mm_cvtsi32_si128(count)); }

    // As the four-lane mix; the byte unpacks work within 128-bit halves,
    // and the weights are spread the same way, so lanes stay in order.
    static I bilinear(I t00, I t10, I t01, I t11, I fu, I fv)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i k256 = _mm256_set1_epi16(256);
        // Repeats each weight for its texel's four channels. In the low half, w0 to w3 become w0
        // w0 w1 w1 w2 w2 w3 w3, then lo has four w0 and four w1, and hi four w2 and four w3.
        auto spread = [](I f, __m256i& lo, __m256i& hi) {
            __m256i w = _mm256_packs_epi32(f.v, f.v);
            w = _mm256_unpacklo_epi16(w, w);
            lo = _mm256_unpacklo_epi32(w, w);
            hi = _mm256_unpackhi_epi32(w, w);
        };
        // Weights run from 0 to 256, so the sum is at most 255 x 256 = 65280 and fits 16 unsigned
        // bits; the shift must therefore be logical. With a = 100, b = 200, w = 64: (19200 +
        // 12800) >> 8 = 125.
        auto mix = [&](__m256i a, __m256i b, __m256i w) {
            return _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(k256, w)), _mm256_mullo_epi16(b, w)), 8);
        };
        __m256i u_lo, u_hi, v_lo, v_hi;
        spread(fu, u_lo, u_hi);
        spread(fv, v_lo, v_hi);
        __m256i top_lo = mix(_mm256_unpacklo_epi8(t00.v, zero), _mm256_unpacklo_epi8(t10.v, zero), u_lo);
        __m256i top_hi = mix(_mm256_unpackhi_epi8(t00.v, zero), _mm256_unpackhi_epi8(t10.v, zero), u_hi);
        __m256i bottom_lo = mix(_mm256_unpacklo_epi8(t01.v, zero), _mm256_unpacklo_epi8(t11.v, zero), u_lo);
        __m256i bottom_hi = mix(_mm256_unpackhi_epi8(t01.v, zero), _mm256_unpackhi_epi8(t11.v, zero), u_hi);
        // The columns were mixed first, and the rows are mixed here. Packing undoes the lo/hi
        // split within each half, and values are at most 255, so saturation changes nothing.
        return _mm256_packus_epi16(mix(top_lo, bottom_lo, v_lo), mix(top_hi, bottom_hi, v_hi));
    }
};

} // namespace orvex2::rend::lanes

// The kernel's templates are defined here, inside the switch, so that their
// eight-lane instantiations are compiled for AVX2.
#include "rend/raster_kernel.h"

namespace orvex2::rend {

// Runs AVX2 instructions, so it may be called only where widest_raster_lanes returns 8.
void draw_pixels_8(const RasterJob& job, const TriangleSetup& t, int kind)
{
    Kernel<lanes::Lanes8>::draw(job, t, kind);
}

} // namespace orvex2::rend

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace orvex2::rend {

// Defined after the target switch is popped, so the check itself runs on processors without AVX2.
int widest_raster_lanes()
{
    // The processor is asked once; initialising a local static is thread-safe.
    static const int widest = __builtin_cpu_supports("avx2") ? 8 : 4;
    return widest;
}

} // namespace orvex2::rend

#else

namespace orvex2::rend {

// Keeps the eight-lane entry point callable on builds without AVX2 code, drawing the same picture
// four pixels at a time.
void draw_pixels_8(const RasterJob& job, const TriangleSetup& t, int kind)
{
    draw_pixels_4(job, t, kind);
}

int widest_raster_lanes()
{
    return 4;
}

} // namespace orvex2::rend

#endif
