// Four pixels at a time for the CPU rasteriser: float and integer lanes on
// SSE2 (the x86-64 baseline), with a plain version for other hosts that
// gives the same bits. Every operation is one IEEE operation per lane, so a
// lane computes exactly what the same expression computes on one float.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ORVEX2_REND_PLAIN_LANES)
#include <emmintrin.h>
// The rest of the header tests this one macro, so the lane types, their operators and Lanes4
// switch together. Defining ORVEX2_REND_PLAIN_LANES leaves it unset even on x86, and Lanes4 then
// becomes LanesPlain.
#define ORVEX2_REND_SSE2 1
#endif

namespace orvex2::rend::lanes {

constexpr int kLanes = 4;

// The plain lanes: what other hosts run, and on x86 what tests compare the
// SSE2 and AVX2 lanes with.
namespace plain {

// Four values of one type, for the float and the integer lanes.
template <typename T>
struct Plain4 {
    T v[4];
    // Leaves the lanes uninitialised, so a function that declares a result this way must fill all
    // four before returning it.
    Plain4() = default;
    // Implicit on purpose of use: a scalar operand turns into four equal lanes, so a * 2.0f works
    // through the F4 operators.
    Plain4(T x) : v{x, x, x, x} {}
    // Copying bytes means p needs no alignment and may point to another 4-byte type, as when
    // gather loads uint32_t values into integer lanes.
    static Plain4 load(const void* p)
    {
        Plain4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    void store(void* p) const { std::memcpy(p, v, sizeof v); }
};
using F4 = Plain4<float>;
using I4 = Plain4<int32_t>;

// A lane is either all ones or zero. lane_bits looks at the top bit only, while select tests the
// whole lane, so a half-set lane would make the two disagree.
struct M4 {
    uint32_t v[4];
};

#define ORVEX2_LANES_F(op)                                                                                            \
    inline F4 operator op(F4 a, F4 b)                                                                                 \
    {                                                                                                                 \
        F4 r;                                                                                                         \
        for (int i = 0; i < 4; i++)                                                                                   \
            r.v[i] = a.v[i] op b.v[i];                                                                                \
        return r;                                                                                                     \
    }
ORVEX2_LANES_F(+)
ORVEX2_LANES_F(-)
ORVEX2_LANES_F(*)
ORVEX2_LANES_F(/)
#undef ORVEX2_LANES_F

inline F4 min(F4 a, F4 b)
{
    // The test is b < a, not a <= b, so that NaN and equal values keep a: min(NaN, 1) is NaN,
    // min(1, NaN) is 1, and min(+0, -0) is +0.
    F4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = b.v[i] < a.v[i] ? b.v[i] : a.v[i];
    return r;
}
inline F4 max(F4 a, F4 b)
{
    F4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
    return r;
}

#define ORVEX2_LANES_CMP(type, op)                                                                                    \
    inline M4 operator op(type a, type b)                                                                             \
    {                                                                                                                 \
        M4 r;                                                                                                         \
        for (int i = 0; i < 4; i++)                                                                                   \
            r.v[i] = a.v[i] op b.v[i] ? ~0u : 0u;                                                                     \
        return r;                                                                                                     \
    }
ORVEX2_LANES_CMP(F4, <)
ORVEX2_LANES_CMP(F4, <=)
ORVEX2_LANES_CMP(F4, >)
ORVEX2_LANES_CMP(F4, >=)
ORVEX2_LANES_CMP(F4, ==)
ORVEX2_LANES_CMP(F4, !=)
ORVEX2_LANES_CMP(I4, >)
ORVEX2_LANES_CMP(I4, <)
ORVEX2_LANES_CMP(I4, >=)
ORVEX2_LANES_CMP(I4, ==)
#undef ORVEX2_LANES_CMP

inline M4 operator&(M4 a, M4 b) { return {{a.v[0] & b.v[0], a.v[1] & b.v[1], a.v[2] & b.v[2], a.v[3] & b.v[3]}}; }
inline M4 operator|(M4 a, M4 b) { return {{a.v[0] | b.v[0], a.v[1] | b.v[1], a.v[2] | b.v[2], a.v[3] | b.v[3]}}; }
// Keeps the lanes of a where b is clear. The order matters: it is the second argument that is
// inverted.
inline M4 and_not(M4 a, M4 b) { return {{a.v[0] & ~b.v[0], a.v[1] & ~b.v[1], a.v[2] & ~b.v[2], a.v[3] & ~b.v[3]}}; }
inline M4 no_lanes() { return {{0, 0, 0, 0}}; }
inline M4 all_lanes() { return {{~0u, ~0u, ~0u, ~0u}}; }
// Bit k of the result is the top bit of lane k, so a mask with lanes 0 and 2 set gives 1 | 4 = 5.
inline int lane_bits(M4 m)
{
    return int((m.v[0] >> 31) | (m.v[1] >> 31) << 1 | (m.v[2] >> 31) << 2 | (m.v[3] >> 31) << 3);
}
inline bool any(M4 m) { return lane_bits(m) != 0; }

// Both a and b are already computed for all four lanes by the time this picks between them, so it
// skips no work and guards no memory access.
inline F4 select(M4 m, F4 a, F4 b)
{
    F4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = m.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline I4 select(M4 m, I4 a, I4 b)
{
    I4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = m.v[i] ? a.v[i] : b.v[i];
    return r;
}

// The arithmetic goes through uint32_t so that overflow wraps as the SSE2 instructions do, where
// signed overflow would be undefined: INT32_MAX + 1 gives INT32_MIN.
#define ORVEX2_LANES_I(op)                                                                                            \
    inline I4 operator op(I4 a, I4 b)                                                                                 \
    {                                                                                                                 \
        I4 r;                                                                                                         \
        for (int i = 0; i < 4; i++)                                                                                   \
            r.v[i] = int32_t(uint32_t(a.v[i]) op uint32_t(b.v[i]));                                                   \
        return r;                                                                                                     \
    }
ORVEX2_LANES_I(+)
ORVEX2_LANES_I(-)
ORVEX2_LANES_I(&)
ORVEX2_LANES_I(|)
#undef ORVEX2_LANES_I

template <int kShift> inline I4 shift_left(I4 a)
{
    // kShift must be 0 to 31, since a C++ shift by the full width or more is undefined.
    I4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = int32_t(uint32_t(a.v[i]) << kShift);
    return r;
}
// Zeros come in at the top even for negative lanes: -1 shifted right by 28 gives 15, not -1.
template <int kShift> inline I4 shift_right(I4 a)
{
    I4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = int32_t(uint32_t(a.v[i]) >> kShift);
    return r;
}

// Integers beyond 2^24 in magnitude may not be exact as floats: 16777217 becomes 16777216 under
// the default rounding.
inline F4 to_float(I4 a)
{
    F4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = float(a.v[i]);
    return r;
}
// As SSE2's truncating conversion: a value outside int32's range, or NaN,
// gives INT32_MIN (in C++ that conversion is undefined).
inline I4 to_int(F4 a)
{
    // Both bounds are exact floats. The upper one is exclusive because INT32_MAX itself has no
    // float form, and NaN fails both comparisons and so takes the fallback.
    I4 r;
    for (int i = 0; i < 4; i++)
        r.v[i] = a.v[i] >= -2147483648.0f && a.v[i] < 2147483648.0f ? int32_t(a.v[i])
                                                                     : std::numeric_limits<int32_t>::min();
    return r;
}
// Reinterprets the bits without converting the number: 1.0f gives 0x3F800000. float_of is the
// inverse.
inline I4 bits_of(F4 a)
{
    I4 r;
    std::memcpy(r.v, a.v, sizeof r.v);
    return r;
}
inline F4 float_of(I4 a)
{
    F4 r;
    std::memcpy(r.v, a.v, sizeof r.v);
    return r;
}
// The lanes must already be all ones or zero; nothing here widens a non-zero value to a full mask.
inline M4 mask_of(I4 a)
{
    M4 r;
    std::memcpy(r.v, a.v, sizeof r.v);
    return r;
}

inline void store(F4 a, float out[4]) { std::memcpy(out, a.v, sizeof a.v); }
inline void store(I4 a, int32_t out[4]) { std::memcpy(out, a.v, sizeof a.v); }
// T is deduced from all four arguments, so they must have one type. The first argument lands in
// lane 0, the lane that load and store keep at the lowest address.
template <typename T>
inline Plain4<T> make(T a, T b, T c, T d)
{
    Plain4<T> r;
    r.v[0] = a;
    r.v[1] = b;
    r.v[2] = c;
    r.v[3] = d;
    return r;
}


// std::min and std::max of int32 lanes.
inline I4 min(I4 a, I4 b) { return select(b < a, b, a); }
inline I4 max(I4 a, I4 b) { return select(a < b, b, a); }

} // namespace plain

#ifdef ORVEX2_REND_SSE2

// The implicit constructor from __m128 lets the operators below return an intrinsic's result
// directly.
struct F4 {
    __m128 v;
    F4() = default;
    F4(__m128 x) : v(x) {}
    F4(float x) : v(_mm_set1_ps(x)) {}
    // The unaligned forms are used here and in the other loads and stores, so callers need not
    // align to 16 bytes.
    static F4 load(const float* p) { return _mm_loadu_ps(p); }
    void store(float* p) const { _mm_storeu_ps(p, v); }
};

struct I4 {
    __m128i v;
    I4() = default;
    I4(__m128i x) : v(x) {}
    I4(int32_t x) : v(_mm_set1_epi32(x)) {}
    static I4 load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    void store(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
};

// Lane masks: every bit of a lane set or clear.
struct M4 {
    // Held as a float register for float and integer masks alike. Integer comparisons cast into it
    // and the integer select casts back; the casts change the type, not the bits.
    __m128 v;
    M4() = default;
    M4(__m128 x) : v(x) {}
};

inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
// As std::min and std::max: the first argument unless the second is
// strictly less (greater); NaN in either keeps the first.
inline F4 min(F4 a, F4 b) { return _mm_min_ps(b.v, a.v); }
// The operands are swapped on purpose: the instruction returns its second operand when either is
// NaN or both are zero, so a has to come second to be the one kept.
inline F4 max(F4 a, F4 b) { return _mm_max_ps(b.v, a.v); }

// With NaN on either side this and the other ordered comparisons give a clear lane, so for floats
// the inverse of a < b is not a >= b.
inline M4 operator<(F4 a, F4 b) { return _mm_cmplt_ps(a.v, b.v); }
inline M4 operator<=(F4 a, F4 b) { return _mm_cmple_ps(a.v, b.v); }
inline M4 operator>(F4 a, F4 b) { return _mm_cmpgt_ps(a.v, b.v); }
inline M4 operator>=(F4 a, F4 b) { return _mm_cmpge_ps(a.v, b.v); }
inline M4 operator==(F4 a, F4 b) { return _mm_cmpeq_ps(a.v, b.v); }
inline M4 operator!=(F4 a, F4 b) { return _mm_cmpneq_ps(a.v, b.v); }   // true for NaN, as in C++

inline M4 operator&(M4 a, M4 b) { return _mm_and_ps(a.v, b.v); }
inline M4 operator|(M4 a, M4 b) { return _mm_or_ps(a.v, b.v); }
inline M4 and_not(M4 a, M4 b) { return _mm_andnot_ps(b.v, a.v); }   // a and not b
inline M4 no_lanes() { return _mm_setzero_ps(); }
// Built as an integer and cast, because all ones read as a float is a NaN and not a value to write
// as a float constant.
inline M4 all_lanes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
inline int lane_bits(M4 m) { return _mm_movemask_ps(m.v); }
inline bool any(M4 m) { return lane_bits(m) != 0; }

// Blends bit by bit, so each mask lane must be fully set or clear; a partly set one would mix bits
// of a and b.
inline F4 select(M4 m, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)); }
inline I4 select(M4 m, I4 a, I4 b)
{
    __m128i k = _mm_castps_si128(m.v);
    return _mm_or_si128(_mm_and_si128(k, a.v), _mm_andnot_si128(k, b.v));
}

inline I4 operator+(I4 a, I4 b) { return _mm_add_epi32(a.v, b.v); }
inline I4 operator-(I4 a, I4 b) { return _mm_sub_epi32(a.v, b.v); }
inline I4 operator&(I4 a, I4 b) { return _mm_and_si128(a.v, b.v); }
inline I4 operator|(I4 a, I4 b) { return _mm_or_si128(a.v, b.v); }
template <int kShift> inline I4 shift_left(I4 a) { return _mm_slli_epi32(a.v, kShift); }
template <int kShift> inline I4 shift_right(I4 a) { return _mm_srli_epi32(a.v, kShift); }   // logical
inline M4 operator>(I4 a, I4 b) { return _mm_castsi128_ps(_mm_cmpgt_epi32(a.v, b.v)); }
inline M4 operator<(I4 a, I4 b) { return _mm_castsi128_ps(_mm_cmplt_epi32(a.v, b.v)); }
// SSE2 has no integer >= comparison. Inverting < is exact here because integers have no unordered
// case like NaN.
inline M4 operator>=(I4 a, I4 b) { return and_not(all_lanes(), a < b); }
inline M4 operator==(I4 a, I4 b) { return _mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v)); }

inline F4 to_float(I4 a) { return _mm_cvtepi32_ps(a.v); }
// Towards zero; only for values that fit an int32.
inline I4 to_int(F4 a) { return _mm_cvttps_epi32(a.v); }
inline I4 bits_of(F4 a) { return _mm_castps_si128(a.v); }
inline F4 float_of(I4 a) { return _mm_castsi128_ps(a.v); }
inline M4 mask_of(I4 a) { return _mm_castsi128_ps(a.v); }

inline void store(F4 a, float out[4]) { _mm_storeu_ps(out, a.v); }
inline void store(I4 a, int32_t out[4]) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a.v); }
// _mm_set_epi32 takes the highest lane first, hence the reversed arguments that put a in lane 0.
inline I4 make(int32_t a, int32_t b, int32_t c, int32_t d) { return _mm_set_epi32(d, c, b, a); }
inline F4 make(float a, float b, float c, float d) { return _mm_set_ps(d, c, b, a); }

// std::min and std::max of int32 lanes.
inline I4 min(I4 a, I4 b) { return select(b < a, b, a); }
// SSE2 has no min or max for signed 32-bit lanes, so both are a comparison and a select.
inline I4 max(I4 a, I4 b) { return select(a < b, b, a); }

#else

using plain::F4;
using plain::I4;
using plain::M4;

#endif

// What a four-lane set the pixel kernel is written over has besides its
// lane types: the operations that are not one instruction per lane. The
// gathers are four loads on either set.
template <class FourF, class FourI, class FourM>
struct FourLanes {
    static constexpr int kLanes = 4;
    using F = FourF;
    using I = FourI;
    using M = FourM;

    // Added to a broadcast start it gives four consecutive positions: I(8) + lane_index() is 8, 9,
    // 10, 11.
    static I lane_index()
    {
        const int32_t k[4] = {0, 1, 2, 3};
        return I::load(k);
    }
    // mask_of is found through the namespace of I, so the same line serves the plain and the SSE2
    // types.
    static M all() { return mask_of(I(-1)); }
    // base[index] per lane.
    static I gather(const uint32_t* base, I index)
    {
        // All four elements are read whatever mask the caller applies later, so unused lanes also
        // need an index that lies within base.
        int32_t at[4];
        store(index, at);
        const uint32_t v[4] = {base[at[0]], base[at[1]], base[at[2]], base[at[3]]};
        return I::load(v);
    }
    static F gather(const float* base, I index)
    {
        int32_t at[4];
        store(index, at);
        const float v[4] = {base[at[0]], base[at[1]], base[at[2]], base[at[3]]};
        return F::load(v);
    }
};

struct LanesPlain : FourLanes<plain::F4, plain::I4, plain::M4> {
    // base[index] and base[index + 1] per lane.
    static void gather_pairs(const uint32_t* base, I index, I& first, I& second)
    {
        // Reads one element past each index, so in an array of n elements no lane may hold more
        // than n - 2.
        for (int k = 0; k < 4; k++) {
            first.v[k] = int32_t(base[index.v[k]]);
            second.v[k] = int32_t(base[index.v[k] + 1]);
        }
    }
    // The low 32 bits of each product.
    static I multiply(I a, I b)
    {
        I r;
        for (int k = 0; k < 4; k++)
            r.v[k] = int32_t(uint32_t(a.v[k]) * uint32_t(b.v[k]));
        return r;
    }
    // a << count in every lane, the same count for all.
    static I shift_left(I a, int count)
    {
        // count must be 0 to 31 here, although the SSE2 shift gives zero for larger counts.
        I r;
        for (int k = 0; k < 4; k++)
            r.v[k] = int32_t(uint32_t(a.v[k]) << count);
        return r;
    }
    // Bilinear mix of four RGBA8 texels per lane, in 256ths: each channel
    // (t00 (256 - fu) + t10 fu) >> 8 across, then the same down with fv.
    static I bilinear(I t00, I t10, I t01, I t11, I fu, I fv)
    {
        // The weights add up to 256, so f = 0 returns a and f = 256 returns b exactly. With a =
        // 100, b = 200, f = 64 it is (19200 + 12800) >> 8 = 125. Fractions are dropped, not
        // rounded.
        auto lerp = [](uint32_t a, uint32_t b, uint32_t f) { return (a * (256 - f) + b * f) >> 8; };
        I out;
        for (int k = 0; k < 4; k++) {
            uint32_t r = 0;
            for (int s = 0; s < 32; s += 8) {
                uint32_t top =
                    lerp((uint32_t(t00.v[k]) >> s) & 0xFF, (uint32_t(t10.v[k]) >> s) & 0xFF, uint32_t(fu.v[k]));
                uint32_t bottom =
                    lerp((uint32_t(t01.v[k]) >> s) & 0xFF, (uint32_t(t11.v[k]) >> s) & 0xFF, uint32_t(fu.v[k]));
                // For weights from 0 to 256 the mix stays within 0 to 255, so a channel cannot
                // spill into its neighbour. top and bottom were already cut to whole numbers, and
                // the SSE2 version must cut at the same points to match.
                r |= lerp(top, bottom, uint32_t(fv.v[k])) << s;
            }
            out.v[k] = int32_t(r);
        }
        return out;
    }
};

#ifdef ORVEX2_REND_SSE2

struct Lanes4 : FourLanes<F4, I4, M4> {
    // base[index] and base[index + 1] per lane: one 64-bit load for each.
    static void gather_pairs(const uint32_t* base, I index, I& first, I& second)
    {
        int32_t at[4];
        store(index, at);
        auto pair = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[k])); };
        // Each pair holds base[i] in its low half and base[i + 1] in its high half, so low is
        // first0, second0, first1, second1, and high is the same for lanes 2 and 3.
        __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0), pair(1)));
        __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2), pair(3)));
        // Takes elements 0 and 2 of each register, the firsts; the next shuffle takes 1 and 3, the
        // seconds.
        first = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        second = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    static I multiply(I a, I b)
    {
        // SSE2 has no 32-bit low multiply, only this one, which makes 64-bit products of lanes 0
        // and 2. Being unsigned does no harm, as the low 32 bits are the same either way: -2 times
        // 3 still gives -6.
        __m128i even = _mm_mul_epu32(a.v, b.v);
        // Moves lanes 1 and 3 down to where the multiply reads them.
        __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
        // Gathers the low half of each product, 0 and 2 from even, 1 and 3 from odd, then
        // interleaves them back into lane order.
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    static I shift_left(I a, int count) { return _mm_sll_epi32(a.v, _mm_cvtsi32_si128(count)); }
    // As the plain mix, two lanes' four channels per register as 16-bit
    // values; no product or sum exceeds 255 x 256, so 16 bits hold them
    // exactly.
    static I bilinear(I t00, I t10, I t01, I t11, I fu, I fv)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i k256 = _mm_set1_epi16(256);
        // Repeats each lane's weight over its four channels: f0 f1 f2 f3 becomes f0 four times
        // then f1 four times in lo, and f2 and f3 likewise in hi. Weights of 0 to 256 pass the
        // signed pack unchanged.
        auto spread = [](I4 f, __m128i& lo, __m128i& hi) {
            __m128i w = _mm_packs_epi32(f.v, f.v);
            w = _mm_unpacklo_epi16(w, w);
            lo = _mm_unpacklo_epi32(w, w);
            hi = _mm_unpackhi_epi32(w, w);
        };
        // Sums can reach 65280, which is negative as a signed 16-bit value, so the shift must be
        // the logical one.
        auto mix = [&](__m128i a, __m128i b, __m128i w) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(b, w)),
                                  8);
        };
        __m128i u_lo, u_hi, v_lo, v_hi;
        spread(fu, u_lo, u_hi);
        spread(fv, v_lo, v_hi);
        // Interleaving with zero widens bytes to 16 bits. The low half holds pixels 0 and 1 and
        // the high half 2 and 3, matching the split of the weights.
        __m128i top_lo = mix(_mm_unpacklo_epi8(t00.v, zero), _mm_unpacklo_epi8(t10.v, zero), u_lo);
        __m128i top_hi = mix(_mm_unpackhi_epi8(t00.v, zero), _mm_unpackhi_epi8(t10.v, zero), u_hi);
        __m128i bottom_lo = mix(_mm_unpacklo_epi8(t01.v, zero), _mm_unpacklo_epi8(t11.v, zero), u_lo);
        __m128i bottom_hi = mix(_mm_unpackhi_epi8(t01.v, zero), _mm_unpackhi_epi8(t11.v, zero), u_hi);
        // Channels are at most 255 by now, so the saturating pack only narrows them, and lo before
        // hi restores the pixel order.
        return _mm_packus_epi16(mix(top_lo, bottom_lo, v_lo), mix(top_hi, bottom_hi, v_hi));
    }
};

#else

using Lanes4 = LanesPlain;

#endif

} // namespace orvex2::rend::lanes
