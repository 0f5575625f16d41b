// The floating-point unit: arithmetic, compares, conversions, moves and the vector instructions.
#include "board/sh4/handlers.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sh4::op {

namespace {

// The NaNs the unit stores whenever an arithmetic result is not a number.
constexpr uint32_t DEFAULT_NAN = 0x7FC00000;
constexpr uint64_t DEFAULT_NAN_D = 0x7FF8000000000000;

bool double_mode(const Cpu& c) { return c.fpscr & FPSCR_PR; }
bool pair_moves(const Cpu& c) { return c.fpscr & FPSCR_SZ; }

float fget(const Cpu& c, uint32_t i) { return std::bit_cast<float>(c.fr[i]); }

void fset(Cpu& c, uint32_t i, float v)
{
    c.fr[i] = std::isnan(v) ? DEFAULT_NAN : std::bit_cast<uint32_t>(v);
}

// DRn is FRn (high word) and FRn+1 (low word); bit 0 of n is ignored.
double dget(const Cpu& c, uint32_t i)
{
    i &= 14;
    return std::bit_cast<double>((uint64_t{c.fr[i]} << 32) | c.fr[i + 1]);
}

void dset_bits(Cpu& c, uint32_t i, uint64_t bits)
{
    i &= 14;
    c.fr[i] = static_cast<uint32_t>(bits >> 32);
    c.fr[i + 1] = static_cast<uint32_t>(bits);
}

void dset(Cpu& c, uint32_t i, double v)
{
    dset_bits(c, i, std::isnan(v) ? DEFAULT_NAN_D : std::bit_cast<uint64_t>(v));
}

template <typename F> [[gnu::always_inline]] inline void arithmetic(Cpu& c, uint32_t op, F f)
{
    uint32_t n = rn(op), m = rm(op);
    if (double_mode(c))
        dset(c, n, f(dget(c, n), dget(c, m)));
    else
        fset(c, n, f(fget(c, n), fget(c, m)));
}

// With SZ set a register number names a pair: bit 0 picks XDn over DRn.
uint32_t* pair(Cpu& c, uint32_t reg) { return (reg & 1) ? &c.xf[reg & 14] : &c.fr[reg & 14]; }

// The slow halves of the memory moves: pairs, and words the inline path
// below does not take. They go to the bus, never to the watcher; in system
// RAM behind a bus that says it is the direct path, they take that path
// without the call. A pair's even register lies at the lower address.
[[gnu::noinline]] void load_to_slow(Cpu& c, uint32_t n, uint32_t address)
{
    const bool direct = c.bus->ram_is_direct;
    if (pair_moves(c)) {
        uint64_t v;
        if (direct && c.direct(address, 8))
            std::memcpy(&v, c.ram + (address & 0x1FFFFFF), 8);
        else
            v = c.bus->read64(address);
        uint32_t* p = pair(c, n);
        p[0] = static_cast<uint32_t>(v);
        p[1] = static_cast<uint32_t>(v >> 32);
    } else if (direct && c.direct(address, 4)) {
        std::memcpy(&c.fr[n], c.ram + (address & 0x1FFFFFF), 4);
    } else {
        c.fr[n] = c.bus->read32(address);
    }
}

// A pair is two word writes, each told to the recompiler, as the bus does.
[[gnu::noinline]] void store_from_slow(Cpu& c, uint32_t m, uint32_t address)
{
    const bool direct = c.bus->ram_is_direct;
    if (pair_moves(c)) {
        const uint32_t* p = pair(c, m);
        if (direct && c.direct(address, 8)) {
            uint8_t* at = c.ram + (address & 0x1FFFFFF);
            std::memcpy(at, p, 4);
            c.notify_write(address, 4);
            std::memcpy(at + 4, p + 1, 4);
            c.notify_write(address + 4, 4);
        } else {
            c.bus->write64(address, p[0] | (uint64_t{p[1]} << 32));
        }
    } else if (direct && c.direct(address, 4)) {
        std::memcpy(c.ram + (address & 0x1FFFFFF), &c.fr[m], 4);
        c.notify_write(address, 4);
    } else {
        c.bus->write32(address, c.fr[m]);
    }
}

// The common move, inlined into each FMOV (a third of a busy game's
// instructions): one aligned word in system RAM behind a direct bus, whose
// system RAM is the CPU's `ram` (so that is not tested again). Otherwise
// the paths above, which move an unaligned word the same way.
[[gnu::always_inline]] inline bool word_in_ram(const Cpu& c, uint32_t address)
{
    return !pair_moves(c) && Cpu::aligned_in_ram(address, 4) && c.bus->ram_is_direct;
}

uint8_t* ram_at(Cpu& c, uint32_t address) { return c.ram + (address & 0x1FFFFFF); }

// A move to or from memory at `address`: the common case in the handler,
// the rest through the slow halves.
[[gnu::always_inline]] inline void load_at(Cpu& c, uint32_t n, uint32_t address)
{
    if (word_in_ram(c, address)) [[likely]]
        std::memcpy(&c.fr[n], ram_at(c, address), 4);
    else
        load_to_slow(c, n, address);
}

[[gnu::always_inline]] inline void store_at(Cpu& c, uint32_t m, uint32_t address)
{
    if (word_in_ram(c, address)) [[likely]] {
        std::memcpy(ram_at(c, address), &c.fr[m], 4);
        c.notify_write(address, 4);
    } else {
        store_from_slow(c, m, address);
    }
}

uint32_t move_size(const Cpu& c) { return pair_moves(c) ? 8 : 4; }

uint32_t sine_bits(uint32_t angle)
{
    if (angle < 0x8000)
        return std::bit_cast<uint32_t>(sine_table[angle]);
    return std::bit_cast<uint32_t>(sine_table[angle - 0x8000]) ^ 0x80000000;
}

} // namespace

void fadd(Cpu& c, uint32_t op) { arithmetic(c, op, [](auto a, auto b) { return a + b; }); }
void fsub(Cpu& c, uint32_t op) { arithmetic(c, op, [](auto a, auto b) { return a - b; }); }
void fmul(Cpu& c, uint32_t op) { arithmetic(c, op, [](auto a, auto b) { return a * b; }); }
void fdiv(Cpu& c, uint32_t op) { arithmetic(c, op, [](auto a, auto b) { return a / b; }); }

// Ordered compares: a NaN on either side gives false.
void fcmp_eq(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op), m = rm(op);
    c.t = double_mode(c) ? dget(c, n) == dget(c, m) : fget(c, n) == fget(c, m);
}

void fcmp_gt(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op), m = rm(op);
    c.t = double_mode(c) ? dget(c, n) > dget(c, m) : fget(c, n) > fget(c, m);
}

// Memory moves. The common one, a word in system RAM, is done in the
// handler itself with nothing to save; the rest goes to the slow halves
// above, which the handlers end by calling.
void fmov_load_r0(Cpu& c, uint32_t op) { load_at(c, rn(op), c.r[0] + c.r[rm(op)]); }

void fmov_store_r0(Cpu& c, uint32_t op) { store_at(c, rm(op), c.r[0] + c.r[rn(op)]); }

void fmov_load(Cpu& c, uint32_t op) { load_at(c, rn(op), c.r[rm(op)]); }

namespace {

// A pair in system RAM behind a direct bus is taken here at once: loading
// XMTRX is eight of them in a row.
[[gnu::noinline]] void load_inc_slow(Cpu& c, uint32_t op)
{
    const uint32_t m = rm(op), a = c.r[m];
    if (pair_moves(c) && Cpu::ram_range(a, 8) && c.bus->ram_is_direct) {
        uint64_t v;
        std::memcpy(&v, ram_at(c, a), 8);
        uint32_t* p = pair(c, rn(op));
        p[0] = static_cast<uint32_t>(v);
        p[1] = static_cast<uint32_t>(v >> 32);
        c.r[m] = a + 8;
        return;
    }
    load_to_slow(c, rn(op), a);
    c.r[m] = a + move_size(c);
}

[[gnu::noinline]] void store_dec_slow(Cpu& c, uint32_t op)
{
    const uint32_t n = rn(op), a = c.r[n] - move_size(c);
    store_from_slow(c, rm(op), a);
    c.r[n] = a;
}

} // namespace

void fmov_load_inc(Cpu& c, uint32_t op)
{
    const uint32_t m = rm(op), a = c.r[m];
    if (word_in_ram(c, a)) [[likely]] {
        std::memcpy(&c.fr[rn(op)], ram_at(c, a), 4);
        c.r[m] = a + 4;
    } else {
        load_inc_slow(c, op);
    }
}

void fmov_store(Cpu& c, uint32_t op) { store_at(c, rm(op), c.r[rn(op)]); }

// Pre-decrement by a word; the slow half recomputes it by the move's size.
void fmov_store_dec(Cpu& c, uint32_t op)
{
    const uint32_t n = rn(op), a = c.r[n] - 4;
    if (!word_in_ram(c, a)) [[unlikely]] {
        store_dec_slow(c, op);
        return;
    }
    std::memcpy(ram_at(c, a), &c.fr[rm(op)], 4);
    c.r[n] = a;
    // Last, so that the handler needs no frame for it.
    c.notify_write(a, 4);
}

// Raw copies: NaN payloads survive.
void fmov(Cpu& c, uint32_t op)
{
    if (pair_moves(c)) {
        const uint32_t* s = pair(c, rm(op));
        uint32_t a = s[0], b = s[1];
        uint32_t* d = pair(c, rn(op));
        d[0] = a;
        d[1] = b;
    } else {
        c.fr[rn(op)] = c.fr[rm(op)];
    }
}

// One rounding: FR0 x FRm + FRn fused.
void fmac(Cpu& c, uint32_t op)
{
    if (double_mode(c))
        return;
    uint32_t n = rn(op), m = rm(op);
    fset(c, n, std::fma(fget(c, 0), fget(c, m), fget(c, n)));
}

void fsts(Cpu& c, uint32_t op) { c.fr[rn(op)] = c.fpul; }
void flds(Cpu& c, uint32_t op) { c.fpul = c.fr[rn(op)]; }

void float_(Cpu& c, uint32_t op)
{
    int32_t v = static_cast<int32_t>(c.fpul);
    if (double_mode(c))
        dset(c, rn(op), static_cast<double>(v));
    else
        fset(c, rn(op), static_cast<float>(v));
}

// Truncation with saturation; the bounds are compared in double precision.
void ftrc(Cpu& c, uint32_t op)
{
    double x = double_mode(c) ? dget(c, rn(op)) : static_cast<double>(fget(c, rn(op)));
    if (std::isnan(x))
        c.fpul = 0x80000000;
    else if (x >= 2147483648.0)
        c.fpul = 0x7FFFFFFF;
    else if (x <= -2147483649.0)
        c.fpul = 0x80000000;
    else
        c.fpul = static_cast<uint32_t>(static_cast<int32_t>(x));
}

// Both work on the sign bit of the register named, in either precision:
// with an even n in double precision that is the sign of DRn, and compilers
// use the odd registers in double mode for single values without
// switching PR.
void fneg(Cpu& c, uint32_t op) { c.fr[rn(op)] ^= 0x80000000; }
void fabs(Cpu& c, uint32_t op) { c.fr[rn(op)] &= 0x7FFFFFFF; }

void fsqrt(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op);
    if (double_mode(c))
        dset(c, n, std::sqrt(dget(c, n)));
    else
        fset(c, n, std::sqrt(fget(c, n)));
}

// A true square root and a true division, each rounded: not the hardware's
// approximation.
void fsrra(Cpu& c, uint32_t op)
{
    if (double_mode(c))
        return;
    uint32_t n = rn(op);
    fset(c, n, 1.0f / std::sqrt(fget(c, n)));
}

void fldi0(Cpu& c, uint32_t op)
{
    if (!double_mode(c))
        c.fr[rn(op)] = 0x00000000;
}

void fldi1(Cpu& c, uint32_t op)
{
    if (!double_mode(c))
        c.fr[rn(op)] = 0x3F800000;
}

void fcnvsd(Cpu& c, uint32_t op)
{
    if (double_mode(c))
        dset_bits(c, rn(op),
                  std::bit_cast<uint64_t>(static_cast<double>(std::bit_cast<float>(c.fpul))));
}

void fcnvds(Cpu& c, uint32_t op)
{
    if (double_mode(c))
        c.fpul = std::bit_cast<uint32_t>(static_cast<float>(dget(c, rn(op))));
}

void fipr(Cpu& c, uint32_t op)
{
    if (!double_mode(c))
        c.fipr(rn(op));
}

// The angle is the low 16 bits of FPUL, 65536 to the turn.
void fsca(Cpu& c, uint32_t op)
{
    if (double_mode(c))
        return;
    uint32_t n = rn(op) & 14;
    uint32_t a = c.fpul & 0xFFFF;
    c.fr[n] = sine_bits(a);
    c.fr[n + 1] = sine_bits((a + 0x4000) & 0xFFFF);
}

void ftrv(Cpu& c, uint32_t op) { c.ftrv(rn(op)); }

void frchg(Cpu& c, uint32_t) { c.set_fpscr(c.fpscr ^ FPSCR_FR); }

// A plain write: no bank change and no change of the host's rounding.
void fschg(Cpu& c, uint32_t) { c.fpscr ^= FPSCR_SZ; }

} // namespace sh4::op

namespace sh4 {

namespace {

#if defined(__SSE2__)
// FRi widened to double, read alone (see FTRV below).
__m128d widened(const uint32_t* fr, unsigned i)
{
    return _mm_cvtss_sd(_mm_setzero_pd(), _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(fr[i]))));
}
#endif

} // namespace

// The four products and their sum are formed in double and rounded once;
// a NaN is stored as the default NaN.
void Cpu::fipr(unsigned fields)
{
    const unsigned vn = ((fields >> 2) & 3) * 4, vm = (fields & 3) * 4;
#if defined(__SSE2__)
    __m128d sum = _mm_mul_sd(widened(fr, vn), widened(fr, vm));
#pragma GCC unroll 3
    for (unsigned i = 1; i < 4; ++i)
        sum = _mm_add_sd(sum, _mm_mul_sd(widened(fr, vn + i), widened(fr, vm + i)));
    const float out = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), sum));
#else
    double p[4];
    for (unsigned i = 0; i < 4; ++i)
        p[i] = static_cast<double>(std::bit_cast<float>(fr[vn + i])) *
               static_cast<double>(std::bit_cast<float>(fr[vm + i]));
    const float out = static_cast<float>(((p[0] + p[1]) + p[2]) + p[3]);
#endif
    fr[vn + 3] = out != out ? 0x7FC00000 : std::bit_cast<uint32_t>(out);
}

// XMTRX x FVn, each row summed in double like FIPR; the old vector is read
// whole before any result is stored. The four rows are summed side by side,
// each in the same order: the products of two singles are exact in double,
// and each row still adds its terms left to right. The vector is read one
// register at a time: it was usually just written that way (FMOV), and a
// wider load over several fresh narrow stores waits for them to retire.
void Cpu::ftrv(unsigned field)
{
    if (fpscr & FPSCR_PR)
        return;
    const unsigned v = field & 12;
#if defined(__SSE2__)
    const __m128i* matrix = reinterpret_cast<const __m128i*>(xf);
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __m128d x = widened(fr, v + j);
        const __m128d xx = _mm_unpacklo_pd(x, x);
        const __m128 column = _mm_castsi128_ps(_mm_loadu_si128(matrix + j));
        const __m128d p_lo = _mm_mul_pd(_mm_cvtps_pd(column), xx);
        const __m128d p_hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(column, column)), xx);
        lo = j == 0 ? p_lo : _mm_add_pd(lo, p_lo);
        hi = j == 0 ? p_hi : _mm_add_pd(hi, p_hi);
    }
    const __m128 out = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
    const __m128 number = _mm_cmpeq_ps(out, out);
    const __m128 nan = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
    const __m128 result = _mm_or_ps(_mm_and_ps(number, out), _mm_andnot_ps(number, nan));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fr + v), _mm_castps_si128(result));
#else
    double x[4], sum[4];
    for (int j = 0; j < 4; ++j)
        x[j] = static_cast<double>(std::bit_cast<float>(fr[v + j]));
    for (int k = 0; k < 4; ++k)
        sum[k] = static_cast<double>(std::bit_cast<float>(xf[k])) * x[0];
    for (int j = 1; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            sum[k] += static_cast<double>(std::bit_cast<float>(xf[4 * j + k])) * x[j];
    for (int k = 0; k < 4; ++k) {
        const float out = static_cast<float>(sum[k]);
        fr[v + k] = out != out ? 0x7FC00000 : std::bit_cast<uint32_t>(out);
    }
#endif
}

} // namespace sh4
