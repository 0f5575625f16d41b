// The SH-4 run loop, its cost rule, exception and interrupt entry, and the register writes with side effects.
#include "board/sh4/handlers.h"
#include "board/sh4/rows.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace sh4 {

namespace {

// An SH-4 exception raised inside an instruction; the run loop turns it
// into exception entry. Every place that throws or catches it is in this
// file.
struct Raise {
    uint32_t address;
    uint32_t code;
};

// The host's floating-point control for an FPSCR value: round toward zero
// when RM = 1, to nearest otherwise; DN flushes denormal inputs and results.
// Host exceptions stay masked.
#if defined(__x86_64__) || defined(__i386__)
using HostControl = unsigned;

HostControl host_control() { return _mm_getcsr(); }
void set_host_control(HostControl v) { _mm_setcsr(v); }

void apply_host_fp(uint32_t fpscr)
{
    unsigned csr = (fpscr & FPSCR_RM) == 1 ? 0x7F80 : 0x1F80;
    if (fpscr & FPSCR_DN)
        csr |= 0x8040;
    _mm_setcsr(csr);
}
#else
// Without a control word for denormals only the rounding can follow.
using HostControl = int;

HostControl host_control() { return std::fegetround(); }
void set_host_control(HostControl v) { std::fesetround(v); }

void apply_host_fp(uint32_t fpscr)
{
    std::fesetround((fpscr & FPSCR_RM) == 1 ? FE_TOWARDZERO : FE_TONEAREST);
}
#endif

// Gives the caller's thread its own floating-point control back when the
// run loop returns, so that guest rounding never leaks into host code.
class HostFpScope {
public:
    HostFpScope() : saved_(host_control()) {}
    ~HostFpScope() { set_host_control(saved_); }
    HostFpScope(const HostFpScope&) = delete;
    HostFpScope& operator=(const HostFpScope&) = delete;

private:
    HostControl saved_;
};

void swap_banks(uint32_t* a, uint32_t* b, int words) { std::swap_ranges(a, a + words, b); }

struct SourcePriority {
    uint32_t intevt;
    uint8_t reg;    // 0 fixed, 1 IPRA, 2 IPRB, 3 IPRC
    uint8_t shift;  // field position, or the fixed priority
};

// The interrupt sources in table order; the order decides the bit each
// one gets and the tie-break between equal priorities.
constexpr SourcePriority SOURCES[IRQ_SOURCES] = {
    {0x320, 0, 6},  {0x360, 0, 4},  {0x3A0, 0, 2},  {0x600, 3, 0},  {0x620, 3, 12},
    {0x640, 3, 8},  {0x660, 3, 8},  {0x680, 3, 8},  {0x6A0, 3, 8},  {0x6C0, 3, 8},
    {0x400, 1, 12}, {0x420, 1, 8},  {0x440, 1, 4},  {0x460, 1, 4},  {0x480, 1, 0},
    {0x4A0, 1, 0},  {0x4C0, 1, 0},  {0x4E0, 2, 4},  {0x500, 2, 4},  {0x520, 2, 4},
    {0x540, 2, 4},  {0x700, 3, 4},  {0x720, 3, 4},  {0x740, 3, 4},  {0x760, 3, 4},
    {0x560, 2, 12}, {0x580, 2, 8},  {0x5A0, 2, 8},
};

} // namespace

void op::illegal(Cpu& c, uint32_t) { throw Raise{c.pc - 2, EXC_ILLEGAL}; }

void Cpu::reset()
{
    build_tables();
    std::memset(static_cast<void*>(this), 0, offsetof(Cpu, instructions) + sizeof(instructions));
    bank_in_r = 0;
    fr_bank = 0;
    pc = 0xA0000000;
    set_sr(0x700000F0);
    // DN set, round toward zero. The host control follows when the run
    // loop starts; setting it here would change the resetting thread's.
    fpscr = 0x00040001;
    budget = SLICE_CYCLES;
    last_group = CO;
    mem_ops = 0;
    irq_request = 0;
    irq_enable = 0xFFFFFFFF;
    ipra = iprb = iprc = 0;
    for (int i = 0; i < IRQ_SOURCES; ++i)
        irq_source_bit[i] = 1u << i;
    update_priorities();
}

void Cpu::step(uint16_t opcode) { dispatch_table[opcode].handler(*this, opcode); }

namespace {

// ISSUE_FP while SR.FD is set, else 0: an FPU instruction then faults.
uint64_t fpu_disabled_mask(uint32_t sr) { return (sr & SR_FD) ? ISSUE_FP : 0; }

} // namespace

// Cost of one instruction: the pairing rule from the entry's byte for the
// previous group, and 2 more cycles for each of the first three memory
// accesses after reset. `last_group` is always a group (0..5).
inline void Cpu::charge(uint64_t issue)
{
    const uint32_t memory = static_cast<uint32_t>(issue >> ISSUE_MEM_SHIFT) & 1;
    const uint32_t before = static_cast<uint32_t>(mem_ops);
    mem_ops = static_cast<int32_t>(before + memory);
    const uint32_t rule = static_cast<uint32_t>(issue >> (last_group * 8));
    int32_t cost = static_cast<int32_t>(rule & 7);
    if (before <= 2) [[unlikely]]
        cost += static_cast<int32_t>(memory * 2);
    last_group = (rule >> 3) & 7;
    budget -= cost;
}

// `execute`'s body for the instruction at `address` (`pc` is past it),
// inlined into it and into the delay slot.
[[gnu::always_inline]] inline void Cpu::execute_inline(uint32_t address, uint16_t opcode)
{
    if (trace_hook)
        trace_hook(trace_ctx, address, opcode);
    const Dispatch& d = dispatch_table[opcode];
    const uint64_t issue = d.issue;
    if (issue & fpu_disabled_mask(sr))
        throw Raise{address, EXC_FPU_DISABLED};
    d.handler(*this, opcode);
    charge(issue);
    ++instructions;
    if (after_hook)
        after_hook(after_ctx, this, pc - 2, opcode);
}

void Cpu::execute(uint16_t opcode) { execute_inline(pc - 2, opcode); }

void Cpu::execute_at(uint32_t address, uint16_t opcode)
{
    try {
        if (address & 1)
            throw Raise{address, EXC_ADDRESS_FETCH};
        pc = address + 2;
        execute(opcode);
    } catch (const Raise& e) {
        raise_exception(e.address, e.code);
    }
}

// One slice's instructions with the recompiler, the hooks, a CPU without a
// direct RAM path, or the first accesses' penalty still ahead: each
// instruction through the members.
template <> void Cpu::run_instructions<true>()
{
    do {
        if (rec && rec->may_enter(pc) && rec->before_instruction(*this)) {
            // Compiled code ended the slice and the run stopped there.
            if (rec->stopped)
                return;
            continue;
        }
        const uint32_t address = pc;
        if (address & 1)
            throw Raise{address, EXC_ADDRESS_FETCH};
        pc = address + 2;
        const uint16_t opcode = fetch(address);
        if (trace_hook)
            trace_hook(trace_ctx, address, opcode);
        const Dispatch& d = dispatch_table[opcode];
        const uint64_t issue = d.issue;
        if (issue & fpu_disabled_mask(sr))
            throw Raise{address, EXC_FPU_DISABLED};
        d.handler(*this, opcode);
        charge(issue);
        ++instructions;
        if (after_hook)
            after_hook(after_ctx, this, pc - 2, opcode);
        // A recompiler with nothing to do at the loop's three instructions
        // (before its first build, say) would only see the passes go by.
        else if ((issue & ISSUE_WAIT_BRANCH) && pc + 4 == address && rec && !trace_hook &&
                 rec->passes_by(*this, pc) && rec->passes_by(*this, pc + 2) &&
                 rec->passes_by(*this, pc + 4)) [[unlikely]]
            pass_waiting_loop(pc);
    } while (budget > 0);
}

namespace {

// What the plain loop knows of a row at compile time: its handler, its
// issue word and its flags; the row after the last is every opcode that is
// no instruction.
struct PlainRow {
    Handler handler;
    uint64_t issue;
    uint8_t flags;
    bool reads_pc;     // MOVA and the PC-relative loads, besides the J rows
    uint8_t taken_on;  // BT 1 and BF 0, the T that takes them; 2 for the others
};

// A handler called by name, so that the compiler sees a direct call.
template <Handler H> [[gnu::always_inline]] inline void call_handler(Cpu& c, uint32_t opcode)
{
    H(c, opcode);
}

constexpr PlainRow plain_row(uint32_t k)
{
    using namespace rows;
    if (k >= ROW_COUNT)
        return {op::illegal, issue_word(MISSING_TIMING, J), J, true, 2};
    const Row& row = ROWS[k];
    const Handler h = row.handler;
    return {h, issue_word(row_timing(row), row.flags), row.flags,
            (row.flags & J) || h == op::mova || h == op::mov_w_load_pc || h == op::mov_l_load_pc,
            static_cast<uint8_t>(h == op::bt ? 1 : h == op::bf ? 0 : 2)};
}

} // namespace

// The hot loop of a game. Every row of the decode table has its own copy of
// the loop's step here, with the row's handler called directly and its cost
// rule, memory flag and FPU test fixed when this is compiled; the step ends
// by fetching the next instruction and jumping to its row's copy, so each
// row's jump has its own entry in the host's branch predictor. Only the
// opcode's row (one byte) is looked up per instruction. Everything the
// steps call is inlined into them (flatten), but for what is marked
// noinline: the handlers, the delay slot and the FPU moves' common paths
// then need no call, and each row's copy of the delay slot has its own
// dispatch of the slot. `pc` is written only for the rows that read it,
// and `budget` is kept in a register but for the rows that may reach a
// device (the J and memory rows), which may read or clear it; both are
// written out when the loop leaves. BT and BF, the commonest J rows, are
// run in their steps without their handlers: not taken they are a step
// like any other, taken they only start a new run of the count.
//
// The next address, the FPU-disabled test and the previous issue group (as
// its shift into the issue word) stay in registers: only the rows marked J
// (branches, jumps, returns, traps, SLEEP, SR writes, every opcode that is
// no instruction) can move `pc` anywhere but past themselves, change SR.FD,
// raise an exception or run a delay slot, which charges through the
// members, so only around those is the group written out and read back;
// the count of the others follows from how far the address has stepped. It
// runs only while the first accesses' penalty is behind (see `run`), so its
// cost rule is the issue word alone. Its fetch takes one compare and one
// load while the code stays in the 32 MB window of RAM or a mirror that it
// last ran in: between two instructions that may move `pc` the address
// only steps by 2, so it leaves the window only at the window's end, and
// the full test is made only there and after those instructions.
template <> [[gnu::flatten]] void Cpu::run_instructions<false>()
{
    uint32_t address = pc;
    // The SR that `fpu_off` was worked out from.
    uint32_t sr_seen = sr;
    // Non-zero while SR.FD is set: FPU instructions then fault.
    uint64_t fpu_off = fpu_disabled_mask(sr_seen);
    // Bits 31-25 of the 32 MB window of RAM or a mirror that the code runs
    // in, or 2 for none (it matches no address: bit 1 is not compared).
    // `code` plus an address in the window is where its bytes lie in `ram`.
    uint32_t window = 2;
    uintptr_t code = 0;
    // The next fetch address that needs the full test: the window's end,
    // or, while the code runs outside RAM, the next address itself.
    uint32_t limit = address;
    // Where the run of instructions on the fast path began: it steps by 2
    // for each of them, so their count is kept by the address alone.
    uint32_t run_start = address;
    uint32_t group_shift = last_group * 8;
    int32_t left = budget;
    uintptr_t opcode;
    // The cost state and the count into the members, and the group back;
    // macros, so that nothing takes the address of the locals.
#define SH4_WRITE_OUT()                                                                            \
    do {                                                                                           \
        last_group = group_shift >> 3;                                                             \
        instructions += (address - run_start) >> 1;                                                \
        run_start = address;                                                                       \
    } while (0)
#define SH4_READ_BACK() (group_shift = last_group * 8)

#define SH4_ROW_LABEL(x) &&row_##x,
#define SH4_ROWS_16(h, X)                                                                          \
    X(h##0) X(h##1) X(h##2) X(h##3) X(h##4) X(h##5) X(h##6) X(h##7) X(h##8) X(h##9) X(h##A)        \
        X(h##B) X(h##C) X(h##D) X(h##E) X(h##F)
#define SH4_ALL_ROWS(X)                                                                            \
    SH4_ROWS_16(0, X) SH4_ROWS_16(1, X) SH4_ROWS_16(2, X) SH4_ROWS_16(3, X) SH4_ROWS_16(4, X)      \
        SH4_ROWS_16(5, X) SH4_ROWS_16(6, X) SH4_ROWS_16(7, X) SH4_ROWS_16(8, X) SH4_ROWS_16(9, X)  \
            SH4_ROWS_16(A, X) SH4_ROWS_16(B, X) SH4_ROWS_16(C, X) SH4_ROWS_16(D, X)
    static_assert(rows::ROW_COUNT < 0xE0);
    static const void* const row_step[] = {SH4_ALL_ROWS(SH4_ROW_LABEL)};

    // Straight on in the window of RAM last run in: fetched directly, and
    // an even address there never reads past the end of RAM.
#define SH4_NEXT                                                                                   \
    do {                                                                                           \
        if (address == limit) [[unlikely]]                                                         \
            goto fetch_in_full;                                                                    \
        uint16_t half;                                                                             \
        std::memcpy(&half, reinterpret_cast<const uint8_t*>(code + address), 2);                   \
        opcode = half;                                                                             \
        goto* row_step[rows::row_of[opcode]];                                                      \
    } while (0)

    // Nothing the handlers of the plain steps reach reads the counts, so
    // they are kept before the call, and only the rule lives across it.
    // `budget` is charged after: a device read during the access sees the
    // cycles before this instruction. A J step's delay slot charges through
    // the members before the branch itself is charged, after the slot's
    // group; a fault in the slot leaves the branch uncharged.
#define SH4_ROW_STEP(x)                                                                            \
    row_##x : {                                                                                    \
        constexpr uint32_t k = 0x##x;                                                              \
        constexpr PlainRow row = plain_row(k);                                                     \
        if constexpr (k > rows::ROW_COUNT) {                                                       \
            __builtin_unreachable();                                                               \
        } else {                                                                                   \
            if constexpr (row.flags & rows::F) {                                                   \
                if (fpu_off) [[unlikely]]                                                          \
                    goto fpu_disabled;                                                             \
            }                                                                                      \
            if constexpr (row.taken_on <= 1) {                                                     \
                /* BT and BF, run here: a step off the straight line when taken. */               \
                const uint32_t rule = static_cast<uint32_t>(row.issue >> group_shift);             \
                left -= static_cast<int32_t>(rule & 7);                                            \
                group_shift = rule & 0x38;                                                         \
                if (t == row.taken_on) {                                                           \
                    instructions += (address + 2 - run_start) >> 1;                                \
                    const uint32_t from = address;                                                 \
                    address += 4 + op::simm8(static_cast<uint32_t>(opcode)) * 2;                   \
                    run_start = address;                                                           \
                    if (address + 4 == from) [[unlikely]] {                                        \
                        pc = address;                                                              \
                        budget = left;                                                             \
                        last_group = group_shift >> 3;                                             \
                        pass_waiting_loop(pc);                                                     \
                        SH4_READ_BACK();                                                           \
                        left = budget;                                                             \
                    }                                                                              \
                    if ((address & 0xFE000001) != window)                                          \
                        limit = address;                                                           \
                } else {                                                                           \
                    address += 2;                                                                  \
                }                                                                                  \
            } else if constexpr (!(row.flags & rows::J)) {                                         \
                if constexpr (row.reads_pc)                                                        \
                    pc = address + 2;                                                              \
                const uint32_t rule = static_cast<uint32_t>(row.issue >> group_shift);             \
                if constexpr (row.flags & rows::M) {                                               \
                    ++mem_ops;                                                                     \
                    budget = left;                                                                 \
                    call_handler<row.handler>(*this, static_cast<uint32_t>(opcode));               \
                    left = budget - static_cast<int32_t>(rule & 7);                                \
                } else {                                                                           \
                    call_handler<row.handler>(*this, static_cast<uint32_t>(opcode));               \
                    left -= static_cast<int32_t>(rule & 7);                                        \
                }                                                                                  \
                group_shift = rule & 0x38;                                                         \
                address += 2;                                                                      \
            } else {                                                                               \
                pc = address + 2;                                                                  \
                budget = left;                                                                     \
                SH4_WRITE_OUT();                                                                   \
                call_handler<row.handler>(*this, static_cast<uint32_t>(opcode));                   \
                SH4_READ_BACK();                                                                   \
                const uint32_t rule = static_cast<uint32_t>(row.issue >> group_shift);             \
                if constexpr (row.flags & rows::M)                                                 \
                    ++mem_ops;                                                                     \
                ++instructions;                                                                    \
                budget -= static_cast<int32_t>(rule & 7);                                          \
                group_shift = rule & 0x38;                                                         \
                left = budget;                                                                     \
                address = pc;                                                                      \
                run_start = address;                                                               \
                if ((address & 0xFE000001) != window)                                              \
                    limit = address;                                                               \
                /* Most of these are branches, which leave SR alone. */                            \
                if (sr != sr_seen) [[unlikely]] {                                                  \
                    sr_seen = sr;                                                                  \
                    fpu_off = fpu_disabled_mask(sr);                                               \
                }                                                                                  \
            }                                                                                      \
            if (left <= 0) [[unlikely]]                                                            \
                goto slice_done;                                                                   \
            SH4_NEXT;                                                                              \
        }                                                                                          \
    }

    SH4_NEXT;

fetch_in_full:
    budget = left;
    if (address & 1) {
        SH4_WRITE_OUT();
        throw Raise{address, EXC_ADDRESS_FETCH};
    }
    pc = address + 2;
    opcode = fetch(address);
    if (in_ram(address)) {
        window = address & 0xFE000000;
        code = reinterpret_cast<uintptr_t>(ram) - window;
        limit = window + 0x2000000;
    } else {
        window = 2;
        limit = address + 2;
    }
    goto* row_step[rows::row_of[opcode]];

    SH4_ALL_ROWS(SH4_ROW_STEP)

fpu_disabled:
    budget = left;
    pc = address + 2;
    SH4_WRITE_OUT();
    throw Raise{address, EXC_FPU_DISABLED};

slice_done:
    budget = left;
    pc = address;
    SH4_WRITE_OUT();

#undef SH4_ROW_STEP
#undef SH4_NEXT
#undef SH4_ALL_ROWS
#undef SH4_ROWS_16
#undef SH4_ROW_LABEL
#undef SH4_READ_BACK
#undef SH4_WRITE_OUT
}

// A waiting loop: `mov.b`, `mov.w` or `mov.l @Rm,Rn` from system RAM, a
// compare or test that sets T from registers alone, and a BT or BF back to
// the load. Nothing but the CPU writes system RAM between two ticks, so
// once the load finds what Rn holds and the test keeps the branch taken,
// every pass to the end of the slice changes only the cost state and the
// instruction count. Those passes are charged here without running them,
// each one only if the slice goes on after each of its instructions; the
// pass in which the slice ends then runs as usual. `at` is the load's
// address, just branched to.
[[gnu::noinline]] void Cpu::pass_waiting_loop(uint32_t at)
{
    if (access_hook || !in_ram(at) || !in_ram(at + 4))
        return;
    const uint16_t load = fetch(at), test = fetch(at + 2), branch = fetch(at + 4);
    // mov.b, mov.w or mov.l @Rm,Rn: 0x6nm0, 0x6nm1, 0x6nm2.
    const uint32_t n = (load >> 8) & 15, m = (load >> 4) & 15, size = 1u << (load & 3);
    if ((load & 0xF00C) != 0x6000 || size > 4 || n == m || !direct(r[m], size))
        return;
    const uint8_t* at_word = ram + (r[m] & 0x1FFFFFF);
    uint32_t word;
    if (size == 1) {
        word = static_cast<uint32_t>(static_cast<int8_t>(*at_word));
    } else if (size == 2) {
        int16_t half;
        std::memcpy(&half, at_word, 2);
        word = static_cast<uint32_t>(half);
    } else {
        std::memcpy(&word, at_word, 4);
    }
    if (word != r[n])
        return;
    const uint32_t a = r[(test >> 8) & 15], b = r[(test >> 4) & 15];
    const uint32_t imm = test & 0xFF;
    uint32_t next_t;
    if ((test & 0xF00F) == 0x3000)  // cmp/eq rm,rn
        next_t = a == b;
    else if ((test & 0xF00F) == 0x2008)  // tst rm,rn
        next_t = (a & b) == 0;
    else if ((test & 0xFF00) == 0x8800)  // cmp/eq #imm,r0
        next_t = r[0] == static_cast<uint32_t>(static_cast<int8_t>(imm));
    else if ((test & 0xFF00) == 0xC800)  // tst #imm,r0
        next_t = (r[0] & imm) == 0;
    else
        return;
    // BT (0x89FC) stays taken while T is 1, BF (0x8BFC) while it is 0.
    const uint32_t taken_on = (branch & 0x0200) ? 0 : 1;
    if (next_t != taken_on || t != taken_on)
        return;
    const uint64_t issue[3] = {dispatch_table[load].issue, dispatch_table[test].issue,
                               dispatch_table[branch].issue};
    // Once the first accesses' penalty is behind (and `mem_ops` far from
    // wrapping to it), a pass's cost depends only on the group it starts
    // after, so the passes repeat from the first group seen twice. Whole
    // rounds of them are then charged at once: a pass costs at least one
    // cycle and the budget only falls within one, so a round that ends
    // above 0 stayed above 0 throughout.
    struct Start {
        uint32_t pass;
        int32_t budget;
        uint32_t mem_ops;
    };
    Start seen[6];
    bool was_seen[6] = {};
    bool rounds_done = false;
    for (uint32_t pass = 0;; ++pass) {
        const uint32_t ops = static_cast<uint32_t>(mem_ops);
        if (!rounds_done && ops >= 3 && ops < 0xFFFF0000) {
            const uint32_t g = last_group;
            if (!was_seen[g]) {
                seen[g] = {pass, budget, ops};
                was_seen[g] = true;
            } else {
                rounds_done = true;
                const int32_t round_cost = seen[g].budget - budget;
                const uint32_t round_passes = pass - seen[g].pass;
                const uint32_t rounds = round_cost > 0 ? static_cast<uint32_t>((budget - 1) / round_cost) : 0;
                budget -= static_cast<int32_t>(rounds) * round_cost;
                mem_ops = static_cast<int32_t>(ops + rounds * (ops - seen[g].mem_ops));
                instructions += uint64_t{3} * round_passes * rounds;
            }
        }
        const int32_t budget_before = budget, mem_ops_before = mem_ops;
        const uint32_t group_before = last_group;
        for (uint64_t i : issue) {
            charge(i);
            if (budget <= 0) {
                budget = budget_before;
                mem_ops = mem_ops_before;
                last_group = group_before;
                return;
            }
        }
        instructions += 3;
    }
}

void Cpu::run()
{
    running = 1;
    HostFpScope scope;
    apply_host_fp(fpscr);
    for (;;) {
        try {
            // The plain loop's cost rule leaves out the first accesses'
            // penalty: it runs once that is behind and while `mem_ops` can't
            // wrap back to it within the slice (two instructions a cycle
            // at most, one access each).
            const uint32_t ops = static_cast<uint32_t>(mem_ops);
            const bool penalty_far = ops >= 3 && ops <= 0xFFFF0000u && budget <= 4 * SLICE_CYCLES;
            if (rec || trace_hook || after_hook || access_hook || !ram || !penalty_far)
                run_instructions<true>();
            else
                run_instructions<false>();
        } catch (const Raise& e) {
            // The faulting instruction is not charged; the entry charges 5.
            raise_exception(e.address, e.code);
            if (budget > 0)
                continue;
        }
        // Compiled code that ended a slice itself and saw the run stop.
        if (rec && rec->stopped) {
            rec->stopped = false;
            return;
        }
        if (!end_slice())
            return;
    }
}

bool Cpu::end_slice()
{
    budget += SLICE_CYCLES;
    bus->tick();
    if (irq_pending)
        accept_interrupt();
    return running != 0;
}

// A fault in the slot names the branch, with the slot forms of the codes.
// The slot is fetched through the bus, or directly when the bus's system
// RAM is the direct path.
void Cpu::delay_slot()
{
    uint32_t slot = pc;
    pc = slot + 2;
    // The slot follows an even address, so it is aligned.
    uint16_t opcode;
    if (ram && aligned_in_ram(slot, 2) && bus->ram_is_direct) [[likely]]
        std::memcpy(&opcode, ram + (slot & 0x1FFFFFF), 2);
    else
        opcode = bus->fetch16(slot);
    try {
        execute_inline(slot, opcode);
    } catch (Raise& e) {
        e.address -= 2;
        if (e.code == EXC_FPU_DISABLED)
            e.code = EXC_SLOT_FPU_DISABLED;
        else if (e.code == EXC_ILLEGAL)
            e.code = EXC_SLOT_ILLEGAL;
        throw;
    }
}

// Both entries select bank 1 with MD and RB and block further interrupts
// with BL; there is no MMU, so every exception enters at VBR + 0x100.
void Cpu::raise_exception(uint32_t address, uint32_t code)
{
    spc = address;
    ssr = sr | t;
    sgr = r[15];
    expevt = code;
    sr |= SR_MD | SR_RB | SR_BL;
    if (bank_in_r != 1) {
        swap_banks(r, r_bank, 8);
        bank_in_r = 1;
    }
    budget -= 5;
    irq_level_mask = 0;
    irq_pending = 0;
    pc = vbr + 0x100;
}

bool Cpu::accept_interrupt()
{
    if (!irq_pending)
        return false;
    int j = 31 - std::countl_zero(irq_pending);
    intevt = irq_code[j];
    spc = pc;
    sgr = r[15];
    ssr = (sr & SR_MASK) | t;
    sr |= SR_MD | SR_RB | SR_BL;
    if (bank_in_r != 1) {
        swap_banks(r, r_bank, 8);
        bank_in_r = 1;
    }
    irq_level_mask = 0;
    irq_pending = 0;
    pc = vbr + 0x600;
    return true;
}

void Cpu::set_sr(uint32_t value)
{
    sr = value & SR_MASK;
    t = value & 1;
    uint32_t b = (value & SR_MD) && (value & SR_RB) ? 1 : 0;
    if (b != bank_in_r)
        swap_banks(r, r_bank, 8);
    bank_in_r = b;
}

void Cpu::sr_changed()
{
    if (sr & SR_BL) {
        irq_level_mask = 0;
        irq_pending = 0;
        return;
    }
    irq_level_mask = ~irq_at_or_below[(sr & SR_IMASK) >> 4];
    update_pending();
    if (irq_pending)
        accept_interrupt();
}

void Cpu::set_fpscr(uint32_t value)
{
    fpscr = value & ~FPSCR_CAUSE;
    uint32_t bank = (value & FPSCR_FR) ? 1 : 0;
    if (bank != fr_bank) {
        swap_banks(fr, xf, 16);
        fr_bank = bank;
    }
    apply_host_fp(fpscr);
}

// Sorts the sources by priority into bits: higher bit, higher priority;
// among equals the later source in the table wins. Requests and enables
// move with their source's bit.
void Cpu::update_priorities()
{
    uint32_t old_request = irq_request, old_enable = irq_enable;
    uint32_t request = 0, enable = 0;
    int j = 0;
    for (uint32_t level = 0; level < 16; ++level) {
        for (int i = 0; i < IRQ_SOURCES; ++i) {
            const SourcePriority& s = SOURCES[i];
            uint32_t priority = s.shift;
            if (s.reg == 1)
                priority = (ipra >> s.shift) & 15;
            else if (s.reg == 2)
                priority = (iprb >> s.shift) & 15;
            else if (s.reg == 3)
                priority = (iprc >> s.shift) & 15;
            if (priority != level)
                continue;
            irq_code[j] = s.intevt;
            uint32_t old_bit = irq_source_bit[i], new_bit = 1u << j;
            if (old_request & old_bit)
                request |= new_bit;
            if (old_enable & old_bit)
                enable |= new_bit;
            irq_source_bit[i] = new_bit;
            ++j;
        }
        irq_at_or_below[level] = (1u << j) - 1;
    }
    irq_request = request;
    irq_enable = enable;
    if (sr & SR_BL) {
        irq_level_mask = 0;
        irq_pending = 0;
    } else {
        irq_level_mask = ~irq_at_or_below[(sr & SR_IMASK) >> 4];
        update_pending();
    }
}

} // namespace sh4
