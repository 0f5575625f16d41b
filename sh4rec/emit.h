// The code generator's state during one build and the emission helpers the translators share.
#pragma once

#include "platform/jit/jit.h"
#include "sh4rec/rec.h"

#include <cstddef>
#include <cstdint>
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

// Host register roles (Part of the generated function's contract).
inline constexpr sljit_s32 CPU = SLJIT_S0;
inline constexpr sljit_s32 RAM = SLJIT_S1;
inline constexpr sljit_s32 KEEP_TARGET = SLJIT_S2;  // a branch target across the slot
inline constexpr sljit_s32 KEEP_ADDRESS = SLJIT_S3; // an address across a pair access
inline constexpr sljit_s32 BUDGET = SLJIT_S4;
inline constexpr sljit_s32 GROUP = SLJIT_S5;
inline constexpr sljit_s32 STEPS = SLJIT_S6;
inline constexpr sljit_s32 MEM_OPS = SLJIT_S7;

constexpr sljit_sw off_r(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, r) + 4 * n); }
constexpr sljit_sw off_fr(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, fr) + 4 * n); }
constexpr sljit_sw off_xf(uint32_t n) { return static_cast<sljit_sw>(offsetof(sh4::Cpu, xf) + 4 * n); }
#define SH4REC_FIELD(name) SLJIT_MEM1(::sh4rec::detail::CPU), static_cast<sljit_sw>(offsetof(sh4::Cpu, name))
#define SH4REC_R(n) SLJIT_MEM1(::sh4rec::detail::CPU), ::sh4rec::detail::off_r(n)
#define SH4REC_FR(n) SLJIT_MEM1(::sh4rec::detail::CPU), ::sh4rec::detail::off_fr(n)

class Builder {
public:
    Builder(Rec& rec, sh4::Cpu& cpu, const Options& options, sljit_compiler* c);

    // Emits the whole function: entry, every block, exits, dispatcher.
    void emit_function(const std::vector<uint32_t>& program);
    // After code generation: the native address of every instruction.
    void fill_entries(std::vector<uint64_t>& entries) const;

    // Counters to and from the CPU record around calls and at exits.
    void store_back();
    void load_counters();
    // The cost rule of the instruction, as constants.
    void charge(uint16_t op);
    // Leaves or goes on to the instruction at `target` (an SH-4 address).
    void continue_to(uint32_t offset, uint32_t target, bool may_write, bool fall_through);
    // Memory paths: address in R0; a load leaves the value in R0, a store
    // takes it in R1. Both clobber R0..R3.
    void load(int size, bool sign);
    void store(int size);
    // A call with the counters stored back and loaded again.
    void call(sljit_s32 arg_types, const void* function);
    // A call that touches no counter.
    void plain_call(sljit_s32 arg_types, const void* function);
    void set_t(sljit_s32 condition);
    sljit_label* here();
    // Jumps to a label made later.
    void to_exit(sljit_jump* j) { exit_jumps_.push_back(j); }
    void to_dispatch(sljit_jump* j) { dispatch_jumps_.push_back(j); }

    sljit_compiler* c;
    Rec& rec;
    sh4::Cpu& cpu;
    const Options& options;
    uint32_t base;

private:
    bool is_instruction(uint32_t offset) const;
    // The offset of an SH-4 address inside this build, or -1.
    int64_t offset_of(uint32_t address) const;
    void block(uint32_t offset, uint16_t op);
    void spin_check(Spin& spin);
    void fallback(uint32_t offset, uint16_t op, bool fall_through);
    void non_branch(uint32_t offset, uint16_t op);
    bool branch(uint32_t offset, uint16_t op);
    bool slot_translatable(uint32_t offset) const;
    // Emits the slot at `offset` (as at its own address) with its charge;
    // returns whether it may write memory.
    bool slot(uint32_t offset);
    // A jump taken when the floating-point guard of `op` fails.
    sljit_jump* fp_guard(uint16_t op, bool slot_form);
    void exit_stub(sljit_jump* j, uint32_t pc);
    void check_changed(uint32_t pc);

    std::vector<sljit_label*> labels_;
    std::vector<std::pair<sljit_jump*, uint32_t>> instruction_jumps_;
    std::unordered_map<uint32_t, std::vector<sljit_jump*>> exit_stubs_;
    std::vector<sljit_jump*> exit_jumps_;
    std::vector<sljit_jump*> dispatch_jumps_;
    std::unordered_map<uint32_t, Spin*> spin_at_;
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
