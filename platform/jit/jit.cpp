// The emitter's x86-64 backend: sljit-shaped calls encoded with xbyak, System V ABI.
#include "platform/jit/jit.h"

#if defined(__x86_64__)

#include <xbyak/xbyak.h>
#include <xbyak/xbyak_util.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace Xbyak;
using namespace Xbyak::util;

// Code is assembled in ordinary heap memory and copied into its own
// executable mapping once complete, so nothing is ever writable and
// executable at once.
class HeapAllocator : public Allocator {
public:
    // Xbyak takes its buffer from here, and a failed allocation leaves as an exception that
    // guarded() or sljit_create_compiler turns into an error.
    uint8_t* alloc(size_t size) override
    {
        void* p = std::malloc(size);
        if (!p)
            throw std::bad_alloc();
        return static_cast<uint8_t*>(p);
    }
    void free(uint8_t* p) override { std::free(p); }
    // Tells Xbyak not to change the protection of this memory; these are heap pages, and
    // make_executable sets the rights on the final copy.
    bool useProtect() const override { return false; }
};

// Host registers. R0 is rax so that results arrive in place; R1..R3 are
// the System V argument registers 2 to 4, so a call moves only R0. The
// six callee-saved registers hold S0..S5; S6, S7 and S8 live in r8, r9
// and rdi and are spilled around calls. r10 and r11 are the backend's own.
const Reg64& scratch_reg(int i)
{
    static const Reg64 regs[] = {rax, rsi, rdx, rcx};
    return regs[i];
}
const Reg64& saved_reg(int i)
{
    static const Reg64 regs[] = {rbx, rbp, r12, r13, r14, r15, r8, r9, rdi};
    return regs[i];
}
const Reg64& TMP0 = r10;
const Reg64& TMP1 = r11;
// An address too wide for an operand's displacement: TMP1 is never live
// while one is made (its uses load it after the operand's address or
// after the operand is read).
const Reg64& ADDR = r11;
const Xmm& FTMP = xmm15;
const Xmm& FTMP2 = xmm14;

// Spill slots of S6, S7 and S8 at the bottom of the frame (and 8 bytes
// that keep the frame aligned); locals above them.
constexpr int kSpill = 32;

} // namespace

struct sljit_label {
    // Position in the assembled code, as an offset because the buffer may move while it grows.
    // `code` stays null until generation fills in the mapping's start.
    size_t offset = 0;
    uint8_t* code = nullptr;
};

struct sljit_jump {
    size_t patch[2] = {0, 0};  // offsets of rel32 fields; 0 = unused
    sljit_label* target = nullptr;
};

struct sljit_compiler {
    HeapAllocator allocator;
    // Declared after the allocator it points to, so it is destroyed first and can still hand its
    // buffer back.
    CodeGenerator gen{4096, AutoGrow, &allocator};
    // The first error sticks: guarded() runs nothing more on this compiler, and no code is
    // generated from it.
    sljit_s32 error = SLJIT_SUCCESS;
    // Deques, because callers hold pointers to the labels and jumps, and adding at the end of a
    // deque leaves earlier elements where they are.
    std::deque<sljit_label> labels;
    std::deque<sljit_jump> jumps;
    bool entered = false;
    int scratches = 0, saveds = 0, fscratches = 0;
    int frame = 0;  // bytes below the pushed registers
    size_t code_size = 0;
    uint8_t* code = nullptr;
};

namespace {

using C = sljit_compiler;

struct BadArgument {};

// Tests the number alone; reg() also checks it against the counts given at entry. Numbers between
// the scratch and the saved ranges are no registers.
bool is_reg(sljit_s32 a) { return a >= SLJIT_R0 && a <= SLJIT_S8 && (a < 5 || a >= SLJIT_S0); }
bool is_mem(sljit_s32 a) { return (a & SLJIT_MEM) != 0; }
bool is_imm(sljit_s32 a) { return a == SLJIT_IMM; }

const Reg64& reg(C& c, sljit_s32 a)
{
    // A register beyond the declared count is refused even though the host has it, so emitted code
    // can't use one that sljit_emit_enter wasn't told of.
    if (a >= SLJIT_R0 && a <= SLJIT_R3 && a - SLJIT_R0 < c.scratches)
        return scratch_reg(a - SLJIT_R0);
    if (a >= SLJIT_S0 && a <= SLJIT_S8 && a - SLJIT_S0 < c.saveds)
        return saved_reg(a - SLJIT_S0);
    throw BadArgument{};
}

const Xmm& freg(C& c, sljit_s32 a)
{
    static const Xmm regs[] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5};
    if (a >= SLJIT_FR0 && a - SLJIT_FR0 < c.fscratches)
        return regs[a - SLJIT_FR0];
    throw BadArgument{};
}

bool fits32(sljit_sw v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Does the operand read the host register `r` (as itself or in an address)?
bool uses(C& c, sljit_s32 a, const Reg64& r)
{
    if (is_imm(a))
        return false;
    if (is_mem(a)) {
        // An address holds its base register in the low seven bits and its index register in bits
        // 8 to 14. SP is skipped because it maps to rsp, which reg() doesn't know.
        int base = a & 0x7F, index = (a >> 8) & 0x7F;
        return (base && base != SLJIT_SP && reg(c, base).getIdx() == r.getIdx()) ||
               (index && reg(c, index).getIdx() == r.getIdx());
    }
    return reg(c, a).getIdx() == r.getIdx();
}

// The address of a memory operand; may load ADDR.
RegExp address(C& c, sljit_s32 a, sljit_sw w)
{
    CodeGenerator& g = c.gen;
    int base = a & 0x7F, index = (a >> 8) & 0x7F;
    // Bit 15 changes what `w` means beside an index: set, it is a displacement; clear, it is the
    // index's shift.
    const bool displaced = (a & 0x8000) != 0;
    if (a & ~0xFFFF || (displaced && !index))
        throw BadArgument{};
    if (!base) {
        if (index)
            throw BadArgument{};
        // No base means `w` is an absolute address, which goes through the temporary whatever its
        // size.
        g.mov(ADDR, w);
        return RegExp(ADDR);
    }
    // SP operands count from the first local, which lies above the spill slots: offset 8 becomes
    // rsp + 40.
    RegExp b = base == SLJIT_SP ? RegExp(rsp) + kSpill : RegExp(reg(c, base));
    if (index) {
        if (displaced) {
            if (base == SLJIT_SP || !fits32(w))
                throw BadArgument{};
            return b + reg(c, index) + static_cast<int32_t>(w);
        }
        // The shift must be one the host's addressing can scale by: 0 to 3 give factors of 1, 2, 4
        // and 8, so w = 3 addresses base + index * 8.
        if (base == SLJIT_SP || w < 0 || w > 3)
            throw BadArgument{};
        return b + reg(c, index) * (1 << w);
    }
    if (base == SLJIT_SP && !fits32(w + kSpill))
        throw BadArgument{};
    if (fits32(w))
        return b + static_cast<int32_t>(w);
    // Too wide for a displacement, so the offset goes into TMP1 and takes the place of an index.
    g.mov(ADDR, w);
    return b + RegExp(ADDR);
}

Address sized(C& c, int bytes, const RegExp& e)
{
    CodeGenerator& g = c.gen;
    switch (bytes) {
    case 1: return g.byte[e];
    case 2: return g.word[e];
    case 4: return g.dword[e];
    default: return g.qword[e];
    }
}

// May emit a move into TMP1 right away, so it has to come before the instruction that uses the
// address, and one such address must be used up before another is made.
Address mem(C& c, int bytes, sljit_s32 a, sljit_sw w) { return sized(c, bytes, address(c, a, w)); }

Reg part(const Reg64& r, int bytes)
{
    switch (bytes) {
    case 1: return r.cvt8();
    case 2: return r.cvt16();
    case 4: return r.cvt32();
    default: return r;
    }
}

// Loads an integer operand of `bytes` into `r`, zero-extended (or, for
// 4 and 8 bytes, as is).
void load(C& c, const Reg64& r, int bytes, sljit_s32 a, sljit_sw w)
{
    CodeGenerator& g = c.gen;
    if (is_imm(a)) {
        // Writing the 32-bit half clears the upper half, so a constant of -1 loads as
        // 0x00000000FFFFFFFF.
        if (bytes == 4)
            g.mov(r.cvt32(), static_cast<uint32_t>(w));
        else
            g.mov(r, w);
    } else if (is_mem(a)) {
        if (bytes == 8)
            g.mov(r, mem(c, 8, a, w));
        else
            g.mov(r.cvt32(), mem(c, 4, a, w));
    } else {
        const Reg64& s = reg(c, a);
        if (bytes == 8) {
            if (s.getIdx() != r.getIdx())
                g.mov(r, s);
        } else {
            // Emitted even when both are the same register, because the move is what clears the
            // upper half.
            g.mov(r.cvt32(), s.cvt32());
        }
    }
}

void store(C& c, int bytes, sljit_s32 dst, sljit_sw dstw, const Reg64& r)
{
    // Emits moves and nothing else, so flags set by the operation before it survive the store.
    CodeGenerator& g = c.gen;
    if (is_mem(dst)) {
        g.mov(mem(c, bytes, dst, dstw), part(r, bytes));
        return;
    }
    const Reg64& d = reg(c, dst);
    if (bytes == 8) {
        if (d.getIdx() != r.getIdx())
            g.mov(d, r);
    } else {
        g.mov(d.cvt32(), r.cvt32());
    }
}

template <typename F> sljit_s32 guarded(C* c, F f) noexcept
{
    if (!c)
        return SLJIT_ERR_BAD_ARGUMENT;
    // Later calls return the first error without emitting, so a caller may check once after a long
    // run of calls.
    if (c->error)
        return c->error;
    try {
        f(*c);
    } catch (const BadArgument&) {
        // Some bytes may have been emitted before the throw; they do no harm, since a compiler
        // with an error generates no code.
        c->error = SLJIT_ERR_BAD_ARGUMENT;
    } catch (const Xbyak::Error&) {
        c->error = SLJIT_ERR_ALLOC_FAILED;
    } catch (...) {
        c->error = SLJIT_ERR_ALLOC_FAILED;
    }
    return c->error;
}

void op1(C& c, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src, sljit_sw srcw)
{
    CodeGenerator& g = c.gen;
    int kind = op & 0xFF;
    bool is32 = op & SLJIT_32;
    // Bits besides the kind and SLJIT_32 are refused: a move sets no flags here, so a request for
    // them can't be met.
    if (!c.entered || op & ~(0xFF | SLJIT_32) || is_imm(dst))
        throw BadArgument{};
    // The operand width at the destination, and how a register source is
    // widened into a register.
    int bytes;
    switch (kind) {
    case SLJIT_MOV: bytes = is32 ? 4 : 8; break;
    case SLJIT_MOV_U8: case SLJIT_MOV_S8: bytes = 1; break;
    case SLJIT_MOV_U16: case SLJIT_MOV_S16: bytes = 2; break;
    case SLJIT_MOV_U32: case SLJIT_MOV_S32: bytes = 4; break;
    default: throw BadArgument{};
    }
    if (is_mem(dst)) {
        if (is_imm(src)) {
            if (bytes < 8 || fits32(srcw)) {
                Address m = mem(c, bytes, dst, dstw);
                // The constant is cut to the operand's width, because Xbyak refuses one that
                // doesn't fit: 0x1FF stored as a byte becomes 0xFF. At 8 bytes it stays whole, and
                // the host sign-extends its low 32 bits.
                uint64_t mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
                g.mov(m, static_cast<uint64_t>(srcw) & mask);
            } else {
                // The host can't store a 64-bit constant in memory with one instruction.
                g.mov(TMP0, srcw);
                g.mov(mem(c, 8, dst, dstw), TMP0);
            }
            return;
        }
        if (is_mem(src)) {
            // The source is read before the destination's address is made, since both addresses
            // may need TMP1.
            g.mov(part(TMP0, bytes), mem(c, bytes, src, srcw));
            g.mov(mem(c, bytes, dst, dstw), part(TMP0, bytes));
            return;
        }
        g.mov(mem(c, bytes, dst, dstw), part(reg(c, src), bytes));
        return;
    }
    const Reg64& d = reg(c, dst);
    if (is_imm(src)) {
        // The widening is done here, so one move of the finished value is enough: 0xFF gives -1
        // for SLJIT_MOV_S8 and 255 for SLJIT_MOV_U8.
        sljit_sw v = srcw;
        switch (kind) {
        case SLJIT_MOV: v = is32 ? static_cast<sljit_sw>(static_cast<uint32_t>(v)) : v; break;
        case SLJIT_MOV_U8: v = static_cast<uint8_t>(v); break;
        case SLJIT_MOV_S8: v = static_cast<int8_t>(v); break;
        case SLJIT_MOV_U16: v = static_cast<uint16_t>(v); break;
        case SLJIT_MOV_S16: v = static_cast<int16_t>(v); break;
        case SLJIT_MOV_U32: v = static_cast<uint32_t>(v); break;
        case SLJIT_MOV_S32: v = static_cast<int32_t>(v); break;
        }
        g.mov(d, v);
        return;
    }
    if (is_mem(src)) {
        Address m = mem(c, bytes, src, srcw);
        switch (kind) {
        // A 32-bit load clears the upper half of the register; the signed kinds below extend
        // through all 64 bits.
        case SLJIT_MOV: g.mov(is32 ? Reg(d.cvt32()) : Reg(d), m); break;
        case SLJIT_MOV_U8: g.movzx(d.cvt32(), m); break;
        case SLJIT_MOV_S8: g.movsx(d, m); break;
        case SLJIT_MOV_U16: g.movzx(d.cvt32(), m); break;
        case SLJIT_MOV_S16: g.movsx(d, m); break;
        case SLJIT_MOV_U32: g.mov(d.cvt32(), m); break;
        case SLJIT_MOV_S32: g.movsxd(d, m); break;
        }
        return;
    }
    const Reg64& s = reg(c, src);
    switch (kind) {
    case SLJIT_MOV:
        // Kept even when source and destination are the same, as it clears the upper half; a
        // full-width move onto itself is left out.
        if (is32)
            g.mov(d.cvt32(), s.cvt32());
        else if (d.getIdx() != s.getIdx())
            g.mov(d, s);
        break;
    case SLJIT_MOV_U8: g.movzx(d.cvt32(), s.cvt8()); break;
    case SLJIT_MOV_S8: g.movsx(d, s.cvt8()); break;
    case SLJIT_MOV_U16: g.movzx(d.cvt32(), s.cvt16()); break;
    case SLJIT_MOV_S16: g.movsx(d, s.cvt16()); break;
    case SLJIT_MOV_U32: g.mov(d.cvt32(), s.cvt32()); break;
    case SLJIT_MOV_S32: g.movsxd(d, s.cvt32()); break;
    }
}

// `w op= src` for the two-operand ALU forms.
void alu(C& c, int kind, int bytes, const Reg64& w, sljit_s32 src, sljit_sw srcw)
{
    CodeGenerator& g = c.gen;
    // The callers put the first operand into `w` with moves, which leave the flags alone, so ADDC
    // and SUBC still see the carry of the operation before.
    Reg wcopy = part(w, bytes);
    auto apply = [&](const Operand& o) {
        switch (kind) {
        case SLJIT_ADD: g.add(wcopy, o); break;
        case SLJIT_ADDC: g.adc(wcopy, o); break;
        case SLJIT_SUB: g.sub(wcopy, o); break;
        case SLJIT_SUBC: g.sbb(wcopy, o); break;
        case SLJIT_AND: g.and_(wcopy, o); break;
        case SLJIT_OR: g.or_(wcopy, o); break;
        case SLJIT_XOR: g.xor_(wcopy, o); break;
        case SLJIT_MUL: g.imul(wcopy, o); break;
        }
    };
    if (is_imm(src)) {
        // Taken as signed, a 32-bit constant fits the instruction whatever its bits are:
        // 0xFFFFFFFF becomes -1, with the same 32-bit result.
        sljit_sw v = bytes == 4 ? static_cast<sljit_sw>(static_cast<int32_t>(srcw)) : srcw;
        if (fits32(v)) {
            if (kind == SLJIT_MUL) {
                // The multiply by a constant has a three-operand form, unlike the others.
                g.imul(wcopy, wcopy, static_cast<int>(v));
                return;
            }
            switch (kind) {
            case SLJIT_ADD: g.add(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_ADDC: g.adc(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_SUB: g.sub(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_SUBC: g.sbb(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_AND: g.and_(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_OR: g.or_(wcopy, static_cast<uint32_t>(v)); break;
            case SLJIT_XOR: g.xor_(wcopy, static_cast<uint32_t>(v)); break;
            }
            return;
        }
        // Reached by 64-bit constants such as 0x80000000, which the host would sign-extend to a
        // negative number. TMP1 is free, since a constant has no address.
        g.mov(TMP1, v);
        apply(part(TMP1, bytes));
        return;
    }
    if (is_mem(src)) {
        apply(mem(c, bytes, src, srcw));
        return;
    }
    apply(part(reg(c, src), bytes));
}

bool commutative(int kind)
{
    // Lets op2 swap the operands when the destination already holds the second one.
    return kind == SLJIT_ADD || kind == SLJIT_AND || kind == SLJIT_OR || kind == SLJIT_XOR ||
           kind == SLJIT_MUL;
}

// Whether the host has the shifts that take their count in any register.
bool has_bmi2()
{
    // The processor is asked once and the answer kept for later shifts.
    static const bool yes = Xbyak::util::Cpu().has(Xbyak::util::Cpu::tBMI2);
    return yes;
}

// Shifts need the count in cl, which is R3: the count goes through TMP1
// and rcx is restored before the result is stored (where the host lacks
// the shifts with the count in any register).
void shift(C& c, int kind, int bytes, sljit_s32 dst, sljit_sw dstw, sljit_s32 src1, sljit_sw src1w,
           sljit_s32 src2, sljit_sw src2w, bool keep, bool flags, bool carry)
{
    CodeGenerator& g = c.gen;
    // The carry asked of a shift by a constant other than 0 is the host's
    // own: the last bit shifted out, which no test may overwrite.
    carry = carry && is_imm(src2) && (src2w & (bytes * 8 - 1)) != 0 && keep;
    // A constant count into a register shifts there, without the flags
    // unless they are asked for.
    if (is_imm(src2) && keep && is_reg(dst) && (!flags || carry)) {
        const Reg64& d = reg(c, dst);
        // A 32-bit shift clears the upper half itself.
        if (!(bytes == 4 && is_reg(src1) && reg(c, src1).getIdx() == d.getIdx()))
            load(c, d, bytes, src1, src1w);
        Reg w = part(d, bytes);
        // Only the low 5 or 6 bits of the count matter, as on the host: a 32-bit shift by 33 is a
        // shift by 1.
        int n = static_cast<int>(src2w & (bytes * 8 - 1));
        switch (kind) {
        case SLJIT_SHL: g.shl(w, n); break;
        case SLJIT_LSHR: g.shr(w, n); break;
        case SLJIT_ASHR: g.sar(w, n); break;
        }
        return;
    }
    Reg w = part(TMP0, bytes);
    if (is_imm(src2)) {
        load(c, TMP0, bytes, src1, src1w);
        int n = static_cast<int>(src2w & (bytes * 8 - 1));
        switch (kind) {
        case SLJIT_SHL: g.shl(w, n); break;
        case SLJIT_LSHR: g.shr(w, n); break;
        case SLJIT_ASHR: g.sar(w, n); break;
        }
    } else if (has_bmi2()) {
        // The count in any register, and the flags untouched.
        const Reg64& a = is_reg(src1) ? reg(c, src1) : TMP0;
        const Reg64& n = is_reg(src2) ? reg(c, src2) : TMP1;
        // The value comes before the count: making its address may overwrite TMP1, which then
        // receives the count.
        if (!is_reg(src1))
            load(c, TMP0, bytes, src1, src1w);
        if (!is_reg(src2))
            load(c, TMP1, bytes, src2, src2w);
        // Both sources are read before the result is written, so a
        // register destination takes it directly, whichever it is.
        const Reg64& d = keep && is_reg(dst) ? reg(c, dst) : TMP0;
        const Reg32e& wa = bytes == 4 ? static_cast<const Reg32e&>(a.cvt32()) : a;
        const Reg32e& wn = bytes == 4 ? static_cast<const Reg32e&>(n.cvt32()) : n;
        const Reg32e& wd = bytes == 4 ? static_cast<const Reg32e&>(d.cvt32()) : d;
        switch (kind) {
        case SLJIT_SHL: g.shlx(wd, wa, wn); break;
        case SLJIT_LSHR: g.shrx(wd, wa, wn); break;
        case SLJIT_ASHR: g.sarx(wd, wa, wn); break;
        }
        // With the result already in its register, what is left is the test for the flags, as
        // these shifts set none.
        if (d.getIdx() != TMP0.getIdx()) {
            if (flags)
                g.test(wd, wd);
            return;
        }
    } else {
        // The count last: the value's address may be made in TMP1.
        load(c, TMP0, bytes, src1, src1w);
        load(c, TMP1, bytes, src2, src2w);
        // Puts the count in cl and keeps the old rcx in TMP1. The value is in TMP0 by now, so it
        // may itself have come from rcx.
        g.xchg(rcx, TMP1);
        switch (kind) {
        case SLJIT_SHL: g.shl(w, g.cl); break;
        case SLJIT_LSHR: g.shr(w, g.cl); break;
        case SLJIT_ASHR: g.sar(w, g.cl); break;
        }
        // Restored before the store below, so a result meant for R3 isn't overwritten. A move
        // keeps the shift's flags.
        g.mov(rcx, TMP1);
    }
    // A shift by 0 leaves the flags alone; set Z from the result.
    if ((flags && !carry) || !keep)
        g.test(w, w);
    if (keep)
        store(c, bytes, dst, dstw, TMP0);
}

void op2(C& c, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src1, sljit_sw src1w, sljit_s32 src2,
         sljit_sw src2w, bool keep)
{
    CodeGenerator& g = c.gen;
    int kind = op & 0xFF;
    int bytes = (op & SLJIT_32) ? 4 : 8;
    if (!c.entered || (keep && is_imm(dst)) || kind < SLJIT_ADD || kind > SLJIT_ASHR)
        throw BadArgument{};
    if (kind >= SLJIT_SHL) {
        // Bits from 9 upwards ask for flags. The host's carry is kept when it is the sole request.
        shift(c, kind, bytes, dst, dstw, src1, src1w, src2, src2w, keep, (op >> 9) != 0,
              (op >> 9) == (SLJIT_SET(SLJIT_CARRY) >> 9));
        return;
    }
    if (!keep) {
        // A memory operand compared with or tested against a constant.
        if ((kind == SLJIT_SUB || kind == SLJIT_AND) && is_mem(src1) && is_imm(src2) &&
            (bytes == 4 || fits32(src2w))) {
            // One instruction reads the memory and sets the flags, with no temporary for the
            // value.
            Address m = mem(c, bytes, src1, src1w);
            if (kind == SLJIT_SUB)
                g.cmp(m, static_cast<uint32_t>(src2w));
            else
                g.test(m, static_cast<uint32_t>(src2w));
            return;
        }
        // Compare and test need no result register when src1 is one.
        if ((kind == SLJIT_SUB || kind == SLJIT_AND) && is_reg(src1)) {
            // Neither form changes src1's register, so it is used where it is.
            Reg ac = part(reg(c, src1), bytes);
            // A 32-bit compare takes any 32-bit constant; a compare with 0
            // sets the flags as a test of the register with itself does.
            if (is_imm(src2) && (bytes == 4 || fits32(src2w))) {
                if (kind == SLJIT_SUB && (bytes == 4 ? static_cast<uint32_t>(src2w) == 0 : src2w == 0))
                    g.test(ac, ac);
                else if (kind == SLJIT_SUB)
                    g.cmp(ac, static_cast<uint32_t>(src2w));
                else
                    g.test(ac, static_cast<uint32_t>(src2w));
                return;
            }
            // A wider constant goes through a temporary, not the register.
            if (is_imm(src2)) {
                // Here the width is 64 bits, as 32-bit constants were handled above, so the full
                // TMP1 is right.
                load(c, TMP1, bytes, src2, src2w);
                if (kind == SLJIT_SUB)
                    g.cmp(ac, TMP1);
                else
                    g.test(ac, TMP1);
                return;
            }
            if (is_reg(src2)) {
                Reg b = part(reg(c, src2), bytes);
                if (kind == SLJIT_SUB)
                    g.cmp(ac, b);
                else
                    g.test(ac, b);
                return;
            }
            if (is_mem(src2)) {
                // The host's test takes memory as its first operand alone, hence the swapped
                // order, which doesn't change the flags of an AND.
                if (kind == SLJIT_SUB)
                    g.cmp(ac, mem(c, bytes, src2, src2w));
                else
                    g.test(mem(c, bytes, src2, src2w), ac);
                return;
            }
        }
        // The remaining kinds and operand mixes work on a copy in TMP0, and the result is dropped
        // once the flags are set.
        load(c, TMP0, bytes, src1, src1w);
        alu(c, kind, bytes, TMP0, src2, src2w);
        return;
    }
    // A memory operand updated in place with a register or a constant.
    if (is_mem(dst) && dst == src1 && dstw == src1w && kind != SLJIT_MUL &&
        (is_reg(src2) || (is_imm(src2) && (bytes == 4 || fits32(src2w))))) {
        // The address is made once and serves both the read and the write. A wide constant is kept
        // out of this path because it would need TMP1, which may hold that address. MUL is out
        // because the host can't multiply into memory.
        Address m = mem(c, bytes, dst, dstw);
        auto apply = [&](const auto& o) {
            switch (kind) {
            case SLJIT_ADD: g.add(m, o); break;
            case SLJIT_ADDC: g.adc(m, o); break;
            case SLJIT_SUB: g.sub(m, o); break;
            case SLJIT_SUBC: g.sbb(m, o); break;
            case SLJIT_AND: g.and_(m, o); break;
            case SLJIT_OR: g.or_(m, o); break;
            case SLJIT_XOR: g.xor_(m, o); break;
            }
        };
        if (is_reg(src2))
            apply(part(reg(c, src2), bytes));
        else
            apply(static_cast<uint32_t>(src2w));
        return;
    }
    if (is_reg(dst)) {
        const Reg64& d = reg(c, dst);
        // An addition or a subtraction of a constant without flags into
        // another register is one lea.
        bool lea_sub = kind == SLJIT_SUB && is_imm(src2) && (bytes == 4 || fits32(-src2w));
        if ((kind == SLJIT_ADD || lea_sub) && !(op & ~(0xFF | SLJIT_32)) && is_reg(src1) &&
            reg(c, src1).getIdx() != d.getIdx() &&
            ((is_imm(src2) && (bytes == 4 || fits32(src2w))) || (is_reg(src2) && kind == SLJIT_ADD))) {
            // A lea leaves the flags as they were, so it is used when none are asked for. It reads
            // its registers before writing, so src2 may be the destination.
            const Reg64& s1 = reg(c, src1);
            // The low 32 bits of the sum do not depend on the bits above.
            sljit_sw k = kind == SLJIT_SUB ? -src2w : src2w;
            RegExp e = is_reg(src2) ? RegExp(s1) + RegExp(reg(c, src2)) : RegExp(s1) + static_cast<int32_t>(k);
            if (bytes == 4)
                g.lea(d.cvt32(), g.ptr[e]);
            else
                g.lea(d, g.ptr[e]);
            return;
        }
        // The usual d = d op src2, which is a single host instruction for registers and short
        // constants.
        if (is_reg(src1) && reg(c, src1).getIdx() == d.getIdx()) {
            alu(c, kind, bytes, d, src2, src2w);
            return;
        }
        // Loading src1 into the destination would destroy src2 if src2 read that register, either
        // as itself or inside an address.
        if (!uses(c, src2, d)) {
            load(c, d, bytes, src1, src1w);
            alu(c, kind, bytes, d, src2, src2w);
            return;
        }
        // src2 is the destination here, so for d = a + d the host adds a to d.
        if (commutative(kind) && is_reg(src2) && !uses(c, src1, d)) {
            alu(c, kind, bytes, d, src1, src1w);
            return;
        }
    }
    // What is left builds in TMP0, such as d = a - d: TMP0 takes a, d is subtracted, and the
    // result moves into d. The flags survive that last move.
    load(c, TMP0, bytes, src1, src1w);
    alu(c, kind, bytes, TMP0, src2, src2w);
    store(c, bytes, dst, dstw, TMP0);
}

// Condition codes of x86 for the integer conditions.
int cc_of(sljit_s32 type)
{
    // These are the low four bits of the host's jump and set opcodes. Conditions that need two
    // tests get -1, and jump_on and set_on handle those themselves.
    switch (type) {
    case SLJIT_EQUAL: return 0x4;
    case SLJIT_NOT_EQUAL: return 0x5;
    case SLJIT_LESS: return 0x2;
    case SLJIT_GREATER_EQUAL: return 0x3;
    case SLJIT_GREATER: return 0x7;
    case SLJIT_LESS_EQUAL: return 0x6;
    case SLJIT_SIG_LESS: return 0xC;
    case SLJIT_SIG_GREATER_EQUAL: return 0xD;
    case SLJIT_SIG_GREATER: return 0xF;
    case SLJIT_SIG_LESS_EQUAL: return 0xE;
    case SLJIT_OVERFLOW: return 0x0;
    case SLJIT_NOT_OVERFLOW: return 0x1;
    case SLJIT_CARRY: return 0x2;
    case SLJIT_NOT_CARRY: return 0x3;
    // An unordered float compare sets zero, parity and carry together. "Above" wants zero and
    // carry clear, so it is false for NaN without a test of parity.
    case SLJIT_ORDERED_GREATER: return 0x7;           // above: not unordered
    case SLJIT_UNORDERED_OR_LESS_EQUAL: return 0x6;   // below or equal
    case SLJIT_UNORDERED: return 0xA;                 // parity
    case SLJIT_ORDERED: return 0xB;
    default: return -1;
    }
}

constexpr int kParity = 0xA, kNoParity = 0xB;

// A rel32 jump on condition `cc` (-1: always); returns the field's offset.
size_t emit_rel32(C& c, int cc)
{
    // The opcode is written by hand to get the long form whatever the distance, which isn't known
    // yet: 5 bytes without a condition, 6 with one.
    CodeGenerator& g = c.gen;
    if (cc < 0) {
        g.db(0xE9);
    } else {
        g.db(0x0F);
        g.db(0x80 | cc);
    }
    // Can't be 0, since an opcode comes before it; that is why 0 can mark an unused patch.
    size_t at = g.getSize();
    g.dd(0);
    return at;
}

sljit_jump* jump_on(C& c, sljit_s32 type)
{
    // The record is added first and its address handed out. If the type is then refused, the
    // compiler's error keeps the unfinished record from being used.
    sljit_jump& j = c.jumps.emplace_back();
    CodeGenerator& g = c.gen;
    switch (type) {
    case SLJIT_JUMP:
        j.patch[0] = emit_rel32(c, -1);
        break;
    case SLJIT_FAST_CALL:
        // A call with a relative target pushes the return address that sljit_emit_fast_enter pops.
        // Its field is patched in the same way as a jump's.
        g.db(0xE8);
        j.patch[0] = g.getSize();
        g.dd(0);
        break;
    case SLJIT_ORDERED_EQUAL:
        // Not taken when unordered: skip the 6-byte je over a parity.
        g.db(0x70 | kParity);
        g.db(6);
        j.patch[0] = emit_rel32(c, 0x4);
        break;
    case SLJIT_UNORDERED_OR_NOT_EQUAL:
        // Two jumps to one target: taken on parity, which means unordered, or on not equal.
        j.patch[0] = emit_rel32(c, kParity);
        j.patch[1] = emit_rel32(c, 0x5);
        break;
    case SLJIT_ORDERED_LESS:
        // A carry alone would also be true for unordered operands, so parity skips the jump.
        g.db(0x70 | kParity);
        g.db(6);
        j.patch[0] = emit_rel32(c, 0x2);
        break;
    case SLJIT_UNORDERED_OR_GREATER_EQUAL:
        j.patch[0] = emit_rel32(c, kParity);
        j.patch[1] = emit_rel32(c, 0x3);
        break;
    default: {
        int cc = cc_of(type);
        if (cc < 0)
            throw BadArgument{};
        j.patch[0] = emit_rel32(c, cc);
    }
    }
    return &j;
}

// Sets the low byte of `r` to the condition, zero-extended to 32 bits.
// `whole`: the register is cleared above the byte too.
void set_on(C& c, const Reg64& r, sljit_s32 type, bool whole = true)
{
    CodeGenerator& g = c.gen;
    Reg8 b = r.cvt8();
    switch (type) {
    case SLJIT_ORDERED_EQUAL:
        // Setting a byte leaves the flags alone, so the second set still reads the compare's
        // result. The AND or OR after them does overwrite the flags.
        g.sete(b);
        g.setnp(TMP1.cvt8());
        g.and_(b, TMP1.cvt8());
        break;
    case SLJIT_UNORDERED_OR_NOT_EQUAL:
        g.setne(b);
        g.setp(TMP1.cvt8());
        g.or_(b, TMP1.cvt8());
        break;
    case SLJIT_ORDERED_LESS:
        g.setb(b);
        g.setnp(TMP1.cvt8());
        g.and_(b, TMP1.cvt8());
        break;
    case SLJIT_UNORDERED_OR_GREATER_EQUAL:
        g.setae(b);
        g.setp(TMP1.cvt8());
        g.or_(b, TMP1.cvt8());
        break;
    default: {
        int cc = cc_of(type);
        if (cc < 0)
            throw BadArgument{};
        // setcc r/m8: 0F 90+cc /0, through xbyak's named forms.
        switch (cc) {
        case 0x0: g.seto(b); break;
        case 0x1: g.setno(b); break;
        case 0x2: g.setb(b); break;
        case 0x3: g.setae(b); break;
        case 0x4: g.sete(b); break;
        case 0x5: g.setne(b); break;
        case 0x6: g.setbe(b); break;
        case 0x7: g.seta(b); break;
        case 0xA: g.setp(b); break;
        case 0xB: g.setnp(b); break;
        case 0xC: g.setl(b); break;
        case 0xD: g.setge(b); break;
        case 0xE: g.setle(b); break;
        case 0xF: g.setg(b); break;
        }
    }
    }
    // The set writes 8 bits and leaves older ones above them. With `whole` off, those stay as they
    // were.
    if (whole)
        g.movzx(r.cvt32(), b);
}

// Float operand into an xmm register (single or double).
void fload(C& c, const Xmm& x, bool single, sljit_s32 a, sljit_sw w)
{
    CodeGenerator& g = c.gen;
    if (is_mem(a)) {
        if (single)
            g.movss(x, mem(c, 4, a, w));
        else
            g.movsd(x, mem(c, 8, a, w));
        return;
    }
    // Copies the whole register, so the upper lane comes along even for a scalar move.
    const Xmm& s = freg(c, a);
    if (s.getIdx() != x.getIdx())
        g.movaps(x, s);
}

void fstore(C& c, bool single, sljit_s32 dst, sljit_sw dstw, const Xmm& x)
{
    CodeGenerator& g = c.gen;
    if (is_mem(dst)) {
        if (single)
            g.movss(mem(c, 4, dst, dstw), x);
        else
            g.movsd(mem(c, 8, dst, dstw), x);
        return;
    }
    const Xmm& d = freg(c, dst);
    if (d.getIdx() != x.getIdx())
        g.movaps(d, x);
}

void fcompare(C& c, bool single, sljit_s32 a, sljit_sw aw, sljit_s32 b, sljit_sw bw)
{
    CodeGenerator& g = c.gen;
    // The host's compare wants its left side in a register, while the right may be memory. The
    // left is loaded before the right's address is made, so TMP1 serves one at a time.
    Xmm left = is_mem(a) ? FTMP : freg(c, a);
    if (is_mem(a))
        fload(c, FTMP, single, a, aw);
    if (is_mem(b)) {
        Address m = mem(c, single ? 4 : 8, b, bw);
        if (single)
            g.ucomiss(left, m);
        else
            g.ucomisd(left, m);
    } else if (single) {
        g.ucomiss(left, freg(c, b));
    } else {
        g.ucomisd(left, freg(c, b));
    }
}

void fop1(C& c, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src, sljit_sw srcw)
{
    CodeGenerator& g = c.gen;
    int kind = op & 0xFF;
    bool single = op & SLJIT_32;
    if (!c.entered)
        throw BadArgument{};
    switch (kind) {
    case SLJIT_MOV_F64:
        if (is_mem(dst) && !is_mem(src)) {
            fstore(c, single, dst, dstw, freg(c, src));
        } else if (is_mem(dst)) {
            fload(c, FTMP, single, src, srcw);
            fstore(c, single, dst, dstw, FTMP);
        } else {
            fload(c, freg(c, dst), single, src, srcw);
        }
        return;
    case SLJIT_NEG_F64:
    case SLJIT_ABS_F64: {
        // The sign bit is flipped or cleared by a mask, not by arithmetic, so it also works for
        // zeros and NaN: negating 0.0 gives -0.0.
        fload(c, FTMP, single, src, srcw);
        bool neg = kind == SLJIT_NEG_F64;
        if (single)
            g.mov(TMP0.cvt32(), neg ? 0x80000000u : 0x7FFFFFFFu);
        else
            g.mov(TMP0, neg ? static_cast<sljit_sw>(0x8000000000000000ull) : 0x7FFFFFFFFFFFFFFFll);
        // The mask is built in an integer register because the float registers take no constants.
        // The move clears the upper lane, so NEG leaves that lane as it was and ABS zeroes it.
        g.movq(FTMP2, TMP0);
        if (neg)
            g.xorps(FTMP, FTMP2);
        else
            g.andps(FTMP, FTMP2);
        fstore(c, single, dst, dstw, FTMP);
        return;
    }
    case SLJIT_CONV_F64_FROM_S32:
        load(c, TMP0, 4, src, srcw);
        // The conversion writes just the low lane, so clearing the register first frees it from
        // whatever the last use left there.
        g.xorps(FTMP, FTMP);
        if (single)
            g.cvtsi2ss(FTMP, TMP0.cvt32());
        else
            g.cvtsi2sd(FTMP, TMP0.cvt32());
        fstore(c, single, dst, dstw, FTMP);
        return;
    case SLJIT_CONV_S32_FROM_F64:
        if (is_imm(dst))
            throw BadArgument{};
        fload(c, FTMP, single, src, srcw);
        // Rounds towards zero, so -2.7 gives -2. NaN and values outside the 32-bit range give
        // 0x80000000.
        if (single)
            g.cvttss2si(TMP0.cvt32(), FTMP);
        else
            g.cvttsd2si(TMP0.cvt32(), FTMP);
        store(c, 4, dst, dstw, TMP0);
        return;
    case SLJIT_CMP_F64:
        // Both operands are read here: dst is the left side of the compare and isn't written.
        fcompare(c, single, dst, dstw, src, srcw);
        return;
    case SLJIT_CONV_F64_FROM_F32: {
        // The source has the other precision; a register destination takes
        // the result straight from the conversion.
        const Xmm& w = is_mem(dst) ? FTMP : freg(c, dst);
        // SLJIT_32 names the result's precision, so with it a double is narrowed and without it a
        // float is widened. The memory width below is that of the source.
        auto convert = [&](const Operand& from) { single ? g.cvtsd2ss(w, from) : g.cvtss2sd(w, from); };
        if (is_mem(src))
            convert(mem(c, single ? 8 : 4, src, srcw));
        else
            convert(freg(c, src));
        fstore(c, single, dst, dstw, w);
        return;
    }
    default:
        throw BadArgument{};
    }
}

void fop2(C& c, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src1, sljit_sw src1w, sljit_s32 src2,
          sljit_sw src2w)
{
    CodeGenerator& g = c.gen;
    int kind = op & 0xFF;
    bool single = op & SLJIT_32;
    if (!c.entered || kind < SLJIT_ADD_F64 || kind > SLJIT_DIV_F64)
        throw BadArgument{};
    Xmm w = FTMP;
    if (!is_mem(dst)) {
        const Xmm& d = freg(c, dst);
        // Loading src1 into the destination would lose src2 when they share a register, as in d =
        // a - d; that case works in FTMP. If src1 is the destination too, nothing is lost.
        bool clash = !is_mem(src2) && freg(c, src2).getIdx() == d.getIdx() &&
                     !(!is_mem(src1) && freg(c, src1).getIdx() == d.getIdx());
        if (!clash)
            w = d;
    }
    fload(c, w, single, src1, src1w);
    auto apply = [&](const Operand& o) {
        switch (kind) {
        case SLJIT_ADD_F64: single ? g.addss(w, o) : g.addsd(w, o); break;
        case SLJIT_SUB_F64: single ? g.subss(w, o) : g.subsd(w, o); break;
        case SLJIT_MUL_F64: single ? g.mulss(w, o) : g.mulsd(w, o); break;
        case SLJIT_DIV_F64: single ? g.divss(w, o) : g.divsd(w, o); break;
        }
    };
    if (is_mem(src2))
        apply(mem(c, single ? 4 : 8, src2, src2w));
    else
        apply(freg(c, src2));
    fstore(c, single, dst, dstw, w);
}

// The vector forms: `type` must be `shape` exactly.
void simd_form(C& c, sljit_s32 type, sljit_s32 shape)
{
    // No other lane layout is encoded here, so a different type becomes an error and not wrong
    // code.
    if (!c.entered || type != shape)
        throw BadArgument{};
}

constexpr sljit_s32 kF64Lanes = SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_64;

void simd_op2(C& c, sljit_s32 type, sljit_s32 dst_vreg, sljit_s32 src1_vreg, sljit_s32 src2)
{
    CodeGenerator& g = c.gen;
    sljit_s32 op = type & 0xFF;
    simd_form(c, type & ~0xFF, kF64Lanes);
    if (op < SLJIT_SIMD_OP2_ADD || op > SLJIT_SIMD_OP2_UNORDERED)
        throw BadArgument{};
    // The upper lanes take part here, unlike in the scalar operations.
    const Xmm& d = freg(c, dst_vreg);
    const Xmm& a = freg(c, src1_vreg);
    const Xmm& b = freg(c, src2);
    auto apply = [&](const Xmm& x) {
        switch (op) {
        case SLJIT_SIMD_OP2_ADD: g.addpd(d, x); break;
        case SLJIT_SIMD_OP2_MUL: g.mulpd(d, x); break;
        default: g.cmpunordpd(d, x); break;
        }
    };
    // Each operation is commutative, so a destination that is the second
    // operand takes the first.
    if (d.getIdx() == b.getIdx()) {
        apply(a);
        return;
    }
    if (d.getIdx() != a.getIdx())
        g.movaps(d, a);
    apply(b);
}

void emit_epilogue(C& c)
{
    CodeGenerator& g = c.gen;
    // The exact reverse of the entry sequence, so a change in the pushes there must be matched
    // here. It may be emitted once for each return in a function.
    g.add(rsp, c.frame);
    g.pop(r15);
    g.pop(r14);
    g.pop(r13);
    g.pop(r12);
    g.pop(rbp);
    g.pop(rbx);
    g.ret();
}

int arg_count(sljit_s32 arg_types, bool& ok)
{
    int n = 0;
    ok = true;
    // The low four bits are the return type; each following group of four is one argument, up to
    // bit 19. A void ends the list.
    for (int i = 1; i <= 4; ++i) {
        int t = (arg_types >> (4 * i)) & 15;
        if (t == SLJIT_ARG_TYPE_VOID)
            break;
        if (t != SLJIT_ARG_TYPE_W && t != SLJIT_ARG_TYPE_32 && t != SLJIT_ARG_TYPE_P)
            ok = false;
        ++n;
    }
    // Bits from 20 upwards would be a fifth argument, which the register scheme has no place for.
    if (arg_types >> 20)
        ok = false;
    return n;
}

void* make_executable(const uint8_t* bytes, size_t size)
{
    // A 16-byte header before the code keeps the mapping's length.
    long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 100 bytes of code take one page, and 4081
    // bytes take two because of the header.
    size_t length = (size + 16 + static_cast<size_t>(page) - 1) & ~(static_cast<size_t>(page) - 1);
    void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<uint8_t*>(m);
    std::memcpy(base, &length, sizeof length);
    // The mapping starts on a page boundary, so the code after the header is aligned to 16 bytes.
    std::memcpy(base + 16, bytes, size);
    // Write access ends in the same step that makes the pages executable. If the system refuses,
    // the mapping is given back.
    if (mprotect(m, length, PROT_READ | PROT_EXEC) != 0) {
        munmap(m, length);
        return nullptr;
    }
    return base + 16;
}

} // namespace

bool sljit_has_backend() noexcept { return true; }

sljit_compiler* sljit_create_compiler(void*) noexcept
{
    // Building the compiler allocates the code buffer and may throw, which mustn't leave a
    // noexcept function.
    try {
        return new sljit_compiler;
    } catch (...) {
        return nullptr;
    }
}

// The labels and jumps die with the compiler, so pointers to them mustn't be used afterwards.
// Generated code has its own mapping and stays until sljit_free_code.
void sljit_free_compiler(sljit_compiler* compiler) noexcept { delete compiler; }

sljit_s32 sljit_get_compiler_error(sljit_compiler* compiler) noexcept
{
    return compiler ? compiler->error : SLJIT_ERR_BAD_ARGUMENT;
}

sljit_s32 sljit_emit_enter(sljit_compiler* compiler, sljit_s32 options, sljit_s32 arg_types, sljit_s32 scratches,
                           sljit_s32 saveds, sljit_s32 fscratches, sljit_s32 fsaveds, sljit_s32 local_size) noexcept
{
    return guarded(compiler, [&](C& c) {
        bool ok;
        int args = arg_count(arg_types, ok);
        // The arguments go into S0 onwards, so there must be at least as many saved registers as
        // arguments. A second entry on the same compiler is refused.
        if (c.entered || options != 0 || !ok || scratches < 0 || scratches > SLJIT_NUMBER_OF_SCRATCH_REGISTERS ||
            saveds < args || saveds > SLJIT_NUMBER_OF_SAVED_REGISTERS || fscratches < 0 ||
            fscratches > SLJIT_NUMBER_OF_FLOAT_REGISTERS || fsaveds != 0 || local_size < 0 ||
            local_size > (1 << 20) || (arg_types & 15) > SLJIT_ARG_TYPE_P)
            throw BadArgument{};
        CodeGenerator& g = c.gen;
        c.scratches = scratches;
        c.saveds = saveds;
        c.fscratches = fscratches;
        // Return address plus six pushes leave rsp 8 off a 16-byte
        // boundary; the frame makes every call site aligned.
        c.frame = 8 + kSpill + ((local_size + 15) & ~15);
        // All six are pushed however many are declared, so the epilogue has one fixed form.
        g.push(rbx);
        g.push(rbp);
        g.push(r12);
        g.push(r13);
        g.push(r14);
        g.push(r15);
        g.sub(rsp, c.frame);
        static const Reg64 arg_regs[] = {rdi, rsi, rdx, rcx};
        // With four arguments at most, these go to rbx, rbp, r12 and r13, none of which is an
        // argument register, so no move overwrites an argument still to be read.
        for (int i = 0; i < args; ++i)
            g.mov(saved_reg(i), arg_regs[i]);
        c.entered = true;
    });
}

sljit_s32 sljit_emit_return_void(sljit_compiler* compiler) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered)
            throw BadArgument{};
        emit_epilogue(c);
    });
}

sljit_s32 sljit_emit_return(sljit_compiler* compiler, sljit_s32 op, sljit_s32 src, sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered || (op != SLJIT_MOV && op != SLJIT_MOV32))
            throw BadArgument{};
        // The value is read before the epilogue, while the frame is in place and the saved
        // registers still hold the function's values.
        load(c, rax, op == SLJIT_MOV32 ? 4 : 8, src, srcw);
        emit_epilogue(c);
    });
}

sljit_s32 sljit_emit_op0(sljit_compiler* compiler, sljit_s32 op) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered || op != SLJIT_DIVMOD_UW || c.scratches < 2)
            throw BadArgument{};
        // The dividend's upper half and the remainder take rdx, which is R2.
        CodeGenerator& g = c.gen;
        // TMP0 keeps R2 across the division, whose dividend is rdx and rax together. With rdx
        // zeroed the quotient always fits, but a divisor of 0 traps on the host.
        g.mov(TMP0, rdx);
        g.xor_(edx, edx);
        g.div(scratch_reg(1));
        // R0 holds the quotient already and R1 now takes the remainder: 17 divided by 5 leaves 3
        // and 2.
        g.mov(scratch_reg(1), rdx);
        g.mov(rdx, TMP0);
    });
}

sljit_s32 sljit_emit_op1(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src,
                         sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) { op1(c, op, dst, dstw, src, srcw); });
}

sljit_s32 sljit_emit_op2(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src1,
                         sljit_sw src1w, sljit_s32 src2, sljit_sw src2w) noexcept
{
    return guarded(compiler, [&](C& c) { op2(c, op, dst, dstw, src1, src1w, src2, src2w, true); });
}

sljit_s32 sljit_emit_op2u(sljit_compiler* compiler, sljit_s32 op, sljit_s32 src1, sljit_sw src1w, sljit_s32 src2,
                          sljit_sw src2w) noexcept
{
    // The destination is passed as 0 and ignored, since `keep` is false.
    return guarded(compiler, [&](C& c) { op2(c, op, 0, 0, src1, src1w, src2, src2w, false); });
}

sljit_s32 sljit_emit_fop1(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src,
                          sljit_sw srcw) noexcept
{
    // Keeps the low ten bits of the operation, so a flag request above them is dropped; the
    // compare sets the host's flags in any case.
    return guarded(compiler, [&](C& c) { fop1(c, op & ~(~0u << 10), dst, dstw, src, srcw); });
}

sljit_s32 sljit_emit_fop2(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw, sljit_s32 src1,
                          sljit_sw src1w, sljit_s32 src2, sljit_sw src2w) noexcept
{
    return guarded(compiler, [&](C& c) { fop2(c, op, dst, dstw, src1, src1w, src2, src2w); });
}

sljit_s32 sljit_emit_simd_extend(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                 sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) {
        simd_form(c, type, SLJIT_SIMD_REG_128 | SLJIT_SIMD_FLOAT | SLJIT_SIMD_ELEM_32 | SLJIT_SIMD_EXTEND_64);
        // Reads two floats, 8 bytes in memory, and widens both into the two lanes.
        if (is_mem(src))
            c.gen.cvtps2pd(freg(c, vreg), mem(c, 8, src, srcw));
        else
            c.gen.cvtps2pd(freg(c, vreg), freg(c, src));
    });
}

sljit_s32 sljit_emit_simd_narrow(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                 sljit_sw) noexcept
{
    return guarded(compiler, [&](C& c) {
        simd_form(c, type, kF64Lanes);
        // The two results go into the low half of the register, and the upper half is zeroed.
        c.gen.cvtpd2ps(freg(c, vreg), freg(c, src));
    });
}

sljit_s32 sljit_emit_simd_lane_replicate(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 src,
                                         sljit_s32 src_lane_index) noexcept
{
    return guarded(compiler, [&](C& c) {
        CodeGenerator& g = c.gen;
        simd_form(c, type, kF64Lanes);
        const Xmm& v = freg(c, vreg);
        const Xmm& s = freg(c, src);
        if (src_lane_index != 0 && src_lane_index != 1)
            throw BadArgument{};
        if (v.getIdx() != s.getIdx())
            g.movaps(v, s);
        // Unpacking a register with itself doubles one lane: the low form copies lane 0 into both,
        // the high form lane 1.
        if (src_lane_index == 0)
            g.unpcklpd(v, v);
        else
            g.unpckhpd(v, v);
    });
}

sljit_s32 sljit_emit_simd_lane_mov(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 lane_index,
                                   sljit_s32 srcdst, sljit_sw srcdstw) noexcept
{
    return guarded(compiler, [&](C& c) {
        simd_form(c, type, SLJIT_SIMD_STORE | kF64Lanes);
        if (!is_mem(srcdst) || (lane_index != 0 && lane_index != 1))
            throw BadArgument{};
        if (lane_index == 0)
            c.gen.movlpd(mem(c, 8, srcdst, srcdstw), freg(c, vreg));
        else
            c.gen.movhpd(mem(c, 8, srcdst, srcdstw), freg(c, vreg));
    });
}

sljit_s32 sljit_emit_simd_sign(sljit_compiler* compiler, sljit_s32 type, sljit_s32 vreg, sljit_s32 dst,
                               sljit_sw dstw) noexcept
{
    return guarded(compiler, [&](C& c) {
        simd_form(c, type, SLJIT_SIMD_STORE | kF64Lanes);
        if (is_imm(dst))
            throw BadArgument{};
        if (is_reg(dst)) {
            // Bits 0 and 1 take the signs of lanes 0 and 1, and the rest of the register is
            // cleared: lanes of -1.0 and 2.0 give 1.
            c.gen.movmskpd(reg(c, dst).cvt32(), freg(c, vreg));
            return;
        }
        c.gen.movmskpd(TMP0.cvt32(), freg(c, vreg));
        store(c, 4, dst, dstw, TMP0);
    });
}

sljit_s32 sljit_emit_simd_op2(sljit_compiler* compiler, sljit_s32 type, sljit_s32 dst_vreg, sljit_s32 src1_vreg,
                              sljit_s32 src2, sljit_sw) noexcept
{
    return guarded(compiler, [&](C& c) { simd_op2(c, type, dst_vreg, src1_vreg, src2); });
}

sljit_s32 sljit_emit_op_flags(sljit_compiler* compiler, sljit_s32 op, sljit_s32 dst, sljit_sw dstw,
                              sljit_s32 type) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered || (op != SLJIT_MOV && op != SLJIT_MOV32 && op != SLJIT_MOV_U8) || is_imm(dst) ||
            (op == SLJIT_MOV_U8 && !is_reg(dst)))
            throw BadArgument{};
        // Straight into a register destination (its upper half cleared).
        if (is_reg(dst)) {
            // A byte move replaces the low byte and leaves the register's other bits alone, which
            // is why that form is refused for memory.
            set_on(c, reg(c, dst), type, op != SLJIT_MOV_U8);
            return;
        }
        set_on(c, TMP0, type);
        store(c, op == SLJIT_MOV32 ? 4 : 8, dst, dstw, TMP0);
    });
}

sljit_label* sljit_emit_label(sljit_compiler* compiler) noexcept
{
    sljit_label* label = nullptr;
    guarded(compiler, [&](C& c) {
        sljit_label& l = c.labels.emplace_back();
        // The label stands for the next instruction emitted, so it can be the target of jumps made
        // before or after it.
        l.offset = c.gen.getSize();
        label = &l;
    });
    // Null once the compiler has an error, including one from an earlier call.
    return compiler && !compiler->error ? label : nullptr;
}

sljit_jump* sljit_emit_jump(sljit_compiler* compiler, sljit_s32 type) noexcept
{
    sljit_jump* jump = nullptr;
    guarded(compiler, [&](C& c) {
        if (!c.entered)
            throw BadArgument{};
        jump = jump_on(c, type);
    });
    return compiler && !compiler->error ? jump : nullptr;
}

sljit_jump* sljit_emit_cmp(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src1, sljit_sw src1w, sljit_s32 src2,
                           sljit_sw src2w) noexcept
{
    sljit_jump* jump = nullptr;
    guarded(compiler, [&](C& c) {
        sljit_s32 condition = type & 0xFF;
        if (!c.entered || condition > SLJIT_NOT_CARRY || (type & ~(0xFF | SLJIT_32)))
            throw BadArgument{};
        // The compare drops its result and leaves the flags, and the jump has to follow with
        // nothing between them that changes those.
        op2(c, SLJIT_SUB | (type & SLJIT_32), 0, 0, src1, src1w, src2, src2w, false);
        jump = jump_on(c, condition);
    });
    return compiler && !compiler->error ? jump : nullptr;
}

sljit_jump* sljit_emit_fcmp(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src1, sljit_sw src1w,
                            sljit_s32 src2, sljit_sw src2w) noexcept
{
    sljit_jump* jump = nullptr;
    guarded(compiler, [&](C& c) {
        sljit_s32 condition = type & 0xFF;
        // Keeps integer conditions out: a float compare sets zero, parity and carry, not the sign
        // and overflow that signed conditions read.
        if (!c.entered || condition < SLJIT_ORDERED_EQUAL || condition > SLJIT_ORDERED ||
            (type & ~(0xFF | SLJIT_32)))
            throw BadArgument{};
        fcompare(c, type & SLJIT_32, src1, src1w, src2, src2w);
        jump = jump_on(c, condition);
    });
    return compiler && !compiler->error ? jump : nullptr;
}

// The return address is popped straight into the slot: a pop addresses
// its memory operand with rsp already raised, so the slot is the frame's.
sljit_s32 sljit_emit_fast_enter(sljit_compiler* compiler, sljit_s32 dst, sljit_sw dstw) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered || !is_mem(dst) || (dst & 0x7F) != SLJIT_SP)
            throw BadArgument{};
        // After the pop rsp is back at the frame's level, so locals and calls inside the fast
        // routine work as they do outside it.
        c.gen.pop(mem(c, 8, dst, dstw));
    });
}

sljit_s32 sljit_emit_fast_return(sljit_compiler* compiler, sljit_s32 src, sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) {
        if (!c.entered || !is_mem(src) || (src & 0x7F) != SLJIT_SP)
            throw BadArgument{};
        // A push works out its address before it lowers rsp, so this too reads the frame's slot.
        // The return then pops the copy.
        c.gen.push(mem(c, 8, src, srcw));
        c.gen.ret();
    });
}

void sljit_set_label(sljit_jump* jump, sljit_label* label) noexcept
{
    // Stores the link and nothing more; the distance is worked out in sljit_generate_code, so a
    // target may be set or changed until then.
    if (jump)
        jump->target = label;
}

sljit_s32 sljit_emit_ijump(sljit_compiler* compiler, sljit_s32 type, sljit_s32 src, sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) {
        CodeGenerator& g = c.gen;
        if (!c.entered || type != SLJIT_JUMP)
            throw BadArgument{};
        if (is_imm(src)) {
            // The host has no jump to a 64-bit constant address, so it goes through a register.
            g.mov(TMP1, srcw);
            g.jmp(TMP1);
        } else if (is_mem(src)) {
            g.jmp(mem(c, 8, src, srcw));
        } else {
            g.jmp(reg(c, src));
        }
    });
}

sljit_s32 sljit_emit_icall(sljit_compiler* compiler, sljit_s32 type, sljit_s32 arg_types, sljit_s32 src,
                           sljit_sw srcw) noexcept
{
    return guarded(compiler, [&](C& c) {
        CodeGenerator& g = c.gen;
        bool ok;
        int args = arg_count(arg_types, ok);
        int ret = arg_types & 15;
        if (!c.entered || type != SLJIT_CALL || !ok || args > c.scratches || ret > SLJIT_ARG_TYPE_P)
            throw BadArgument{};
        // The target is fetched first, because it may be in R0, in S8 or behind an address using
        // S8, and rdi is overwritten below.
        if (is_imm(src))
            g.mov(TMP1, srcw);
        else if (is_mem(src))
            g.mov(TMP1, mem(c, 8, src, srcw));
        else
            g.mov(TMP1, reg(c, src));
        // The ABI lets the called function change r8, r9 and rdi. They are stored with moves and
        // not pushes, so rsp stays aligned for the call.
        if (c.saveds > 6) {
            g.mov(g.qword[rsp], r8);
            g.mov(g.qword[rsp + 8], r9);
        }
        if (c.saveds > 8)
            g.mov(g.qword[rsp + 16], rdi);
        // Done after rdi is spilled, as rdi is S8 as well as the first argument. The other
        // arguments are in place already.
        if (args > 0)
            g.mov(rdi, rax);
        g.call(TMP1);
        // The S registers are whole again after this, but R1 to R3 and the float registers don't
        // survive a call under this ABI.
        if (c.saveds > 6) {
            g.mov(r8, g.qword[rsp]);
            g.mov(r9, g.qword[rsp + 8]);
        }
        if (c.saveds > 8)
            g.mov(rdi, g.qword[rsp + 16]);
        // The ABI leaves the upper half of a 32-bit result undefined.
        if (ret == SLJIT_ARG_TYPE_32)
            g.mov(eax, eax);
    });
}

void* sljit_generate_code(sljit_compiler* compiler, sljit_s32, void*) noexcept
{
    // Code can be generated once for a compiler; a second request gives null and leaves the first
    // result alone.
    if (!compiler || compiler->error || compiler->code)
        return nullptr;
    C& c = *compiler;
    auto* bytes = const_cast<uint8_t*>(c.gen.getCode());
    size_t size = c.gen.getSize();
    for (const sljit_jump& j : c.jumps) {
        // A jump whose label was never set would keep a distance of 0 and fall through, so it is
        // treated as an error.
        if (!j.target) {
            c.error = SLJIT_ERR_BAD_ARGUMENT;
            return nullptr;
        }
        for (size_t at : j.patch) {
            if (!at)
                continue;
            // The distance counts from the end of the 4-byte field: a field at 10 with its target
            // at 100 gets 86, and one at 50 with its target at 20 gets -34.
            int64_t rel = static_cast<int64_t>(j.target->offset) - static_cast<int64_t>(at + 4);
            int32_t r32 = static_cast<int32_t>(rel);
            // The field may sit at an odd position, so it is copied and not written through an int
            // pointer.
            std::memcpy(bytes + at, &r32, 4);
        }
    }
    // Jumps hold distances and not addresses, so they stay right in the copy.
    void* code = make_executable(bytes, size);
    if (!code) {
        c.error = SLJIT_ERR_EX_ALLOC_FAILED;
        return nullptr;
    }
    c.code = static_cast<uint8_t*>(code);
    c.code_size = size;
    // From here on sljit_get_label_addr gives real addresses. The code itself belongs to the
    // caller, who frees it with sljit_free_code.
    for (sljit_label& l : c.labels)
        l.code = c.code;
    return code;
}

sljit_uw sljit_get_generated_code_size(sljit_compiler* compiler) noexcept
{
    // Counts the instructions alone, without the header or the rounding to pages, and is 0 until
    // the code is generated.
    return compiler ? compiler->code_size : 0;
}

sljit_uw sljit_get_label_addr(sljit_label* label) noexcept
{
    // 0 before generation. The label belongs to the compiler, so its address must be asked for
    // before the compiler is freed.
    if (!label || !label->code)
        return 0;
    return reinterpret_cast<sljit_uw>(label->code + label->offset);
}

void sljit_free_code(void* code, void*) noexcept
{
    if (!code)
        return;
    // Steps back over the header, so this takes just the pointer sljit_generate_code returned, not
    // a label's address inside the code.
    uint8_t* base = static_cast<uint8_t*>(code) - 16;
    size_t length;
    // The length is copied out first, since the header goes away with the mapping.
    std::memcpy(&length, base, sizeof length);
    munmap(base, length);
}

#else

// Hosts without a backend: nothing is ever compiled.
struct sljit_compiler {};

// Lets a caller find out before it tries; every emitting function below reports failure and
// touches nothing.
bool sljit_has_backend() noexcept { return false; }
// With no compiler to be had, callers take the same path as when the x86-64 version runs out of
// memory.
sljit_compiler* sljit_create_compiler(void*) noexcept { return nullptr; }
void sljit_free_compiler(sljit_compiler*) noexcept {}
sljit_s32 sljit_get_compiler_error(sljit_compiler*) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_enter(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_s32, sljit_s32, sljit_s32,
                           sljit_s32) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_return_void(sljit_compiler*) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_return(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_op0(sljit_compiler*, sljit_s32) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_op1(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_op2(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw, sljit_s32,
                         sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_op2u(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_fop1(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_fop2(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw, sljit_s32,
                          sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_op_flags(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_extend(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_narrow(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_lane_replicate(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_s32) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_lane_mov(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_sign(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
sljit_s32 sljit_emit_simd_op2(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
// Null stands for failure, as it does in the x86-64 version, so callers need no separate check for
// these hosts.
sljit_label* sljit_emit_label(sljit_compiler*) noexcept { return nullptr; }
sljit_jump* sljit_emit_jump(sljit_compiler*, sljit_s32) noexcept { return nullptr; }
sljit_jump* sljit_emit_cmp(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw) noexcept
{
    return nullptr;
}
sljit_jump* sljit_emit_fcmp(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw, sljit_s32, sljit_sw) noexcept
{
    return nullptr;
}
void sljit_set_label(sljit_jump*, sljit_label*) noexcept {}
sljit_s32 sljit_emit_ijump(sljit_compiler*, sljit_s32, sljit_s32, sljit_sw) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_fast_enter(sljit_compiler*, sljit_s32, sljit_sw) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_fast_return(sljit_compiler*, sljit_s32, sljit_sw) noexcept { return SLJIT_ERR_UNSUPPORTED; }
sljit_s32 sljit_emit_icall(sljit_compiler*, sljit_s32, sljit_s32, sljit_s32, sljit_sw) noexcept
{
    return SLJIT_ERR_UNSUPPORTED;
}
// No code means nothing to measure, locate or free, which is why the functions after it return 0
// or do nothing.
void* sljit_generate_code(sljit_compiler*, sljit_s32, void*) noexcept { return nullptr; }
sljit_uw sljit_get_generated_code_size(sljit_compiler*) noexcept { return 0; }
sljit_uw sljit_get_label_addr(sljit_label*) noexcept { return 0; }
void sljit_free_code(void*, void*) noexcept {}

#endif
