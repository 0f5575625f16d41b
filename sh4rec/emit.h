// The code generator's state during one build and the emission helpers the translators share.
#pragma once

#include "platform/jit/jit.h"
#include "sh4rec/rec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <compare>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sh4rec::detail {

// The ZK4_REC_ switches read at each build.
struct Options {
    bool helpers = false;
    std::string skip;
    bool nobranch = false;
    bool nofp = false;
    bool br_limited = false;
    std::string br;
    bool nospin = false;

    static Options from_environment();
    bool skipped(uint16_t op) const;
    bool branch_allowed(char letter) const;
};

// Host register roles of the generated function.
inline constexpr sljit_s32 CPU = SLJIT_S0;
inline constexpr sljit_s32 RAM = SLJIT_S1;
// Guest registers kept in host registers within one block.
inline constexpr sljit_s32 CACHE_REGS[] = {SLJIT_S2, SLJIT_S3, SLJIT_S4, SLJIT_S5, SLJIT_S7, SLJIT_S8};
inline constexpr int kCacheRegs = 6;
// The counters in one register, so that one addition charges an
// instruction and its sign tells whether the slice is spent: the budget
// less 1 from bit kBudgetShift up, the memory-access instructions since
// the last store-back from bit kMemShift, the instructions in the low
// bits. Compiled code is entered with at most kEntryBudget cycles, and
// every instruction that issues alone costs a cycle, so the 12-bit fields
// never overflow between store-backs. A charge or a budget test of up to
// kChargeCycles cycles fits a 32-bit immediate. The issue group lives in
// the CPU record: it is read only where emission cannot tell it.
inline constexpr sljit_s32 COUNTERS = SLJIT_S6;
inline constexpr int kMemShift = 12;
inline constexpr int kBudgetShift = 24;
inline constexpr int32_t kChargeCycles = (1 << (31 - kBudgetShift)) - 1;
inline constexpr sljit_sw kFieldMask = (1 << kMemShift) - 1;

constexpr sljit_sw off_r(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, r) + 4 * n); }
constexpr sljit_sw off_fr(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, fr) + 4 * n); }
constexpr sljit_sw off_xf(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, xf) + 4 * n); }
// Stack slots: a branch target across its delay slot, and an address or a
// word across a second access.
#define SH4REC_KEEP_TARGET SLJIT_MEM1(SLJIT_SP), 0
#define SH4REC_KEEP_ADDRESS SLJIT_MEM1(SLJIT_SP), 8
// The memory count on its way into the CPU record.
#define SH4REC_STORE_BACK SLJIT_MEM1(SLJIT_SP), 16
// Non-zero while the memory count may meet the penalty of the first
// accesses in this run (memory_count_near when the counters were loaded; a
// run makes far fewer accesses between two loads of it).
#define SH4REC_MEM_NEAR SLJIT_MEM1(SLJIT_SP), 24
// The return address of a shared call path.
#define SH4REC_RETURN SLJIT_MEM1(SLJIT_SP), 32
inline constexpr sljit_s32 kLocalBytes = 48;

// R0..R15, T (index 16) and SR (17) as operands: the host register that holds it
// while the block being emitted keeps it there, else its CPU-record word.
inline constexpr uint32_t kGuestT = 16;
// SR as the division steps use it (Q and M); every other use of SR goes
// through the interpreter, which sees it written back first, or reads
// bits that only the interpreter changes (FD).
inline constexpr uint32_t kGuestSr = 17;
inline constexpr int kGuests = 18;
struct GuestOperand {
    sljit_s32 kind;
    sljit_sw w;
};
GuestOperand guest(uint32_t index);
#define SH4REC_R(n) ::sh4rec::detail::guest(n).kind, ::sh4rec::detail::guest(n).w
#define SH4REC_T ::sh4rec::detail::guest(::sh4rec::detail::kGuestT).kind, \
                 ::sh4rec::detail::guest(::sh4rec::detail::kGuestT).w
#define SH4REC_SR ::sh4rec::detail::guest(::sh4rec::detail::kGuestSr).kind, \
                  ::sh4rec::detail::guest(::sh4rec::detail::kGuestSr).w
#define SH4REC_FIELD(name) SLJIT_MEM1(::sh4rec::detail::CPU), static_cast<sljit_sw>(offsetof(sh4::Cpu, name))
#define SH4REC_FR(n) SLJIT_MEM1(::sh4rec::detail::CPU), ::sh4rec::detail::off_fr(n)

// The count of a logical shift by a constant of Rn (negative for one to
// the right; 1-bit shifts, which set T, as 1 or -1), else 0.
int shift_count(uint16_t op, uint32_t n);

// Where an access's address is: a register (R0 unless a tested run's
// kept register) plus a constant.
struct AccessAt {
    sljit_s32 reg = SLJIT_R0;
    sljit_sw plus = 0;
};

class Builder {
public:
    Builder(Rec& rec, sh4::Cpu& cpu, const Options& options, sljit_compiler* c);

    // Emits the whole function: entry, every block, exits, dispatcher.
    // Blocks begin at `seeds` among other places.
    void emit_function(const std::vector<uint32_t>& program, const std::vector<uint32_t>& seeds);
    // Computed-jump sites of a program (an upper bound), whose caches
    // follow the entries.
    static size_t computed_sites(const Rec& rec, const std::vector<uint32_t>& program);
    // After code generation: the native address of every instruction.
    void fill_entries(std::vector<uint64_t>& entries) const;
    // False when emission found jumps it could not link (the build is
    // then dropped).
    bool sound() const { return !mismatch_; }
    // After code generation, for the build log: the bytes of the blocks,
    // the out-of-line paths, the exit stubs, the write-back paths and the
    // entries inside blocks.
    std::string region_sizes() const;

    // Counters to and from the CPU record around calls and at exits.
    void store_back();
    void load_counters();
    // A jump taken when the slice's budget is spent.
    sljit_jump* slice_spent();
    // The cost rule of the instruction, as constants.
    void charge(uint16_t op);
    // Leaves or goes on to the instruction at `target` (an SH-4 address).
    void continue_to(uint32_t offset, uint32_t target, bool may_write, bool fall_through);
    // Its two halves: the way out where the slice is spent (or code was
    // written), and the way on. `jumps`: the way on leads to `target`'s
    // block rather than to its code emitted here.
    void check_budget(uint32_t target, bool may_write, bool jumps = true);
    void go_on(uint32_t offset, uint32_t target, bool fall_through);
    // Whether the slot of the BT/S or BF/S at `offset` is emitted on the
    // way not taken, rather than reached as a block of its own.
    bool slot_inline(uint32_t offset) const;
    // Memory paths: address in R0 (or as `at` says); a load leaves the
    // value in R0, a store takes it in R1. Both clobber R0..R3.
    // Inside a run whose head tested the access, its address may be a kept
    // register plus a constant, which the access takes as it stands.
    void load(int size, bool sign, AccessAt at = {});
    // A 32-bit load into `dst` (a register or an operand in memory).
    void load_word(sljit_s32 dst, sljit_sw dstw, AccessAt at = {});
    // `src` may name a kept register holding the value instead of R1.
    void store(int size, sljit_s32 src = SLJIT_R1, AccessAt at = {});
    // The address of `at` into R0, for an access that needs it there.
    void address_in_r0(AccessAt at);
    // A call with the counters stored back and loaded again, through a
    // path shared by every call of the same function.
    void call(sljit_s32 arg_types, const void* function);
    // A call that touches no counter.
    void plain_call(sljit_s32 arg_types, const void* function);
    // Adds the pending count to the counter register.
    void flush_pending();
    void set_t(sljit_s32 condition);
    // True when an instruction after the one at `address` sets T from
    // registers alone, without reading it, with only register operations
    // that leave T alone between, and nothing can stop on the way (all
    // inside the run being emitted without tests): T written here would
    // never be seen.
    bool t_overwritten_after(uint32_t address) const;
    // Inside the run being emitted without tests: whether the T that the
    // compare at `address` sets is taken next by an ADDC, SUBC or NEGC,
    // with only moves of registers or constants between, which leave the
    // host's flags alone. The compare then leaves T in the host's carry
    // alone, for that instruction (`carry_t_at_`), and the charges between
    // are held back (`hold_flags_`).
    bool carry_takes_t(uint32_t address);
    // Inside the run being emitted without tests: the logical shifts by
    // constants of Rn in one direction from the one at `address` on, as
    // one shift by their sum (below 32): the sum, with `last` the address
    // of the last of them, whose T (where it sets T) the sum's carry
    // leaves (`last_sets_t`: whether it sets T); 0 where they do not go
    // together. A 1-bit shift before the last goes in only where T is not
    // read after them. The shifts after the first are then `made_earlier`.
    int32_t shift_sum(uint32_t address, uint32_t n, bool left, uint32_t& last, bool& last_sets_t) const;
    int64_t carry_t_at_ = -1;
    bool hold_flags_ = false;
    sljit_label* here();
    // Jumps out of the block: the kept registers are written back on the
    // way (out of line), then to the common exit, to the exit with `pc`
    // set, to the dispatcher or to an instruction's label.
    enum class Dest : uint8_t { Exit, ExitAt, Dispatch, Label };
    void leave(sljit_jump* j, Dest d, uint32_t value = 0);
    void to_exit(sljit_jump* j) { leave(j, Dest::Exit); }
    void to_dispatch(sljit_jump* j) { leave(j, Dest::Dispatch); }
    // The operand of guest register `index` at this point of emission.
    GuestOperand operand(uint32_t index) const;
    // Kept registers to and from the CPU record; the values stay in the
    // host registers.
    void write_back();
    void reload();
    // True when guest register `reg` is known to hold `value` at the
    // instruction at `offset`: a MOV #imm to it earlier in the same block,
    // with nothing between that may write it. Code that relies on it makes
    // the instructions from after the MOV up to `offset` no entries, so
    // that control reaches them only through the MOV.
    bool known_constant(uint32_t offset, uint32_t reg, int32_t& value);
    // True when the instruction before the one at `address` in its block
    // is an FADD, FSUB, FMUL or FDIV into FRn, which leaves its result in
    // FR0 (a NaN result as it came, which any arithmetic on it makes NaN
    // again). Code that relies on it makes the instruction at `address` no
    // entry, so that control reaches it only from there.
    bool result_in_fr0(uint32_t address, uint32_t n);
    // True when the instruction after the one at `address`, in the run
    // being emitted without tests, is an FADD, FSUB, FMUL or FDIV into FRn
    // from another register: it takes FRn where this one leaves it and
    // writes it again before anything can stop or read the record, so FRn
    // need not be stored here. A NaN left unmade into the default NaN
    // gives NaN again there, which that one makes the default NaN.
    bool result_overwritten_after(uint32_t address, uint32_t n) const;
    // Inside the run being emitted without tests: whether the value a
    // MOV #imm at `address` leaves in Rn (not R0) is read only as the count
    // of SHAD or SHLD, which take it as a constant, before the run writes Rn
    // again.
    bool constant_unread_after(uint32_t address, uint32_t n) const;
    // Inside the run being emitted without tests: the count of the FMOVs
    // right after the one at `address` of its form (FMOV @Rm+,FRn or
    // FRm,@-Rn) through the same base register, which it makes with its
    // own and one step; `made_earlier` is then true for them.
    uint32_t fmov_batch(uint32_t address, uint16_t op);
    // The instructions after the one at `first` up to `last` were made
    // with it, inside the run being emitted without tests: they emit
    // nothing of their own.
    void made_with(uint32_t first, uint32_t last)
    {
        made_from_ = first & 0x1FFFFFF;
        made_until_ = last & 0x1FFFFFF;
    }
    bool made_earlier(uint32_t address) const;
    // The program's instruction at `address`.
    uint16_t word_at(uint32_t address) const { return rec.words[((address & 0x1FFFFFF) - rec.first) >> 1]; }
    // Code out of line for a rare case: `body` runs with the registers kept
    // as they are here, and its way back comes here.
    void aside(std::vector<sljit_jump*> from, std::function<void()> body);

    sljit_compiler* c;
    Rec& rec;
    sh4::Cpu& cpu;
    const Options& options;
    uint32_t base;
    // The RAM register holds the host copy of system RAM less `ram_bias`,
    // so that one 32-bit displacement reaches a byte both by its RAM
    // offset (`ram_disp`) and by its address in the build's own window,
    // `base` (`window_disp`), whatever that window is.
    sljit_sw ram_bias() const { return static_cast<sljit_sw>(base / 2); }
    sljit_sw ram_disp(sljit_sw offset) const { return offset + ram_bias(); }
    sljit_sw window_disp(sljit_sw plus) const { return plus - static_cast<sljit_sw>(base) + ram_bias(); }
    // While set, the loads and stores being emitted are known to lie in
    // the build's own RAM window without running past its end: they take
    // no test and no path to the bus (a store still tells code pages).
    bool known_ram = false;
    // While set, the stores being emitted are known to touch no page that
    // holds code or is armed: they tell no one, and change no code.
    bool known_pages = false;

private:
    void load_into(int size, bool sign, sljit_s32 dst, sljit_sw dstw, AccessAt at);
    sljit_jump* window_test(int size);
    void other_windows(int size, sljit_label* in_ram);
    bool is_instruction(uint32_t offset) const;
    // The offset of an SH-4 address inside this build, or -1.
    int64_t offset_of(uint32_t address) const;
    void emit_block(uint32_t start);
    // `t_flags`: the condition under which the host's flags, left by the
    // instruction before, say T is set (-1: they say nothing).
    void instruction(uint32_t offset, uint16_t op, bool first, sljit_s32 t_flags = -1);
    // The label (and entry) of the instruction at `offset` on this copy.
    void mark_label(uint32_t offset);
    // An instruction that only works on registers: no memory access,
    // call, guard or way out of the block.
    bool plain_alu(uint16_t op) const;
    // A load or store a run can hold: through a base register at a
    // constant distance from its value at the run's head (`base` 0..15, or
    // kBaseGbr), or at a constant address in system RAM (`base` -1).
    static constexpr int32_t kBaseGbr = 16;
    struct RunAccess {
        int32_t base = -1;
        int32_t disp = 0;
        int32_t size = 0;
        // What the instruction adds to the base register after the access.
        int32_t step = 0;
        // The register the load writes, or -1.
        int32_t dest = -1;
        bool store = false;
    };
    // `pair`: FMOV moves pairs (FPSCR.SZ set).
    bool run_access(uint32_t offset, uint16_t op, RunAccess& a, bool pair = false) const;
    // A floating-point instruction a run can hold once its head has tested
    // the modes (no mode change, no access the run cannot bound).
    bool run_fp(uint16_t op) const;
    // The fewest instructions a run holds, the most cycles it costs, the
    // bytes one test may cover from a base register, and the base
    // registers one run may test.
    static constexpr size_t kMinRun = 2;
    static constexpr int32_t kMaxRunCost = 120;
    static constexpr int32_t kMaxSpan = 1024;
    static constexpr int kMaxBases = 4;
    // The run that may begin at body[i]: its length and cycles, the bytes
    // it accesses through each base register from the base's value at its
    // head, and the floating-point modes its instructions need (FD clear,
    // PR clear for arithmetic, SZ as the block knows it, else clear, for
    // FMOV).
    struct RunScan {
        size_t n = 0;
        int32_t cost = 0;
        struct Span {
            int32_t lo = 0, hi = 0;
            bool used = false;
            bool stores = false;
        } spans[17];
        int bases = 0;
        bool memory = false;
        bool need_fd = false, need_pr = false, need_sz = false;
    };
    RunScan scan_run(const std::vector<uint32_t>& body, size_t i, bool pair) const;
    // The blocks that begin with a run (and no waiting-loop check): their
    // run's test of the budget stands for the test of a way into them.
    std::set<uint32_t> run_heads_;
    // Of those blocks: the group the ways in that leave the test to the
    // block leave stale (-1: none, the record holds it).
    std::map<uint32_t, int32_t> head_group_;
    // Set while the out-of-line code is emitted.
    bool in_cold_ = false;
    // Emits body[i], or the run of plain instructions from it; returns how
    // many instructions it emitted.
    size_t emit_at(const std::vector<uint32_t>& body, size_t i, bool first);
    // The cycles of the division steps (32 times ROTCL Rlo and DIV1 Rd,Rhi
    // on three registers) that begin at body[at] and end before body[end],
    // or 0 where none do.
    int32_t division_steps_at(const std::vector<uint32_t>& body, size_t at, size_t end) const;
    // Inside a run that holds body[at] up to body[end - 1]: the division
    // steps that begin at body[at], emitted as one operation; returns how
    // many instructions that was (0: no division steps begin there).
    size_t division_steps(const std::vector<uint32_t>& body, size_t at, size_t end, bool first);
    // While set, instructions leave out their test of the slice's end.
    bool unchecked_ = false;
    // The last instruction of the run being emitted without tests.
    uint32_t run_last_ = 0;
    // The instructions the one at `made_from_` made, up to `made_until_`.
    uint32_t made_from_ = 0, made_until_ = 0;
    // The charges of a run not yet made, and the cycles among them.
    sljit_sw run_charge_ = 0;
    int32_t run_cycles_ = 0;
    void flush_run_charge();
    // `jump`: the next block is not emitted next.
    void fall_into(uint32_t last, bool jump);
    void spin_check(Spin& spin);
    // `dispatch_after`: the next instruction is left to the dispatcher, so
    // what the block knows of the modes still holds after this one.
    void fallback(uint32_t offset, uint16_t op, bool fall_through, bool dispatch_after = false);
    void non_branch(uint32_t offset, uint16_t op);
    bool branch(uint32_t offset, uint16_t op, sljit_s32 t_flags = -1);
    // A run whose last instruction sets T from a compare, a test or DT and
    // is followed by BT, BF, BT/S or BF/S in its block: it is charged
    // before its code, so that nothing stands between its flags and the
    // branch, which jumps on them (`fuse_at_`, -1: none). `last_t_` is the
    // condition the last set_t wrote T from; `t_flags_` the condition the
    // flags hold at the end of the run just emitted, and for which
    // instruction (-1: none).
    bool fuses_t(const std::vector<uint32_t>& body, size_t last) const;
    int64_t fuse_at_ = -1;
    sljit_s32 last_t_ = -1;
    struct FlagsT {
        sljit_s32 cond = -1;
        int64_t at = -1;
    } t_flags_;
    bool slot_translatable(uint32_t offset) const;
    // Emits the slot at `offset` (as at its own address) with its charge,
    // which `branch_op`'s charge, made next, may take in; returns whether
    // it may write memory.
    bool slot(uint32_t offset, uint16_t branch_op);
    // While set, a charge of the `same` kind is left in `slot_charge_`
    // for the next charge to add.
    bool defer_slot_ = false;
    sljit_sw slot_charge_ = 0;
    // A jump taken when the floating-point guard of `op` fails, or null
    // when the block already knows the modes pass it.
    sljit_jump* fp_guard(uint16_t op, bool slot_form);
    // What an instruction does to the modes the block knows.
    void note_fp_effect(uint16_t op);
    void exit_stub(sljit_jump* j, uint32_t pc);
    void check_changed(uint32_t pc);
    void mark_block_starts(const std::vector<uint32_t>& program, const std::vector<uint32_t>& seeds);
    bool block_start(uint32_t offset) const { return starts_[(offset - rec.first) >> 1] != 0; }
    // The instructions of the block that begins at `start`.
    std::vector<uint32_t> block_body(uint32_t start) const;
    bool accesses_memory(const std::vector<uint32_t>& body) const;
    // False when a jump from here into the block at `target` needs no
    // group in the record: it enters the copy the group takes, whose first
    // instruction works on registers alone and whose charge makes the
    // group known before anything could read the record's (no waiting-loop
    // check, no memory guard, no call comes first).
    bool group_needed_at(uint32_t target) const;
    bool ends_block(uint32_t offset) const;
    // Chooses the registers the block from `offset` keeps, by host
    // register (-1: none).
    void choose_cache(uint32_t offset, int32_t out[kCacheRegs]);
    // Gives the host registers the block from `offset` leaves free the
    // guest registers that the blocks it goes on to keep there, moving its
    // own to where those keep them; true when it changed anything.
    bool pass_through(uint32_t offset);
    // A jump or fall-through into the block at `target` with the
    // registers of the block being emitted in host registers: writes back
    // those the target does not keep where they are and loads the others
    // it keeps, to enter past its loads.
    bool links_directly(uint32_t target) const;
    // With a direct link: the block at `target` keeps the registers this
    // one keeps, each where this one keeps it.
    bool same_registers(uint32_t target) const;
    void transfer_to(uint32_t target);
    uint64_t cache_signature() const;
    // A computed jump to the target in the stack slot through its own
    // cache of the last target and entry, looked up on a miss; without
    // the cache, looked up each time.
    void link_computed(bool cached);
    void to_cases(uint32_t offset);
    void lookup_entry(sljit_s32 address, sljit_s32 work, sljit_s32 entry);

    std::vector<sljit_label*> labels_;
    sljit_label* regions_[7] = {};
    // The last instruction of the block being emitted when the block holds
    // a memory access, else 0.
    uint32_t memory_last_ = 0;
    // Where a block with memory accesses is entered: while the memory count
    // is near the first accesses' penalty, the interpreter runs the block
    // up to `last` instead, then the dispatcher goes on. Registers are live
    // unless `in_record`.
    void memory_guard(uint32_t from, uint32_t last, bool in_record);
    // Per block (by its last instruction), the way to the interpreter that
    // its memory guards share, and the jumps to it.
    std::unordered_map<uint32_t, sljit_label*> near_tails_;
    std::vector<std::pair<sljit_jump*, uint32_t>> near_jumps_;
    std::unordered_map<uint32_t, std::array<int32_t, kCacheRegs>> block_regs_;
    // The host register each guest register was first given.
    int32_t home_[kGuests];
    // Per block start: the label after the kept registers are loaded,
    // where the block's own backward branches go.
    std::unordered_map<uint32_t, sljit_label*> loaded_;
    // Entries inside blocks that keep registers: the loads, then a jump to
    // the instruction (a slice may end anywhere).
    struct Resume {
        uint32_t offset;
        int32_t regs[kCacheRegs];
        uint8_t groups;
        uint8_t fp;
        sljit_label* label;
        // The block's last instruction when it holds a memory access, else 0.
        uint32_t memory_last;
        // Into the copy of a run with its tests, not the run itself.
        bool careful = false;
    };
    std::vector<Resume> resumes_;
    // Computed-jump sites: their (target, entry) words follow the entries
    // proper; each starts with its own miss path as the entry.
    size_t sites_ = 0;
    std::vector<sljit_label*> site_misses_;
    std::vector<uint8_t> starts_;
    // Instructions that must not be entered from outside their block.
    std::vector<uint8_t> no_entry_;
    // Instructions inside a run of plain ones, entered in the run's copy
    // with its tests on the first group copy; that copy's labels of them
    // per group copy, which its guards jump to (and entries to the first).
    std::vector<uint8_t> run_inner_;
    std::vector<sljit_label*> careful_labels_[2];
    std::vector<int32_t> careful_pending_[2];
    // Jumps to an instruction; `track` 1 when made on a block's second
    // copy, whose own label for the instruction they take where it has one,
    // 2 and 3 in the copy with the tests of a run on the first and second.
    struct InstructionJump {
        sljit_jump* jump;
        uint32_t target;
        uint8_t track;
        // The pending count the jump carries; the label must expect it.
        int32_t pending = 0;
    };
    std::vector<InstructionJump> instruction_jumps_;
    std::vector<sljit_label*> labels_b_;
    // The pending count the code at each instruction's label expects, per
    // copy; an instruction whose label expects one is not an entry.
    std::vector<int32_t> label_pending_, label_pending_b_;
    // Set when a jump would reach a label with another pending count;
    // the build is then refused.
    bool mismatch_ = false;
    uint8_t track_ = 0;
    // Jumps past a block's loads: to where it tests the group it is
    // entered with (`track` -1), or, where the group on the way is known,
    // straight to the copy that group takes.
    struct LoadedJump {
        sljit_jump* jump;
        uint32_t target;
        int8_t track;
    };
    std::vector<LoadedJump> loaded_jumps_;
    std::unordered_map<uint32_t, std::array<sljit_label*, 2>> tracks_;
    int8_t entry_track(uint32_t target) const;
    std::unordered_map<uint32_t, std::vector<sljit_jump*>> exit_stubs_;
    std::vector<sljit_jump*> exit_jumps_;
    std::vector<sljit_jump*> dispatch_jumps_;
    std::unordered_map<uint32_t, Spin*> spin_at_;
    // The block being emitted and the registers it keeps (guest index per
    // cache register, -1 for none); `live_` is false where the CPU record
    // may hold newer values than the host registers (after a fallback).
    uint32_t block_ = 0;
    int32_t cached_[kCacheRegs] = {-1, -1, -1, -1, -1, -1};
    bool live_ = false;
    // What emission knows of the counters on the current path: the issue
    // groups the record's `last_group` may hold (one bit each); with one, whether it
    // may be stale (the charge was made at build time); and whether the
    // budget is known to be above 0.
    struct ChargeState {
        uint8_t groups = 0x3F;
        bool stale = false;
        bool budget_positive = false;
        // The floating-point modes known on this path (kFp* bits).
        uint8_t fp = 0;
        // Instructions run on this path whose count is not yet in the
        // counter register: an instruction that costs no cycle adds its
        // count to the next charge instead of an addition of its own, so
        // the chain of additions through the register is shorter.
        int32_t pending = 0;
    };
    static constexpr uint8_t kFpFdClear = 1, kFpPrClear = 2, kFpSzKnown = 4, kFpSzSet = 8;
    // Set while the paths of one instruction go to the next with what the
    // emission of that next instruction will assume.
    bool carry_ = false;
    // The flags hold the last charge's subtraction from the budget.
    bool budget_flags_ = false;
    ChargeState state_;
    // Code off the hot path, emitted after every block with the charge
    // state of where it was asked for; `back` is where it returns.
    struct Cold {
        std::vector<sljit_jump*> from;
        sljit_label* back;
        ChargeState state;
        std::function<void(sljit_label* back)> body;
    };
    std::vector<Cold> cold_;
    // While an ordinary instruction (not a branch or its slot) is emitted:
    // the jumps its stores' out-of-line calls take when they changed
    // compiled code, and how many stores it made.
    std::shared_ptr<std::vector<sljit_jump*>> written_;
    int stores_ = 0;
    void code_written(const std::shared_ptr<std::vector<sljit_jump*>>& written);
    void cold(std::vector<sljit_jump*> from, std::function<void(sljit_label* back)> body);
    void emit_cold();
    int32_t stale_group() const;
    void materialize_group();
    struct Spill {
        Dest dest;
        uint32_t value;
        bool own_loop;
        bool to_loaded;
        bool direct;
        bool spin_link;
        uint8_t track;
        int8_t entry;
        int32_t group;
        int32_t pending;
        int32_t regs[kCacheRegs];
        std::vector<sljit_jump*> jumps;
    };
    // What makes two ways out the same: destination, registers written,
    // group and count carried, the kind of link and the copy entered.
    struct SpillKey {
        uint8_t dest;
        uint32_t value;
        uint64_t signature;
        int32_t group;
        int32_t pending;
        uint8_t kind;
        uint8_t track;
        int8_t entry;
        auto operator<=>(const SpillKey&) const = default;
    };
    std::map<SpillKey, Spill> spills_;
    // The shared call paths, by function and argument types, with the
    // calls that go through each.
    std::map<std::pair<const void*, sljit_s32>, std::vector<sljit_jump*>> thunk_calls_;
    void emit_thunks();
    void store_counters();
};

// The integer translator: -1 when the opcode is refused, else 1 when the
// instruction may write memory and 0 when not. With a null builder it only
// answers; otherwise it emits the instruction at `address`.
int integer(Builder* b, uint32_t address, uint16_t op);
// The floating-point class of an opcode (0: not translated).
int fp_class(uint16_t op);
// Emits a floating-point instruction behind its guard; `pair` selects
// FMOV's 64-bit form. Returns whether it may write memory.
bool emit_fp(Builder& b, uint32_t address, uint16_t op, bool pair);

} // namespace sh4rec::detail
