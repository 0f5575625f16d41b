// Code generation: one native function per discovered program, with a block per instruction, exits and an in-function dispatcher.
#include "sh4rec/emit.h"
#include "sh4rec/runtime.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sh4rec {

namespace detail {

namespace {

constexpr uint32_t kSrFd = 0x8000;

// A jump taken unless the mode bits `sr_bits` of SR and `fpscr_bits` of
// FPSCR are `expect`; clobbers R0. With bits of both, one OR of the two
// words serves: SR keeps nothing where PR and SZ lie (every write masks
// it), and FPSCR nothing where FD lies (its cause bits are never kept;
// one there would only send the instruction to the interpreter).
sljit_jump* modes_differ(sljit_compiler* c, uint32_t sr_bits, uint32_t fpscr_bits, uint32_t expect)
{
    sljit_s32 word = SLJIT_MEM1(CPU);
    sljit_sw wordw = static_cast<sljit_sw>(sr_bits ? offsetof(sh4::Cpu, sr) : offsetof(sh4::Cpu, fpscr));
    if (sr_bits && fpscr_bits) {
        sljit_emit_op2(c, SLJIT_OR32, SLJIT_R0, 0, SH4REC_FIELD(sr), SH4REC_FIELD(fpscr));
        word = SLJIT_R0;
        wordw = 0;
    }
    if (expect == 0) {
        sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, word, wordw, SLJIT_IMM, sr_bits | fpscr_bits);
        return sljit_emit_jump(c, SLJIT_NOT_ZERO);
    }
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R0, 0, word, wordw, SLJIT_IMM, sr_bits | fpscr_bits);
    return sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, expect);
}

uint16_t ram16(const uint8_t* ram, uint32_t o)
{
    uint16_t v;
    std::memcpy(&v, ram + o, 2);
    return v;
}

int32_t disp8(uint16_t op) { return static_cast<int8_t>(op & 0xFF); }
int32_t disp12(uint16_t op) { return static_cast<int32_t>(static_cast<uint32_t>(op & 0xFFF) << 20) >> 20; }

bool is_bt_family(uint16_t op) { return (op & 0xF900) == 0x8900; }

// The branches with a translation of their own, by the letter that
// ZK4_REC_BR uses for them; 0 for anything else.
char branch_letter(uint16_t op)
{
    if ((op & 0xFF00) == 0x8900 || (op & 0xFF00) == 0x8B00)
        return 'c';
    if ((op & 0xFF00) == 0x8D00 || (op & 0xFF00) == 0x8F00)
        return 's';
    if ((op >> 12) == 0xA || (op >> 12) == 0xB)
        return 'a';
    if (op == 0x000B || (op & 0xF0FF) == 0x402B || (op & 0xF0FF) == 0x400B || (op & 0xF0FF) == 0x0023 ||
        (op & 0xF0FF) == 0x0003)
        return 'i';
    return 0;
}

bool is_delayed_branch(uint16_t op)
{
    char letter = branch_letter(op);
    return letter == 's' || letter == 'a' || letter == 'i' || op == 0x002B;
}

// Which guest registers an opcode names, roughly: the block's choice of
// what to keep in host registers counts these. Correctness does not depend
// on it; every access goes through the block's operands.
void count_uses(uint16_t op, int uses[kGuests])
{
    uint32_t n = (op >> 8) & 15, m = (op >> 4) & 15, top = op >> 12, low = op & 15;
    int& t = uses[kGuestT];
    // The division steps keep Q and M in SR.
    if ((op & 0xF00F) == 0x3004 || (op & 0xF00F) == 0x2007 || op == 0x0019)
        uses[kGuestSr] += 2;
    switch (top) {
    case 0x0:
        uses[n]++;
        if ((low >= 4 && low <= 7) || low >= 0xC)
            uses[m]++;
        if ((low >= 4 && low <= 6) || (low >= 0xC && low <= 0xE))
            uses[0]++;
        if (op == 0x0008 || op == 0x0018 || (op & 0xF0FF) == 0x0029)
            t++;
        break;
    case 0x1: case 0x5: uses[n]++; uses[m]++; break;
    case 0x2: case 0x3: case 0x6:
        uses[n]++;
        uses[m]++;
        if (top == 3 || (top == 2 && (low == 7 || low == 8 || low == 0xC)) || (top == 6 && low == 0xA))
            t++;
        break;
    case 0x4:
        uses[n]++;
        if (low == 0xC || low == 0xD || low == 0xF)
            uses[m]++;
        if (low <= 5)
            t++;
        break;
    case 0x7: case 0x9: case 0xD: case 0xE: uses[n]++; break;
    case 0x8:
        if (n == 0 || n == 1 || n == 4 || n == 5) {
            uses[0]++;
            uses[m]++;
        } else {
            t++;
            if (n == 8)
                uses[0]++;
        }
        break;
    case 0xC:
        uses[0]++;
        if (n == 8)
            t++;
        break;
    case 0xF:
        if (low >= 6 && low <= 0xB) {
            uses[(low == 6 || low == 8 || low == 9) ? m : n]++;
            if (low == 6 || low == 7)
                uses[0]++;
        }
        break;
    }
}

// The builder of the build in progress on this thread, for the operand
// macros the translators use.
thread_local const Builder* emitting = nullptr;

} // namespace

GuestOperand guest(uint32_t index) { return emitting->operand(index); }

Options Options::from_environment()
{
    Options o;
    o.helpers = std::getenv("ZK4_REC_HELPERS") != nullptr;
    if (const char* s = std::getenv("ZK4_REC_SKIP"))
        o.skip = s;
    o.nobranch = std::getenv("ZK4_REC_NOBRANCH") != nullptr;
    o.nofp = std::getenv("ZK4_REC_NOFP") != nullptr;
    if (const char* s = std::getenv("ZK4_REC_BR")) {
        o.br_limited = true;
        o.br = s;
    }
    o.nospin = std::getenv("ZK4_REC_NOSPIN") != nullptr;
    return o;
}

bool Options::skipped(uint16_t op) const
{
    char digit = "0123456789ABCDEF"[op >> 12];
    return skip.find(digit) != std::string::npos;
}

bool Options::branch_allowed(char letter) const { return !br_limited || br.find(letter) != std::string::npos; }

Builder::Builder(Rec& r, sh4::Cpu& cp, const Options& o, sljit_compiler* comp)
    : c(comp), rec(r), cpu(cp), options(o), base(r.seeds->ram_base)
{
}

GuestOperand Builder::operand(uint32_t index) const
{
    if (live_)
        for (int k = 0; k < kCacheRegs; ++k)
            if (cached_[k] == static_cast<int32_t>(index))
                return {CACHE_REGS[k], 0};
    if (index == kGuestT)
        return {SLJIT_MEM1(CPU), static_cast<sljit_sw>(offsetof(sh4::Cpu, t))};
    if (index == kGuestSr)
        return {SLJIT_MEM1(CPU), static_cast<sljit_sw>(offsetof(sh4::Cpu, sr))};
    return {SLJIT_MEM1(CPU), off_r(index)};
}

static sljit_sw guest_offset(int32_t index)
{
    if (index == static_cast<int32_t>(kGuestSr))
        return static_cast<sljit_sw>(offsetof(sh4::Cpu, sr));
    return index == static_cast<int32_t>(kGuestT) ? static_cast<sljit_sw>(offsetof(sh4::Cpu, t))
                                                   : off_r(static_cast<uint32_t>(index));
}

void Builder::write_back()
{
    if (!live_)
        return;
    for (int k = 0; k < kCacheRegs; ++k)
        if (cached_[k] >= 0)
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), guest_offset(cached_[k]), CACHE_REGS[k], 0);
}

void Builder::reload()
{
    for (int k = 0; k < kCacheRegs; ++k)
        if (cached_[k] >= 0)
            sljit_emit_op1(c, SLJIT_MOV32, CACHE_REGS[k], 0, SLJIT_MEM1(CPU), guest_offset(cached_[k]));
    live_ = true;
}

// Whether `op` may write guest register `reg`, erring towards yes: a
// first register field naming it but in the compares, tests and stores
// that only read it, the second where a post-increment writes it (MAC.L,
// MAC.W, the loads from @Rm+ and FMOV's), and R0 for the forms that write
// it implicitly.
static bool may_write_register(uint16_t op, uint32_t reg)
{
    uint32_t top = op >> 12, low = op & 15;
    bool reads_first = (top == 0x0 && ((low >= 4 && low <= 7) || (op & 0xF0DF) == 0x0003)) ||
                       (top == 0x2 && (low <= 2 || low == 7 || low == 8 || low == 0xC || low >= 0xE)) ||
                       (top == 0x3 && (low == 0 || low == 2 || low == 3 || low == 6 || low == 7)) ||
                       (op & 0xF0FB) == 0x4011;
    if (((op >> 8) & 15) == reg && !reads_first && top != 0x8 && top != 0xA && top != 0xB && top != 0xC)
        return true;
    if (((op >> 4) & 15) == reg && (((top == 0x0 || top == 0x4) && low == 0xF) ||
                                     (top == 0x6 && low >= 4 && low <= 6) || (top == 0xF && low == 9)))
        return true;
    return reg == 0 && (top == 0x8 || top == 0xC);
}

// What `op` adds to guest register `reg` when it only counts it: DT -1,
// ADD #imm its immediate; 0 for anything else.
static int32_t count_step(uint16_t op, uint32_t reg)
{
    if (((op >> 8) & 15) != reg)
        return 0;
    if ((op & 0xF0FF) == 0x4010)
        return -1;
    return (op >> 12) == 0x7 ? disp8(op) : 0;
}

bool Builder::known_constant(uint32_t offset, uint32_t reg, int32_t& value)
{
    for (uint32_t o = offset; o > block_;) {
        o -= 2;
        uint16_t op = rec.words[(o - rec.first) >> 1];
        if (branch_letter(op) || is_delayed_branch(op))
            return false;
        if ((op >> 12) == 0xE && ((op >> 8) & 15) == reg) {
            value = disp8(op);
            for (uint32_t k = o + 2; k <= offset; k += 2)
                no_entry_[(k - rec.first) >> 1] = 1;
            return true;
        }
        if (may_write_register(op, reg))
            return false;
    }
    return false;
}

bool Builder::result_in_fr0(uint32_t address, uint32_t n)
{
    const uint32_t offset = address & 0x1FFFFFF;
    if (offset <= block_ || block_start(offset) || !is_instruction(offset - 2))
        return false;
    uint16_t op = rec.words[(offset - 2 - rec.first) >> 1];
    if ((op >> 12) != 0xF || (op & 15) > 3 || ((op >> 8) & 15) != n || options.nofp || options.helpers ||
        options.skipped(op))
        return false;
    no_entry_[(offset - rec.first) >> 1] = 1;
    return true;
}

bool Builder::constant_unread_after(uint32_t address, uint32_t n) const
{
    if (!unchecked_ || n == 0 || options.helpers)
        return false;
    for (uint32_t o = (address & 0x1FFFFFF) + 2; o <= run_last_ && is_instruction(o); o += 2) {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        if (options.skipped(op))
            return false;
        uint32_t top = op >> 12, rn = (op >> 8) & 15, rm = (op >> 4) & 15;
        if ((op & 0xF00E) == 0x400C && rm == n && rn != n)
            continue;
        // MOV #imm, a PC-relative load, or a move or load from another
        // register writes Rn without reading it; any other instruction
        // that names Rn may read it.
        if (rn == n && (top == 0xE || top == 0xD || top == 0x9 || (top == 0x6 && rm != n)))
            return true;
        if (rn == n || rm == n)
            return false;
    }
    return false;
}

bool Builder::result_overwritten_after(uint32_t address, uint32_t n) const
{
    const uint32_t next = (address & 0x1FFFFFF) + 2;
    if (!unchecked_ || next > run_last_ || !is_instruction(next) || block_start(next) || options.nofp ||
        options.helpers)
        return false;
    uint16_t op = rec.words[(next - rec.first) >> 1];
    return !options.skipped(op) && (op >> 12) == 0xF && (op & 15) <= 3 && ((op >> 8) & 15) == n &&
           ((op >> 4) & 15) != n;
}

uint32_t Builder::fmov_batch(uint32_t address, uint16_t op)
{
    if (!unchecked_ || options.helpers)
        return 0;
    // The form and the base register's field: Rm of a load, Rn of a store.
    const uint16_t mask = (op & 15) == 9 ? 0xF0FF : 0xFF0F;
    const uint32_t first = address & 0x1FFFFFF;
    uint32_t k = 0;
    for (uint32_t next = first + 2; next <= run_last_ && is_instruction(next); next += 2, ++k) {
        uint16_t w = rec.words[(next - rec.first) >> 1];
        if ((w & mask) != (op & mask) || options.skipped(w))
            break;
    }
    if (k)
        made_with(first, first + 2 * k);
    return k;
}

bool Builder::made_earlier(uint32_t address) const
{
    const uint32_t o = address & 0x1FFFFFF;
    return unchecked_ && o > made_from_ && o <= made_until_;
}

// True when every way back to the loop head at `head` (the branches at
// `backs` and their slots) counts one register, which nothing else from the
// head to the last of them writes, in one direction: no pass then ends in
// the state it began with, so the loop waits for nothing and its head
// needs no waiting-loop check. (A wrong answer would only lose skips,
// which end as the passes they stand for do.)
static bool counts_passes(const Rec& rec, uint32_t head, const std::vector<uint32_t>& backs)
{
    auto word = [&](uint32_t o) { return rec.words[(o - rec.first) >> 1]; };
    auto in_program = [&](uint32_t o) { return o >= rec.first && o < rec.end && rec.is_instr[(o - rec.first) >> 1]; };
    // The end of each way back: past its branch's slot.
    auto way_end = [&](uint32_t o) { return o + (is_delayed_branch(word(o)) && in_program(o + 2) ? 4 : 2); };
    uint32_t end = 0;
    for (uint32_t o : backs)
        end = std::max(end, way_end(o));
    for (uint32_t reg = 0; reg < 16; ++reg) {
        int sign = 0;
        bool only_counted = true;
        for (uint32_t o = head; o < end && only_counted; o += 2) {
            if (!in_program(o) || !may_write_register(word(o), reg))
                continue;
            int32_t step = count_step(word(o), reg);
            int s = step > 0 ? 1 : step < 0 ? -1 : 0;
            only_counted = s != 0 && (sign == 0 || s == sign);
            sign = s;
        }
        if (!only_counted || sign == 0)
            continue;
        bool every_way = std::all_of(backs.begin(), backs.end(), [&](uint32_t back) {
            for (uint32_t o = head; o < way_end(back); o += 2)
                if (in_program(o) && count_step(word(o), reg) != 0)
                    return true;
            return false;
        });
        if (every_way)
            return true;
    }
    return false;
}

uint64_t Builder::cache_signature() const
{
    uint64_t sig = 0;
    if (live_)
        for (int k = 0; k < kCacheRegs; ++k)
            sig = sig << 8 | static_cast<uint8_t>(cached_[k] + 1);
    return sig;
}

int32_t Builder::stale_group() const
{
    return state_.stale ? std::countr_zero(static_cast<unsigned>(state_.groups)) : -1;
}

void Builder::materialize_group()
{
    if (state_.stale)
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, stale_group());
    state_.stale = false;
}

void Builder::leave(sljit_jump* j, Dest d, uint32_t value)
{
    bool write = cache_signature() != 0;
    int32_t group = stale_group();
    int32_t pending = state_.pending;
    bool own_loop = false, to_loaded = false, direct = false, spin_link = false;
    int32_t carried = 0;
    if (d == Dest::Label) {
        // Inside the block the registers stay where they are.
        bool own_block = value > block_ && [&] {
            for (uint32_t o = value; o > block_; o -= 2)
                if (block_start(o))
                    return false;
            return true;
        }();
        if (own_block) {
            write = false;
            if (carry_) {
                // The next instruction's code takes on this path's state.
                group = -1;
                carried = pending;
                pending = 0;
            }
        } else if (value == block_) {
            // The block's own loop back to its start skips the loads, and
            // the waiting-loop check there once it is off for good.
            if (spin_at_.count(value)) {
                own_loop = true;
            } else {
                to_loaded = true;
                write = false;
            }
        } else if (write && links_directly(value)) {
            // Into a block that keeps the same registers in the same places
            // nothing moves.
            to_loaded = true;
            direct = !same_registers(value);
            write = direct;
        } else if (block_start(value) && spin_at_.count(value) && block_regs_.count(value)) {
            // Another block's loop head: linked past its waiting-loop check
            // once that is off for good.
            spin_link = true;
        }
        if (to_loaded && !group_needed_at(value))
            group = -1;
        if (!write && group < 0 && !own_loop && !spin_link && pending == 0) {
            if (to_loaded)
                loaded_jumps_.push_back({j, value, entry_track(value)});
            else
                instruction_jumps_.push_back({j, value, track_, carried});
            return;
        }
    } else if (!write && group < 0 && pending == 0) {
        switch (d) {
        case Dest::Exit: exit_jumps_.push_back(j); return;
        case Dest::Dispatch: dispatch_jumps_.push_back(j); return;
        default: exit_stubs_[value].push_back(j); return;
        }
    }
    SpillKey key{static_cast<uint8_t>(d),
                 value,
                 write ? cache_signature() : 0,
                 group,
                 pending,
                 static_cast<uint8_t>(own_loop | to_loaded << 1 | direct << 2 | spin_link << 3),
                 track_,
                 static_cast<int8_t>(to_loaded || own_loop || spin_link ? entry_track(value) : -1)};
    Spill& s = spills_[key];
    if (s.jumps.empty()) {
        s.dest = d;
        s.value = value;
        s.own_loop = own_loop;
        s.to_loaded = to_loaded;
        s.group = group;
        s.pending = pending;
        s.direct = direct;
        s.spin_link = spin_link;
        s.track = track_;
        s.entry = to_loaded || own_loop || spin_link ? entry_track(value) : -1;
        for (int k = 0; k < kCacheRegs; ++k)
            s.regs[k] = write ? cached_[k] : -1;
    }
    s.jumps.push_back(j);
}

bool Builder::is_instruction(uint32_t offset) const
{
    return offset >= rec.first && offset < rec.end && !(offset & 1) && rec.is_instr[(offset - rec.first) >> 1];
}

int64_t Builder::offset_of(uint32_t address) const
{
    if ((address & 0xFE000000) != base)
        return -1;
    uint32_t o = address & 0x1FFFFFF;
    return is_instruction(o) ? static_cast<int64_t>(o) : -1;
}

sljit_label* Builder::here() { return sljit_emit_label(c); }

void Builder::store_back()
{
    if (state_.stale)
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, stale_group());
    store_counters();
}

void Builder::store_counters()
{
    sljit_emit_op2(c, SLJIT_ASHR, SH4REC_STORE_BACK, COUNTERS, 0, SLJIT_IMM, kBudgetShift);
    sljit_emit_op2(c, SLJIT_ADD32, SH4REC_FIELD(budget), SH4REC_STORE_BACK, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_LSHR, SH4REC_STORE_BACK, COUNTERS, 0, SLJIT_IMM, kMemShift);
    sljit_emit_op2(c, SLJIT_AND, SH4REC_STORE_BACK, SH4REC_STORE_BACK, SLJIT_IMM, kFieldMask);
    sljit_emit_op2(c, SLJIT_ADD32, SH4REC_FIELD(mem_ops), SH4REC_FIELD(mem_ops), SH4REC_STORE_BACK);
    sljit_emit_op2(c, SLJIT_AND, SH4REC_STORE_BACK, COUNTERS, 0, SLJIT_IMM, kFieldMask);
    sljit_emit_op2(c, SLJIT_ADD, SH4REC_FIELD(instructions), SH4REC_FIELD(instructions), SH4REC_STORE_BACK);
    sljit_emit_op2(c, SLJIT_AND, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, ~((sljit_sw{1} << kBudgetShift) - 1));
}

void Builder::load_counters()
{
    sljit_emit_op1(c, SLJIT_MOV_S32, COUNTERS, 0, SH4REC_FIELD(budget));
    sljit_emit_op2(c, SLJIT_SUB, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, 1);
    sljit_emit_op2(c, SLJIT_SHL, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, kBudgetShift);
    // Whether the memory count is near the penalty of the first accesses:
    // below 3 or within kMemNear of wrapping round to 0.
    sljit_emit_op2(c, SLJIT_SUB32, SH4REC_MEM_NEAR, SH4REC_FIELD(mem_ops), SLJIT_IMM, 3);
    sljit_emit_op2u(c, SLJIT_SUB32 | SLJIT_SET(SLJIT_GREATER_EQUAL), SH4REC_MEM_NEAR, SLJIT_IMM, kMemFar);
    sljit_emit_op_flags(c, SLJIT_MOV32, SH4REC_MEM_NEAR, SLJIT_GREATER_EQUAL);
}

sljit_jump* Builder::slice_spent()
{
    return sljit_emit_cmp(c, SLJIT_SIG_LESS, COUNTERS, 0, SLJIT_IMM, 0);
}

// The group stays as emission knew it (the callee keeps it); the budget
// may have been spent.
void Builder::call(sljit_s32 arg_types, const void* function)
{
    if (state_.stale)
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, stale_group());
    // The callee sees the pending instructions counted; they stay pending
    // on this path, which may join one that did not call.
    if (state_.pending)
        sljit_emit_op2(c, SLJIT_ADD, SH4REC_FIELD(instructions), SH4REC_FIELD(instructions), SLJIT_IMM,
                       state_.pending);
    thunk_calls_[{function, arg_types}].push_back(sljit_emit_jump(c, SLJIT_FAST_CALL));
    if (state_.pending)
        sljit_emit_op2(c, SLJIT_SUB, SH4REC_FIELD(instructions), SH4REC_FIELD(instructions), SLJIT_IMM,
                       state_.pending);
    state_.budget_positive = false;
}

// One path per called function: the counters to the record, the call,
// the counters back. The arguments stay where the caller put them.
void Builder::emit_thunks()
{
    for (auto& [key, calls] : thunk_calls_) {
        sljit_label* l = here();
        for (sljit_jump* j : calls)
            sljit_set_label(j, l);
        sljit_emit_fast_enter(c, SH4REC_RETURN);
        store_counters();
        plain_call(key.second, key.first);
        load_counters();
        sljit_emit_fast_return(c, SH4REC_RETURN);
    }
}

void Builder::flush_pending()
{
    if (state_.pending)
        sljit_emit_op2(c, SLJIT_ADD, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, state_.pending);
    state_.pending = 0;
}

void Builder::plain_call(sljit_s32 arg_types, const void* function)
{
    sljit_emit_icall(c, SLJIT_CALL, arg_types, SLJIT_IMM, reinterpret_cast<sljit_sw>(function));
}

// A kept T holds 0 or 1, so its low byte alone is written.
void Builder::set_t(sljit_s32 condition)
{
    last_t_ = condition;
    GuestOperand t = operand(kGuestT);
    sljit_emit_op_flags(c, (t.kind & SLJIT_MEM) ? SLJIT_MOV32 : SLJIT_MOV_U8, t.kind, t.w, condition);
}

// Whether an instruction sets T from registers alone without reading it
// (1), or leaves T alone and touches only registers (0); -1 for the rest.
static int sets_t_unread(uint16_t op)
{
    switch (op & 0xF00F) {
    case 0x3000: case 0x3002: case 0x3003: case 0x3006: case 0x3007:  // CMP/EQ, HS, GE, HI, GT
    case 0x2008:                                                      // TST Rm,Rn
        return 1;
    case 0x6003: case 0x6007: case 0x6008: case 0x6009: case 0x600B:  // MOV, NOT, SWAP.B, SWAP.W, NEG
    case 0x600C: case 0x600D: case 0x600E: case 0x600F:               // EXTU, EXTS
    case 0x3008: case 0x300C: case 0x2009: case 0x200A: case 0x200B:  // SUB, ADD, AND, XOR, OR
    case 0x400C: case 0x400D:                                         // SHAD, SHLD
        return 0;
    }
    switch (op & 0xF0FF) {
    case 0x4010: case 0x4011: case 0x4015:  // DT, CMP/PZ, CMP/PL
        return 1;
    case 0x4008: case 0x4018: case 0x4028: case 0x4009: case 0x4019: case 0x4029:  // SHLL2..16, SHLR2..16
        return 0;
    }
    if ((op & 0xFF00) == 0xC800 || (op & 0xFF00) == 0x8800)  // TST #imm,R0, CMP/EQ #imm,R0
        return 1;
    if ((op >> 12) == 0x7 || (op >> 12) == 0xE)  // ADD #imm, MOV #imm
        return 0;
    return -1;
}

bool Builder::fuses_t(const std::vector<uint32_t>& body, size_t last) const
{
    if (last + 1 >= body.size() || options.helpers || options.nobranch)
        return false;
    uint16_t op = rec.words[(body[last] - rec.first) >> 1];
    uint16_t next = rec.words[(body[last + 1] - rec.first) >> 1];
    char letter = branch_letter(next);
    return sets_t_unread(op) > 0 && !options.skipped(op) && !options.skipped(next) &&
           (letter == 'c' || letter == 's') && options.branch_allowed(letter);
}

bool Builder::t_overwritten_after(uint32_t address) const
{
    if (!unchecked_ || options.helpers)
        return false;
    for (uint32_t next = (address & 0x1FFFFFF) + 2; next <= run_last_ && is_instruction(next); next += 2) {
        uint16_t op = rec.words[(next - rec.first) >> 1];
        if (options.skipped(op))
            return false;
        int effect = sets_t_unread(op);
        if (effect != 0)
            return effect > 0;
    }
    return false;
}

bool Builder::carry_takes_t(uint32_t address)
{
    uint32_t o = address & 0x1FFFFFF;
    if (!unchecked_ || options.helpers || fuse_at_ == static_cast<int64_t>(o))
        return false;
    for (o += 2; o <= run_last_ && is_instruction(o); o += 2) {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        if (options.skipped(op))
            return false;
        if ((op >> 12) == 0xE || (op & 0xF00F) == 0x6003)  // MOV #imm,Rn; MOV Rm,Rn
            continue;
        if ((op & 0xF00F) != 0x300A && (op & 0xF00F) != 0x300E && (op & 0xF00F) != 0x600A)
            return false;
        carry_t_at_ = o;
        hold_flags_ = true;
        return true;
    }
    return false;
}

int shift_count(uint16_t op, uint32_t n)
{
    if ((op >> 12) != 4 || ((op >> 8) & 15) != n)
        return 0;
    switch (op & 0xFF) {
    case 0x00: case 0x20: return 1;  // SHLL, SHAL
    case 0x01: return -1;            // SHLR
    case 0x08: return 2;
    case 0x09: return -2;
    case 0x18: return 8;
    case 0x19: return -8;
    case 0x28: return 16;
    case 0x29: return -16;
    }
    return 0;
}

int32_t Builder::shift_sum(uint32_t address, uint32_t n, bool left, uint32_t& last, bool& last_sets_t) const
{
    const uint32_t first = address & 0x1FFFFFF;
    last = first;
    last_sets_t = false;
    if (!unchecked_ || options.helpers)
        return 0;
    int32_t sum = 0;
    int last_k = 0;
    bool early_t = false;
    for (uint32_t o = first; o <= run_last_ && is_instruction(o); o += 2) {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        int k = shift_count(op, n);
        if (options.skipped(op) || k == 0 || (k > 0) != left || sum + std::abs(k) > 31)
            break;
        // The T of a 1-bit shift before this one is lost.
        early_t = early_t || std::abs(last_k) == 1;
        sum += std::abs(k);
        last = o;
        last_k = k;
    }
    if (last == first || (early_t && !t_overwritten_after(last | base)))
        return 0;
    last_sets_t = std::abs(last_k) == 1;
    return sum;
}

// The interpreter's cost rule with the opcode's timing as constants: the
// memory penalty of the first three accesses, then pairing by issue group.
// Where emission knows every group the previous instruction can have left
// and they all lead to the same charge, the charge is made here and the
// record's group is only written when something reads it.
void Builder::charge(uint16_t op)
{
    uint32_t timing = sh4::timing_table[op];
    int32_t cycles = static_cast<int32_t>(sh4::timing_cycles(timing));
    uint32_t g = sh4::timing_group(timing);
    budget_flags_ = false;
    // What a delayed branch's slot left to go in with this charge.
    sljit_sw carried = slot_charge_;
    slot_charge_ = 0;
    const sljit_sw counted = (timing & sh4::TIMING_MEM) ? 1 + (1 << kMemShift) : 1;
    auto spend = [&](int32_t cost) { return counted - (static_cast<sljit_sw>(cost) << kBudgetShift); };
    // The penalty of the first three accesses is not met here: the block
    // was entered past its memory guard.
    uint8_t next = 0;
    bool same = true;
    int32_t first_group = -1, first_cost = 0;
    for (uint32_t p = 0; p <= sh4::CO; ++p) {
        if (!(state_.groups & (1u << p)))
            continue;
        bool alone = sh4::issues_alone(p, g);
        int32_t ng = alone ? static_cast<int32_t>(g) : sh4::CO, cost = alone ? cycles : 0;
        if (first_group < 0) {
            first_group = ng;
            first_cost = cost;
        } else if (ng != first_group || cost != first_cost) {
            same = false;
        }
        next = static_cast<uint8_t>(next | (1u << ng));
    }
    if (same) {
        bool unchanged = !state_.stale && state_.groups == next;
        if (first_cost == 0 && counted == 1 && !carried) {
            // Nothing reads the count before the next charge or way out.
            state_.pending += 1;
        } else if (defer_slot_) {
            slot_charge_ = spend(first_cost) + state_.pending;
            state_.pending = 0;
        } else if (unchecked_) {
            // Inside a run nothing reads the counters: the charges are
            // added up here and made in few additions.
            run_charge_ += spend(first_cost) + state_.pending;
            run_cycles_ += first_cost;
            state_.pending = 0;
            if (run_cycles_ >= kChargeCycles - 7 && !hold_flags_)
                flush_run_charge();
        } else {
            // The addition's flags serve the budget test that follows,
            // even where it costs no cycle and an earlier call may have
            // spent the budget.
            sljit_emit_op2(c, SLJIT_ADD | SLJIT_SET(SLJIT_SIG_LESS), COUNTERS, 0, COUNTERS, 0, SLJIT_IMM,
                           spend(first_cost) + state_.pending + carried);
            state_.pending = 0;
            budget_flags_ = true;
        }
        if (first_cost || carried) {
            state_.budget_positive = false;
            budget_flags_ = !unchecked_ && !defer_slot_;
        }
        state_.groups = next;
        state_.stale = !unchanged;
    } else if (g == sh4::CO) {
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, sh4::CO);
        sljit_emit_op2(c, SLJIT_ADD | SLJIT_SET(SLJIT_SIG_LESS), COUNTERS, 0, COUNTERS, 0, SLJIT_IMM,
                       spend(cycles) + state_.pending + carried);
        state_.pending = 0;
        budget_flags_ = true;
    } else {
        // More than one group possible: the register holds the truth.
        sljit_emit_op2(c, SLJIT_ADD, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, counted + state_.pending + carried);
        state_.pending = 0;
        sljit_jump* alone = nullptr;
        sljit_jump* pair;
        if (g == sh4::MT) {
            pair = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SH4REC_FIELD(last_group), SLJIT_IMM, sh4::CO);
        } else {
            alone = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SH4REC_FIELD(last_group), SLJIT_IMM, sh4::CO);
            pair = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SH4REC_FIELD(last_group), SLJIT_IMM, g);
        }
        if (alone)
            sljit_set_label(alone, here());
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, g);
        sljit_emit_op2(c, SLJIT_SUB, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, static_cast<sljit_sw>(cycles) << kBudgetShift);
        sljit_jump* done = sljit_emit_jump(c, SLJIT_JUMP);
        sljit_set_label(pair, here());
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, sh4::CO);
        sljit_set_label(done, here());
        state_.groups = next;
        state_.stale = false;
        state_.budget_positive = false;
    }
}

void Builder::flush_run_charge()
{
    // At most kChargeCycles of budget, so that the constant fits 32 bits.
    if (run_charge_)
        sljit_emit_op2(c, SLJIT_ADD, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, run_charge_);
    run_charge_ = 0;
    run_cycles_ = 0;
}

void Builder::exit_stub(sljit_jump* j, uint32_t pc) { leave(j, Dest::ExitAt, pc); }

void Builder::check_changed(uint32_t pc)
{
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.changed_count));
    exit_stub(sljit_emit_cmp(c, SLJIT_NOT_EQUAL, SLJIT_R0, 0, SLJIT_IMM, 0), pc);
}

void Builder::continue_to(uint32_t offset, uint32_t target, bool may_write, bool fall_through)
{
    check_budget(target, may_write);
    go_on(offset, target, fall_through);
}

void Builder::check_budget(uint32_t target, bool may_write, bool jumps)
{
    // A block that begins with a run tests for a spent slice there, in the
    // test of the run's own budget. Its way out there needs the group in
    // the record, which the way in leaves stale where the block's first
    // instruction does not read it: that way out writes the group, so the
    // ways in that leave it to the test there must all have the same one
    // (-1: the record's). The ways out are emitted out of line, after the
    // ways in of the blocks; those out of line only join ones that leave
    // the record right.
    int64_t x = offset_of(target);
    bool tested_there = jumps && !may_write && x >= 0 && run_heads_.count(static_cast<uint32_t>(x));
    if (tested_there) {
        uint32_t to = static_cast<uint32_t>(x);
        int32_t g = state_.stale && !group_needed_at(to) ? stale_group() : -1;
        auto it = head_group_.find(to);
        if (in_cold_)
            tested_there = g < 0 && (it == head_group_.end() || it->second < 0);
        else
            tested_there = it == head_group_.end() || it->second == g;
        if (tested_there)
            head_group_[to] = g;
    }
    // Only moves stand between a charge and this test; a pending count is
    // added with the flags for it.
    if (!state_.budget_positive && !unchecked_ && !tested_there) {
        sljit_jump* spent;
        if (budget_flags_) {
            spent = sljit_emit_jump(c, SLJIT_SIG_LESS);
        } else if (state_.pending) {
            sljit_emit_op2(c, SLJIT_ADD | SLJIT_SET(SLJIT_SIG_LESS), COUNTERS, 0, COUNTERS, 0, SLJIT_IMM,
                           state_.pending);
            state_.pending = 0;
            spent = sljit_emit_jump(c, SLJIT_SIG_LESS);
        } else {
            spent = slice_spent();
        }
        exit_stub(spent, target);
    }
    budget_flags_ = false;
    state_.budget_positive = true;
    if (may_write)
        check_changed(target);
}

void Builder::go_on(uint32_t offset, uint32_t target, bool fall_through)
{
    int64_t x = offset_of(target);
    if (x >= 0) {
        if (fall_through && static_cast<uint32_t>(x) == offset + 2)
            return;
        // The block's own loop, or a jump into a block that keeps the same
        // registers, goes on past the loads with the count and the group
        // written here, not through a way out of its own. What follows the
        // jump is not reached from here: it goes on with the count and the
        // group as they were.
        uint32_t to = static_cast<uint32_t>(x);
        bool stale = state_.stale;
        int32_t pending = state_.pending;
        if (to == block_ ? !spin_at_.count(block_) : links_directly(to) && same_registers(to)) {
            flush_pending();
            if (group_needed_at(to))
                materialize_group();
        }
        leave(sljit_emit_jump(c, SLJIT_JUMP), Dest::Label, to);
        state_.stale = stale;
        state_.pending = pending;
        return;
    }
    sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SLJIT_IMM, target);
    to_exit(sljit_emit_jump(c, SLJIT_JUMP));
}

// The full system RAM test, for the windows other than the build's own:
// the 64 MB window (address >> 26) is 3, 11, ..., 51 (bits 26..28 equal 3,
// below 0xE0000000), and the access
// does not run past the end of the 32 MB. With bit 25 cleared, adding
// size - 1 carries into bit 25 exactly when the access runs past the end,
// and adding 5 << 26 makes the window a multiple of 8 below 64 exactly
// for those windows: one test of bits 25..28 and 32 of the 64-bit sum.
// Leaves the RAM offset in R2 and returns the jump taken when the access
// is elsewhere.
// A byte cannot run past the end: its sum is one addition (the address
// in R0 has its upper half clear, as every 32-bit operation leaves it),
// whose bit 25 is the address's own.
// The sum is made in R3, so that the address with bit 25 cleared stays in
// R2 for the offset.
static sljit_jump* ram_test(sljit_compiler* c, int size)
{
    if (size > 1) {
        sljit_emit_op2(c, SLJIT_AND32, SLJIT_R2, 0, SLJIT_R0, 0, SLJIT_IMM, static_cast<sljit_sw>(0xFDFFFFFFu));
        sljit_emit_op2(c, SLJIT_ADD, SLJIT_R3, 0, SLJIT_R2, 0, SLJIT_IMM, 0x14000000 + size - 1);
    } else {
        sljit_emit_op2(c, SLJIT_ADD, SLJIT_R3, 0, SLJIT_R0, 0, SLJIT_IMM, 0x14000000);
    }
    sljit_emit_op2(c, SLJIT_LSHR, SLJIT_R3, 0, SLJIT_R3, 0, SLJIT_IMM, 25);
    sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R3, 0, SLJIT_IMM, size > 1 ? 0x8F : 0x8E);
    sljit_jump* elsewhere = sljit_emit_jump(c, SLJIT_NOT_ZERO);
    sljit_emit_op2(c, SLJIT_AND32, SLJIT_R2, 0, size > 1 ? SLJIT_R2 : SLJIT_R0, 0, SLJIT_IMM, 0x1FFFFFF);
    return elsewhere;
}

// The quick test of an access at R0: in the build's own RAM window and
// short of its end, with its RAM offset left in R2. The jump returned is
// taken otherwise; where it leads, `other_windows` tries RAM's other
// windows and goes back to `in_ram` for those.
sljit_jump* Builder::window_test(int size)
{
    sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R2, 0, SLJIT_R0, 0, SLJIT_IMM,
        static_cast<sljit_sw>(0u - base));
    return sljit_emit_cmp(c, SLJIT_GREATER | SLJIT_32, SLJIT_R2, 0, SLJIT_IMM, 0x2000000 - size);
}

void Builder::other_windows(int size, sljit_label* in_ram)
{
    sljit_jump* elsewhere = ram_test(c, size);
    sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), in_ram);
    sljit_set_label(elsewhere, here());
}

static sljit_s32 load_op(int size, bool sign)
{
    switch (size) {
    case 1: return sign ? SLJIT_MOV_S8 : SLJIT_MOV_U8;
    case 2: return sign ? SLJIT_MOV_S16 : SLJIT_MOV_U16;
    default: return SLJIT_MOV_U32;
    }
}

static sljit_s32 store_op(int size) { return size == 1 ? SLJIT_MOV_U8 : size == 2 ? SLJIT_MOV_U16 : SLJIT_MOV32; }

void Builder::cold(std::vector<sljit_jump*> from, std::function<void(sljit_label* back)> body)
{
    cold_.push_back({std::move(from), here(), state_, std::move(body)});
}

void Builder::aside(std::vector<sljit_jump*> from, std::function<void()> body)
{
    std::array<int32_t, kCacheRegs> regs;
    std::copy(std::begin(cached_), std::end(cached_), regs.begin());
    cold(std::move(from), [this, regs, live = live_, body = std::move(body)](sljit_label* back) {
        std::copy(regs.begin(), regs.end(), cached_);
        live_ = live;
        body();
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
    });
}

void Builder::emit_cold()
{
    in_cold_ = true;
    ChargeState keep = state_;
    int32_t keep_cached[kCacheRegs];
    std::copy(std::begin(cached_), std::end(cached_), keep_cached);
    bool keep_live = live_;
    // A body that asks for code of its own out of line adds it to the end
    // of the list.
    for (size_t i = 0; i < cold_.size(); ++i) {
        Cold k = std::move(cold_[i]);
        sljit_label* l = here();
        for (sljit_jump* j : k.from)
            if (j)
                sljit_set_label(j, l);
        state_ = k.state;
        k.body(k.back);
    }
    state_ = keep;
    std::copy(std::begin(keep_cached), std::end(keep_cached), cached_);
    live_ = keep_live;
}

// The paths to devices and the store queues, out of line: what a system
// RAM access does not take. R0 holds the address, R1 a store's value.
void Builder::load(int size, bool sign, AccessAt at) { load_into(size, sign, SLJIT_R0, 0, at); }

void Builder::load_word(sljit_s32 dst, sljit_sw dstw, AccessAt at)
{
    // Straight into a kept register: a 32-bit load clears its upper half
    // as the 32-bit operations on it expect.
    if (dst & SLJIT_MEM) {
        load_into(4, false, SLJIT_R0, 0, at);
        sljit_emit_op1(c, SLJIT_MOV32, dst, dstw, SLJIT_R0, 0);
    } else {
        load_into(4, false, dst, dstw, at);
    }
}

void Builder::address_in_r0(AccessAt at)
{
    if (at.reg != SLJIT_R0 || at.plus)
        sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R0, 0, at.reg, 0, SLJIT_IMM, at.plus);
}

void Builder::load_into(int size, bool sign, sljit_s32 dst, sljit_sw dstw, AccessAt at)
{
    if (known_ram) {
        sljit_emit_op1(c, load_op(size, sign), dst, dstw, SLJIT_MEM2D(RAM, at.reg), window_disp(at.plus));
        return;
    }
    address_in_r0(at);
    sljit_jump* other = window_test(size);
    sljit_label* in_ram = here();
    sljit_emit_op1(c, load_op(size, sign), dst, dstw, SLJIT_MEM2D(RAM, SLJIT_R2), ram_disp(0));
    cold({other}, [this, size, sign, dst, dstw, in_ram](sljit_label* back) {
        other_windows(size, in_ram);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_R0, 0);
        sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
        const void* f = size == 1 ? reinterpret_cast<const void*>(&read8)
                        : size == 2 ? reinterpret_cast<const void*>(&read16)
                                    : reinterpret_cast<const void*>(&read32);
        call(SLJIT_ARGS2(32, P, 32), f);
        if (sign && size < 4)
            sljit_emit_op1(c, load_op(size, true), SLJIT_R0, 0, SLJIT_R0, 0);
        if (dst != SLJIT_R0)
            sljit_emit_op1(c, SLJIT_MOV32, dst, dstw, SLJIT_R0, 0);
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
    });
    // The bus call may have spent the budget.
    state_.budget_positive = false;
}

void Builder::store(int size, sljit_s32 src, AccessAt at)
{
    sljit_jump* elsewhere = nullptr;
    if (known_ram && known_pages) {
        sljit_emit_op1(c, store_op(size), SLJIT_MEM2D(RAM, at.reg), window_disp(at.plus), src, 0);
        return;
    }
    address_in_r0(at);
    if (known_ram)
        sljit_emit_op2(c, SLJIT_AND32, SLJIT_R2, 0, SLJIT_R0, 0, SLJIT_IMM, 0x1FFFFFF);
    else
        elsewhere = window_test(size);
    sljit_label* in_ram = here();
    sljit_emit_op1(c, store_op(size), SLJIT_MEM2D(RAM, SLJIT_R2), ram_disp(0), src, 0);
    // Pages holding compiled code (or armed for the save state) are told.
    // One 16-bit load takes the store's page's flag and the next page's
    // (the table has a spare entry at its end), so a store that may cross
    // into the next page needs no test of its own here.
    sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R3, 0, SLJIT_R2, 0, SLJIT_IMM, 12);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(rec.page_flags.data()));
    sljit_emit_op1(c, SLJIT_MOV_U16, SLJIT_R1, 0, SLJIT_MEM2(SLJIT_R0, SLJIT_R3), 0);
    sljit_jump* told = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, 0);
    std::shared_ptr<std::vector<sljit_jump*>> written = written_;
    if (written_)
        ++stores_;
    cold({told}, [this, size, written](sljit_label* back) {
        // A store that crosses into the next page is told whenever either
        // page is flagged (the notice looks at each page it covers); one
        // inside its page is told when the page is armed for the save
        // state, or when it holds code and the store covers an instruction
        // of the build. R1 holds the two flags.
        std::vector<sljit_jump*> tell;
        uint32_t span = rec.end - rec.first;
        if (size > 1) {
            sljit_emit_op2(c, SLJIT_AND32, SLJIT_R3, 0, SLJIT_R2, 0, SLJIT_IMM, 0xFFF);
            tell.push_back(sljit_emit_cmp(c, SLJIT_GREATER | SLJIT_32, SLJIT_R3, 0, SLJIT_IMM, 0x1000 - size));
        }
        sljit_emit_op2(c, SLJIT_AND32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_IMM, 0xFF);
        sljit_set_label(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, 0), back);
        tell.push_back(sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, kPageCode));
        // The halfwords written, by index into the build's table, where
        // every one of them lies inside it; a store wholly outside the
        // build's range touches no instruction.
        sljit_emit_op2(c, SLJIT_SUB32, SLJIT_R3, 0, SLJIT_R2, 0, SLJIT_IMM, rec.first);
        sljit_jump* inside =
            sljit_emit_cmp(c, SLJIT_LESS | SLJIT_32, SLJIT_R3, 0, SLJIT_IMM, span > 3 ? span - 3 : 0);
        tell.push_back(sljit_emit_cmp(c, SLJIT_GREATER_EQUAL | SLJIT_32, SLJIT_R3, 0, SLJIT_IMM, 0xFFFFFFFCu));
        tell.push_back(sljit_emit_cmp(c, SLJIT_LESS | SLJIT_32, SLJIT_R3, 0, SLJIT_IMM, span));
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
        sljit_set_label(inside, here());
        sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(rec.is_instr.data()));
        sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R1, 0, SLJIT_R3, 0, SLJIT_IMM, size - 1);
        sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_IMM, 1);
        sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R3, 0, SLJIT_R3, 0, SLJIT_IMM, 1);
        sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R1, 0, SLJIT_MEM2(SLJIT_R0, SLJIT_R1), 0);
        sljit_emit_op2(c, SLJIT_ADD, SLJIT_R0, 0, SLJIT_R0, 0, SLJIT_R3, 0);
        sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R3, 0, SLJIT_MEM1(SLJIT_R0), 0);
        sljit_emit_op2(c, SLJIT_OR32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_R3, 0);
        if (size == 4) {
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R3, 0, SLJIT_MEM1(SLJIT_R0), 1);
            sljit_emit_op2(c, SLJIT_OR32, SLJIT_R1, 0, SLJIT_R1, 0, SLJIT_R3, 0);
        }
        sljit_set_label(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, 0), back);
        sljit_jump* notify_now = sljit_emit_jump(c, SLJIT_JUMP);
        sljit_label* call_label = here();
        sljit_set_label(notify_now, call_label);
        for (sljit_jump* j : tell)
            sljit_set_label(j, call_label);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_R2, 0);
        sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&rec));
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, size);
        call(SLJIT_ARGS3(VOID, P, 32, 32), reinterpret_cast<const void*>(&notify));
        code_written(written);
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
    });
    if (!elsewhere) {
        state_.budget_positive = false;
        return;
    }
    cold({elsewhere}, [this, size, written, src, in_ram](sljit_label* back) {
        other_windows(size, in_ram);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, src, 0);
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_R0, 0);
        sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
        const void* f = size == 1 ? reinterpret_cast<const void*>(&write8)
                        : size == 2 ? reinterpret_cast<const void*>(&write16)
                                    : reinterpret_cast<const void*>(&write32);
        call(SLJIT_ARGS3(VOID, P, 32, 32), f);
        code_written(written);
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
    });
    state_.budget_positive = false;
}

// After a call on a store's out-of-line path: when the write changed
// compiled code, a jump for the instruction's way out, else nothing. Only
// those calls can change code, so the instruction needs no test of its own.
void Builder::code_written(const std::shared_ptr<std::vector<sljit_jump*>>& written)
{
    if (!written)
        return;
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.changed_count));
    written->push_back(sljit_emit_cmp(c, SLJIT_NOT_EQUAL, SLJIT_R0, 0, SLJIT_IMM, 0));
}

// One instruction through the interpreter. A write by it may have changed
// compiled code, and a branch or an exception moves `pc` elsewhere.
void Builder::fallback(uint32_t offset, uint16_t op, bool fall_through, bool dispatch_after)
{
    uint32_t address = offset | base;
    // The interpreter sees and changes the record: the kept registers go
    // there first and are stale after.
    write_back();
    live_ = false;
    flush_pending();
    sljit_emit_op2(c, SLJIT_ADD, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.fallback_instructions), SLJIT_MEM0(),
                   reinterpret_cast<sljit_sw>(&rec.fallback_instructions), SLJIT_IMM, 1);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, address);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, op);
    call(SLJIT_ARGS3(VOID, P, 32, 32), reinterpret_cast<const void*>(&sh4rec::fallback));
    // The interpreter charged the instruction: the register holds the group.
    state_ = ChargeState{};
    to_exit(slice_spent());
    state_.budget_positive = true;
    if (dispatch_after) {
        to_dispatch(sljit_emit_jump(c, SLJIT_JUMP));
        return;
    }
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.changed_count));
    to_exit(sljit_emit_cmp(c, SLJIT_NOT_EQUAL, SLJIT_R0, 0, SLJIT_IMM, 0));
    to_dispatch(sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SH4REC_FIELD(pc), SLJIT_IMM, address + 2));
    if (is_instruction(offset + 2)) {
        if (!block_start(offset + 2))
            reload();
        if (!fall_through)
            leave(sljit_emit_jump(c, SLJIT_JUMP), Dest::Label, offset + 2);
    } else {
        to_exit(sljit_emit_jump(c, SLJIT_JUMP));
    }
}

sljit_jump* Builder::fp_guard(uint16_t op, bool slot_form)
{
    int cls = fp_class(op);
    bool need_pr = cls == 2, need_sz = cls == 3 && slot_form;
    uint8_t known = state_.fp;
    if ((known & kFpFdClear) && (!need_pr || (known & kFpPrClear)) &&
        (!need_sz || ((known & kFpSzKnown) && !(known & kFpSzSet))))
        return nullptr;
    uint32_t fpscr_bits = need_pr ? sh4::FPSCR_PR : need_sz ? sh4::FPSCR_SZ : 0;
    sljit_jump* refuse = modes_differ(c, kSrFd, fpscr_bits, 0);
    // Past the guard: SR and FPSCR change only through instructions that
    // say so below, or in the interpreter.
    state_.fp |= kFpFdClear;
    if (need_pr)
        state_.fp |= kFpPrClear;
    if (need_sz)
        state_.fp = static_cast<uint8_t>((state_.fp | kFpSzKnown) & ~kFpSzSet);
    return refuse;
}

void Builder::note_fp_effect(uint16_t op)
{
    if (op == 0xF3FD && (state_.fp & kFpSzKnown))
        state_.fp ^= kFpSzSet;  // FSCHG
    else if ((op & 0xF0FF) == 0x406A || (op & 0xF0FF) == 0x4066)
        state_.fp &= static_cast<uint8_t>(~(kFpPrClear | kFpSzKnown | kFpSzSet));  // LDS to FPSCR
}

void Builder::non_branch(uint32_t offset, uint16_t op)
{
    uint32_t address = offset | base;
    int cls = options.nofp ? 0 : fp_class(op);
    if (cls) {
        ChargeState unguarded = state_;
        sljit_jump* refuse = fp_guard(op, false);
        uint8_t sz = state_.fp & (kFpSzKnown | kFpSzSet);
        if (cls != 3 || sz) {
            // One form: it goes straight on.
            bool w = emit_fp(*this, address, op, sz == (kFpSzKnown | kFpSzSet)) && !known_pages;
            note_fp_effect(op);
            charge(op);
            carry_ = true;
            continue_to(offset, address + 2, w, refuse == nullptr);
            carry_ = false;
        } else {
            // Both FMOV forms end in the same state, which the next
            // instruction's emission takes on.
            ChargeState guarded = state_;
            sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SH4REC_FIELD(fpscr), SLJIT_IMM, sh4::FPSCR_SZ);
            sljit_jump* pair = sljit_emit_jump(c, SLJIT_NOT_ZERO);
            carry_ = true;
            bool w = emit_fp(*this, address, op, false);
            charge(op);
            continue_to(offset, address + 2, w, false);
            state_ = guarded;
            sljit_set_label(pair, here());
            emit_fp(*this, address, op, true);
            charge(op);
            continue_to(offset, address + 2, w, false);
            carry_ = false;
        }
        if (refuse) {
            // The guard failed: the interpreter runs it (or raises), and the
            // dispatcher goes on, so the paths above alone reach the next
            // instruction with what they know.
            ChargeState after = state_;
            state_ = unguarded;
            sljit_set_label(refuse, here());
            fallback(offset, op, false, true);
            state_ = after;
            live_ = true;
        }
        return;
    }
    if (integer(nullptr, address, op) >= 0) {
        // The last instruction of a run whose T a branch takes from the
        // flags: its charge, and what is left of the run's, go first (the
        // counters are not read inside a run).
        bool fused = unchecked_ && fuse_at_ == static_cast<int64_t>(offset);
        if (fused) {
            charge(op);
            run_charge_ += state_.pending;
            state_.pending = 0;
            flush_run_charge();
            last_t_ = -1;
        }
        // A store tests for changed code on its own out-of-line paths; the
        // way out they take charges the instruction as the path below does.
        written_ = std::make_shared<std::vector<sljit_jump*>>();
        stores_ = 0;
        std::shared_ptr<std::vector<sljit_jump*>> written = written_;
        bool w = integer(this, address, op) > 0 && !known_pages;
        written_.reset();
        if (fused) {
            assert(!w);
            t_flags_ = {last_t_, static_cast<int64_t>(offset)};
            continue_to(offset, address + 2, false, true);
            return;
        }
        if (w && stores_ > 0) {
            std::array<int32_t, kCacheRegs> regs;
            std::copy(std::begin(cached_), std::end(cached_), regs.begin());
            bool live = live_;
            cold({}, [this, written, regs, live, op, address](sljit_label*) {
                sljit_label* l = here();
                for (sljit_jump* j : *written)
                    sljit_set_label(j, l);
                std::copy(regs.begin(), regs.end(), cached_);
                live_ = live;
                charge(op);
                exit_stub(sljit_emit_jump(c, SLJIT_JUMP), address + 2);
            });
            w = false;
        }
        charge(op);
        continue_to(offset, address + 2, w, true);
        return;
    }
    fallback(offset, op, true);
}

bool Builder::slot_translatable(uint32_t offset) const
{
    uint32_t s = offset + 2;
    if (!is_instruction(s))
        return false;
    uint16_t op = rec.words[(s - rec.first) >> 1];
    if (options.skipped(op))
        return false;
    return integer(nullptr, s | base, op) >= 0 || (!options.nofp && fp_class(op) != 0);
}

bool Builder::slot_inline(uint32_t offset) const
{
    uint32_t s = offset + 2;
    uint16_t op = rec.words[(s - rec.first) >> 1];
    // Memory accesses stay in the slot's block, whose guard covers them.
    return !options.helpers && !options.skipped(op) && integer(nullptr, s | base, op) >= 0 &&
           !(sh4::timing_table[op] & sh4::TIMING_MEM) && is_instruction(s + 2);
}

bool Builder::slot(uint32_t offset, uint16_t branch_op)
{
    uint16_t op = rec.words[(offset - rec.first) >> 1];
    uint32_t address = offset | base;
    bool w;
    if (integer(nullptr, address, op) >= 0)
        w = integer(this, address, op) > 0;
    else
        w = emit_fp(*this, address, op, false);
    note_fp_effect(op);
    // The branch's charge follows at once: the two go in as one addition
    // where their cycles fit its constant.
    defer_slot_ = sh4::timing_cycles(sh4::timing_table[op]) + sh4::timing_cycles(sh4::timing_table[branch_op]) <=
                  static_cast<uint32_t>(kChargeCycles);
    charge(op);
    defer_slot_ = false;
    return w;
}

// The branch translations; false when this one is refused (and then the
// branch is a fallback call).
bool Builder::branch(uint32_t offset, uint16_t op, sljit_s32 t_flags)
{
    char letter = branch_letter(op);
    if (!letter || !options.branch_allowed(letter))
        return false;
    bool delayed = letter != 'c';
    if (delayed && !slot_translatable(offset))
        return false;
    uint32_t address = offset | base;
    sljit_jump* refuse = nullptr;
    if (delayed) {
        uint16_t slot_op = rec.words[(offset + 2 - rec.first) >> 1];
        if (integer(nullptr, address + 2, slot_op) < 0)
            refuse = fp_guard(slot_op, true);
    }
    if (refuse)
        t_flags = -1;
    ChargeState before = state_;
    bool live_before = live_;

    if (letter == 'c' || letter == 's') {
        bool on_true = (op & 0x0200) == 0;  // BT and BT/S
        uint32_t target = address + 4 + 2 * static_cast<uint32_t>(disp8(op));
        sljit_jump* not_taken;
        auto not_taken_at = std::make_shared<sljit_label*>(nullptr);
        if (t_flags >= 0) {
            // On the flags of the compare before (the integer conditions
            // come in pairs, the opposite one with the low bit flipped).
            // Control that comes to this instruction from elsewhere, where
            // the flags say nothing, tests T out of line and joins here.
            not_taken = sljit_emit_jump(c, on_true ? (t_flags ^ 1) : t_flags);
            sljit_label* taken = here();
            std::array<int32_t, kCacheRegs> regs;
            std::copy(std::begin(cached_), std::end(cached_), regs.begin());
            size_t at = (offset - rec.first) >> 1;
            cold({}, [this, regs, live = live_, track = track_, at, on_true, taken, not_taken_at](sljit_label*) {
                std::copy(regs.begin(), regs.end(), cached_);
                live_ = live;
                (track ? labels_b_ : labels_)[at] = here();
                sljit_set_label(sljit_emit_cmp(c, (on_true ? SLJIT_EQUAL : SLJIT_NOT_EQUAL) | SLJIT_32, SH4REC_T,
                                               SLJIT_IMM, 0),
                                *not_taken_at);
                sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), taken);
            });
        } else {
            not_taken = sljit_emit_cmp(c, (on_true ? SLJIT_EQUAL : SLJIT_NOT_EQUAL) | SLJIT_32, SH4REC_T, SLJIT_IMM, 0);
        }
        bool w = false;
        if (letter == 's')
            w = slot(offset + 2, op);
        charge(op);
        continue_to(offset, target, w, false);
        state_ = before;
        *not_taken_at = here();
        sljit_set_label(not_taken, *not_taken_at);
        charge(op);
        if (letter == 's' && !refuse && slot_inline(offset)) {
            // The slot runs as the next instruction would, here, and the
            // way on is past it: no block of its own between.
            check_budget(address + 2, false, false);
            instruction(offset + 2, rec.words[(offset + 2 - rec.first) >> 1], true);
            go_on(offset + 2, address + 4, false);
        } else {
            continue_to(offset, address + 2, false, refuse == nullptr);
        }
    } else if (letter == 'a') {
        uint32_t target = address + 4 + 2 * static_cast<uint32_t>(disp12(op));
        bool w = slot(offset + 2, op);
        charge(op);
        if ((op >> 12) == 0xB)
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pr), SLJIT_IMM, address + 4);
        continue_to(offset, target, w, refuse == nullptr);
    } else {
        uint32_t n = (op >> 8) & 15;
        bool link = (op & 0xF0FF) == 0x400B || (op & 0xF0FF) == 0x0003;
        if (op == 0x000B) {
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_KEEP_TARGET, SH4REC_FIELD(pr));
        } else if ((op & 0xF0FF) == 0x402B || (op & 0xF0FF) == 0x400B) {
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_KEEP_TARGET, SH4REC_R(n));
        } else {
            sljit_emit_op2(c, SLJIT_ADD32, SH4REC_KEEP_TARGET, SH4REC_R(n), SLJIT_IMM, address + 4);
        }
        bool w = slot(offset + 2, op);
        charge(op);
        if (link)
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pr), SLJIT_IMM, address + 4);
        if (w) {
            sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.changed_count));
            sljit_jump* same = sljit_emit_cmp(c, SLJIT_EQUAL, SLJIT_R0, 0, SLJIT_IMM, 0);
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SH4REC_KEEP_TARGET);
            to_exit(sljit_emit_jump(c, SLJIT_JUMP));
            sljit_set_label(same, here());
        }
        // The record's PC is needed only on the ways out and by the
        // lookup: a case the table names is entered without it.
        sljit_jump* spent = budget_flags_ && !w ? sljit_emit_jump(c, SLJIT_SIG_LESS) : slice_spent();
        std::array<int32_t, kCacheRegs> regs;
        std::copy(std::begin(cached_), std::end(cached_), regs.begin());
        cold({spent}, [this, regs, live = live_](sljit_label*) {
            std::copy(regs.begin(), regs.end(), cached_);
            live_ = live;
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SH4REC_KEEP_TARGET);
            to_exit(sljit_emit_jump(c, SLJIT_JUMP));
        });
        if ((op & 0xF0FF) == 0x0023)
            to_cases(offset);
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SH4REC_KEEP_TARGET);
        // BRAF and BSRF are mostly switch tables, whose target changes from
        // one pass to the next: a cache of the last target would miss.
        link_computed((op & 0xF0FF) != 0x0023 && (op & 0xF0FF) != 0x0003);
    }
    if (refuse) {
        // The slot's guard failed: the interpreter runs branch and slot.
        state_ = before;
        live_ = live_before;
        sljit_set_label(refuse, here());
        fallback(offset, op, true);
    }
    return true;
}

// A switch's cases, as its table names them at build time, are reached as
// a static branch reaches its target: with the kept registers moved to
// where the case's block wants them. A target the table no longer names
// goes on to the dispatcher's lookup.
void Builder::to_cases(uint32_t offset)
{
    std::vector<uint32_t> cases = Rec::switch_cases(cpu.ram, offset);
    std::sort(cases.begin(), cases.end());
    cases.erase(std::unique(cases.begin(), cases.end()), cases.end());
    bool loaded = false;
    for (uint32_t t : cases) {
        if (!is_instruction(t) || !block_start(t))
            continue;
        if (!loaded)
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, SH4REC_KEEP_TARGET);
        loaded = true;
        leave(sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, base | t), Dest::Label, t);
    }
}

// Returns and calls mostly go where they went last time from the same
// place, and the host predicts a jump of its own better than the
// dispatcher's shared one. The entry a site jumps to expects the block's
// registers and group in the CPU record and the counter registers.
void Builder::link_computed(bool cached)
{
    write_back();
    materialize_group();
    flush_pending();
    live_ = false;
    if (!cached) {
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, SH4REC_KEEP_TARGET);
        lookup_entry(SLJIT_R0, SLJIT_R2, SLJIT_R3);
        sljit_emit_ijump(c, SLJIT_JUMP, SLJIT_R3, 0);
        return;
    }
    size_t n = (rec.end - rec.first) / 2;
    assert(n + 2 * sites_ + 2 <= rec.entries.size());
    uint64_t* site = rec.entries.data() + n + 2 * sites_++;
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, SH4REC_KEEP_TARGET);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(site));
    sljit_jump* miss = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_MEM1(SLJIT_R1), 0);
    sljit_emit_ijump(c, SLJIT_JUMP, SLJIT_MEM1(SLJIT_R1), 8);
    // The dispatcher's lookup, remembered for next time.
    sljit_label* lookup = here();
    sljit_set_label(miss, lookup);
    site_misses_.push_back(lookup);
    lookup_entry(SLJIT_R0, SLJIT_R2, SLJIT_R3);
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(SLJIT_R1), 0, SLJIT_R0, 0);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_MEM1(SLJIT_R1), 8, SLJIT_R3, 0);
    sljit_emit_ijump(c, SLJIT_JUMP, SLJIT_R3, 0);
}

// The entry of the SH-4 address in `address` into `entry`, or to the common
// exit where compiled code has none; `work` is clobbered.
void Builder::lookup_entry(sljit_s32 address, sljit_s32 work, sljit_s32 entry)
{
    sljit_emit_op2(c, SLJIT_SUB32, work, 0, address, 0, SLJIT_IMM, base | rec.first);
    to_exit(sljit_emit_cmp(c, SLJIT_GREATER_EQUAL | SLJIT_32, work, 0, SLJIT_IMM, rec.end - rec.first));
    sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, work, 0, SLJIT_IMM, 1);
    to_exit(sljit_emit_jump(c, SLJIT_NOT_ZERO));
    sljit_emit_op2(c, SLJIT_LSHR32, work, 0, work, 0, SLJIT_IMM, 1);
    sljit_emit_op1(c, SLJIT_MOV, entry, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(rec.entries.data()));
    sljit_emit_op1(c, SLJIT_MOV, entry, 0, SLJIT_MEM2(entry, work), 3);
    to_exit(sljit_emit_cmp(c, SLJIT_EQUAL, entry, 0, SLJIT_IMM, 0));
}

size_t Builder::computed_sites(const Rec& rec, const std::vector<uint32_t>& program)
{
    size_t sites = 0;
    for (uint32_t o : program)
        sites += branch_letter(rec.words[(o - rec.first) >> 1]) == 'i' ? 2 : 0;  // one per copy of the block
    return sites;
}

void Builder::spin_check(Spin& spin)
{
    sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&spin.disabled));
    sljit_jump* off = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&rec));
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&spin));
    call(SLJIT_ARGS2(32, P, P), reinterpret_cast<const void*>(&spin_entry));
    sljit_jump* into_loop = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0);
    to_exit(slice_spent());
    to_dispatch(sljit_emit_jump(c, SLJIT_JUMP));
    sljit_label* go = here();
    sljit_set_label(off, go);
    sljit_set_label(into_loop, go);
}

// Where a block, which keeps registers in host registers, begins:
// the seeds, branch targets, and every instruction after a gap, a branch
// (with its slot) or a fallback. Inside a block control only falls through.
void Builder::mark_block_starts(const std::vector<uint32_t>& program, const std::vector<uint32_t>& seeds)
{
    starts_.assign(labels_.size(), 0);
    auto mark = [&](uint32_t o) {
        if (is_instruction(o))
            starts_[(o - rec.first) >> 1] = 1;
    };
    for (uint32_t a : seeds)
        if (offset_of(a) >= 0)
            mark(a & 0x1FFFFFF);
    for (uint32_t o : program) {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        if (o < 2 || !is_instruction(o - 2) || ends_block(o - 2) ||
            (o >= 4 && is_instruction(o - 4) && is_delayed_branch(rec.words[(o - 4 - rec.first) >> 1])))
            mark(o);
        if ((op & 0xF900) == 0x8900)
            mark(o + 4 + 2 * static_cast<uint32_t>(disp8(op)));
        else if ((op >> 12) == 0xA || (op >> 12) == 0xB)
            mark(o + 4 + 2 * static_cast<uint32_t>(disp12(op)));
    }
}

bool Builder::ends_block(uint32_t offset) const
{
    uint16_t op = rec.words[(offset - rec.first) >> 1];
    if (branch_letter(op) || is_delayed_branch(op) || options.helpers || options.skipped(op))
        return true;
    int cls = options.nofp ? 0 : fp_class(op);
    return cls == 0 && integer(nullptr, offset | base, op) < 0;
}

void Builder::choose_cache(uint32_t offset, int32_t out[kCacheRegs])
{
    int uses[kGuests] = {};
    uint32_t o = offset;
    do {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        count_uses(op, uses);
        if (is_delayed_branch(op) && is_instruction(o + 2))
            count_uses(rec.words[(o + 2 - rec.first) >> 1], uses);
        o += 2;
    } while (is_instruction(o) && !block_start(o));
    int32_t chosen[kCacheRegs];
    for (int32_t& best : chosen) {
        best = -1;
        for (int i = 0; i < kGuests; ++i)
            if (uses[i] >= 2 && (best < 0 || uses[i] > uses[best]))
                best = i;
        if (best >= 0)
            uses[best] = 0;
    }
    // A guest register goes to the host register it had in the blocks
    // before where it can, so that a jump between two blocks that keep it
    // leaves it in place.
    for (int k = 0; k < kCacheRegs; ++k)
        out[k] = -1;
    for (int32_t g : chosen)
        if (g >= 0 && home_[g] >= 0 && out[home_[g]] < 0)
            out[home_[g]] = g;
    for (int32_t g : chosen) {
        if (g < 0 || std::find(out, out + kCacheRegs, g) != out + kCacheRegs)
            continue;
        int k = 0;
        while (out[k] >= 0)
            ++k;
        out[k] = g;
        if (home_[g] < 0)
            home_[g] = k;
    }
}

// A register a block does not use costs it a load where it is entered
// from the dispatcher and a store on its ways out; kept where the next
// block keeps it, it stays in place on the direct jumps between them,
// which are the ones a loop takes. SR stays out: it is kept only where
// the division steps work on it.
bool Builder::pass_through(uint32_t offset)
{
    bool given = false;
    std::array<int32_t, kCacheRegs>& regs = block_regs_.at(offset);
    std::vector<uint32_t> next;
    uint32_t o = offset;
    for (;; o += 2) {
        uint16_t op = rec.words[(o - rec.first) >> 1];
        if (is_bt_family(op))
            next.push_back(o + 4 + 2 * static_cast<uint32_t>(disp8(op)));
        else if ((op >> 12) == 0xA)
            next.push_back(o + 4 + 2 * static_cast<uint32_t>(disp12(op)));
        if (!is_instruction(o + 2) || block_start(o + 2))
            break;
    }
    uint16_t last = rec.words[(o - rec.first) >> 1];
    if ((last & 0xF900) == 0x8900 || (!is_delayed_branch(last) && !branch_letter(last)))
        next.push_back(o + (is_delayed_branch(last) ? 4 : 2));
    auto keeps = [](const std::array<int32_t, kCacheRegs>& r, int32_t g) {
        return std::find(r.begin(), r.end(), g) != r.end();
    };
    // Which host register holds what is the block's own choice: a register
    // the next block keeps elsewhere moves there where that is free (or
    // swaps with the one there when that belongs here), and one it does not
    // keep makes way, to a host register neither uses, for one it keeps
    // that this block does not.
    for (uint32_t t : next) {
        auto to = block_regs_.find(t);
        if (t == offset || !is_instruction(t) || !block_start(t) || to == block_regs_.end())
            continue;
        const std::array<int32_t, kCacheRegs>& want = to->second;
        for (int k = 0; k < kCacheRegs; ++k) {
            int32_t g = regs[k];
            if (g < 0 || want[k] == g)
                continue;
            int free = -1;
            if (keeps(want, g)) {
                int there = static_cast<int>(std::find(want.begin(), want.end(), g) - want.begin());
                if (regs[there] < 0) {
                    free = there;
                } else if (regs[there] == want[k]) {
                    // Each where the other should be.
                    std::swap(regs[k], regs[there]);
                    given = true;
                    continue;
                }
            } else if (want[k] >= 0 && want[k] != static_cast<int32_t>(kGuestSr) && !keeps(regs, want[k])) {
                for (int j = 0; j < kCacheRegs && free < 0; ++j)
                    if (regs[j] < 0 && want[j] < 0)
                        free = j;
            }
            if (free >= 0) {
                regs[free] = g;
                regs[k] = -1;
                given = true;
            }
        }
    }
    for (int k = 0; k < kCacheRegs; ++k) {
        if (regs[k] >= 0)
            continue;
        for (uint32_t t : next) {
            auto to = block_regs_.find(t);
            if (!is_instruction(t) || !block_start(t) || to == block_regs_.end())
                continue;
            int32_t g = to->second[k];
            if (g >= 0 && g != static_cast<int32_t>(kGuestSr) && !keeps(regs, g)) {
                regs[k] = g;
                given = true;
                break;
            }
        }
    }
    return given;
}

void Builder::transfer_to(uint32_t target)
{
    const std::array<int32_t, kCacheRegs>& to = block_regs_.at(target);
    auto held = [](const auto& regs, int32_t g) {
        return static_cast<int>(std::find(std::begin(regs), std::end(regs), g) - std::begin(regs));
    };
    // What the target does not keep goes to the record; what it keeps in
    // another host register moves there, the cycles of such moves through
    // R0; what is not here comes from the record.
    int32_t src[kCacheRegs];
    for (int k = 0; k < kCacheRegs; ++k) {
        src[k] = -1;
        if (cached_[k] >= 0 && to[k] != cached_[k] && (!live_ || held(to, cached_[k]) == kCacheRegs))
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), guest_offset(cached_[k]), CACHE_REGS[k], 0);
    }
    if (live_) {
        for (int j = 0; j < kCacheRegs; ++j)
            if (to[j] >= 0 && to[j] != cached_[j] && held(cached_, to[j]) < kCacheRegs)
                src[j] = held(cached_, to[j]);
        sljit_s32 from[kCacheRegs];
        for (int j = 0; j < kCacheRegs; ++j)
            from[j] = src[j] >= 0 ? CACHE_REGS[src[j]] : 0;
        for (bool more = true; more;) {
            more = false;
            bool moved = false;
            for (int j = 0; j < kCacheRegs; ++j) {
                if (src[j] < 0)
                    continue;
                more = true;
                // Not while another move still reads this register.
                bool read = false;
                for (int x = 0; x < kCacheRegs; ++x)
                    read = read || (src[x] >= 0 && x != j && from[x] == CACHE_REGS[j]);
                if (read)
                    continue;
                sljit_emit_op1(c, SLJIT_MOV32, CACHE_REGS[j], 0, from[j], 0);
                src[j] = -1;
                moved = true;
            }
            if (more && !moved) {
                // A cycle: one of its registers waits in R0.
                int j = 0;
                while (src[j] < 0)
                    ++j;
                sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, CACHE_REGS[j], 0);
                for (int x = 0; x < kCacheRegs; ++x)
                    if (src[x] >= 0 && from[x] == CACHE_REGS[j])
                        from[x] = SLJIT_R0;
            }
        }
    }
    for (int k = 0; k < kCacheRegs; ++k)
        if (to[k] >= 0 && to[k] != cached_[k] && (!live_ || held(cached_, to[k]) == kCacheRegs))
            sljit_emit_op1(c, SLJIT_MOV32, CACHE_REGS[k], 0, SLJIT_MEM1(CPU), guest_offset(to[k]));
}

bool Builder::links_directly(uint32_t target) const
{
    return live_ && block_start(target) && !spin_at_.count(target) && block_regs_.count(target);
}

bool Builder::same_registers(uint32_t target) const
{
    const std::array<int32_t, kCacheRegs>& to = block_regs_.at(target);
    return std::equal(to.begin(), to.end(), std::begin(cached_));
}

// A block is emitted once per way the issue group it is entered with
// charges its first instruction: the instruction issues alone or pairs
// with the one before. On each copy the groups are then known, so every
// charge is a constant, until the copies reach the same state and the
// second goes on in the first.
std::vector<uint32_t> Builder::block_body(uint32_t start) const
{
    std::vector<uint32_t> body;
    uint32_t o = start;
    do {
        body.push_back(o);
        o += 2;
    } while (is_instruction(o) && !block_start(o));
    return body;
}

// A delayed branch's slot, a block of its own too, runs inside it.
bool Builder::accesses_memory(const std::vector<uint32_t>& body) const
{
    for (uint32_t at : body) {
        uint16_t op = rec.words[(at - rec.first) >> 1];
        if (sh4::timing_table[op] & sh4::TIMING_MEM)
            return true;
        if (is_delayed_branch(op) && is_instruction(at + 2) &&
            (sh4::timing_table[rec.words[(at + 2 - rec.first) >> 1]] & sh4::TIMING_MEM))
            return true;
    }
    return false;
}

bool Builder::group_needed_at(uint32_t target) const
{
    if (entry_track(target) < 0 || !block_start(target) || spin_at_.count(target) || options.helpers)
        return true;
    uint16_t op = rec.words[(target - rec.first) >> 1];
    return options.skipped(op) || sets_t_unread(op) < 0 || accesses_memory(block_body(target));
}

void Builder::emit_block(uint32_t start)
{
    std::vector<uint32_t> body = block_body(start);

    state_ = ChargeState{};
    live_ = false;
    for (int32_t& r : cached_)
        r = -1;
    block_ = start;
    memory_last_ = accesses_memory(body) ? body.back() : 0;
    labels_[(start - rec.first) >> 1] = here();
    auto spin = spin_at_.find(start);
    if (spin != spin_at_.end())
        spin_check(*spin->second);
    const std::array<int32_t, kCacheRegs>& regs = block_regs_.at(start);
    std::copy(regs.begin(), regs.end(), cached_);
    reload();
    loaded_[start] = here();

    uint16_t first_op = rec.words[(start - rec.first) >> 1];
    uint32_t g = sh4::timing_group(sh4::timing_table[first_op]);
    if (g == sh4::CO) {
        track_ = 0;
        if (memory_last_)
            memory_guard(start, memory_last_, false);
        for (size_t i = 0; i < body.size();)
            i += emit_at(body, i, i == 0);
        fall_into(body.back(), false);
        return;
    }
    uint8_t alone = static_cast<uint8_t>((1u << sh4::CO) | (g != sh4::MT ? 1u << g : 0u));
    sljit_jump* to_alone = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SH4REC_FIELD(last_group), SLJIT_IMM, sh4::CO);
    sljit_jump* to_alone2 = g != sh4::MT
                                ? sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SH4REC_FIELD(last_group), SLJIT_IMM, g)
                                : nullptr;
    sljit_jump* to_pair = sljit_emit_jump(c, SLJIT_JUMP);
    ChargeState entry = state_;

    sljit_label* a = here();
    tracks_[start][0] = a;
    sljit_set_label(to_alone, a);
    if (to_alone2)
        sljit_set_label(to_alone2, a);
    track_ = 0;
    state_.groups = alone;
    if (memory_last_)
        memory_guard(start, memory_last_, false);
    std::vector<ChargeState> after(body.size());
    std::vector<uint8_t> live_after(body.size());
    for (size_t i = 0; i < body.size();) {
        after[i] = state_;
        live_after[i] = live_;
        size_t k = emit_at(body, i, i == 0);
        // Nothing joins a run past its test.
        for (size_t j = i + 1; j < i + k; ++j)
            after[j].groups = 0;
        i += k;
    }
    fall_into(body.back(), true);

    tracks_[start][1] = here();
    sljit_set_label(to_pair, tracks_[start][1]);
    std::copy(regs.begin(), regs.end(), cached_);
    live_ = true;
    state_ = entry;
    state_.groups = static_cast<uint8_t>(0x3F & ~alone);
    track_ = 1;
    if (memory_last_)
        memory_guard(start, memory_last_, false);
    bool merged = false;
    for (size_t i = 0; i < body.size() && !merged;) {
        const ChargeState& s = after[i];
        // A branch on the flags a run left is the block's last instruction
        // and short: this copy has its own rather than a jump to the
        // other's.
        bool on_flags = i > 0 && t_flags_.at == static_cast<int64_t>(body[i - 1]);
        if (i > 0 && !on_flags && s.groups != 0 && state_.groups == s.groups && state_.fp == s.fp &&
            state_.pending == s.pending && state_.budget_positive == s.budget_positive &&
            live_ == static_cast<bool>(live_after[i])) {
            if (!s.stale)
                materialize_group();
            instruction_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), body[i], 0, state_.pending});
            merged = true;
            break;
        }
        i += emit_at(body, i, i == 0);
    }
    if (!merged)
        fall_into(body.back(), false);
    track_ = 0;
}

void Builder::memory_guard(uint32_t from, uint32_t last, bool in_record)
{
    sljit_jump* near = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SH4REC_MEM_NEAR, SLJIT_IMM, 0);
    if (!near_tails_.count(last)) {
        // The block's one way to the interpreter, entered with the kept
        // registers in the record and the address to begin at in R2.
        near_tails_[last] = nullptr;
        cold({}, [this, last](sljit_label*) {
            near_tails_[last] = here();
            live_ = false;
            state_ = ChargeState{};
            sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&rec));
            sljit_emit_op1(c, SLJIT_MOV, SLJIT_R1, 0, CPU, 0);
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R3, 0, SLJIT_IMM, last | base);
            call(SLJIT_ARGS4(VOID, P, P, 32, 32), reinterpret_cast<const void*>(&interpret_near));
            state_ = ChargeState{};
            to_exit(slice_spent());
            to_dispatch(sljit_emit_jump(c, SLJIT_JUMP));
        });
    }
    if (in_record) {
        // Out of line already, with nothing in host registers.
        assert(near_tails_.at(last));
        sljit_jump* far = sljit_emit_jump(c, SLJIT_JUMP);
        sljit_set_label(near, here());
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, from | base);
        near_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), last});
        sljit_set_label(far, here());
        return;
    }
    std::array<int32_t, kCacheRegs> regs;
    std::copy(std::begin(cached_), std::end(cached_), regs.begin());
    bool live = live_;
    cold({near}, [this, regs, live, from, last](sljit_label*) {
        std::copy(regs.begin(), regs.end(), cached_);
        live_ = live;
        write_back();
        live_ = false;
        materialize_group();
        flush_pending();
        sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, from | base);
        near_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), last});
    });
}

// The copy of the block at `target` that the group on the current path
// takes, or -1 when the path may have more than one group.
int8_t Builder::entry_track(uint32_t target) const
{
    if (std::popcount(static_cast<unsigned>(state_.groups)) != 1)
        return -1;
    uint32_t g = sh4::timing_group(sh4::timing_table[rec.words[(target - rec.first) >> 1]]);
    if (g == sh4::CO)
        return -1;
    uint32_t p = static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(state_.groups)));
    return sh4::issues_alone(p, g) ? 0 : 1;
}

// The fall-through from a block's last instruction into the next block:
// the group goes to the record, and the registers the next block does not
// keep where it keeps them.
void Builder::fall_into(uint32_t last, bool jump)
{
    uint32_t next = last + 2;
    if (!is_instruction(next))
        return;
    bool direct = links_directly(next);
    if (!direct || group_needed_at(next))
        materialize_group();
    flush_pending();
    if (direct) {
        transfer_to(next);
        loaded_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), next, entry_track(next)});
        return;
    }
    write_back();
    if (jump)
        instruction_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), next, 0});
}

void Builder::instruction(uint32_t offset, uint16_t op, bool first, sljit_s32 t_flags)
{
    if (!first)
        mark_label(offset);
    if (options.helpers || options.skipped(op)) {
        fallback(offset, op, true);
        return;
    }
    if (!options.nobranch && branch_letter(op) && branch(offset, op, t_flags))
        return;
    non_branch(offset, op);
}

void Builder::mark_label(uint32_t offset)
{
    {
        size_t at = (offset - rec.first) >> 1;
        if (track_) {
            labels_b_[at] = here();
            label_pending_b_[at] = state_.pending;
        } else {
            labels_[at] = here();
            label_pending_[at] = state_.pending;
            // Inside a run only the copy with its tests is entered.
            if (state_.pending == 0 && !unchecked_ &&
                (cache_signature() != 0 || state_.groups != 0x3F || state_.fp || memory_last_)) {
                Resume r{offset, {}, state_.groups, state_.fp, nullptr, memory_last_};
                std::copy(std::begin(cached_), std::end(cached_), r.regs);
                resumes_.push_back(r);
            }
        }
    }
}

bool Builder::plain_alu(uint16_t op) const
{
    if (options.helpers || options.skipped(op) || branch_letter(op) || is_delayed_branch(op))
        return false;
    if ((!options.nofp && fp_class(op)) || (sh4::timing_table[op] & sh4::TIMING_MEM) || (op & 0xF0FF) == 0x0083)
        return false;
    return integer(nullptr, 0, op) == 0;
}

bool Builder::run_fp(uint16_t op) const
{
    if (options.nofp || options.helpers || options.skipped(op) || !fp_class(op))
        return false;
    // FSCHG, FRCHG and the FPSCR loads change the modes; the FPUL and
    // FPSCR transfers through memory and FMOV's R0-indexed forms are
    // accesses a run does not bound.
    if (op == 0xF3FD || op == 0xFBFD)
        return false;
    switch (op & 0xF0FF) {
    case 0x406A: case 0x4066: case 0x4056: case 0x4052: case 0x4062: return false;
    }
    if ((op >> 12) == 0xF && ((op & 15) == 6 || (op & 15) == 7))
        return false;
    return true;
}

bool Builder::run_access(uint32_t offset, uint16_t op, RunAccess& a, bool pair) const
{
    uint32_t top = op >> 12, n = (op >> 8) & 15, m = (op >> 4) & 15, low = op & 15;
    if (top == 0xF && low >= 8 && low <= 0xB) {  // FMOV @Rm, @Rm+, FRm,@Rn and FRm,@-Rn
        if (!run_fp(op))
            return false;
        int32_t size = pair ? 8 : 4;
        switch (low) {
        case 0x8: a = {static_cast<int32_t>(m), 0, size, 0, -1, false}; break;
        case 0x9: a = {static_cast<int32_t>(m), 0, size, size, -1, false}; break;
        case 0xA: a = {static_cast<int32_t>(n), 0, size, 0, -1, true}; break;
        default: a = {static_cast<int32_t>(n), -size, size, -size, -1, true}; break;
        }
        return true;
    }
    if (options.helpers || options.skipped(op) || integer(nullptr, offset | base, op) < 0)
        return false;
    auto size_of = [](uint32_t l) { return l == 0 || l == 4 ? 1 : l == 1 || l == 5 ? 2 : 4; };
    a = RunAccess{};
    switch (top) {
    case 0x1:  // MOV.L Rm,@(disp,Rn)
        a = {static_cast<int32_t>(n), static_cast<int32_t>(low * 4), 4, 0, -1, true};
        return true;
    case 0x2:
        if (low <= 2) {  // MOV.x Rm,@Rn
            a = {static_cast<int32_t>(n), 0, size_of(low), 0, -1, true};
            return true;
        }
        if (low >= 4 && low <= 6) {  // MOV.x Rm,@-Rn
            int32_t size = size_of(low);
            a = {static_cast<int32_t>(n), -size, size, -size, -1, true};
            return true;
        }
        return false;
    case 0x5:  // MOV.L @(disp,Rm),Rn
        a = {static_cast<int32_t>(m), static_cast<int32_t>(low * 4), 4, 0, static_cast<int32_t>(n), false};
        return true;
    case 0x6:
        if (low <= 2) {  // MOV.x @Rm,Rn
            a = {static_cast<int32_t>(m), 0, size_of(low), 0, static_cast<int32_t>(n), false};
            return true;
        }
        if (low >= 4 && low <= 6) {  // MOV.x @Rm+,Rn
            int32_t size = size_of(low);
            a = {static_cast<int32_t>(m), 0, size, n == m ? 0 : size, static_cast<int32_t>(n), false};
            return true;
        }
        return false;
    case 0x8:
        if (n == 0 || n == 1 || n == 4 || n == 5) {  // MOV.B/W R0,@(disp,Rm) and @(disp,Rm),R0
            int32_t size = (n & 1) ? 2 : 1;
            bool store = n < 4;
            a = {static_cast<int32_t>(m), static_cast<int32_t>(low) * size, size, 0, store ? -1 : 0, store};
            return true;
        }
        return false;
    case 0xC: {  // MOV.x R0,@(disp,GBR) and @(disp,GBR),R0
        uint32_t k = n & 3;
        if (k == 3 || (n & ~4u) > 3)
            return false;
        int32_t size = 1 << k;
        bool store = n < 4;
        a = {kBaseGbr, static_cast<int32_t>(op & 0xFF) * size, size, 0, store ? -1 : 0, store};
        return true;
    }
    case 0x9:
    case 0xD: {  // MOV.W and MOV.L @(disp,PC),Rn
        int32_t size = top == 0x9 ? 2 : 4;
        uint32_t address = offset | base;
        uint32_t at = top == 0x9 ? address + 4 + (op & 0xFF) * 2 : (address & ~3u) + 4 + (op & 0xFF) * 4;
        if (!sh4::Cpu::ram_range(at, static_cast<uint32_t>(size)))
            return false;
        a = {-1, 0, size, 0, static_cast<int32_t>(n), false};
        return true;
    }
    }
    return false;
}

// A run of register operations and of loads and stores whose addresses it
// can bound (no call or way out) is entered with one test that the slice
// lasts past its dearest case and one per base register that every access
// through it lies in system RAM, then runs without a test after each of
// them; when it may not, an out-of-line copy with the tests runs instead.
// Only the run's first instruction is an entry, so that nothing comes in
// past the tests.
Builder::RunScan Builder::scan_run(const std::vector<uint32_t>& body, size_t i, bool pair) const
{
    auto word = [&](size_t k) { return rec.words[(body[k] - rec.first) >> 1]; };
    RunScan r;
    size_t& n = r.n;
    int32_t& cost = r.cost;
    auto& spans = r.spans;
    int& bases = r.bases;
    bool& memory = r.memory;
    bool &need_fd = r.need_fd, &need_pr = r.need_pr, &need_sz = r.need_sz;
    // Each register's value in the run as its value at the head plus
    // `delta`, while `known`.
    int32_t delta[17];
    bool known[17];
    std::fill(std::begin(delta), std::end(delta), 0);
    std::fill(std::begin(known), std::end(known), true);
    while (i + n < body.size()) {
        uint16_t op = word(i + n);
        int32_t cycles = static_cast<int32_t>(sh4::timing_cycles(sh4::timing_table[op]));
        if (cost + cycles > kMaxRunCost)
            break;
        // Division steps that this run cannot hold whole begin the next
        // one, which runs them as one division.
        if (n > 0 && cost + division_steps_at(body, i + n, body.size()) > kMaxRunCost)
            break;
        RunAccess a;
        int cls = run_fp(op) ? fp_class(op) : 0;
        if (cls && !(cls == 3 && (op & 15) >= 8 && (op & 15) <= 0xB)) {
            // No access: at most STS FPUL or FPSCR writes Rn.
            need_fd = true;
            need_pr = need_pr || cls == 2;
            need_sz = need_sz || cls == 3;
            if ((op & 0xF0FF) == 0x005A || (op & 0xF0FF) == 0x006A)
                known[(op >> 8) & 15] = false;
        } else if (plain_alu(op)) {
            // A register operation writes at most Rn, or R0 for the
            // immediate forms on it.
            uint32_t top = op >> 12;
            if (top == 0x7)
                delta[(op >> 8) & 15] += static_cast<int8_t>(op & 0xFF);
            else if (top == 0xC)
                known[0] = false;
            else if ((op & 0xF0FF) == 0x401E)  // LDC Rm,GBR
                known[kBaseGbr] = false;
            else if (top != 0x8)
                known[(op >> 8) & 15] = false;
        } else if (run_access(body[i + n], op, a, pair)) {
            if (cls) {
                need_fd = true;
                need_sz = true;
            }
            if (a.base >= 0) {
                if (!known[a.base])
                    break;
                RunScan::Span s = spans[a.base];
                int32_t at = delta[a.base] + a.disp;
                s.lo = s.used ? std::min(s.lo, at) : at;
                s.hi = s.used ? std::max(s.hi, at + a.size) : at + a.size;
                if ((!s.used && bases == kMaxBases) || s.hi - s.lo > kMaxSpan)
                    break;
                bases += s.used ? 0 : 1;
                s.used = true;
                s.stores = s.stores || a.store;
                spans[a.base] = s;
                delta[a.base] += a.step;
            }
            if (a.dest >= 0)
                known[a.dest] = false;
            memory = true;
        } else {
            break;
        }
        cost += cycles;
        ++n;
    }
    return r;
}

size_t Builder::emit_at(const std::vector<uint32_t>& body, size_t i, bool first)
{
    auto word = [&](size_t k) { return rec.words[(body[k] - rec.first) >> 1]; };
    // The flags the run before left for T, good only for this instruction.
    FlagsT flags = t_flags_;
    t_flags_ = {};
    const bool pair = (state_.fp & kFpSzKnown) && (state_.fp & kFpSzSet);
    RunScan scan = scan_run(body, i, pair);
    const size_t n = scan.n;
    const int32_t cost = scan.cost;
    const auto& spans = scan.spans;
    const bool memory = scan.memory, need_fd = scan.need_fd, need_pr = scan.need_pr, need_sz = scan.need_sz;
    if (n < kMinRun) {
        bool after_run = !first && i > 0 && flags.at == static_cast<int64_t>(body[i - 1]);
        instruction(body[i], word(i), first, after_run ? flags.cond : -1);
        return 1;
    }
    if (!first)
        mark_label(body[i]);
    for (size_t k = 1; k < n; ++k)
        run_inner_[(body[i + k] - rec.first) >> 1] = 1;
    ChargeState before = state_;
    std::array<int32_t, kCacheRegs> regs;
    std::copy(std::begin(cached_), std::end(cached_), regs.begin());
    bool live = live_;
    // Ways to the copy with the tests from out-of-line tests of the head,
    // which emission reaches before that copy.
    auto to_careful = std::make_shared<std::vector<sljit_jump*>>();
    std::vector<sljit_jump*> careful{
        sljit_emit_cmp(c, SLJIT_SIG_LESS, COUNTERS, 0, SLJIT_IMM, static_cast<sljit_sw>(cost) << kBudgetShift)};
    for (uint32_t r = 0; r <= kBaseGbr; ++r) {
        if (!spans[r].used)
            continue;
        // The span lies in the build's own window, short of its end: R2 is
        // the RAM offset of its first byte. Elsewhere, even in another of
        // RAM's windows, the copy with the tests runs.
        GuestOperand b = r == kBaseGbr ? GuestOperand{SH4REC_FIELD(gbr)} : guest(r);
        // The run's accesses take a kept base register as a whole host
        // register: its upper half is cleared here once, and nothing in
        // the run writes it but 32-bit steps.
        if (!(b.kind & SLJIT_MEM))
            sljit_emit_op1(c, SLJIT_MOV32, b.kind, 0, b.kind, 0);
        sljit_emit_op2(c, SLJIT_ADD32, SLJIT_R2, 0, b.kind, b.w, SLJIT_IMM,
            static_cast<sljit_sw>(static_cast<uint32_t>(spans[r].lo) - base));
        careful.push_back(sljit_emit_cmp(c, SLJIT_GREATER | SLJIT_32, SLJIT_R2, 0, SLJIT_IMM,
            0x2000000 - (spans[r].hi - spans[r].lo)));
        if (spans[r].stores) {
            // The flags of the page of the first byte and of the next one
            // (the table has a spare entry at its end): the span is shorter
            // than a page, so these cover every byte stored.
            sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R3, 0, SLJIT_R2, 0, SLJIT_IMM, 12);
            sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(rec.page_flags.data()));
            sljit_emit_op1(c, SLJIT_MOV_U16, SLJIT_R1, 0, SLJIT_MEM2(SLJIT_R0, SLJIT_R3), 0);
            sljit_jump* flagged = sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R1, 0, SLJIT_IMM, 0);
            // Pages that hold code but are not armed: data beside the code
            // goes on here when none of the span's lines holds an
            // instruction of the build. The eight lines read from the
            // span's first cover it, as it is at most 1,024 bytes long.
            static_assert(kMaxSpan <= 4 * 256, "a span within the eight lines read");
            cold({flagged}, [this, to_careful](sljit_label* back) {
                sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R1, 0, SLJIT_IMM, kPageArmed * 0x0101);
                to_careful->push_back(sljit_emit_jump(c, SLJIT_NOT_ZERO));
                sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R2, 0, SLJIT_R2, 0, SLJIT_IMM, 8);
                sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(rec.code_lines.data()));
                sljit_emit_op1(c, SLJIT_MOV, SLJIT_R1, 0, SLJIT_MEM2(SLJIT_R0, SLJIT_R2), 0);
                to_careful->push_back(sljit_emit_cmp(c, SLJIT_NOT_EQUAL, SLJIT_R1, 0, SLJIT_IMM, 0));
                sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), back);
            });
        }
    }
    // The modes the block does not know yet, tested here once.
    uint8_t learned = static_cast<uint8_t>((need_fd ? kFpFdClear : 0) | (need_pr ? kFpPrClear : 0) |
                                           (need_sz ? kFpSzKnown : 0));
    learned = static_cast<uint8_t>(learned & ~state_.fp);
    if (learned) {
        uint32_t fpscr_bits =
            ((learned & kFpPrClear) ? sh4::FPSCR_PR : 0) | ((learned & kFpSzKnown) ? sh4::FPSCR_SZ : 0);
        careful.push_back(modes_differ(c, (learned & kFpFdClear) ? kSrFd : 0, fpscr_bits, 0));
    }
    unchecked_ = true;
    made_from_ = made_until_ = 0;
    run_last_ = body[i + n - 1];
    known_ram = memory;
    known_pages = memory;
    // What the head learned of the modes holds through the run (which
    // changes none) and is forgotten after it, as the copy with the tests
    // may not have learned it.
    uint8_t fp_before = state_.fp;
    state_.fp = static_cast<uint8_t>(state_.fp | learned);
    bool fuses = fuses_t(body, i + n - 1);
    fuse_at_ = fuses ? static_cast<int64_t>(body[i + n - 1]) : -1;
    for (size_t k = 0; k < n;) {
        size_t fused = division_steps(body, i + k, i + n, k == 0);
        if (!fused) {
            instruction(body[i + k], word(i + k), k == 0);
            fused = 1;
        }
        k += fused;
    }
    fuse_at_ = -1;
    state_.fp = fp_before;
    known_ram = false;
    known_pages = false;
    // The count of a last instruction that costs nothing goes in with the
    // run's last charge.
    run_charge_ += state_.pending;
    state_.pending = 0;
    flush_run_charge();
    unchecked_ = false;
    sljit_label* join = here();
    ChargeState after = state_;
    std::vector<uint32_t> run(body.begin() + static_cast<ptrdiff_t>(i), body.begin() + static_cast<ptrdiff_t>(i + n));
    int track = track_;
    assert(track < 2);
    uint32_t memory_last = memory_last_;
    uint32_t block = block_;
    bool head = i == 0 && run_heads_.count(block_);
    cold(careful, [this, run, before, regs, live, after, join, track, memory_last, block, fuses, to_careful,
                      head](sljit_label*) {
        // The pages' finer tests, out of line before this, come here too.
        sljit_label* start = here();
        for (sljit_jump* j : *to_careful)
            sljit_set_label(j, start);
        // The loads and stores here add their own out-of-line paths to the
        // end of the list being emitted. A floating-point instruction's way
        // on to the next instruction (past its guard) takes this copy's
        // label for it.
        uint8_t keep_track = track_;
        uint32_t keep_block = block_;
        track_ = static_cast<uint8_t>(2 + track);
        block_ = block;
        state_ = before;
        std::copy(regs.begin(), regs.end(), cached_);
        live_ = live;
        // The way into the block may not have tested for a spent slice;
        // the group those ways leave goes to the record.
        if (head) {
            auto g = head_group_.find(block);
            sljit_jump* unspent = sljit_emit_cmp(c, SLJIT_SIG_GREATER_EQUAL, COUNTERS, 0, SLJIT_IMM, 0);
            if (g != head_group_.end() && g->second >= 0)
                sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, g->second);
            exit_stub(sljit_emit_jump(c, SLJIT_JUMP), run.front() | base);
            sljit_set_label(unspent, here());
        }
        for (uint32_t at : run) {
            if (at != run.front()) {
                size_t x = (at - rec.first) >> 1;
                careful_labels_[track][x] = here();
                careful_pending_[track][x] = state_.pending;
                if (state_.pending == 0 && track == 0) {
                    Resume r{at, {}, state_.groups, state_.fp, nullptr, memory_last};
                    r.careful = true;
                    std::copy(std::begin(cached_), std::end(cached_), r.regs);
                    resumes_.push_back(r);
                }
            }
            instruction(at, rec.words[(at - rec.first) >> 1], true);
        }
        // The way on from the last instruction, where it jumps.
        uint32_t next = run.back() + 2;
        if (is_instruction(next) && !block_start(next)) {
            size_t x = (next - rec.first) >> 1;
            careful_labels_[track][x] = here();
            careful_pending_[track][x] = state_.pending;
        }
        flush_pending();
        // Its guards may have learned modes; the path after the run knows
        // only what the block knew before it.
        state_.fp = after.fp;
        if (state_.groups != after.groups || state_.stale != after.stale)
            mismatch_ = true;
        track_ = keep_track;
        block_ = keep_block;
        // Past the run the branch may jump on the flags of its last
        // instruction, which this copy does not leave: it enters the
        // branch where its T is tested.
        if (fuses)
            instruction_jumps_.push_back(
                {sljit_emit_jump(c, SLJIT_JUMP), next, static_cast<uint8_t>(track == 1 ? 1 : 0), 0});
        else
            sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), join);
    });
    state_ = after;
    return n;
}

void Builder::emit_function(const std::vector<uint32_t>& program, const std::vector<uint32_t>& seeds)
{
    size_t n = (rec.end - rec.first) / 2;
    labels_.assign(n, nullptr);
    label_pending_.assign(n, 0);
    label_pending_b_.assign(n, 0);
    no_entry_.assign(n, 0);
    run_inner_.assign(n, 0);
    for (int t = 0; t < 2; ++t) {
        careful_labels_[t].assign(n, nullptr);
        careful_pending_[t].assign(n, 0);
    }
    mark_block_starts(program, seeds);
    struct Current {
        explicit Current(const Builder* b) { emitting = b; }
        ~Current() { emitting = nullptr; }
    } current(this);

    // Function entry: (cpu, native start address).
    sljit_emit_enter(c, 0, SLJIT_ARGS2(VOID, P, W), 4, 9, 6, 0, kLocalBytes);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_S1, 0);
    sljit_emit_op1(c, SLJIT_MOV, RAM, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(cpu.ram) - ram_bias());
    load_counters();
    sljit_emit_ijump(c, SLJIT_JUMP, SLJIT_R0, 0);

    // Loop heads: the target of a short backward conditional branch, but
    // for loops that count their passes.
    if (!options.nospin) {
        std::map<uint32_t, std::vector<uint32_t>> heads;
        for (uint32_t o : program) {
            uint16_t op = rec.words[(o - rec.first) >> 1];
            if (!is_bt_family(op))
                continue;
            uint32_t v = o + 4 + 2 * static_cast<uint32_t>(disp8(op));
            if (v < o && o - v <= 128 && is_instruction(v))
                heads[v].push_back(o);
        }
        for (auto& [v, backs] : heads) {
            if (counts_passes(rec, v, backs))
                continue;
            auto spin = std::make_unique<Spin>();
            spin->head = v | base;
            spin_at_[v] = spin.get();
            rec.spins.push_back(std::move(spin));
        }
    }

    std::fill(std::begin(home_), std::end(home_), -1);
    for (uint32_t o : program)
        if (block_start(o))
            choose_cache(o, block_regs_[o].data());
    // A few rounds, so that a register goes back along a chain of blocks
    // that do not use it.
    for (int round = 0; round < 4; ++round) {
        bool more = false;
        for (uint32_t o : program)
            if (block_start(o))
                more |= pass_through(o);
        if (!more)
            break;
    }
    // Blocks whose copies both begin with a run test the budget there, and
    // the ways into them need no test of their own.
    for (uint32_t o : program) {
        if (!block_start(o) || spin_at_.count(o))
            continue;
        RunScan head = scan_run(block_body(o), 0, false);
        if (head.n >= kMinRun && head.cost > 0)
            run_heads_.insert(o);
    }
    labels_b_.assign(n, nullptr);
    regions_[0] = here();
    for (uint32_t o : program)
        if (block_start(o))
            emit_block(o);
    write_back();
    materialize_group();
    live_ = false;
    state_ = ChargeState{};

    sljit_label* exit = here();
    store_back();
    // A spent slice is ended here, and compiled code goes on where it can,
    // instead of a return to the run loop for each slice.
    sljit_jump* unspent = sljit_emit_cmp(c, SLJIT_SIG_GREATER | SLJIT_32, SH4REC_FIELD(budget), SLJIT_IMM, 0);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_IMM, reinterpret_cast<sljit_sw>(&rec));
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R1, 0, CPU, 0);
    plain_call(SLJIT_ARGS2(32, P, P), reinterpret_cast<const void*>(&next_slice));
    sljit_jump* stop = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0);
    load_counters();
    sljit_jump* go_on = sljit_emit_jump(c, SLJIT_JUMP);
    sljit_label* leave_code = here();
    sljit_set_label(unspent, leave_code);
    sljit_set_label(stop, leave_code);
    sljit_emit_return_void(c);

    // The dispatcher: `pc` to its entry when compiled code is current there.
    sljit_label* dispatch = here();
    sljit_set_label(go_on, dispatch);
    sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.changed_count));
    to_exit(sljit_emit_cmp(c, SLJIT_NOT_EQUAL, SLJIT_R0, 0, SLJIT_IMM, 0));
    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R0, 0, SH4REC_FIELD(pc));
    lookup_entry(SLJIT_R0, SLJIT_R2, SLJIT_R1);
    sljit_emit_ijump(c, SLJIT_JUMP, SLJIT_R1, 0);

    regions_[1] = here();
    emit_cold();
    regions_[2] = here();
    // One exit block per PC value.
    for (auto& [pc, jumps] : exit_stubs_) {
        sljit_label* l = here();
        for (sljit_jump* j : jumps)
            sljit_set_label(j, l);
        sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SLJIT_IMM, pc);
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), exit);
    }
    regions_[3] = here();
    // The ways out of blocks that write the kept registers back first.
    std::map<std::array<int32_t, kCacheRegs>, std::vector<sljit_jump*>> shared_exits;
    for (auto& [key, s] : spills_) {
        sljit_label* l = here();
        for (sljit_jump* j : s.jumps)
            sljit_set_label(j, l);
        if (s.group >= 0)
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(last_group), SLJIT_IMM, s.group);
        if (s.pending)
            sljit_emit_op2(c, SLJIT_ADD, COUNTERS, 0, COUNTERS, 0, SLJIT_IMM, s.pending);
        if (s.own_loop) {
            // A waiting-loop check at the head that is switched off for
            // good needs no pass through it.
            Spin* spin = spin_at_.at(s.value);
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&spin->disabled));
            loaded_jumps_.push_back(
                {sljit_emit_cmp(c, SLJIT_NOT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0), s.value, s.entry});
        }
        if (s.spin_link) {
            // Switched off: straight past the check and the loads, with the
            // registers moved as a direct link moves them.
            Spin* spin = spin_at_.at(s.value);
            sljit_emit_op1(c, SLJIT_MOV_U8, SLJIT_R0, 0, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&spin->disabled));
            sljit_jump* on = sljit_emit_cmp(c, SLJIT_EQUAL | SLJIT_32, SLJIT_R0, 0, SLJIT_IMM, 0);
            std::copy(std::begin(s.regs), std::end(s.regs), cached_);
            live_ = true;
            transfer_to(s.value);
            live_ = false;
            loaded_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), s.value, s.entry});
            sljit_set_label(on, here());
        }
        if (s.dest == Dest::ExitAt && !s.direct) {
            // The PC here, the write-back shared by every exit that keeps
            // the same registers.
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SLJIT_IMM, s.value);
            std::array<int32_t, kCacheRegs> regs;
            std::copy(std::begin(s.regs), std::end(s.regs), regs.begin());
            shared_exits[regs].push_back(sljit_emit_jump(c, SLJIT_JUMP));
            continue;
        }
        if (s.direct) {
            std::copy(std::begin(s.regs), std::end(s.regs), cached_);
            live_ = true;
            transfer_to(s.value);
            live_ = false;
        } else {
            for (int k = 0; k < kCacheRegs; ++k)
                if (s.regs[k] >= 0)
                    sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), guest_offset(s.regs[k]), CACHE_REGS[k], 0);
        }
        switch (s.dest) {
        case Dest::ExitAt:
            sljit_emit_op1(c, SLJIT_MOV32, SH4REC_FIELD(pc), SLJIT_IMM, s.value);
            sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), exit);
            break;
        case Dest::Exit: sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), exit); break;
        case Dest::Dispatch: sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), dispatch); break;
        case Dest::Label:
            if (s.to_loaded)
                loaded_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), s.value, s.entry});
            else
                instruction_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), s.value, s.track});
            break;
        }
    }
    for (auto& [regs, jumps] : shared_exits) {
        sljit_label* l = here();
        for (sljit_jump* j : jumps)
            sljit_set_label(j, l);
        for (int k = 0; k < kCacheRegs; ++k)
            if (regs[k] >= 0)
                sljit_emit_op1(c, SLJIT_MOV32, SLJIT_MEM1(CPU), guest_offset(regs[k]), CACHE_REGS[k], 0);
        sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), exit);
    }
    regions_[4] = here();
    sljit_label* interpret_one = nullptr;
    for (Resume& r : resumes_) {
        r.label = here();
        if (r.memory_last)
            memory_guard(r.offset, r.memory_last, true);
        if (r.groups != 0x3F || r.fp) {
            // Emission knew the group or the modes here; an entry with
            // others (after an interrupt, say) runs this instruction in the
            // interpreter.
            std::vector<sljit_jump*> other;
            if (r.groups != 0x3F) {
                sljit_emit_op2(c, SLJIT_LSHR32, SLJIT_R0, 0, SLJIT_IMM, r.groups, SH4REC_FIELD(last_group));
                sljit_emit_op2u(c, SLJIT_AND32 | SLJIT_SET_Z, SLJIT_R0, 0, SLJIT_IMM, 1);
                other.push_back(sljit_emit_jump(c, SLJIT_ZERO));
            }
            if (r.fp) {
                uint32_t fpscr_bits = ((r.fp & kFpPrClear) ? sh4::FPSCR_PR : 0) |
                                      ((r.fp & kFpSzKnown) ? sh4::FPSCR_SZ : 0);
                uint32_t expect = (r.fp & kFpSzSet) ? sh4::FPSCR_SZ : 0;
                other.push_back(modes_differ(c, (r.fp & kFpFdClear) ? kSrFd : 0, fpscr_bits, expect));
            }
            sljit_jump* known = sljit_emit_jump(c, SLJIT_JUMP);
            sljit_label* refused = here();
            for (sljit_jump* j : other)
                sljit_set_label(j, refused);
            uint16_t op = rec.words[(r.offset - rec.first) >> 1];
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R1, 0, SLJIT_IMM, r.offset | base);
            sljit_emit_op1(c, SLJIT_MOV32, SLJIT_R2, 0, SLJIT_IMM, op);
            if (!interpret_one) {
                // Shared by every such entry: the instruction at R1 (its
                // opcode in R2) through the interpreter, then the dispatcher.
                sljit_jump* over = sljit_emit_jump(c, SLJIT_JUMP);
                interpret_one = here();
                sljit_emit_op2(c, SLJIT_ADD, SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.fallback_instructions),
                               SLJIT_MEM0(), reinterpret_cast<sljit_sw>(&rec.fallback_instructions), SLJIT_IMM, 1);
                sljit_emit_op1(c, SLJIT_MOV, SLJIT_R0, 0, CPU, 0);
                call(SLJIT_ARGS3(VOID, P, 32, 32), reinterpret_cast<const void*>(&sh4rec::fallback));
                sljit_set_label(slice_spent(), exit);
                sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), dispatch);
                sljit_set_label(over, interpret_one);
            } else {
                sljit_set_label(sljit_emit_jump(c, SLJIT_JUMP), interpret_one);
            }
            sljit_set_label(known, here());
        }
        for (int k = 0; k < kCacheRegs; ++k)
            if (r.regs[k] >= 0)
                sljit_emit_op1(c, SLJIT_MOV32, CACHE_REGS[k], 0, SLJIT_MEM1(CPU), guest_offset(r.regs[k]));
        instruction_jumps_.push_back({sljit_emit_jump(c, SLJIT_JUMP), r.offset, static_cast<uint8_t>(r.careful ? 2 : 0)});
    }
    regions_[5] = here();
    emit_thunks();
    regions_[6] = here();
    for (const InstructionJump& i : instruction_jumps_) {
        size_t at = (i.target - rec.first) >> 1;
        if (i.track >= 2 && careful_labels_[i.track - 2][at]) {
            if (i.pending != careful_pending_[i.track - 2][at])
                mismatch_ = true;
            sljit_set_label(i.jump, careful_labels_[i.track - 2][at]);
            continue;
        }
        // A copy with the tests leaving its block goes where the block
        // would have gone.
        if (i.track >= 2 && !block_start(i.target))
            mismatch_ = true;
        bool b = (i.track == 1 || i.track == 3) && labels_b_[at];
        if (i.pending != (b ? label_pending_b_[at] : label_pending_[at]))
            mismatch_ = true;
        sljit_set_label(i.jump, b ? labels_b_[at] : labels_[at]);
    }
    for (const LoadedJump& l : loaded_jumps_) {
        auto t = tracks_.find(l.target);
        sljit_set_label(l.jump, l.track >= 0 && t != tracks_.end() ? t->second[l.track] : loaded_.at(l.target));
    }
    for (auto& [j, last] : near_jumps_)
        sljit_set_label(j, near_tails_.at(last));
    for (sljit_jump* j : exit_jumps_)
        sljit_set_label(j, exit);
    for (sljit_jump* j : dispatch_jumps_)
        sljit_set_label(j, dispatch);
}

std::string Builder::region_sizes() const
{
    static const char* names[] = {"blocks", "out of line", "exits", "write-backs", "inner entries", "shared calls"};
    std::string out;
    for (int i = 0; i < 6; ++i) {
        if (!regions_[i] || !regions_[i + 1])
            continue;
        size_t kb = (sljit_get_label_addr(regions_[i + 1]) - sljit_get_label_addr(regions_[i])) / 1024;
        out += (out.empty() ? "" : ", ") + std::to_string(kb) + " KB " + names[i];
    }
    return out;
}

void Builder::fill_entries(std::vector<uint64_t>& entries) const
{
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] && label_pending_[i] == 0)
            entries[i] = sljit_get_label_addr(labels_[i]);
    for (const Resume& r : resumes_)
        if (!r.careful)
            entries[(r.offset - rec.first) >> 1] = sljit_get_label_addr(r.label);
    for (size_t i = 0; i < run_inner_.size(); ++i)
        if (run_inner_[i])
            entries[i] = 0;
    for (const Resume& r : resumes_)
        if (r.careful)
            entries[(r.offset - rec.first) >> 1] = sljit_get_label_addr(r.label);
    for (size_t i = 0; i < no_entry_.size(); ++i)
        if (no_entry_[i])
            entries[i] = 0;
    // No target yet: every site's first jump takes its miss path.
    for (size_t i = 0; i < site_misses_.size(); ++i) {
        entries[labels_.size() + 2 * i] = 0;
        entries[labels_.size() + 2 * i + 1] = sljit_get_label_addr(site_misses_[i]);
    }
}

} // namespace detail

bool Rec::build(sh4::Cpu& c)
{
    auto start = std::chrono::steady_clock::now();
    cpu = &c;
    std::vector<uint32_t> seed_addresses = seed_list(c);
    std::vector<uint32_t> program = discover(c.ram, seeds->ram_base, seed_addresses);
    if (program.empty())
        return false;
    auto discovered = std::chrono::steady_clock::now();
    keep_current();

    first = program.front();
    end = program.back() + 2;
    size_t n = (end - first) / 2;
    is_instr.assign(n, 0);
    changed.assign(n, 0);
    words.assign(n, 0);
    for (uint32_t o : program) {
        is_instr[(o - first) >> 1] = 1;
        words[(o - first) >> 1] = detail::ram16(c.ram, o);
    }
    rebuild_page_flags();
    spins.clear();

    detail::Options options = detail::Options::from_environment();
    sljit_compiler* compiler = sljit_create_compiler(nullptr);
    if (!compiler)
        return false;
    entries.assign(n + 2 * detail::Builder::computed_sites(*this, program), 0);
    detail::Builder builder(*this, c, options, compiler);
    builder.emit_function(program, seed_addresses);
    auto emitted = std::chrono::steady_clock::now();
    // A jump that would reach code expecting another pending count is a
    // fault of emission; the program then stays interpreted.
    assert(builder.sound());
    void* native = builder.sound() ? sljit_generate_code(compiler, 0, nullptr) : nullptr;
    if (!native) {
        sljit_free_compiler(compiler);
        spins.clear();
        return false;
    }
    builder.fill_entries(entries);
    std::string regions = builder.region_sizes();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    char times[96];
    std::snprintf(times, sizeof times, "; %.1f ms discovery, %.1f ms emission, %.1f ms assembly", ms(start, discovered),
                  ms(discovered, emitted), ms(emitted, std::chrono::steady_clock::now()));
    regions += times;
    size_t size = sljit_get_generated_code_size(compiler);

    if (const char* path = std::getenv("ZK4_REC_SYMS")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "build %p %zu\n", native, size);
            for (uint32_t o : program)
                std::fprintf(f, "%llx %08x\n", static_cast<unsigned long long>(entries[(o - first) >> 1]),
                             o | seeds->ram_base);
            std::fclose(f);
        }
    }
    if (const char* path = std::getenv("ZK4_REC_DUMP")) {
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fwrite(native, 1, size, f);
            std::fclose(f);
        }
    }
    sljit_free_compiler(compiler);

    code = native;
    entry_fn = reinterpret_cast<EntryFn>(native);
    hash = program_hash(program, c.ram);
    builds += 1;
    interval = 3000000;
    changed_count = 0;
    active = true;
    settle();
    program_instructions = program.size();
    code_bytes = size;
    build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (std::getenv("ZK4_REC_LOG"))
        std::fprintf(stderr,
                     "rec: build %llu at instruction %llu (PC %08X): %zu instructions, %.1f ms, %zu KB of code, "
                     "%u KB of labels, %zu kept (%s)\n",
                     static_cast<unsigned long long>(builds), static_cast<unsigned long long>(c.instructions), c.pc,
                     static_cast<size_t>(program_instructions), build_ms, static_cast<size_t>(code_bytes / 1024),
                     static_cast<uint32_t>((end - first) * 4 / 1024), kept.size(), regions.c_str());
    return true;
}

} // namespace sh4rec
