// The sound board's ARM7 processor: its bus interface, register state, run slice and tables.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace arm7 {

static_assert(std::endian::native == std::endian::little,
              "the direct memory windows assume a little-endian host");

// The ARM7's view of memory. The sound chip implements it over sound RAM and
// its register area; tests and the runner implement it over flat memory.
// The virtual slots keep this order.
class Bus {
public:
    // Instruction fetches read the u32 at fetch_base + (pc & fetch_mask)
    // when fetch_base is set, without a virtual call.
    uint8_t* fetch_base = nullptr;
    uint32_t fetch_mask = 0;
    // Data accesses whose (address & data_mask) lies below data_limit go
    // straight to data_base, little-endian. data_limit is a multiple of 4.
    uint8_t* data_base = nullptr;
    uint32_t data_limit = 0;
    uint32_t data_mask = 0;
    // One generation word per 4 KB page of the data window; a store through
    // the window writes *generation into its page's word. generation must
    // be set whenever page_gen is.
    uint32_t* page_gen = nullptr;
    const uint32_t* generation = nullptr;

    virtual uint32_t fetch32(uint32_t address) = 0;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    // A word at an unaligned address comes back already rotated, as the
    // processor sees it.
    virtual uint32_t read32(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint32_t value) = 0;
    virtual void write16(uint32_t address, uint32_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) = 0;
    virtual ~Bus() = default;
};

// Mode numbers (CPSR bits 4-0).
inline constexpr uint32_t MODE_USR = 0x10;
inline constexpr uint32_t MODE_FIQ = 0x11;
inline constexpr uint32_t MODE_IRQ = 0x12;
inline constexpr uint32_t MODE_SVC = 0x13;
inline constexpr uint32_t MODE_ABT = 0x17;
inline constexpr uint32_t MODE_UND = 0x1B;
inline constexpr uint32_t MODE_SYS = 0x1F;

// CPSR bits the processor keeps.
inline constexpr uint32_t PSR_N = 0x80000000;
inline constexpr uint32_t PSR_Z = 0x40000000;
inline constexpr uint32_t PSR_C = 0x20000000;
inline constexpr uint32_t PSR_V = 0x10000000;
inline constexpr uint32_t PSR_NZCV = 0xF0000000;
inline constexpr uint32_t PSR_I = 0x80;
inline constexpr uint32_t PSR_F = 0x40;
inline constexpr uint32_t PSR_MODE = 0x1F;

// One run slice, started at every sound tick.
inline constexpr int32_t SLICE_CYCLES = 512;
// Every fetched instruction costs this much, executed or not.
inline constexpr int32_t FETCH_CYCLES = 6;

// The register state. The save state stores the first 212 bytes as they lie
// (the 200-byte register block, then mode, the four switches and the cycle
// counter), so every offset is pinned below and nothing may move.
struct Cpu {
    uint32_t r[16] = {};       // R0..R15 of the current mode; R15 = instruction + 8
    uint32_t cpsr = 0;         // composed picture; the live state is flags, mode and the enables
    uint32_t spsr = 0;         // current mode's SPSR (user/system: what the last switch left)
    uint32_t r13_irq = 0, r14_irq = 0, spsr_irq = 0;
    uint32_t reserved0[5] = {};
    uint32_t r13_usr = 0, r14_usr = 0;  // user/system R13, R14 while another mode is current
    uint32_t r13_svc = 0, r14_svc = 0, spsr_svc = 0;
    uint32_t r13_abt = 0, r14_abt = 0, spsr_abt = 0;
    uint32_t r13_und = 0, r14_und = 0, spsr_und = 0;
    uint32_t fiq_other[5] = {}; // the R8..R12 set that is not current
    uint32_t r13_fiq = 0, r14_fiq = 0, spsr_fiq = 0;
    uint32_t flags = 0;        // N Z C V in bits 31-28, bits 27-0 zero
    uint32_t next_pc = 0;      // address of the next instruction to fetch
    uint32_t fiq_pending = 0;  // fiq_enabled && fiq_line
    uint32_t reserved1[2] = {};
    uint32_t mode = MODE_SVC;
    uint8_t irq_enabled = 1;   // the I bit clear
    uint8_t fiq_enabled = 0;   // the F bit clear
    uint8_t running = 0;       // out of reset; 0 holds the processor
    uint8_t fiq_line = 0;      // the sound chip's FIQ request
    int32_t cycles = 0;        // negative while the slice has budget left
    Bus* bus = nullptr;

    // Reset state: supervisor mode, FIQ masked, held (running = 0).
    // `cycles` and `bus` are left alone.
    void reset();
    // One slice of SLICE_CYCLES; the overshoot of the last instruction is
    // carried into the next slice.
    void run_slice();
    // Banks out the current mode, banks in `new_mode` and restores N Z C V,
    // I and F from the SPSR of the mode left (from user or system: the
    // CPSR as it is). An invalid number stops the processor.
    void switch_mode(uint32_t new_mode);
    // The banking of an exception entry: the new mode's SPSR receives the
    // CPSR; the flags and masks stay. The caller sets R14, masks and the vector.
    void enter_exception(uint32_t new_mode);

    // The CPSR word from the live state. While FIQ is enabled the F bit of
    // the previous picture is carried over.
    uint32_t compose_cpsr() const
    {
        return (flags & PSR_NZCV) | (irq_enabled ? 0 : PSR_I) |
               (fiq_enabled ? (cpsr & PSR_F) : PSR_F) | (mode & PSR_MODE);
    }
    void set_nzcv(uint32_t result, bool carry, bool overflow)
    {
        flags = (flags & ~PSR_NZCV) | (result & PSR_N) | (result == 0 ? PSR_Z : 0) |
                (carry ? PSR_C : 0) | (overflow ? PSR_V : 0);
    }
    void set_fiq_line(bool level)
    {
        fiq_line = level;
        fiq_pending = fiq_enabled && fiq_line;
    }

private:
    // Saves R13, R14 (and R8..R12 for FIQ) of the current mode; returns the
    // status word a switch restores.
    uint32_t bank_out(uint32_t word);
    // Makes `new_mode`'s registers current; false for an invalid number.
    bool bank_in(uint32_t new_mode, bool load_spsr);
};

static_assert(std::is_standard_layout_v<Cpu>);
static_assert(offsetof(Cpu, r) == 0);
static_assert(offsetof(Cpu, cpsr) == 64);
static_assert(offsetof(Cpu, spsr) == 68);
static_assert(offsetof(Cpu, r13_irq) == 72);
static_assert(offsetof(Cpu, reserved0) == 84);
static_assert(offsetof(Cpu, r13_usr) == 104);
static_assert(offsetof(Cpu, r13_svc) == 112);
static_assert(offsetof(Cpu, r13_abt) == 124);
static_assert(offsetof(Cpu, r13_und) == 136);
static_assert(offsetof(Cpu, fiq_other) == 148);
static_assert(offsetof(Cpu, r13_fiq) == 168);
static_assert(offsetof(Cpu, flags) == 180);
static_assert(offsetof(Cpu, next_pc) == 184);
static_assert(offsetof(Cpu, fiq_pending) == 188);
static_assert(offsetof(Cpu, reserved1) == 192);
static_assert(offsetof(Cpu, mode) == 200);
static_assert(offsetof(Cpu, irq_enabled) == 204);
static_assert(offsetof(Cpu, fiq_enabled) == 205);
static_assert(offsetof(Cpu, running) == 206);
static_assert(offsetof(Cpu, fiq_line) == 207);
static_assert(offsetof(Cpu, cycles) == 208);
static_assert(offsetof(Cpu, bus) == 216);
static_assert(sizeof(Cpu) == 224);

// Bytes of the state that a save state holds, from offset 0.
inline constexpr size_t SAVED_BYTES = offsetof(Cpu, cycles) + sizeof(int32_t);
// The register block within them.
inline constexpr size_t REGISTER_BLOCK_BYTES = offsetof(Cpu, mode);
static_assert(REGISTER_BLOCK_BYTES == 200 && SAVED_BYTES == 212);

using Handler = void (*)(Cpu& cpu, uint32_t instruction);

// Indexed by bits 27-20 and 7-4 of the instruction: (hi << 4) | lo.
inline constexpr unsigned decode_index(uint32_t instruction)
{
    return ((instruction >> 16) & 0xFF0) | ((instruction >> 4) & 0xF);
}
extern const Handler* const decode_table;
// Per condition field: bit (N Z C V as a 4-bit number) set when it passes.
extern const uint16_t cond_table[16];

// The handlers with names of their own; the data-processing and single
// transfer families are specialised per table entry.
void op_branch(Cpu& cpu, uint32_t instruction);
void op_branch_link(Cpu& cpu, uint32_t instruction);
void op_swi(Cpu& cpu, uint32_t instruction);
void op_undefined(Cpu& cpu, uint32_t instruction);
void op_mrs_cpsr(Cpu& cpu, uint32_t instruction);
void op_mrs_spsr(Cpu& cpu, uint32_t instruction);
void op_msr_cpsr(Cpu& cpu, uint32_t instruction);
void op_msr_spsr(Cpu& cpu, uint32_t instruction);
void op_msr_cpsr_imm(Cpu& cpu, uint32_t instruction);
void op_msr_spsr_imm(Cpu& cpu, uint32_t instruction);
void op_multiply(Cpu& cpu, uint32_t instruction);
void op_load_signed(Cpu& cpu, uint32_t instruction);
void op_swap(Cpu& cpu, uint32_t instruction);
void op_swap_byte(Cpu& cpu, uint32_t instruction);
void op_block_transfer(Cpu& cpu, uint32_t instruction);

} // namespace arm7
